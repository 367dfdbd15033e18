// Process failures as the runtime reports them (ProcessFailed and BrowserProcessExited, with their
// arguments), and the "crash" step that plays them.
#include "double.hpp"

namespace wv2double {
namespace {

// One frame's name and source, as given in the step. The strings are kept narrow and widened at
// each call, so the object needs nothing from the ProcessFailure it was built from.
class FrameInfo final : public Object<unimplemented::ICoreWebView2FrameInfo> {
public:
    FrameInfo(std::string name, std::string source)
        : Object({{&IID_ICoreWebView2FrameInfo, "ICoreWebView2FrameInfo"}}), name_(std::move(name)), source_(std::move(source)) {}
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override { return coString(widen(name_), value); }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return coString(widen(source_), value); }

private:
    std::string name_, source_;
};

using FrameList = std::vector<Com<ICoreWebView2FrameInfo>>;

// Walks its own copy of the list. The position at_ runs from 0 to the number of frames, and that
// last value means "past the end". With two frames, MoveNext answers TRUE, then FALSE, and stays
// FALSE however often it is called again.
class FrameIterator final : public Object<unimplemented::ICoreWebView2FrameInfoCollectionIterator> {
public:
    explicit FrameIterator(FrameList frames)
        : Object({{&IID_ICoreWebView2FrameInfoCollectionIterator, "ICoreWebView2FrameInfoCollectionIterator"}}),
          frames_(std::move(frames)) {}
    HRESULT STDMETHODCALLTYPE get_HasCurrent(BOOL* value) override {
        return give(at_ < frames_.size() ? TRUE : FALSE, value);
    }
    HRESULT STDMETHODCALLTYPE GetCurrent(ICoreWebView2FrameInfo** value) override {
        if (!value) return E_POINTER;
        // Past the end, or with an empty list, the caller's pointer is left untouched.
        if (at_ >= frames_.size()) return E_INVALIDARG;
        *value = frames_[at_].get();
        (*value)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveNext(BOOL* value) override {
        if (!value) return E_POINTER;
        // Stopping at the size keeps at_ from running on, so get_HasCurrent and GetCurrent agree
        // about the end.
        if (at_ < frames_.size()) ++at_;
        *value = at_ < frames_.size() ? TRUE : FALSE;
        return S_OK;
    }

private:
    FrameList frames_;
    std::size_t at_ = 0;
};

class FrameCollection final : public Object<unimplemented::ICoreWebView2FrameInfoCollection> {
public:
    explicit FrameCollection(FrameList frames)
        : Object({{&IID_ICoreWebView2FrameInfoCollection, "ICoreWebView2FrameInfoCollection"}}), frames_(std::move(frames)) {}
    // A new iterator starts at the first frame and holds its own references to the frames, so
    // iterators do not disturb one another and may outlive the collection. The reference the new
    // object starts with goes to the caller, hence no AddRef here.
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2FrameInfoCollectionIterator** value) override {
        if (!value) return E_POINTER;
        *value = new FrameIterator(frames_);
        return S_OK;
    }

private:
    FrameList frames_;
};

// Both interface IDs are listed because makeProcessFailedArgs hands out the base interface, while
// the reason, exit code and frames belong to the second one, which a handler has to query for. The
// failure is held by value, so the arguments stay valid if a handler keeps them after the event.
class ProcessFailedArgs final : public Object<unimplemented::ICoreWebView2ProcessFailedEventArgs2> {
public:
    explicit ProcessFailedArgs(ProcessFailure failure)
        : Object({{&IID_ICoreWebView2ProcessFailedEventArgs, "ICoreWebView2ProcessFailedEventArgs"},
                  {&IID_ICoreWebView2ProcessFailedEventArgs2, "ICoreWebView2ProcessFailedEventArgs2"}}),
          failure_(std::move(failure)) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override {
        return give(failure_.kind, value);
    }
    HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* value) override {
        return give(failure_.reason, value);
    }
    HRESULT STDMETHODCALLTYPE get_ExitCode(int* value) override { return give(failure_.exitCode, value); }
    HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* value) override { return coString(L"", value); }
    // Null for every kind but a frame renderer's exit, as the SDK says.
    HRESULT STDMETHODCALLTYPE get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection** value) override {
        if (!value) return E_POINTER;
        *value = nullptr;
        // The pointer is already null here, so the other kinds succeed with no collection. A frame
        // exit for which the step lists no frames still gets a collection, an empty one.
        if (failure_.kind != COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED) return S_OK;
        FrameList frames;
        for (const auto& [name, source] : failure_.frames)
            frames.push_back(Com<ICoreWebView2FrameInfo>::adopt(new FrameInfo(name, source)));
        *value = new FrameCollection(std::move(frames));
        return S_OK;
    }

