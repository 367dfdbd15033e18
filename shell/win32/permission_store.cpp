/*
 * Keeps permission answers in memory and mirrors them to a file in the given folder. The
 * constructor reads the file once through load(), whose result decides whether a background writer
 * is made; without one, answers stay in memory only. From then on lookUp() reads memory alone, and
 * remember() changes memory first and then hands the writer the whole serialized set. The writer's
 * thread works on that text and its own copy of the path, never on the answers themselves.
 */
#include "permission_store.hpp"

#include <cstdio>
#include <expected>
#include <string>

#include "win32.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

// load() chooses by this: Missing and NotAFile allow writing at once, Failed forbids it, TooLarge
// counts as damaged, and Text still has to be parsed.
enum class Read { Missing, Text, NotAFile, TooLarge, Failed };

// The file's text when it is a file of at most the answers' bound; a device, a pipe or a folder in
// its place is not opened for reading.
Read readAnswers(const std::filesystem::path& file, std::string& text, std::string& problem) {
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // A missing folder counts as a missing file: there are no answers to lose, so this is not
        // a failure.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Read::Missing;
        problem = osErrorText(error);
        return Read::Failed;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Read::NotAFile;
    // Sharing for reading only keeps others from opening the file for writing while it is read, so
    // its size holds between the check and the read.
    UniqueHandle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) {
        problem = osErrorText(GetLastError());
        return Read::Failed;
    }
    if (GetFileType(handle.get()) != FILE_TYPE_DISK) return Read::NotAFile;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle.get(), &size)) {
        problem = osErrorText(GetLastError());
        return Read::Failed;
    }
    // Checked before the buffer is sized, so an oversized file costs no memory.
    if (static_cast<unsigned long long>(size.QuadPart) > kPermissionAnswersMaxBytes) {
        problem = "larger than " + std::to_string(kPermissionAnswersMaxBytes) + " bytes";
        return Read::TooLarge;
    }
    text.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    // An empty file skips the read and is returned as empty text, leaving the verdict to the
    // parser. A read that brings fewer bytes than the size counts as failed.
    if (!text.empty() && (!ReadFile(handle.get(), text.data(), static_cast<DWORD>(text.size()), &got, nullptr) || got != text.size())) {
        problem = osErrorText(GetLastError());
        return Read::Failed;
    }
    return Read::Text;
}

// The answers replace the file whole: written to a new file beside it, flushed, moved over it.
void replaceAnswers(const std::filesystem::path& file, const std::string& text) {
    // The new file lies in the same folder, so the move is a rename on one volume and the old
    // answers stay in place until it happens.
    const std::filesystem::path partial = file.parent_path() / (file.filename().wstring() + L".new");
    UniqueHandle handle(CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    const bool ok = handle.get() != INVALID_HANDLE_VALUE &&
                    WriteFile(handle.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size() && FlushFileBuffers(handle.get());
    // Taken before the handle is closed, since closing may change the last error. The handle
    // itself must be closed before the move, because it was opened without any sharing.
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    handle.reset();
    if (!ok || !MoveFileExW(partial.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        std::fprintf(stderr, "the permission answers could not be saved: %s\n", osErrorText(ok ? GetLastError() : error).c_str());
        DeleteFileW(partial.c_str());
    }
}

// Moves a damaged file to the first free name beside it, never over another file.
std::expected<std::filesystem::path, std::string> moveAside(const std::filesystem::path& file) {
    for (int n = 1; n < 1000; ++n) {
        const std::filesystem::path aside = file.parent_path() / damagedPermissionAnswersFile(n);
        // Without MOVEFILE_REPLACE_EXISTING a taken name makes the move fail, so trying the move
        // is itself the test for a free name: if 1 and 2 are taken, the file ends up under 3. Any
        // other error ends the search, as another name would not help.
        if (MoveFileExW(file.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return aside;
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return std::unexpected(osErrorText(error));
    }
    return std::unexpected(std::string("no free name beside it"));
}

}  // namespace

PermissionStore::PermissionStore(std::optional<std::filesystem::path> folder) {
    if (!folder) return;
    const std::filesystem::path file = *folder / kPermissionAnswersFile;
    // The path is captured by value because the writer runs the function on its own thread, after
    // this constructor's local is gone.
    if (load(file))
        writer_ = std::make_unique<BackgroundWriter>("answers-writer", [file](const std::string& text) { replaceAnswers(file, text); });
}

PermissionStore::~PermissionStore() = default;

// Answers whether answers may be written to the file: not when that would lose answers in it.
bool PermissionStore::load(const std::filesystem::path& file) {
    std::string text, problem;
    const std::string shown = narrow(file.wstring());
    switch (readAnswers(file, text, problem)) {
        case Read::Missing: return true;
        case Read::NotAFile:
            // It holds no answers: the first answer puts a file in its place.
            std::fprintf(stderr, "the permission answers in %s are not read: not a file\n", shown.c_str());
            return true;
        case Read::Failed:
            std::fprintf(stderr, "the permission answers in %s cannot be read (%s): answers are kept for this run only\n",
                         shown.c_str(), problem.c_str());
            return false;
        case Read::TooLarge: break;
        case Read::Text: {
            auto parsed = PermissionAnswers::parse(text);
            if (parsed) {
                answers_ = std::move(*parsed);
                return true;
            }
            problem = parsed.error();
            break;
        }
    }
    // Reached with text that did not parse or a file that is too large. Writing is allowed only
    // once the damaged file has a new name, since the next save replaces whatever bears the old
    // one.
    auto aside = moveAside(file);
    if (!aside) {
        std::fprintf(stderr,
                     "the permission answers in %s are damaged (%s) and cannot be moved aside (%s): answers are kept for "
                     "this run only\n",
                     shown.c_str(), problem.c_str(), aside.error().c_str());
        return false;
    }
    std::fprintf(stderr, "the permission answers in %s are damaged (%s): they were moved to %s, and sites will be asked again\n",
                 shown.c_str(), problem.c_str(), narrow(aside->wstring()).c_str());
    return true;
}

std::optional<bool> PermissionStore::lookUp(std::string_view origin, const std::vector<PermissionKind>& kinds) const {
    return answers_.lookUp(origin, kinds);
}

void PermissionStore::remember(std::string_view origin, const std::vector<PermissionKind>& kinds, bool granted) {
    answers_.record(origin, kinds, granted);
    // Serialized here on the caller's thread. Each write holds the full set, so the latest one
    // alone is enough to restore all answers.
    if (writer_) writer_->write(answers_.serialize());
}

}  // namespace wvs::win32
