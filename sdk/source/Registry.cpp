/*
 * Wraps a single registry handle whose state lives in two members that change together: a failed
 * open puts the mode back to omClose, and close clears both. A caller opens, uses enumerate or the
 * raw key, and closes before the object goes away, which the destructor asserts.
 */
#include "Registry.h"

#include "LogHandler.h"

namespace vorn {

namespace {

HKEY rootOfIndex(int index) {
    switch (index) {
        case CRegistry::ROOT_CLASSES_ROOT:
            return HKEY_CLASSES_ROOT;
        case CRegistry::ROOT_CURRENT_USER:
            return HKEY_CURRENT_USER;
        case CRegistry::ROOT_LOCAL_MACHINE:
            return HKEY_LOCAL_MACHINE;
        default:
            return nullptr;
    }
}

}  // namespace

bool CRegistry::keyExists(HKEY root, const wchar_t* subKey) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

CRegistry::~CRegistry() {
    if (m_CurrentMode != omClose) {
        vex_assert(m_CurrentMode == omClose);
        close();
    }
}

bool CRegistry::open(int rootIndex, int mode, const wchar_t* subKey) {
    vex_assert(m_CurrentMode == omClose);
    if (m_key != nullptr) close();
    m_CurrentMode = mode;
    HKEY root = rootOfIndex(rootIndex);
    HKEY key = nullptr;
    if (root == nullptr ||
        RegOpenKeyExW(root, subKey, 0, mode != omRead ? KEY_WRITE : KEY_READ, &key) != ERROR_SUCCESS) {
        m_CurrentMode = omClose;
        return false;
    }
    m_key = key;
    return true;
}

void CRegistry::close() {
    if (m_key != nullptr) RegCloseKey(m_key);
    m_key = nullptr;
    m_CurrentMode = omClose;
}

// Closes whatever the outcome, so the object holds no key afterwards.
bool CRegistry::exists(int rootIndex, const wchar_t* subKey) {
    const bool opened = open(rootIndex, omRead, subKey);
    close();
    return opened;
}

bool CRegistry::enumerate(std::vector<std::wstring>& names) {
    if (m_key != nullptr) {
        for (DWORD index = 0;; ++index) {
            wchar_t name[260];
            // Set anew on each pass, because the call replaces the buffer size with the name's
            // length, terminator excluded.
            DWORD length = 260;
            // Any error ends the list; the usual one is running out of sub-keys.
            if (RegEnumKeyExW(m_key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            names.emplace_back(name, length);
        }
    }
    return !names.empty();
}

}  // namespace vorn
