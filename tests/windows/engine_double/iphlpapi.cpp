// A test iphlpapi.dll with the IP helper's connectivity notification, for the Windows tests under
// Wine, whose own iphlpapi has none. Installed in the Wine prefix's system folder for the engine
// double's tests only, as dwmapi.dll is. The loader double reaches it through DoubleConnectivity
// when a scenario takes the network down or brings it back.
#include <windows.h>

#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "log_file.hpp"

namespace {

// As the IP helper's documentation gives them (netioapi.h).
struct ConnectivityHint {
    int level;
    int cost;
    BOOLEAN approachingDataLimit;
    BOOLEAN overDataLimit;
    BOOLEAN roaming;
};
using HintCallback = void(WINAPI*)(void* context, ConnectivityHint hint);

struct Registration {
    HintCallback callback;
    void* context;
};

constexpr int kInternetAccess = 3;

std::mutex gLock;
std::vector<Registration*> gRegistrations;
int gLevel = kInternetAccess;

void log(nlohmann::ordered_json line) {
    wv2double::appendLogLine(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// The system calls back on a thread of its own, not the caller's.
void callOnAnotherThread(Registration registration, int level) {
    struct Call {
        Registration registration;
        int level;
    };
    auto* call = new Call{registration, level};
    HANDLE thread = CreateThread(nullptr, 0, [](void* data) -> DWORD {
        auto* call = static_cast<Call*>(data);
        call->registration.callback(call->registration.context, ConnectivityHint{call->level, 0, FALSE, FALSE, FALSE});
        delete call;
        return 0;
    }, call, 0, nullptr);
    if (!thread) {
        delete call;
        return;
    }
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
}

}  // namespace

extern "C" DWORD WINAPI NotifyNetworkConnectivityHintChange(HintCallback callback, void* context, BOOLEAN initial,
                                                            HANDLE* handle) {
    log({{"call", "NotifyNetworkConnectivityHintChange"}, {"initialNotification", initial != FALSE}});
    if (!callback || !handle) return ERROR_INVALID_PARAMETER;
    auto* registration = new Registration{callback, context};
    int level = 0;
    {
        std::lock_guard guard(gLock);
        gRegistrations.push_back(registration);
        level = gLevel;
    }
    *handle = registration;
    if (initial) callOnAnotherThread(*registration, level);
    return NO_ERROR;
}

extern "C" DWORD WINAPI CancelMibChangeNotify2(HANDLE handle) {
    log({{"call", "CancelMibChangeNotify2"}});
    std::lock_guard guard(gLock);
    auto* registration = static_cast<Registration*>(handle);
    std::erase(gRegistrations, registration);
    delete registration;
    return NO_ERROR;
}

// The double's own: the system's level changes to `level` (NL_NETWORK_CONNECTIVITY_LEVEL_HINT);
// answers how many registrations were told.
extern "C" int WINAPI DoubleConnectivity(int level) {
    std::vector<Registration> told;
    {
        std::lock_guard guard(gLock);
        gLevel = level;
        for (const Registration* registration : gRegistrations) told.push_back(*registration);
    }
    for (const Registration& registration : told) callOnAnotherThread(registration, level);
    return static_cast<int>(told.size());
}
