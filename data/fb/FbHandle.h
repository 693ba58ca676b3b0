#pragma once

#include <firebird/Interface.h>

#include <type_traits>
#include <utility>

// The one owner of an interface of the Firebird client: it is released (or
// disposed, for the kinds that are not reference counted) when its owner
// goes, on every path, errors included; a call that ends the interface
// itself (a detach, a commit, a close that succeeds) takes it first.
template <class T> class FbHandle {
public:
    FbHandle() = default;
    explicit FbHandle(T* p) : m_p(p) {}
    ~FbHandle() { reset(); }
    FbHandle(FbHandle&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    FbHandle& operator=(FbHandle&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_p, nullptr));
        return *this;
    }
    FbHandle(const FbHandle&) = delete;
    FbHandle& operator=(const FbHandle&) = delete;

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    // Given up without a release: the call that ended it did that.
    T* take() { return std::exchange(m_p, nullptr); }
    void reset(T* p = nullptr)
    {
        if (T* old = std::exchange(m_p, p))
            drop(old);
    }

private:
    static void drop(T* p)
    {
        if constexpr (std::is_base_of_v<Firebird::IReferenceCounted, T>)
            p->release();
        else
            p->dispose();
    }

    T* m_p = nullptr;
};
