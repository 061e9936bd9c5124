// The Windows version code and service pack, on each system of the test bed
// (QH_PREFIX names the prefix the program runs in), and the code of every
// kind of version record.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "SHWinShell.h"

namespace {

struct PrefixExpectation {
    const wchar_t* prefix;
    int code;
    // The major number of the service pack is in the high 16 bits, so service pack 4 is 4 << 16,
    // or 0x40000. The letter in "6a" does not show in the value.
    int servicePack;
};

// What each prefix of the test bed is set up to report.
const PrefixExpectation kPrefixes[] = {
    {L"nt40", CSHWinShell::OS_WINNT4, 6 << 16},     // "Service Pack 6a"
    {L"win98", CSHWinShell::OS_WIN98SE, 0},         // 4.10 with " A "
    {L"winme", CSHWinShell::OS_WINME, 0},           // 4.90
    {L"w2ksp4", CSHWinShell::OS_WIN2000, 4 << 16},  // 5.0 SP4
    {L"xpsp2", CSHWinShell::OS_WINXP, 2 << 16},     // 5.1 SP2
    {L"w2k3", CSHWinShell::OS_WIN2003, 2 << 16},    // 5.2 SP2
    {L"vista", CSHWinShell::OS_VISTA, 2 << 16},     // 6.0 SP2
};

// An unset variable and one too long for the buffer both give an empty string, which matches no
// entry of the table and fails the test.
std::wstring Prefix() {
    wchar_t value[64] = {};
    DWORD n = GetEnvironmentVariableW(L"QH_PREFIX", value, 64);
    // On success n is the length without the terminator. For a buffer that is too small it is the
    // size needed, 64 or more here, and the buffer must not be used. The longest accepted name has
    // 63 characters.
    return n > 0 && n < 64 ? std::wstring(value) : std::wstring();
}

TEST(OSVersion, CodeAndServicePackOfThisSystem) {
    std::wstring prefix = Prefix();
    const PrefixExpectation* expected = nullptr;
    for (const PrefixExpectation& e : kPrefixes)
        if (prefix == e.prefix) expected = &e;
    // Has to be an ASSERT, because the pointer is dereferenced right after it.
    ASSERT_NE(nullptr, expected) << "unknown prefix";
    EXPECT_EQ(expected->code, CSHWinShell::GetOSVersion());
    EXPECT_EQ(expected->code, CSHWinShell::GetOSVersion());  // from the cache
    EXPECT_EQ(expected->servicePack, CSHWinShell::GetServicePack());
}

TEST(OSVersion, CodesOfVersionRecords) {
    struct Case {
        DWORD platform, major, minor;
        // The text field of the version record. Among these cases it matters only for 4.10, where
        // " A " turns Windows 98 into the second edition; 4.0 with the same text stays Windows 95.
        const wchar_t* csd;
        int code;
    } cases[] = {
        {VER_PLATFORM_WIN32s, 3, 10, L"", CSHWinShell::OS_WIN32S},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, L"", CSHWinShell::OS_WIN95},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, L" A ", CSHWinShell::OS_WIN95},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, L"", CSHWinShell::OS_WIN98},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, L" A ", CSHWinShell::OS_WIN98SE},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, L"A", CSHWinShell::OS_WIN98},  // the A must be the second character
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, L" B ", CSHWinShell::OS_WIN98},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 90, L" ", CSHWinShell::OS_WINME},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 20, L"", CSHWinShell::OS_UNKNOWN},
        {VER_PLATFORM_WIN32_WINDOWS, 5, 0, L"", CSHWinShell::OS_UNKNOWN},
        {VER_PLATFORM_WIN32_NT, 3, 51, L"Service Pack 5", CSHWinShell::OS_WINNT4},
        {VER_PLATFORM_WIN32_NT, 4, 0, L"Service Pack 6a", CSHWinShell::OS_WINNT4},
        {VER_PLATFORM_WIN32_NT, 5, 0, L"Service Pack 4", CSHWinShell::OS_WIN2000},
        {VER_PLATFORM_WIN32_NT, 5, 1, L"Service Pack 2", CSHWinShell::OS_WINXP},
        {VER_PLATFORM_WIN32_NT, 5, 2, L"", CSHWinShell::OS_WIN2003},
        {VER_PLATFORM_WIN32_NT, 6, 0, L"", CSHWinShell::OS_VISTA},
        {VER_PLATFORM_WIN32_NT, 5, 3, L"", CSHWinShell::OS_UNKNOWN},
        {VER_PLATFORM_WIN32_NT, 6, 1, L"Service Pack 1", CSHWinShell::OS_UNKNOWN},
        {VER_PLATFORM_WIN32_NT, 10, 0, L"", CSHWinShell::OS_UNKNOWN},
        {3, 5, 1, L"", CSHWinShell::OS_UNKNOWN},
    };
    for (const Case& c : cases) {
        // The record is passed in as plain values, so codes can be checked for systems other than
        // the running one.
        EXPECT_EQ(c.code, CSHWinShell::ClassifyOSVersion(c.platform, c.major, c.minor, c.csd))
            << c.platform << " " << c.major << "." << c.minor;
    }
    // A missing text is allowed and counts as one without the A, so the result is plain Windows
    // 98.
    EXPECT_EQ(CSHWinShell::OS_WIN98, CSHWinShell::ClassifyOSVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10, nullptr));
}

}  // namespace
