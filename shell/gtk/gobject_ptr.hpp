#pragma once

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace wvs::gtk {

// Owns one reference to a GObject.
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a "transfer full" return value).
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    // Adds a reference of our own (a "transfer none" value, or a floating one).
    static GObjectPtr retain(T* object) {
        if (object) g_object_ref_sink(object);
        return GObjectPtr(object);
    }

    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) reset(std::exchange(other.object_, nullptr));
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() { reset(); }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset(T* object = nullptr) {
        if (object_) g_object_unref(object_);
        object_ = object;
    }

private:
    explicit GObjectPtr(T* object) : object_(object) {}
    T* object_ = nullptr;
};

// Gives `owned` to `object` under `key`: it is deleted with the object, or when something else is
// set under the key. Returns it.
template <typename T>
T& keepOn(gpointer object, const char* key, std::unique_ptr<T> owned) {
    T* kept = owned.release();
    g_object_set_data_full(G_OBJECT(object), key, kept, [](gpointer p) { std::unique_ptr<T>(static_cast<T*>(p)); });
    return *kept;
}

// The T kept on `object` under `key`: made at first use, deleted with the object.
template <typename T>
T& keptOn(gpointer object, const char* key) {
    if (auto* kept = static_cast<T*>(g_object_get_data(G_OBJECT(object), key))) return *kept;
    return keepOn(object, key, std::make_unique<T>());
}

// The T kept on `object` under `key`, if any.
template <typename T>
T* findKept(gpointer object, const char* key) {
    return static_cast<T*>(g_object_get_data(G_OBJECT(object), key));
}

// A weak reference to a GObject: it reads as nothing once the object is gone.
class WeakObject {
public:
    explicit WeakObject(gpointer object) { g_weak_ref_init(&ref_, object); }
    ~WeakObject() { g_weak_ref_clear(&ref_); }
    WeakObject(const WeakObject&) = delete;
    WeakObject& operator=(const WeakObject&) = delete;

    // The object with a reference of our own while it lives, else none.
    GObjectPtr<GObject> get() { return GObjectPtr<GObject>::adopt(static_cast<GObject*>(g_weak_ref_get(&ref_))); }

private:
    GWeakRef ref_;
};

// Owners of what GLib hands over that is no GObject, each released the one way its kind is. A
// GVariant is owned once it is no longer floating (g_variant_ref_sink, or a "transfer full" return).
struct GlibFree {
    void operator()(GError* error) const { g_error_free(error); }
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GErrorPtr = std::unique_ptr<GError, GlibFree>;
using GVariantPtr = std::unique_ptr<GVariant, GlibFree>;
using GBytesPtr = std::unique_ptr<GBytes, GlibFree>;

// Memory GLib allocated in one block (a string, an array), freed with g_free.
struct GMemoryFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
template <typename T>
using GMemoryPtr = std::unique_ptr<T, GMemoryFree>;
using GCharPtr = GMemoryPtr<gchar>;

// The message of an error a call reported, or `fallback` where it reported none.
inline std::string messageOf(const GErrorPtr& error, std::string_view fallback) {
    return error ? std::string(error->message) : std::string(fallback);
}

// Whether an asynchronous call ended because its cancellable was cancelled: its owner is gone.
inline bool cancelled(const GErrorPtr& error) { return g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace wvs::gtk
