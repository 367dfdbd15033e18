#include "network_watch.hpp"

#include <vector>

#include "ui_queue.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

// The IP helper's types, as its documentation (netioapi.h) gives them: the levels of
// NL_NETWORK_CONNECTIVITY_LEVEL_HINT and the hint the callback receives.
enum ConnectivityLevel : int {
    kLevelUnknown = 0,
    kLevelNone = 1,
    kLevelLocalAccess = 2,
    kLevelInternetAccess = 3,
    kLevelConstrainedInternetAccess = 4,
    kLevelHidden = 5,
};
struct ConnectivityHint {
    int level;  // ConnectivityLevel
    int cost;   // NL_NETWORK_CONNECTIVITY_COST_HINT
    BOOLEAN approachingDataLimit;
    BOOLEAN overDataLimit;
    BOOLEAN roaming;
};
using HintCallback = void(WINAPI*)(void* context, ConnectivityHint hint);
using NotifyHintChange = DWORD(WINAPI*)(HintCallback callback, void* context, BOOLEAN initialNotification, HANDLE* handle);
using CancelNotify = DWORD(WINAPI*)(HANDLE handle);

NetworkWatch::Reach reachOf(int level) {
    switch (level) {
        case kLevelNone: return NetworkWatch::Reach::None;
        case kLevelLocalAccess: return NetworkWatch::Reach::Local;
        case kLevelInternetAccess:
        case kLevelConstrainedInternetAccess: return NetworkWatch::Reach::Internet;
        default: return NetworkWatch::Reach::Unknown;  // unknown, or hidden from the program
    }
}

// Called on a thread of the system's: the level goes to the main thread, to a watch still alive.
void WINAPI hintChanged(void* context, ConnectivityHint hint) {
    const auto reach = reachOf(hint.level);
    auto alive = *static_cast<std::weak_ptr<NetworkWatch*>*>(context);
    runLater([alive, reach] {
        if (auto self = alive.lock(); self && *self) (*self)->reached(reach);
    });
}

// One context per process: the system keeps its address for as long as the registration lives.
std::weak_ptr<NetworkWatch*> gContext;

}  // namespace

std::unique_ptr<NetworkWatch> NetworkWatch::start() {
    const auto notify = lookUp<NotifyHintChange>(L"iphlpapi.dll", "NotifyNetworkConnectivityHintChange", true);
    if (!notify || !lookUp<CancelNotify>(L"iphlpapi.dll", "CancelMibChangeNotify2", true)) return nullptr;
    std::unique_ptr<NetworkWatch> watch(new NetworkWatch());
    watch->self_ = std::make_shared<NetworkWatch*>(watch.get());
    gContext = watch->self_;
    // The first notification says where the network stands now.
    if (notify(&hintChanged, &gContext, TRUE, &watch->registration_) != NO_ERROR) return nullptr;
    return watch;
}

NetworkWatch::~NetworkWatch() {
    // Waits for a callback still running; what it handed over finds the watch gone.
    if (registration_)
        if (const auto cancel = lookUp<CancelNotify>(L"iphlpapi.dll", "CancelMibChangeNotify2")) cancel(registration_);
    if (self_) *self_ = nullptr;
}

std::function<void()> NetworkWatch::onBack(std::function<void()> back) {
    const int id = nextListener_++;
    listeners_[id] = std::move(back);
    std::weak_ptr<NetworkWatch*> alive = self_;
    return [alive, id] {
        if (auto self = alive.lock(); self && *self) (*self)->listeners_.erase(id);
    };
}

void NetworkWatch::reached(Reach reach) {
    const bool back = reach_ != Reach::Unknown && static_cast<int>(reach) > static_cast<int>(reach_);
    reach_ = reach;
    if (!back) return;
    // A listener may remove itself, or another.
    std::vector<int> ids;
    for (const auto& entry : listeners_) ids.push_back(entry.first);
    for (const int id : ids)
        if (auto found = listeners_.find(id); found != listeners_.end()) {
            auto run = found->second;
            run();
        }
}

}  // namespace wvs::win32
