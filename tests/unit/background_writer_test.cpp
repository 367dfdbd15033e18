#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "webview_shell/background_writer.hpp"

namespace {

using wvs::BackgroundWriter;

// A write that waits until the test lets it finish, and the order writes finished in.
struct SlowDisk {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> started, finished;
    bool open = false;

    void write(const std::string& contents) {
        std::unique_lock lock(mutex);
        started.push_back(contents);
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        finished.push_back(contents);
    }
    void waitForStart(std::size_t count) {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return started.size() >= count; }));
    }
    void letGo() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Contents asked for while a write runs replace each other; the newest lands last, also when the
// writer is destroyed (the program ends) with a write in flight.
TEST(BackgroundWriter, TheNewestLandsLastAndTheEndWaitsForTheWriteInFlight) {
    SlowDisk disk;
    auto writer = std::make_unique<BackgroundWriter>("test-writer", [&](const std::string& c) { disk.write(c); });
    writer->write("first");
    disk.waitForStart(1);
    writer->write("second");
    writer->write("third");
    std::thread ending([&] { writer.reset(); });
    disk.letGo();
    ending.join();
    EXPECT_EQ(disk.finished, (std::vector<std::string>{"first", "third"}));
}

}  // namespace
