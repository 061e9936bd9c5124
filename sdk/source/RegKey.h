#pragma once

#include <windows.h>

namespace vorn {

// Scope guard over a variable that holds an open registry key: the key is
// closed when the scope ends.
class CRegKey {
public:
    explicit CRegKey(HKEY& key) : m_key(key) {}
    ~CRegKey() { Close(); }
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;

    // Closes the key, if any, and clears the variable.
    void Close() {
        if (m_key != nullptr) {
            RegCloseKey(m_key);
            m_key = nullptr;
        }
    }

private:
    HKEY& m_key;
};

}  // namespace vorn
