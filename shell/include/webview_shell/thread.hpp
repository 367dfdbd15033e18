#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace wvs {

// A thread of our own with a name and an exact stack reservation. The handle joins on destruction.
class Thread {
public:
    struct Options {
        std::string name;  // shown to debuggers; the OS may shorten it
        std::size_t stackReservation = 0;
    };

    static std::expected<Thread, std::string> spawn(Options options, std::function<void()> body);

    Thread(Thread&&) noexcept;
    Thread& operator=(Thread&&) noexcept;
    ~Thread();

    void join();

private:
    struct Native;
    explicit Thread(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
};

}  // namespace wvs
