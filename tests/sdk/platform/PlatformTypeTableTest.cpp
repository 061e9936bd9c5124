// Platform detection over a version source given by the test: the cases the
// test bed's Wine prefixes cannot produce, and the laptop-model keys.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "../common/LogCapture.h"
#include "PlatformFactory.h"
#include "PlatformType.h"

namespace {

using vorn::CPlatformType;
using Source = CPlatformType::IVersionSource;

// Answers like GetVersionExW and the CurrentVersion key of one system.
class FakeVersionSource : public Source {
public:
    // Each switch fails one form of the version query, recognised by the structure size the caller
    // filled in.
    bool extendedFails = false;
    bool basicFails = false;
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    DWORD major = 5;
    DWORD minor = 0;
    std::wstring versionCsd;  // szCSDVersion of the version structure
    CSDResult csdResult = E_CSD_NO_VALUE;
    std::wstring registryCsd;
    // The size given in each query, in call order, so tests can tell which structures were tried
    // and when the search stopped.
    std::vector<DWORD> sizesAsked;

    bool getVersionEx(OSVERSIONINFOW* info) override {
        sizesAsked.push_back(info->dwOSVersionInfoSize);
        if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW) && extendedFails) return false;
        if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOW) && basicFails) return false;
        info->dwPlatformId = platformId;
        info->dwMajorVersion = major;
        info->dwMinorVersion = minor;
        // Copies at most 127 of the 128 characters. Shorter texts are padded with zeros and so end
        // properly.
        wcsncpy(info->szCSDVersion, versionCsd.c_str(), 127);
        return true;
    }
    CSDResult readCSDVersion(std::wstring& value) override {
        // The caller's string is left untouched unless the value counts as read, as with a real
        // missing key or value.
        if (csdResult == E_CSD_READ) value = registryCsd;
        return csdResult;
    }
};

// One system and the type expected for it. The version structure's text tells the Windows 98
// editions apart, while for 2000 and XP the registry text supplies the service pack.
struct VersionCase {
    const char* name;
    DWORD platformId, major, minor;
    const wchar_t* versionCsd;
    Source::CSDResult csdResult;
    const wchar_t* registryCsd;
    int expected;
};

const DWORD k9x = VER_PLATFORM_WIN32_WINDOWS;
const DWORD kNT = VER_PLATFORM_WIN32_NT;
// A missing key and a missing value are separate results because they classify differently: XP
// without the value is type 10, without the key type 6.
const Source::CSDResult kNoKey = Source::E_CSD_NO_KEY;
const Source::CSDResult kNoValue = Source::E_CSD_NO_VALUE;
const Source::CSDResult kRead = Source::E_CSD_READ;

