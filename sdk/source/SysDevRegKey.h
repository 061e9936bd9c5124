#pragma once
// Scope guard over a variable that holds a registry key opened through the
// device seam (the plug-and-play keys): the key is closed through the seam
// when the scope ends.

#include "sysdev/SysDev.h"

namespace vorn {

class CSysDevRegKey {
public:
    explicit CSysDevRegKey(HKEY& key) : m_key(key) {}
    ~CSysDevRegKey() { Close(); }
    CSysDevRegKey(const CSysDevRegKey&) = delete;
    CSysDevRegKey& operator=(const CSysDevRegKey&) = delete;

    // Closes the key, if any, and clears the variable.
    void Close() {
        if (m_key != nullptr) {
            sysdev::RegCloseKey(m_key);
            m_key = nullptr;
        }
    }

private:
    HKEY& m_key;
};

}  // namespace vorn
