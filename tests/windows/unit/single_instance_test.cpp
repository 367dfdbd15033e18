// A second start in the session, and what the first one hands the engine's loader.
#include "win32/win32.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "win32/loader_environment.hpp"
#include "win32/single_instance.hpp"
#include "win32/win32_util.hpp"

namespace {

TEST(SingleInstance, ALaterStartFindsTheFirstAndAsksItToShowItself) {
    // The process id keeps test runs going on at the same time from finding each other's claim.
    const std::string identifier = "com.example.norvalis-unit-" + std::to_string(GetCurrentProcessId());
    auto first = wvs::win32::SingleInstance::claim(identifier);
    ASSERT_FALSE(first->secondary());
    int presented = 0;
    first->onActivated([&] { ++presented; });

    // A start of another identifier is a program of its own.
    EXPECT_FALSE(wvs::win32::SingleInstance::claim(identifier + ".other")->secondary());

    auto second = wvs::win32::SingleInstance::claim(identifier);
    ASSERT_TRUE(second->secondary());
    EXPECT_TRUE(second->activateOwner());
    // Checked without waiting or running a message loop: the first instance's callback has to be
    // done when activateOwner returns.
    EXPECT_EQ(presented, 1);

    // Once the first has ended, the next start is the first again.
    second.reset();
    // The second is given up before the first, so no claim on the identifier is left when the last
    // one is made.
    first.reset();
    EXPECT_FALSE(wvs::win32::SingleInstance::claim(identifier)->secondary());
}

// The prefix counts with its underscore and only at the start of a name, so WEBVIEW2 and
// NORVALIS_WEBVIEW2_X stay.
TEST(LoaderEnvironment, EveryWebView2VariableIsRemovedWhateverItsCase) {
    SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--remote-debugging-port=9222");
    SetEnvironmentVariableW(L"webview2_user_data_folder", L"C:\\elsewhere");
    SetEnvironmentVariableW(L"WEBVIEW2", L"not one of them");
    SetEnvironmentVariableW(L"NORVALIS_WEBVIEW2_X", L"not one of them either");
    auto removed = wvs::win32::removeLoaderOverrides();
    // Names come back in the spelling they were set with, in no promised order.
    EXPECT_THAT(removed, testing::UnorderedElementsAre("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "webview2_user_data_folder"));
    // Without a buffer the call returns the size needed, terminator included, so 0 means the
    // variable is not set.
    EXPECT_EQ(GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", nullptr, 0), 0u);
    EXPECT_EQ(GetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", nullptr, 0), 0u);
    EXPECT_GT(GetEnvironmentVariableW(L"WEBVIEW2", nullptr, 0), 0u);
    EXPECT_GT(GetEnvironmentVariableW(L"NORVALIS_WEBVIEW2_X", nullptr, 0), 0u);
    EXPECT_THAT(wvs::win32::removeLoaderOverrides(), testing::IsEmpty());
    // A null value deletes the variable, so later tests in this process do not see it.
    SetEnvironmentVariableW(L"WEBVIEW2", nullptr);
    SetEnvironmentVariableW(L"NORVALIS_WEBVIEW2_X", nullptr);
}

}  // namespace