private:
    ProcessFailure failure_;
};

class BrowserExitedArgs final : public Object<unimplemented::ICoreWebView2BrowserProcessExitedEventArgs> {
public:
    explicit BrowserExitedArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind)
        : Object({{&IID_ICoreWebView2BrowserProcessExitedEventArgs, "ICoreWebView2BrowserProcessExitedEventArgs"}}),
          kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* value) override {
        return give(kind_, value);
    }
    // A fixed number, the same for both exit kinds; no process is looked up for it.
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override { return give(4242, value); }

private:
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind_;
};

COREWEBVIEW2_PROCESS_FAILED_REASON reasonNamed(const std::string& name) {
    static const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_REASON> names{
        {"unexpected", COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED},
        {"unresponsive", COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE},
        {"terminated", COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED},
        {"crashed", COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED},
        {"launch-failed", COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED},
        {"out-of-memory", COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY},
    };
    return named(names, name, COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED);
}

// Records the calls the program makes while a failure plays and for `watch` ms after it, then
// hands them to `done` with `fields`.
void watchReaction(unsigned watch, std::function<void(std::function<void(Json)>)> play, std::function<void(Json)> done) {
    // Shared by the callbacks below because the recording outlives this call. The engine gets only
    // a raw pointer, so the vector must live until that pointer is cleared.
    auto reaction = std::make_shared<std::vector<std::string>>();
    // Set before the failure plays, so that calls made from inside the event handlers are recorded
    // too. There is one such slot, so one watch has to end before the next begins.
    engine().recording = reaction.get();
    play([reaction, watch, done](Json fields) {
        // The watch starts when `play` reports that it has finished, not when it starts. A `play`
        // that never calls back would leave the recording on and `done` uncalled.
        after(watch, [reaction, fields, done]() mutable {
            // Cleared before this callback goes away, since it may hold the last reference to the
            // vector.
            engine().recording = nullptr;
            fields["reaction"] = *reaction;
            done(std::move(fields));
        });
    });
}

// An unresponsive renderer: reported at once, then again every 15 s of the double's clock for as
// long as the step's "for" lasts.
void reportUnresponsive(Com<WebView> view, double elapsed, double lasts, int reports, std::function<void(Json)> played) {
    // STILL_ACTIVE is what Windows gives as the exit code of a process that has not ended, which
    // fits a renderer that only hangs.
    view->processFailed({COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
                         COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE, STILL_ACTIVE, {}});
    constexpr double kInterval = 15000;
    // A report due exactly at the end is not made. With "for" at 40000, reports come at 0, 15000
    // and 30000, and the count is 3; with 30000 they come at 0 and 15000, and with 0 there is just
    // the first.
    if (elapsed + kInterval >= lasts) {
        played(Json{{"reports", reports + 1}});
        return;
    }
    // Only the timer's delay is converted to real time; `elapsed` and `lasts` stay in the double's
    // clock. The captured view reference keeps the view alive between reports.
    after(realMilliseconds(kInterval), [view, elapsed, lasts, reports, played] {
        reportUnresponsive(view, elapsed + kInterval, lasts, reports + 1, played);
    });
}

}  // namespace

