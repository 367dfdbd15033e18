#pragma once

#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

#include "webview_shell/guard.hpp"
#include "win32.hpp"

#include <objbase.h>

namespace wvs::win32 {

// Owns one reference to a COM object.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(const ComPtr& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Takes over a reference the caller already holds.
    static ComPtr adopt(T* p) {
        ComPtr out;
        out.p_ = p;
        return out;
    }
    // Adds a reference of its own.
    static ComPtr retain(T* p) {
        if (p) p->AddRef();
        return adopt(p);
    }

    void reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters: releases what is held first.
    T** put() {
        reset();
        return &p_;
    }

    // The same object through another of its interfaces, or empty.
    template <class U>
    ComPtr<U> as(const IID& iid) const {
        ComPtr<U> out;
        if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
        return out;
    }

private:
    T* p_ = nullptr;
};

// A string the engine allocated with CoTaskMemAlloc.
struct CoTaskMemFreer {
    void operator()(void* p) const noexcept { CoTaskMemFree(p); }
};
using CoTaskString = std::unique_ptr<wchar_t, CoTaskMemFreer>;

// A COM object implementing one callback interface (a completion or event handler) with a C++
// function. The interface's one method is Invoke; no exception leaves it (one that would is
// reported as caught where the handler was made, and the engine gets E_UNEXPECTED).
template <class Interface, class Method>
class ComHandler;

template <class Interface, class... Args>
class ComHandler<Interface, HRESULT (Interface::*)(Args...)> final : public Interface {
public:
    ComHandler(const IID& iid, std::function<HRESULT(Args...)> body, std::source_location where)
        : iid_(iid), body_(std::move(body)), where_(where) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;  // COM objects own themselves
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        return guardedCallback([&] { return body_(args...); }, HRESULT{E_UNEXPECTED}, where_);
    }

private:
    ~ComHandler() = default;
    IID iid_;
    std::function<HRESULT(Args...)> body_;
    std::source_location where_;
    LONG references_ = 1;
};

template <class Interface, class Body>
ComPtr<Interface> makeHandler(const IID& iid, Body body, std::source_location where = std::source_location::current()) {
    using Handler = ComHandler<Interface, decltype(&Interface::Invoke)>;
    return ComPtr<Interface>::adopt(new Handler(iid, std::move(body), where));
}

}  // namespace wvs::win32
