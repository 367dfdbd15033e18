/*
 * Keeps native objects under numbers that script can hold, and turns such a number back into a
 * typed object until it is closed.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace wvs {

// Native objects that page script holds by number (images ...), released with "resources|close".
class Resource {
public:
    virtual ~Resource() = default;
};

class ResourceTable {
public:
    using Id = std::uint32_t;

    Id add(std::shared_ptr<Resource> resource) {
        const Id id = next_++;
        entries_.emplace(id, std::move(resource));
        return id;
    }
    template <typename T>
    std::shared_ptr<T> get(Id id) const {
        auto found = entries_.find(id);
        // An unknown number and a resource of another type both give null.
        return found == entries_.end() ? nullptr : std::dynamic_pointer_cast<T>(found->second);
    }
    // Drops only the table's reference; a pointer from get() keeps the object alive.
    bool close(Id id) { return entries_.erase(id) > 0; }
    std::size_t size() const { return entries_.size(); }

private:
    std::map<Id, std::shared_ptr<Resource>> entries_;
    Id next_ = 1;
};

}  // namespace wvs