// For 98 the second character decides: A there means Second Edition, so " A " and "xAB" give 3 but
// "A " gives 2. For 2000 the number after the last blank counts: 1 and 2 give 6, 3 gives 7,
// anything else 8. "3a" reads as 3, while a trailing blank leaves an empty last word and gives 8.
// For XP, 2 gives 11 and other numbers 10. Text without a blank falls back to the type without
// service pack, and an empty value gives 0.
const VersionCase kCases[] = {
    {"98 first edition", k9x, 4, 10, L"", kNoValue, L"", 2},
    {"98 with a blank service-pack text", k9x, 4, 10, L" ", kNoValue, L"", 2},
    {"98 with A first", k9x, 4, 10, L"A ", kNoValue, L"", 2},
    {"98 second edition", k9x, 4, 10, L" A ", kNoValue, L"", 3},
    {"98 second edition, other letters after", k9x, 4, 10, L"xAB", kNoValue, L"", 3},
    {"Me", k9x, 4, 90, L"", kNoValue, L"", 4},
    {"95", k9x, 4, 0, L"", kNoValue, L"", 0},
    {"9x major 5", k9x, 5, 10, L"", kNoValue, L"", 0},
    {"NT 3.51", kNT, 3, 51, L"", kNoValue, L"", 5},
    {"NT 4", kNT, 4, 0, L"Service Pack 6", kRead, L"Service Pack 6", 5},
    {"2000 without service pack", kNT, 5, 0, L"", kNoValue, L"", 6},
    {"2000 key missing", kNT, 5, 0, L"", kNoKey, L"", 6},
    {"2000 SP1", kNT, 5, 0, L"", kRead, L"Service Pack 1", 6},
    {"2000 SP2", kNT, 5, 0, L"", kRead, L"Service Pack 2", 6},
    {"2000 SP3", kNT, 5, 0, L"", kRead, L"Service Pack 3", 7},
    {"2000 SP4", kNT, 5, 0, L"", kRead, L"Service Pack 4", 8},
    {"2000 SP5", kNT, 5, 0, L"", kRead, L"Service Pack 5", 8},
    {"2000 last word not a number", kNT, 5, 0, L"", kRead, L"Service Pack X", 8},
    {"2000 last word starts with 3", kNT, 5, 0, L"", kRead, L"Service Pack 3a", 7},
    {"2000 SP 0", kNT, 5, 0, L"", kRead, L"Service Pack 0", 8},
    {"2000 negative", kNT, 5, 0, L"", kRead, L"Service Pack -1", 8},
    {"2000 no blank", kNT, 5, 0, L"", kRead, L"SP3", 6},
    {"2000 trailing blank", kNT, 5, 0, L"", kRead, L"Service Pack 3 ", 8},
    {"2000 empty value", kNT, 5, 0, L"", kRead, L"", 0},
    {"XP without service pack", kNT, 5, 1, L"", kNoValue, L"", 10},
    {"XP key missing", kNT, 5, 1, L"", kNoKey, L"", 6},
    {"XP SP1", kNT, 5, 1, L"", kRead, L"Service Pack 1", 10},
    {"XP SP2", kNT, 5, 1, L"", kRead, L"Service Pack 2", 11},
    {"XP SP3", kNT, 5, 1, L"", kRead, L"Service Pack 3", 10},
    {"XP no blank", kNT, 5, 1, L"", kRead, L"SP2", 10},
    {"XP empty value", kNT, 5, 1, L"", kRead, L"", 0},
    {"2003", kNT, 5, 2, L"", kRead, L"Service Pack 1", 9},
    {"NT 5.3", kNT, 5, 3, L"", kNoValue, L"", 0},
    {"Vista", kNT, 6, 0, L"", kNoValue, L"", 12},
    {"7", kNT, 6, 1, L"Service Pack 1", kRead, L"Service Pack 1", 12},
    {"NT 7", kNT, 7, 0, L"", kNoValue, L"", 0},
    {"Win32s", VER_PLATFORM_WIN32s, 4, 10, L" A ", kNoValue, L"", 0},
    {"unknown platform id", 3, 5, 1, L"", kNoValue, L"", 0},
};

TEST(PlatformTypeTable, ClassifiesEveryVersion) {
    for (const VersionCase& c : kCases) {
        // A fresh source per row, so no setting or recorded query carries over from the row
        // before.
        FakeVersionSource source;
        source.platformId = c.platformId;
        source.major = c.major;
        source.minor = c.minor;
        source.versionCsd = c.versionCsd;
        source.csdResult = c.csdResult;
        source.registryCsd = c.registryCsd;
        EXPECT_EQ(c.expected, CPlatformType().detect(source)) << c.name;
    }
}

TEST(PlatformTypeTable, FallsBackToTheBasicStructure) {
    FakeVersionSource source;
    source.extendedFails = true;
    source.minor = 1;
    source.csdResult = kRead;
    source.registryCsd = L"Service Pack 2";
    EXPECT_EQ(11, CPlatformType().detect(source));
    // 284 and 276 are the sizes of OSVERSIONINFOEXW and OSVERSIONINFOW. The basic structure is
    // enough to classify 5.1 with Service Pack 2 as type 11.
    EXPECT_EQ((std::vector<DWORD>{284, 276}), source.sizesAsked);
}

TEST(PlatformTypeTable, ExtendedStructureFirst) {
    FakeVersionSource source;
    // The defaults describe Windows 2000 without a service pack, which is type 6. Success with the
    // larger structure ends the search, so one size is recorded.
    EXPECT_EQ(6, CPlatformType().detect(source));
    EXPECT_EQ(std::vector<DWORD>{284}, source.sizesAsked);
}

TEST(PlatformTypeTable, UnknownWhenBothQueriesFail) {
    FakeVersionSource source;
    source.extendedFails = true;
    source.basicFails = true;
    // With both queries failed no version is known, and the result is 0 rather than a guess.
    EXPECT_EQ(0, CPlatformType().detect(source));
    EXPECT_EQ((std::vector<DWORD>{284, 276}), source.sizesAsked);
}

