// The threading model the runtime holds the program to: the engine's objects live in a
// single-threaded apartment; its handlers run one at a time, and nothing is delivered inside one
// (a message loop the program runs there is a nested loop, which the runtime does not support);
// a deferral keeps its event waiting until it is completed.
#include <set>

#include "double.hpp"

namespace wv2double {
namespace {

int gDepth = 0;
bool gFaultLogged = false;
std::vector<std::function<void()>> gResume;
std::set<Deferral*> gOutstanding;

}  // namespace

HandlerScope::HandlerScope() { ++gDepth; }

HandlerScope::~HandlerScope() {
    if (--gDepth > 0) return;
    gFaultLogged = false;
    for (auto& resume : std::exchange(gResume, {})) resume();
}

bool insideHandler(const char* what) {
    if (gDepth == 0) return false;
    if (!gFaultLogged) {
        gFaultLogged = true;
        writeLog(Json{{"fault", "a message loop runs inside an event handler"}, {"held", what}});
    }
    return true;
}

void whenHandlersReturn(std::function<void()> resume) {
    if (gDepth == 0) resume();
    else gResume.push_back(std::move(resume));
}

HRESULT apartmentError() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    const HRESULT got = CoGetApartmentType(&type, &qualifier);
    if (got == CO_E_NOTINITIALIZED) return CO_E_NOTINITIALIZED;
    if (SUCCEEDED(got) && type != APTTYPE_STA && type != APTTYPE_MAINSTA) return RPC_E_CHANGED_MODE;
    return S_OK;
}

void deferralOutstanding(Deferral* deferral) { gOutstanding.insert(deferral); }

void deferralDone(Deferral* deferral) { gOutstanding.erase(deferral); }

Deferral::~Deferral() {
    // Released without being completed: its event waits for ever.
    if (!completed && gOutstanding.erase(this)) writeLog(Json{{"event", event}, {"deferral", "never completed"}});
}

}  // namespace wv2double

using namespace wv2double;

// As the process ends: the events whose deferral the program never completed.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) {
        for (Deferral* deferral : gOutstanding) writeLog(Json{{"event", deferral->event}, {"deferral", "never completed"}});
        // Whether the program ended with a browser still holding its profile.
        writeLog(Json{{"event", "processEnded"}, {"t", sinceStart()}, {"browsersRunning", engine().browsersRunning}});
    }
    return TRUE;
}
