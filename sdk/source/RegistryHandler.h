#pragma once
// The per-drive key: an empty registry key whose existence records that a
// drive of this identity has become ready on this computer before. An
// administrator keeps it under HKEY_LOCAL_MACHINE "SOFTWARE\", a limited user
// under HKEY_CURRENT_USER "Software\".

#include <windows.h>

#include <string>

namespace vorn {

class CDeviceParams;

class CRegistryHandler {
public:
    // Longest serial number or firmware text accepted as a key name.
    enum { MAX_COMPONENT_LEN = 255 };

    // The number in decimal, read back as one word; true when the whole text
    // was read.
    static bool formatValue(const int* value, std::wstring& text);

    // prefix, "\", USB vendor id (lower-case hex), "\" serial number,
    // ["\" firmware text when the version is known], "\" USB product id (hex),
    // "\" type flags (decimal). Empty when a component cannot be written, or
    // when the serial number or firmware text could name another key (a '\',
    // a character outside printable ASCII, or longer than MAX_COMPONENT_LEN).
    static std::wstring makeKeyPath(const CDeviceParams& params, const wchar_t* prefix);

    static bool openKey(const CDeviceParams& params, HKEY root, const wchar_t* prefix);
    // Creates the key, or opens the existing one; true when it exists afterwards.
    static bool createKey(const CDeviceParams& params, HKEY root, const wchar_t* prefix);
    static bool deleteKey(const CDeviceParams& params, HKEY root, const wchar_t* prefix);

    // The drive's key under the root and prefix of the process's rights. A
    // drive without vendor string or serial number gives false and the
    // registry is not touched.
    static bool deviceKeyExists(const CDeviceParams& params);
    // True when the key exists already or could be created.
    static bool writeDeviceKey(const CDeviceParams& params);
    static bool deleteDeviceKey(const CDeviceParams& params);

    // True when the text may stand as one component of the key path.
    static bool isSafeComponent(const std::wstring& text);
};

}  // namespace vorn
