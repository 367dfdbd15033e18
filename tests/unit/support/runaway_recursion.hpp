#pragma once

namespace test_support {

// Recursion without end, which the compiler can neither prove endless nor turn into a loop: it
// runs the calling thread out of stack.
inline volatile bool gBottomReached = false;
[[gnu::noinline]] inline int descend(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (gBottomReached) return frame[0];
    return descend(depth + 1) + frame[0];
}

}  // namespace test_support
