#pragma once

#include <windows.h>

namespace vorn {

// A heap cell holding one system handle, closed with close() or on destruction.
class CHandleHolder {
public:
    explicit CHandleHolder(HANDLE handle) : m_handle(handle) {}
    ~CHandleHolder() { close(); }
    CHandleHolder(const CHandleHolder&) = delete;
    CHandleHolder& operator=(const CHandleHolder&) = delete;

    HANDLE get() const { return m_handle; }

    void close() {
        if (m_handle != nullptr) {
            CloseHandle(m_handle);
            m_handle = nullptr;
        }
    }

private:
    HANDLE m_handle;
};

}  // namespace vorn
