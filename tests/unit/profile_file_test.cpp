/*
 * Exercises three file helpers on a real file system: a bounded read of a regular file, a
 * whole-file replace and a move to a free name. Each test gets a fresh temporary folder that the
 * fixture makes before the body and deletes after it, so the tests share no files. A body builds
 * its starting state with plain streams and file-system calls, runs a helper, then checks both the
 * returned value and what is left on disk.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "posix/profile_file.hpp"

namespace {

namespace fs = std::filesystem;
using wvs::posix::FileReadError;
using wvs::posix::moveAside;
using wvs::posix::readRegularFile;
using wvs::posix::replaceFile;

class ProfileFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the real name over the six X's in place, so it needs this string's own
        // writable buffer.
        std::string made = (fs::temp_directory_path() / "profile-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(made.data()), nullptr);
        // Set after mkdtemp has succeeded, so TearDown does not work on the unfilled template
        // path.
        folder_ = made;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call looks at the file.
    static void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    static std::string get(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path folder_;
};

// Only a regular file of bounded size is read; a FIFO in its place is refused without waiting for
// a writer.
TEST_F(ProfileFile, ReadsOnlyARegularFileOfBoundedSize) {
    const fs::path file = folder_ / "answers.json";
    // A missing file is a success without contents, not an error.
    EXPECT_EQ(readRegularFile(file, 16).value(), std::nullopt);
    put(file, "sixteen bytes ok");
    EXPECT_EQ(readRegularFile(file, 16).value(), "sixteen bytes ok");
    // The limit is inclusive: the text is 16 bytes long, so 16 lets it through and 15 refuses it.
    EXPECT_EQ(readRegularFile(file, 15).error().kind, FileReadError::Kind::TooLarge);

    const fs::path fifo = folder_ / "fifo", zero = folder_ / "zero", folder = folder_ / "folder";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Reading /dev/zero never reaches an end, so it has to be refused for its kind, not for its
    // size.
    fs::create_symlink("/dev/zero", zero);
    fs::create_directory(folder);
    for (const fs::path& path : {fifo, zero, folder}) {
        // A thread of its own lets this one time the read. The future's destructor waits for that
        // thread, so a blocked reader must be released before FAIL returns.
        auto read = std::async(std::launch::async, [&] { return readRegularFile(path, 1 << 20); });
        if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Blocked in open(): a writer lets it go, so that the test can fail rather than hang.
            const int writer = ::open(path.c_str(), O_WRONLY);
            if (writer >= 0) ::close(writer);
            FAIL() << path << " blocked the reader";
        }
        const auto result = read.get();
        ASSERT_FALSE(result.has_value()) << path;
        EXPECT_EQ(result.error().kind, FileReadError::Kind::NotRegular) << path;
    }
}

// The file is replaced, never written through: a link in its place becomes a file of its own, and
// what the link led to, or another name of the same file, keeps its contents.
TEST_F(ProfileFile, ReplacesTheFileWholeAndNeverWritesThroughALink) {
    const fs::path file = folder_ / "answers.json", other = folder_ / "other.json";
    const struct {
        const char* case_;
        // Lambdas without captures convert to this plain pointer; put is static, so they need no
        // test object.
        void (*make)(const fs::path& file, const fs::path& other);
    } rows[] = {
        {"no file", [](const fs::path&, const fs::path&) {}},
        {"a file", [](const fs::path& file, const fs::path&) { put(file, "old answers"); }},
        {"a symbolic link",
         [](const fs::path& file, const fs::path& other) {
             put(other, "old answers");
             fs::create_symlink(other, file);
         }},
        {"a dangling symbolic link", [](const fs::path& file, const fs::path& other) { fs::create_symlink(other, file); }},
        {"a hard link",
         [](const fs::path& file, const fs::path& other) {
             put(other, "old answers");
             fs::create_hard_link(other, file);
         }},
    };
    for (const auto& row : rows) {
        // Removes a link itself, not what it leads to, and accepts a missing name, so each row
        // starts with both names free.
        fs::remove(file);
        fs::remove(other);
        row.make(file, other);
        // Taken before the write. It is false for the dangling link, where the replace must not
        // create the link's target.
        const bool hadOther = fs::exists(other);
        ASSERT_TRUE(replaceFile(file, "new answers", 0600).has_value()) << row.case_;
        struct stat st{};
        // stat would follow a link still in place and report its target as a regular file.
        ASSERT_EQ(::lstat(file.c_str(), &st), 0) << row.case_;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << row.case_;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << row.case_;
        // Writing into the hard-linked file would leave its count at 2; a count of 1 shows a new
        // file under this name.
        EXPECT_EQ(st.st_nlink, 1u) << row.case_;
        EXPECT_EQ(get(file), "new answers") << row.case_;
        if (hadOther) EXPECT_EQ(get(other), "old answers") << row.case_;
        else EXPECT_FALSE(fs::exists(other)) << row.case_;
    }
    // No file of a write is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename());
    // Directory order is unspecified. The last row leaves both names in place, so exactly two are
    // expected.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"answers.json", "other.json"}));

    const fs::path nowhere = folder_ / "missing" / "answers.json";
    const auto refused = replaceFile(nowhere, "new answers", 0600);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().find(nowhere.parent_path().string()), std::string::npos) << refused.error();
}

// A file kept aside takes the first free name and never replaces one kept earlier.
TEST_F(ProfileFile, MovesAsideUnderTheFirstFreeName) {
    const fs::path file = folder_ / "answers.json";
    const auto nameFor = [](int n) { return "damaged-" + std::to_string(n) + ".json"; };
    put(folder_ / "damaged-1.json", "kept earlier");
    put(file, "first");
    // Numbers are tried from 1 upwards: damaged-1.json is taken, so the file lands on 2, and the
    // next one on 3.
    EXPECT_EQ(moveAside(file, nameFor).value(), folder_ / "damaged-2.json");
    put(file, "second");
    EXPECT_EQ(moveAside(file, nameFor).value(), folder_ / "damaged-3.json");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(get(folder_ / "damaged-1.json"), "kept earlier");
    EXPECT_EQ(get(folder_ / "damaged-2.json"), "first");
    EXPECT_EQ(get(folder_ / "damaged-3.json"), "second");
    EXPECT_FALSE(moveAside(file, nameFor).has_value());  // nothing there
}

}  // namespace
