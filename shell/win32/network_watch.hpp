#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "win32.hpp"

namespace wvs::win32 {

// What the system says of the network: whether it is there at all, and when it comes back. Read
// from the IP helper's connectivity hint (NotifyNetworkConnectivityHintChange, Windows 10 version
// 2004 and later), looked up at run time; a system without it says nothing, and a window's failed
// page is then tried again on its schedule alone.
class NetworkWatch {
public:
    // How much of the network the system reports, as its hint's levels rank it.
    enum class Reach { Unknown, None, Local, Internet };

    // Starts listening on the main thread's loop; null when the system has no such notification.
    static std::unique_ptr<NetworkWatch> start();
    ~NetworkWatch();
    NetworkWatch(const NetworkWatch&) = delete;
    NetworkWatch& operator=(const NetworkWatch&) = delete;

    // False only while the system says there is no network at all.
    bool available() const { return reach_ != Reach::None; }

    // `back` runs on the main thread each time the network comes back (more of it can be reached
    // than before). Returns what removes it.
    std::function<void()> onBack(std::function<void()> back);

    // The system's new level, on the main thread (the notification's thread hands it over).
    void reached(Reach reach);

private:
    NetworkWatch() = default;

    HANDLE registration_ = nullptr;
    Reach reach_ = Reach::Unknown;
    int nextListener_ = 0;
    std::map<int, std::function<void()>> listeners_;
    // The notification's thread reads it to find the watch still alive.
    std::shared_ptr<NetworkWatch*> self_;
};

}  // namespace wvs::win32
