#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace wvs {

// A page's renderer that stopped responding, as an engine reports it: again and again, every few
// seconds, for as long as it stays busy (a long script, a busy machine). Acting at the first report
// would throw the page's state away over a pause it may come out of, so nothing is done until the
// reports persist, and then once per hang; reports further apart than a hang's gap belong to
// separate hangs. A page the user has typed into is not reloaded behind their back: they are asked
// whether to wait for it or reload it, as a browser asks.
class UnresponsiveRenderer {
public:
    using Clock = std::chrono::steady_clock;
    enum class Action {
        Wait,    // nothing yet (or the user is being asked)
        Reload,  // reload the page now
        Ask,     // ask the user: "Wait" or "Reload"
    };

    // At the third report in a row (about half a minute at the engine's pace).
    static constexpr int kReportsBeforeReload = 3;
    static constexpr std::chrono::seconds kHangGap{60};
    // The pace of the reports where the engine only says once that its renderer stopped responding
    // (a property that changes): the backend reports again at this pace while it stays so.
    static constexpr std::chrono::seconds kReportInterval{15};

    Action reported(Clock::time_point now);
    // The user typed into the page's document (the shell's page script says so once per document).
    void typed() { typed_ = true; }
    bool typedWork() const { return typed_; }
    // A new document committed in the page: nothing typed into it yet.
    void documentReplaced() { typed_ = false; }
    // The user's answer to Ask: Reload (the backend reloads), or Wait, after which the hang is
    // asked about again only once it has persisted as long again.
    void answered(bool reload);
    // The engine says the renderer responds again: the hang is over (a question about it goes).
    void responsive();
    bool asking() const { return asking_; }

private:
    int reports_ = 0;
    bool acted_ = false;
    bool asking_ = false;
    bool typed_ = false;
    Clock::time_point last_{};
};

// The program's question about a page that stopped responding, and its answers.
inline constexpr std::string_view kPageNotResponding = "The page isn't responding";
inline constexpr std::string_view kPageNotRespondingDetail =
    "You can wait for it to respond, or reload it: changes you made on it may be lost.";
inline constexpr std::string_view kWaitForPage = "Wait";
inline constexpr std::string_view kReloadPage = "Reload";

// What the shell's report of the hang on standard error says was done: the user asked, and their
// Wait (a Reload is reported as every reload of a failed page is).
inline constexpr std::string_view kAskingReport = "; asking the user whether to wait for it or reload it";
inline constexpr std::string_view kWaitChosenReport = "the user chose to wait for the page";

// The shell's page script's one message when the user first types into a document (an input event
// the user caused): this exact text, with this run's key so that no page can send it as the shell.
std::string typedWorkMessage(std::string_view keyHex);
// Where the engine hands a page script's messages to a named handler (WebKitGTK), its name.
inline constexpr std::string_view kTypedWorkHandler = "wvsTyped";

}  // namespace wvs
