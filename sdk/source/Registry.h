#pragma once
// One open registry key with the mode it was opened in.

#include "Noncopyable.h"

#include <windows.h>

#include <string>
#include <vector>

namespace vorn {

class CRegistry : private CNoncopyable {
public:
    enum { omRead = 0, omWrite = 1, omClose = 2 };
    // Root keys by index.
    enum { ROOT_CLASSES_ROOT = 0, ROOT_CURRENT_USER = 1, ROOT_LOCAL_MACHINE = 2 };

    // True when the key opens for reading.
    static bool keyExists(HKEY root, const wchar_t* subKey);

    CRegistry() : m_key(nullptr), m_CurrentMode(omClose) {}
    // Closes a key still open (an assertion: the owner should have closed it).
    ~CRegistry();

    // Opens the key for reading (omRead) or writing (any other mode). Opening
    // while a key is open is an assertion. False, and closed, on failure.
    bool open(int rootIndex, int mode, const wchar_t* subKey);
    void close();
    // Opens for reading and closes again.
    bool exists(int rootIndex, const wchar_t* subKey);
    // Appends the names of the open key's sub-keys; true when the list is not
    // empty afterwards.
    bool enumerate(std::vector<std::wstring>& names);

    HKEY key() const { return m_key; }
    int mode() const { return m_CurrentMode; }

private:
    HKEY m_key;
    int m_CurrentMode;
};

}  // namespace vorn
