// Each test prefix reports the Windows version it stands for.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>

#include "TestSupport.h"

namespace {

// Compares what GetVersionExW and the registry report with the table row named by QH_PREFIX. A
// further prefix needs a row of its own before this test can pass there.
struct Expected {
    DWORD major, minor, platform;
    const wchar_t* csd;
    WORD servicePack;
};

TEST(HarnessVersion, PrefixReportsItsWindowsVersion) {
    const std::map<std::wstring, Expected> table = {
        {L"w2ksp4", {5, 0, VER_PLATFORM_WIN32_NT, L"Service Pack 4", 4}},
        {L"w2ksp3", {5, 0, VER_PLATFORM_WIN32_NT, L"Service Pack 3", 3}},
        {L"xpsp2", {5, 1, VER_PLATFORM_WIN32_NT, L"Service Pack 2", 2}},
        {L"xpsp3", {5, 1, VER_PLATFORM_WIN32_NT, L"Service Pack 3", 3}},
        {L"vista", {6, 0, VER_PLATFORM_WIN32_NT, L"Service Pack 2", 2}},
    };
    std::wstring prefix = qh::test::env(L"QH_PREFIX");
    auto it = table.find(prefix);
    // Stops before the end iterator would be dereferenced below.
    ASSERT_NE(table.end(), it) << "no expectation for this prefix";
    const Expected& e = it->second;

    OSVERSIONINFOEXW info = {};
    // The size tells GetVersionExW that the larger structure was passed; with the size of
    // OSVERSIONINFOW the service pack numbers would stay zero.
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)));
    EXPECT_EQ(e.major, info.dwMajorVersion);
    EXPECT_EQ(e.minor, info.dwMinorVersion);
    EXPECT_EQ(e.platform, info.dwPlatformId);
    EXPECT_STREQ(e.csd, info.szCSDVersion);
    EXPECT_EQ(e.servicePack, info.wServicePackMajor);

    // The registry's CSDVersion agrees with what GetVersionExW reports.
    wchar_t csd[64] = {};
    // Counted in bytes, so 64 wide characters give 128 where wchar_t has two.
    DWORD size = sizeof csd;
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion",
                                          L"CSDVersion", RRF_RT_REG_SZ, nullptr, csd, &size));
    EXPECT_STREQ(e.csd, csd);
}

}  // namespace
