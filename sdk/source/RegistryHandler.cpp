/*
 * Remembers drives by the mere existence of a registry key whose path is built from the drive's
 * identity. The three device-key calls first require a vendor string and a serial number, then
 * pick hive and prefix from the rights of the process, and pass both to the open, create or delete
 * step. Each step rebuilds the path from the same parameters, so a drive whose identity changes in
 * one component maps to a different key.
 */
#include "RegistryHandler.h"

#include "DeviceParams.h"
#include "LogHandler.h"
#include "SDKUtils.h"

#include <sstream>

namespace vorn {

namespace {

std::wstring lowerHex(int value) {
    // The text has no leading zeros, so 0x0A1B becomes "a1b"; the cast makes a negative value
    // print as its unsigned bit pattern.
    std::wostringstream stream;
    stream << std::hex << static_cast<unsigned int>(value);
    return stream.str();
}

void rootAndPrefix(HKEY& root, const wchar_t*& prefix) {
    // The choice is made anew on each call, so a key written with administrator rights is not
    // found by a later call running without them.
    if (CSDKUtils::isAdmin()) {
        root = HKEY_LOCAL_MACHINE;
        prefix = L"SOFTWARE\\";
    } else {
        root = HKEY_CURRENT_USER;
        prefix = L"Software\\";
    }
}

bool describesDrive(const CDeviceParams& params) {
    return params.vendorString()[0] != L'\0' && !params.serialNumber().empty();
}

}  // namespace

bool CRegistryHandler::formatValue(const int* value, std::wstring& text) {
    if (value == nullptr) return false;
    std::wostringstream out;
    out << *value;
    std::wistringstream in(out.str());
    in >> text;
    return !in.fail() && in.eof();
}

bool CRegistryHandler::isSafeComponent(const std::wstring& text) {
    if (text.empty() || text.size() > MAX_COMPONENT_LEN) return false;
    for (wchar_t c : text) {
        // A backslash separates registry keys, so one inside a component would add a level to the
        // path.
        if (c < 0x20 || c > 0x7E || c == L'\\') return false;
    }
    return true;
}

std::wstring CRegistryHandler::makeKeyPath(const CDeviceParams& params, const wchar_t* prefix) {
    const int typeFlags = static_cast<int>(params.typeFlags());
    std::wstring flagsText;
    if (!formatValue(&typeFlags, flagsText)) return std::wstring();
    if (!isSafeComponent(params.serialNumber())) return std::wstring();

    std::wstring path = prefix != nullptr ? prefix : L"";
    path += L"\\";
    path += lowerHex(params.usbVendorId());
    path += L"\\";
    path += params.serialNumber();
    // The firmware level is left out when the version equals a default-constructed one, which
    // makes the path one level shorter.
    if (params.version() != CVersion()) {
        const std::wstring versionText = params.version().toString();
        if (!isSafeComponent(versionText)) return std::wstring();
        path += L"\\";
        path += versionText;
    }
    path += L"\\";
    path += lowerHex(params.usbProductId());
    path += L"\\";
    path += flagsText;
    return path;
}

bool CRegistryHandler::openKey(const CDeviceParams& params, HKEY root, const wchar_t* prefix) {
    const std::wstring path = makeKeyPath(params, prefix);
    // An empty path must stop here, because RegOpenKeyExW with an empty subkey opens the root
    // itself and would report the drive as known.
    if (path.empty()) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, MAXIMUM_ALLOWED, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool CRegistryHandler::createKey(const CDeviceParams& params, HKEY root, const wchar_t* prefix) {
    const std::wstring path = makeKeyPath(params, prefix);
    if (path.empty()) return false;
    HKEY key = nullptr;
    DWORD disposition = 0;
    wchar_t className[] = L"";
    // Missing parent keys are created along with the last one, and the non-volatile option keeps
    // the key across restarts.
    if (RegCreateKeyExW(root, path.c_str(), 0, className, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED, nullptr, &key,
                        &disposition) != ERROR_SUCCESS) {
        return false;
    }
    if (disposition != REG_CREATED_NEW_KEY && disposition != REG_OPENED_EXISTING_KEY) vex_assert(false);
    return RegCloseKey(key) == ERROR_SUCCESS;
}

bool CRegistryHandler::deleteKey(const CDeviceParams& params, HKEY root, const wchar_t* prefix) {
    const std::wstring path = makeKeyPath(params, prefix);
    if (path.empty()) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, MAXIMUM_ALLOWED, &key) != ERROR_SUCCESS) return false;
    // Only the last key of the path goes; its parents stay. Windows completes the removal when the
    // last handle is closed, hence the close afterwards. A key that does not exist has already
    // given false at the open.
    const bool deleted = RegDeleteKeyW(root, path.c_str()) == ERROR_SUCCESS;
    const bool closed = RegCloseKey(key) == ERROR_SUCCESS;
    return deleted && closed;
}

bool CRegistryHandler::deviceKeyExists(const CDeviceParams& params) {
    if (!describesDrive(params)) return false;
    HKEY root;
    const wchar_t* prefix;
    rootAndPrefix(root, prefix);
    return openKey(params, root, prefix);
}

bool CRegistryHandler::writeDeviceKey(const CDeviceParams& params) {
    if (!describesDrive(params)) return false;
    HKEY root;
    const wchar_t* prefix;
    rootAndPrefix(root, prefix);
    return openKey(params, root, prefix) || createKey(params, root, prefix);
}

bool CRegistryHandler::deleteDeviceKey(const CDeviceParams& params) {
    if (!describesDrive(params)) return false;
    HKEY root;
    const wchar_t* prefix;
    rootAndPrefix(root, prefix);
    return deleteKey(params, root, prefix);
}

}  // namespace vorn
