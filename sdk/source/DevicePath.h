#pragma once
// Path resolvers: the device path of a drive by path kind (0 any volume, 1
// the removable-disk volume, 2 the CD-ROM volume) from its drive letters, one
// form per Windows generation. The platform factory keeps one per kind.

#include "Status.h"

#include <string>

namespace vorn {

class CDeviceParams;

class CDevicePath {
public:
    explicit CDevicePath(int kind) : m_kind(kind) {}
    virtual ~CDevicePath() = default;
    CDevicePath(const CDevicePath&) = delete;
    CDevicePath& operator=(const CDevicePath&) = delete;

    // Writes the path of the params' drive into `out` (`capacity` characters)
    // for the letter index (0 'A' .. 31) or -1 for the first fitting letter.
    virtual STATUS resolve(const CDeviceParams& params, wchar_t* out, unsigned int capacity, int index) = 0;
    // Kind 0 answers the fallback; another kind must equal the drive kind of
    // the text ("X..." or "\\.\X:").
    virtual bool matches(const wchar_t* drive, bool fallback);

    int kind() const { return m_kind; }

protected:
    // The index of the first set letter of the mask, from 'A' up, that
    // `matches` accepts; -1 when none does.
    int findLetter(unsigned int mask, int index);

    int m_kind;
};

// Windows 2000 and later: "\\.\X:".
class CDevicePathWin2k : public CDevicePath {
public:
    explicit CDevicePathWin2k(int kind) : CDevicePath(kind) {}
    STATUS resolve(const CDeviceParams& params, wchar_t* out, unsigned int capacity, int index) override;
};

// Windows 98 and 98 SE: the symbolic name of the maker's driver for the
// drive's letter, found through the Windows 98 registry.
class CDevicePathWin98 : public CDevicePath {
public:
    enum { MIN_CAPACITY = 128 };
    explicit CDevicePathWin98(int kind) : CDevicePath(kind) {}
    STATUS resolve(const CDeviceParams& params, wchar_t* out, unsigned int capacity, int index) override;

    // The two identifiers of the drive that holds the letter (from its
    // hardware key); false when no present drive has it.
    static bool findDriveOfLetter(wchar_t letter, std::wstring& first, std::wstring& second);
    // "SymbolicName" under HKLM "Enum\USB\<first>\<second>", or else under
    // "Software\Orvantix\<first>\<second>".
    static bool findSymbolicName(const std::wstring& first, const std::wstring& second, std::wstring& name);
};

// Windows Me: the connect event sets the paths itself; nothing is resolved.
class CDevicePathWinMe : public CDevicePath {
public:
    explicit CDevicePathWinMe(int kind) : CDevicePath(kind) {}
    STATUS resolve(const CDeviceParams& params, wchar_t* out, unsigned int capacity, int index) override;
};

}  // namespace vorn
