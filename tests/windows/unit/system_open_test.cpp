#include "win32/win32.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "webview_shell/opener_rules.hpp"
#include "win32/system_open.hpp"
#include "win32/ui_queue.hpp"
#include "win32/win32_platform.hpp"
#include "win32/win32_util.hpp"

namespace {

namespace fs = std::filesystem;

TEST(RevealItems, UnconvertiblePathsFailWithTheirOwnText) {
    const fs::path folder = L"Z:\\no\\such\\folder";
    const fs::path item = folder / L"missing.txt";
    auto result = wvs::win32::revealItemsInFolder(folder, std::span(&item, 1));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Failed to convert path 'Z:\\no\\such\\folder' to ITEMIDLIST");

    const fs::path existing = fs::temp_directory_path();
    const fs::path missing = existing / L"not-there.txt";
    result = wvs::win32::revealItemsInFolder(existing, std::span(&missing, 1));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Failed to convert path '" + wvs::win32::narrow(missing.wstring()) + "' to ITEMIDLIST");
}

// Windows' own path forms: only a path on a drive reaches the file manager; a network or device path
// would have it contact that server or open that device.
TEST(RevealItems, OnlyFullPathsOnADriveAreRevealed) {
    const std::vector<std::string> paths{"C:\\Users\\a\\x.txt", "C:/Users/a/y.txt", "d:\\Users\\a\\..\\b\\z.txt"};
    auto groups = wvs::groupByParent(paths);
    ASSERT_TRUE(groups) << groups.error();
    ASSERT_EQ(groups->size(), 2u);
    EXPECT_EQ((*groups)[0].first, fs::path(L"C:\\Users\\a"));
    EXPECT_EQ((*groups)[0].second.size(), 2u);
    EXPECT_EQ((*groups)[1].first, fs::path(L"d:\\Users\\b"));

    for (const char* path : {"\\\\server\\share\\x.txt", "//server/share/x.txt", "\\\\?\\C:\\Users\\x.txt",
                             "\\\\.\\pipe\\x", "\\\\?\\UNC\\server\\share\\x.txt", "C:x.txt", "\\Users\\x.txt",
                             "x.txt", "..\\x.txt"}) {
        const std::vector<std::string> one{path};
        auto refused = wvs::groupByParent(one);
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error(), std::string("Path is not a full local path: ") + path);
    }
}

// A URL scheme of our own whose registered handler writes the address it receives to a file: the
// address must arrive whole, as one argument, through the system's handler lookup.
class DefaultHandler : public testing::Test {
protected:
    void SetUp() override {
        received_ = fs::temp_directory_path() / L"norvalis-opened.txt";
        fs::remove(received_);
        const std::wstring probe = wvs::win32::widen(std::getenv("NORVALIS_PROBE") ? std::getenv("NORVALIS_PROBE") : "");
        ASSERT_FALSE(probe.empty()) << "NORVALIS_PROBE names the probe program";
        const std::wstring command = L"\"" + probe + L"\" record-args \"" + received_.wstring() + L"\" \"%1\"";
        const std::wstring key = L"norvalis-test";
        ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), L"URL Protocol", REG_SZ, L"", sizeof(wchar_t)), ERROR_SUCCESS);
        ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, (key + L"\\shell\\open\\command").c_str(), nullptr, REG_SZ,
                                  command.c_str(), static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    void TearDown() override { RegDeleteTreeW(HKEY_CLASSES_ROOT, L"norvalis-test"); }

    std::string waitForReceived() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(received_);
            std::string line;
            if (in && std::getline(in, line)) return line;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "(nothing received)";
    }

    fs::path received_;
};

TEST_F(DefaultHandler, ReceivesTheAddressAsOneArgument) {
    const std::string address = "norvalis-test://host/path?q=1&r=two";
    ASSERT_TRUE(wvs::win32::openWithDefaultHandler(address));
    EXPECT_EQ(waitForReceived(), address);
}

// What a page's call gets from the platform: the outcome later, on the thread of the event loop,
// which keeps running while the system hands the address or folder over.
class Outcome {
public:
    std::function<void(std::expected<void, std::string>)> receiver() {
        return [this](std::expected<void, std::string> outcome) {
            thread_ = GetCurrentThreadId();
            outcome_ = std::move(outcome);
        };
    }
    bool arrived() const { return outcome_.has_value(); }
    // Runs the loop until the outcome arrives (or 60 s pass).
    const std::expected<void, std::string>& await() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        MSG message;
        while (!outcome_ && std::chrono::steady_clock::now() < deadline) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
        if (!outcome_) outcome_ = std::unexpected("no outcome within 60 s");
        return *outcome_;
    }
    DWORD thread() const { return thread_; }

private:
    std::optional<std::expected<void, std::string>> outcome_;
    DWORD thread_ = 0;
};

TEST_F(DefaultHandler, OpeningInTheBackgroundAnswersThroughTheEventLoop) {
    auto queue = wvs::win32::UiQueue::make();
    ASSERT_TRUE(queue) << queue.error();
    std::vector<std::unique_ptr<wvs::win32::ShellWindow>> windows;
    wvs::win32::Win32Platform platform(windows);
    const std::string address = "norvalis-test://background/?x=1";
    Outcome opened;
    platform.openWithDefaultHandlerAsync(address, opened.receiver());
    EXPECT_FALSE(opened.arrived()) << "the call returns before the system has answered";
    ASSERT_TRUE(opened.await()) << opened.await().error();
    EXPECT_EQ(opened.thread(), GetCurrentThreadId());
    EXPECT_EQ(waitForReceived(), address);

    // Revealing goes the same way, its errors included.
    const fs::path folder = L"Z:\\no\\such\\folder";
    const fs::path item = folder / L"missing.txt";
    Outcome revealed;
    platform.revealItemsInFolderAsync(folder, std::span(&item, 1), revealed.receiver());
    EXPECT_FALSE(revealed.arrived());
    ASSERT_FALSE(revealed.await());
    EXPECT_EQ(revealed.await().error(), "Failed to convert path 'Z:\\no\\such\\folder' to ITEMIDLIST");
    EXPECT_EQ(revealed.thread(), GetCurrentThreadId());
}

// Without mask flags the system reports the failure to the user too, in a message box on the
// calling thread; the test answers it as a user would, then sees the error as the answer.
BOOL CALLBACK answerDialog(HWND window, LPARAM answered) {
    wchar_t name[16];
    if (IsWindowVisible(window) && GetClassNameW(window, name, 16) && std::wstring_view(name) == L"#32770") {
        PostMessageW(window, WM_COMMAND, IDOK, 0);
        *reinterpret_cast<bool*>(answered) = true;
    }
    return TRUE;
}

TEST_F(DefaultHandler, AnUnhandledTargetIsTheSystemsError) {
    std::expected<void, std::string> result;
    std::atomic<DWORD> caller{0};
    std::atomic<bool> done{false};
    std::thread opener([&] {
        caller = GetCurrentThreadId();
        result = wvs::win32::openWithDefaultHandler("Z:\\no\\such\\file.norvalis-none");
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool answered = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        if (caller && !answered) EnumThreadWindows(caller, answerDialog, reinterpret_cast<LPARAM>(&answered));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    opener.join();
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), testing::MatchesRegex(".+ \\(os error \\d+\\)"));
}

}  // namespace
