#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "webview_shell/print_pacing.hpp"

namespace {

using namespace std::chrono_literals;
using wvs::PrintPacing;

// What happens to a page's print() calls at these times (seconds from the first): the dialog
// opens ('c': the user cancels it, 'p': prints), or the call is ignored ('-').
TEST(PrintPacing, ACancelIgnoresThePagesCallsForAPauseThatGrows) {
    const struct {
        const char* what;
        std::vector<double> calls;
        std::string answers;  // for the calls the dialog opens, in order
        std::string seen;
    } rows[] = {
        // A print() loop that calls again 0.3 s after each return: 2 s, then 4 s, then 8 s of quiet.
        {"loop", {0, 0.3, 1.9, 2.3, 2.6, 6.2, 6.4, 14.3, 14.6}, "cccc", "c--c--c-c"},
        {"pauses end at their time", {0, 2, 6, 14, 30}, "ccccc", "ccccc"},
        // Printing starts over: the next cancel pauses for 2 s again.
        {"print resets", {0, 2, 6, 6.5, 8, 8.6}, "ccpcc", "ccpc-c"},
        {"longest pause", {0, 2, 6, 14, 30, 62, 126, 254, 510, 810, 1109, 1110}, "cccccccccccc", "cccccccccc-c"},
        // A page that leaves printing alone for five minutes after its last pause starts over.
        {"forgotten", {0, 2, 6, 400, 401}, "cccc", "cccc-"},
    };
    for (const auto& row : rows) {
        PrintPacing pacing;
        const auto start = PrintPacing::Clock::time_point{} + 1000s;
        std::string seen;
        std::size_t answered = 0;
        for (double at : row.calls) {
            const auto now = start + std::chrono::duration_cast<PrintPacing::Clock::duration>(std::chrono::duration<double>(at));
            if (!pacing.allow(now)) {
                seen += '-';
                continue;
            }
            const char answer = answered < std::string(row.answers).size() ? row.answers[answered++] : 'c';
            seen += answer;
            if (answer == 'p') pacing.printed();
            else pacing.cancelled(now);
        }
        EXPECT_EQ(seen, row.seen) << row.what;
    }
}

}  // namespace
