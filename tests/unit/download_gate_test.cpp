#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "webview_shell/download_gate.hpp"

namespace {

using namespace std::chrono_literals;
using wvs::DownloadGate;

// A page's life as steps at seconds from its start: 'i' the user's click or key, 'd' a download the
// page starts, 'A'/'B'/'C' the question answered Allow, Block or closed, 'n' a new document. What
// the downloads get: 's' start, '?' ask, 'w' wait for the answer, 'x' cancelled.
TEST(DownloadGate, APagesDownloadsAfterItsFirstAreTheUsersOrAsked) {
    const struct {
        const char* what;
        std::vector<std::pair<double, char>> steps;
        std::string got;
    } rows[] = {
        {"the first download starts", {{0, 'd'}}, "s"},
        {"a script's flood asks once", {{0, 'd'}, {0.1, 'd'}, {0.2, 'd'}, {0.3, 'd'}}, "s?ww"},
        {"each click of the user's is one download",
         {{0, 'i'}, {0.1, 'd'}, {1, 'i'}, {1.1, 'd'}, {2, 'i'}, {2.1, 'd'}}, "sss"},
        // The page's script makes many downloads of one click: the first is the user's.
        {"one click, many downloads", {{0, 'i'}, {0.1, 'd'}, {0.1, 'd'}, {0.2, 'd'}}, "s?w"},
        {"a click long ago is no one's", {{0, 'd'}, {10, 'i'}, {16, 'd'}}, "s?"},
        {"allowed for the document", {{0, 'd'}, {1, 'd'}, {2, 'A'}, {3, 'd'}, {4, 'd'}}, "s?ss"},
        // A click of the user's still downloads after a Block; the page's own downloads do not.
        {"blocked for the document", {{0, 'd'}, {1, 'd'}, {2, 'B'}, {3, 'd'}, {4, 'i'}, {4.1, 'd'}, {5, 'd'}}, "s?xsx"},
        {"a closed question asks again", {{0, 'd'}, {1, 'd'}, {2, 'C'}, {3, 'd'}}, "s??"},
        {"a new document starts afresh",
         {{0, 'd'}, {1, 'd'}, {2, 'B'}, {3, 'i'}, {3.5, 'n'}, {4, 'd'}, {5, 'd'}}, "s?s?"},
        // Where the engine itself tells the user's downloads apart ('e', one it let through), the gate
        // decides only what the engine asks about: the page's further downloads.
        {"the engine's first, then the page's own asks", {{0, 'e'}, {1, 'd'}, {2, 'd'}, {3, 'A'}, {4, 'd'}}, "?ws"},
        {"a closed question asks again at the engine's next", {{0, 'e'}, {1, 'd'}, {2, 'C'}, {3, 'e'}, {4, 'd'}}, "??"},
    };
    for (const auto& row : rows) {
        DownloadGate gate;
        const auto start = DownloadGate::Clock::time_point{} + 1000s;
        std::string got;
        for (const auto& [at, step] : row.steps) {
            const auto now = start + std::chrono::duration_cast<DownloadGate::Clock::duration>(std::chrono::duration<double>(at));
            switch (step) {
                case 'i': gate.userInput(now); break;
                case 'n': gate.documentReplaced(); break;
                case 'e': gate.started(); break;
                case 'A': gate.answered(true); break;
                case 'B': gate.answered(false); break;
                case 'C': gate.answered(std::nullopt); break;
                case 'd':
                    switch (gate.begin(now)) {
                        case DownloadGate::Decision::Start: got += 's'; break;
                        case DownloadGate::Decision::Ask: got += '?'; break;
                        case DownloadGate::Decision::Wait: got += 'w'; break;
                        case DownloadGate::Decision::Cancel: got += 'x'; break;
                    }
                    break;
            }
        }
        EXPECT_EQ(got, row.got) << row.what;
    }
}

}  // namespace
