#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace wvs {

struct CommandGrant;

// The grants that admitted one call. It travels with the call, so the usual case (a command granted
// once or a few times) is kept inline and costs no allocation; longer lists move to the heap.
class GrantList {
public:
    using value_type = const CommandGrant*;
    static constexpr std::size_t kInline = 4;

    GrantList() = default;
    GrantList(std::initializer_list<value_type> grants) {
        for (value_type grant : grants) push_back(grant);
    }

    void push_back(value_type grant) {
        if (size_ < kInline) {
            inline_[size_++] = grant;
            return;
        }
        if (size_ == kInline) heap_.assign(inline_.begin(), inline_.end());
        heap_.push_back(grant);
        ++size_;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const value_type* data() const { return size_ <= kInline ? inline_.data() : heap_.data(); }
    const value_type* begin() const { return data(); }
    const value_type* end() const { return data() + size_; }
    value_type operator[](std::size_t index) const { return data()[index]; }

private:
    std::array<value_type, kInline> inline_{};
    std::vector<value_type> heap_;
    std::size_t size_ = 0;
};

}  // namespace wvs