Com<ICoreWebView2ProcessFailedEventArgs> makeProcessFailedArgs(const ProcessFailure& failure) {
    return Com<ICoreWebView2ProcessFailedEventArgs>::adopt(new ProcessFailedArgs(failure));
}

Com<ICoreWebView2BrowserProcessExitedEventArgs> makeBrowserExitedArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) {
    return Com<ICoreWebView2BrowserProcessExitedEventArgs>::adopt(new BrowserExitedArgs(kind));
}

// Returns before the step is over: `done` gets the result once the failure has played and the
// watch has passed. The step must have a "crash" entry. Each branch has to see that `played` is
// called, or `done` never comes.
void crash(WebView* raw, const Json& step, std::function<void(Json)> done) {
    const std::string kind = step["crash"].get<std::string>();
    const unsigned watch = step.value("watch", 5000u);
    // Timers may need the view after this call returns, so a counted reference replaces the raw
    // pointer.
    Com<WebView> view = Com<WebView>::retain(raw);
    watchReaction(watch, [view, step, kind](std::function<void(Json)> played) {
        if (kind == "unresponsive") {
            reportUnresponsive(view, 0, step.value("for", 0.0), 0, played);
        } else if (kind == "frame") {
            ProcessFailure failure{COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
                                   reasonNamed(step.value("reason", "crashed")), step.value("exitCode", -1073741819), {}};
            for (const auto& frame : step.value("frames", Json::array()))
                failure.frames.emplace_back(frame.value("name", ""), frame.value("source", ""));
            // The frames' content becomes the engine's error page; the main document stays.
            writeLog(Json{{"event", "FrameErrorPage"}, {"view", view->index()}, {"frames", step.value("frames", Json::array())}});
            view->processFailed(failure);
            played(Json::object());
        } else if (kind == "renderer") {
            // A page that takes its renderer down on every load: it dies again on each of the next
            // times - 1 loads.
            view->dieOnLoads(step.value("times", 1) - 1);
            // Raised after the deaths to come are set, so that a reload made from the program's
            // handler already meets them. With "times" at 3, this exit is followed by two more.
            view->processFailed({COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                                 reasonNamed(step.value("reason", "crashed")), step.value("exitCode", -1073741819), {}});
            played(Json::object());
        } else if (kind == "browser") {
            // Further exits come for the next environments the program makes, as it recovers.
            engine().browserExitsPending = step.value("times", 1) - 1;
            // Kept for those later exits, and set before the first one is played because the
            // program may start recovering while it is being told.
            engine().browserExit = step;
            view->controller()->environment()->browserExits(step, [played] { played(Json::object()); });
        } else {
            // The error takes the same way as a result, so it reaches `done` after the watch, with
            // the recording ended.
            played(Json{{"error", "unknown crash"}});
        }
    }, std::move(done));
}

// --- the web view's part ------------------------------------------------------------------------------

void WebView::processFailed(const ProcessFailure& failure) {
    // Once the program has closed the controller, nothing is logged or raised. This matters for
    // repeated unresponsive reports, whose timers can fire after the close.
    if (controller_->closedByProgram()) return;
    static const std::map<COREWEBVIEW2_PROCESS_FAILED_KIND, const char*> kinds{
        {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, "browser-exited"},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, "renderer-exited"},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, "renderer-unresponsive"},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, "frame-renderer-exited"}};
    // The lookup throws for a kind that is not in the map, so a new kind of failure needs its name
    // added above first.
    writeLog(Json{{"event", "ProcessFailed"}, {"view", index_}, {"kind", kinds.at(failure.kind)},
                  {"reason", static_cast<int>(failure.reason)}, {"exitCode", failure.exitCode}});
    auto args = makeProcessFailedArgs(failure);
    processFailed_.raise(static_cast<ICoreWebView2*>(this), args.get());
}

}  // namespace wv2double
