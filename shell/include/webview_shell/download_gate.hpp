#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace wvs {

// Which downloads of a page's document start. A page may start one download by itself; before its
// next one that the user did not start, browsers ask ("This site wants to download several files")
// and keep the answer for the document. A download the user started is the first one after a click
// or a key press of theirs in the page: the engine counts everything a page's script does soon
// after (its timers, the frames it makes, a hundred clicks on links of its own) as the user's
// gesture, so one input stands for one download.
class DownloadGate {
public:
    using Clock = std::chrono::steady_clock;
    // How long after the user's input a download counts as theirs.
    static constexpr Clock::duration kInputReach = std::chrono::seconds(5);

    enum class Decision {
        Start,
        Ask,     // the question opens; the download waits for its answer
        Wait,    // the question is open already; the download waits for its answer
        Cancel,  // the user said no for this document
    };

    // The user pressed a mouse button or a key in the page.
    void userInput(Clock::time_point now);
    // A download that the document started at `now`.
    Decision begin(Clock::time_point now);
    // The answer to the question: allowed or not, kept for the document; none (the question was
    // closed, or its window) refuses the downloads that waited and asks again at the next.
    void answered(std::optional<bool> allowed);
    // Another document: it starts with no download, no answer and no input of the user's.
    void documentReplaced();

    // A download the engine let through without asking the gate: the page's first, or one the
    // user started (on engines that tell the two apart themselves and ask only for the others).
    void started() { ++started_; }

private:
    int started_ = 0;
    bool asking_ = false;
    std::optional<bool> answer_;
    std::optional<Clock::time_point> input_;  // not yet spent on a download
};

// The question before a page's further downloads, for its site ("https://host" or "This page").
struct SeveralDownloadsQuestion {
    std::string title;
    std::string text;
    std::string detail;
};
SeveralDownloadsQuestion severalDownloadsQuestion(std::string_view site);
inline constexpr std::string_view kBlockDownloads = "Block";
inline constexpr std::string_view kAllowDownloads = "Allow";

}  // namespace wvs