TEST(PlatformTypeTable, EmptyServicePackIsLoggedWithAnAssertion) {
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    log.clear();
    FakeVersionSource source;
    source.csdResult = kRead;
    // The first argument is the type to return when no service pack applies. A value that was read
    // but is empty does not fall back to that 10; it gives 0.
    EXPECT_EQ(0, CPlatformType().detectWinNTSP(10, source));
    // An error line comes first, then the alert from the assertion. The text searched for below
    // ends at the colon after the file name, so it does not depend on the position in that file.
    ASSERT_EQ(2u, log.lines().size());
    EXPECT_EQ(unsigned(vorn::LEVEL_ERROR), log.lines()[0].first);
    EXPECT_NE(std::wstring::npos,
              log.lines()[0].second.find(L"CPlatformType::detectWinNTSP - CSDVersion registry key is empty"));
    EXPECT_EQ(unsigned(vorn::LEVEL_ALERT), log.lines()[1].first);
    EXPECT_NE(std::wstring::npos, log.lines()[1].second.find(L"vex_assert --- [0] (PlatformType.cpp:"));
}

TEST(PlatformTypeTable, ServicePackWithoutBlankIsLogged) {
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    log.clear();
    FakeVersionSource source;
    source.csdResult = kRead;
    source.registryCsd = L"SP4";
    // Without a blank there is no last word to read, so the 4 is ignored and the base type 6 comes
    // back. Unlike the empty value this logs one error and no assertion.
    EXPECT_EQ(6, CPlatformType().detectWinNTSP(6, source));
    ASSERT_EQ(1u, log.lines().size());
    EXPECT_EQ(unsigned(vorn::LEVEL_ERROR), log.lines()[0].first);
    EXPECT_NE(std::wstring::npos,
              log.lines()[0].second.find(L"CPlatformType::detectWinNTSP - failed to parse CSDVersion registry key"));
}

// The laptop-model flag follows either of two HKEY_LOCAL_MACHINE keys.
TEST(PlatformFactoryLaptop, EitherKeyMarksTheLaptop) {
    // Clears what an earlier run may have left. The results are ignored because the keys are
    // normally absent.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\IBM\\QConnect");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\IBM\\TPHOTKEY");
    EXPECT_FALSE(vorn::CPlatformFactory::detectIBMLaptop());
    for (const wchar_t* path : {L"SOFTWARE\\IBM\\QConnect", L"SOFTWARE\\IBM\\TPHOTKEY"}) {
        HKEY key = nullptr;
        // The key is created without any values: its existence alone marks the laptop.
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
        RegCloseKey(key);
        EXPECT_TRUE(vorn::CPlatformFactory::detectIBMLaptop()) << path;

        qh::test::LogCapture& log = qh::test::LogCapture::instance();
        log.clear();
        {
            vorn::CPlatformFactory factory;
            EXPECT_TRUE(factory.isIBMLaptop());
        }
        EXPECT_TRUE(log.contains(L"The Current Machine Is IBM Laptop"));
        // Removed before the next round, so that the second key is tested on its own and the final
        // check finds neither.
        EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_LOCAL_MACHINE, path));
    }
    // Creating the subkeys also created this parent key. RegDeleteKeyW refuses a key that still
    // has subkeys, so it has to come last.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\IBM");
    EXPECT_FALSE(vorn::CPlatformFactory::detectIBMLaptop());
}

TEST(PlatformFactoryLaptop, NoLineWithoutTheKeys) {
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    // The test before this one logs the laptop line, which would otherwise still be found below.
    log.clear();
    {
        vorn::CPlatformFactory factory;
        EXPECT_FALSE(factory.isIBMLaptop());
        EXPECT_FALSE(factory.isWow64());
        // Type 11 is XP with Service Pack 2, so this test expects to run in that test bed system;
        // the factory reads the real version here, not a fake source.
        EXPECT_EQ(11, factory.getPlatformType());
    }
    EXPECT_TRUE(log.contains(L"Platform Type: 11"));
    EXPECT_FALSE(log.contains(L"IBM Laptop"));
}

}  // namespace
