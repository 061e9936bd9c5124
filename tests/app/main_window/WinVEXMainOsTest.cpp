// The application's own Windows check in the prefix the test runs in: 2000
// from service pack 4 on and every later version pass.
#include "WinVEXMain.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "SHWinShell.h"

namespace {

std::wstring Prefix() {
    wchar_t value[64] = {};
    GetEnvironmentVariableW(L"QH_PREFIX", value, 64);
    return value;
}

TEST(MainWindowOsCheck, Windows2000FromServicePack4On) {
    const std::map<std::wstring, bool> expected = {
        {L"xpsp2", true}, {L"xpsp3", true}, {L"w2ksp4", true}, {L"w2ksp3", false},
        {L"w2k3", true},  {L"vista", true}, {L"nt40", false},  {L"win98", false},
    };
    const auto it = expected.find(Prefix());
    ASSERT_NE(expected.end(), it) << "prefix " << std::string(Prefix().begin(), Prefix().end());
    // The version goes with the check's message: a scoped trace on the main
    // thread starts a thread that Wine can crash on at the process's end.
    EXPECT_EQ(it->second, CWinVEXMainEx::IsSupportedOSVersion() != FALSE) << "version " << CSHWinShell::GetOSVersion();
}

}  // namespace
