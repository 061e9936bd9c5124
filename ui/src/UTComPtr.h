#pragma once
// Owning reference to a COM interface (Release on destruction and reassignment).

#include <unknwn.h>

template <class T>
class CUTComPtr {
public:
    CUTComPtr() = default;
    CUTComPtr(T* p) : m_p(p) {  // takes a new reference of its own
        if (m_p != nullptr) m_p->AddRef();
    }
    CUTComPtr(const CUTComPtr& other) : CUTComPtr(other.m_p) {}
    CUTComPtr(CUTComPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    ~CUTComPtr() { Release(); }
    CUTComPtr& operator=(const CUTComPtr& other) {
        if (other.m_p != nullptr) other.m_p->AddRef();
        Release();
        m_p = other.m_p;
        return *this;
    }
    CUTComPtr& operator=(CUTComPtr&& other) noexcept {
        if (this != &other) {
            Release();
            m_p = other.m_p;
            other.m_p = nullptr;
        }
        return *this;
    }
    // Adopts a reference that the caller already owns (an out parameter).
    static CUTComPtr Adopt(T* p) {
        CUTComPtr r;
        r.m_p = p;
        return r;
    }
    void Release() {
        if (m_p != nullptr) {
            T* p = m_p;
            m_p = nullptr;
            p->Release();
        }
    }
    T** Receive() {
        Release();
        return &m_p;
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};
