// In each Windows version of the test bed: the platform type, the factories'
// answers, the administrator test and the platform check of SDK start-up with
// USB storage driver files of several versions.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>

#include "../common/LogCapture.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "SDK.h"
#include "TestSupport.h"
#include "VersionFactory.h"

namespace {

std::wstring widen(const char* text) {
    return std::wstring(text, text + strlen(text));
}

std::wstring prefix() {
    return qh::test::env(L"QH_PREFIX");
}

// The number expected from detection in the current test bed system, or -1 when the prefix has no
// entry, which the first test reports as a failure.
int expectedType() {
    static const std::map<std::wstring, int> types = {
        {L"xpsp2", 11}, {L"xpsp3", 10}, {L"w2ksp4", 8}, {L"w2ksp3", 7}, {L"w2k3", 9},
        {L"vista", 12}, {L"win98", 3},  {L"winme", 4},  {L"nt40", 5},
    };
    auto it = types.find(prefix());
    return it == types.end() ? -1 : it->second;
}

// How SDK start-up treats a system: refused with 111 whatever the driver, accepted or refused with
// 112 depending on the USB storage driver, or accepted without regard to it.
enum Group { kRefused, kDriverChecked, kNotChecked };

Group group() {
    const std::wstring p = prefix();
    if (p == L"win98" || p == L"winme" || p == L"nt40" || p == L"w2ksp3") return kRefused;
    if (p == L"w2ksp4" || p == L"xpsp3") return kDriverChecked;
    // Covers xpsp2, w2k3 and vista, and also a prefix missing from the lists above.
    return kNotChecked;
}

TEST(PlatformDetection, TypeOfThisWindows) {
    ASSERT_NE(-1, expectedType()) << "no expectation for this prefix";
    EXPECT_EQ(expectedType(), vorn::CPlatformType().detect());
}

TEST(PlatformDetection, FactoryAnswers) {
    const int type = expectedType();
    vorn::CPlatformFactory factory;
    EXPECT_EQ(type, factory.getPlatformType());
    EXPECT_EQ(type != 3 && type != 4, factory.isNTFamily());
    // Of the types below 7 just 3, Windows 98 Second Edition, qualifies; Me (4) and NT 4 (5) do
    // not.
    EXPECT_EQ(type == 3 || type >= 7, factory.isWin98SEOrNT5());
    EXPECT_FALSE(factory.isWow64());
    EXPECT_FALSE(factory.isIBMLaptop());
}

// Administrator answers in a fresh process each: Wine grants the raw volume of
// C:, so only flag 0x800 makes a limited user, except on Vista.
TEST(PlatformDetection, AdministratorTestAndVersionFactoryMode) {
    const std::wstring child = L"\"" + qh::test::besideProgram(L"PlatformChild.exe") + L"\" admin ";
    const bool vista = prefix() == L"vista";
    // 111 reads as mode 1, yes, yes. The second answer stays yes although flag 0x800 is set by
    // then, so the first answer is kept for the life of the process; that is why each pair of
    // flags needs a fresh child.
    EXPECT_EQ(111u, qh::test::runProcess(child + L"0 0x800"));
    // 200 reads as mode 2, no, no: clearing the flag afterwards does not change the answer, and
    // the version factory takes its other mode for a limited user.
    EXPECT_EQ(vista ? 111u : 200u, qh::test::runProcess(child + L"0x800 0"));
    EXPECT_EQ(vista ? 111u : 200u, qh::test::runProcess(child + L"0x801 0x801"));
}

// Controls which USBSTOR.SYS the start-up check finds in the system directory. Each test begins
// without the file and leaves none behind.
class PlatformCheck : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t system[MAX_PATH] = {};
        ASSERT_NE(0u, GetSystemDirectoryW(system, MAX_PATH));
        const std::wstring drivers = std::wstring(system) + L"\\drivers";
        // The result is ignored because the directory may already exist.
        CreateDirectoryW(drivers.c_str(), nullptr);
        m_driver = drivers + L"\\USBSTOR.SYS";
        removeDriver();
    }
    void TearDown() override { removeDriver(); }

    void removeDriver() {
        // DeleteFileW fails on a read-only file, and CopyFileW carries that attribute over from a
        // fixture. Both calls may fail when there is no file; the check after them decides.
        SetFileAttributesW(m_driver.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(m_driver.c_str());
        ASSERT_FALSE(qh::test::fileExists(m_driver));
    }
    void installDriver(const char* fixture) {
        removeDriver();
        ASSERT_TRUE(CopyFileW(qh::test::unixToDos(widen(fixture)).c_str(), m_driver.c_str(), FALSE)) << fixture;
    }
    void installGarbage() {
        // CREATE_NEW below fails if the file is still there.
        removeDriver();
        HANDLE file = CreateFileW(m_driver.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        const char text[] = "not a driver";
        DWORD written = 0;
        WriteFile(file, text, sizeof text, &written, nullptr);
        CloseHandle(file);
    }

    // init, paired with fini when it succeeds.
    static vorn::STATUS initOnce() {
        const vorn::STATUS status = vorn::SDK::init(0, 0);
        // A refused init takes no reference, so it must not be matched by fini.
        if (status == 0) vorn::SDK::fini();
        return status;
    }

    std::wstring m_driver;
};

TEST_F(PlatformCheck, ResultByDriverFile) {
    struct Case {
        const char* name;
        const char* fixture;  // null: no file; "": a file without a version
        vorn::STATUS refused, checked, notChecked;
    };
    // The minimum itself is accepted, and the product version decides, not the file version.
    // Versions compare as text: a last part of 10000 can sort below a shorter number that begins
    // with a higher digit, hence the 112 in that row.
    const Case cases[] = {
        {"no driver file", nullptr, 111, 112, 0},
        {"file without version information", "", 111, 112, 0},
        {"one below the minimum", QH_USBSTOR_OLD, 111, 112, 0},
        {"product version one below, file version at the minimum", QH_USBSTOR_PRODUCT_OLD, 111, 112, 0},
        {"5.0.2195.10000, older as text", QH_USBSTOR_TEXT_OLD, 111, 112, 0},
        {"the minimum", QH_USBSTOR_THRESHOLD, 111, 0, 0},
        {"XP's driver", QH_USBSTOR_OK, 111, 0, 0},
    };
    for (const Case& c : cases) {
        if (c.fixture == nullptr) {
            removeDriver();
        } else if (*c.fixture == '\0') {
            installGarbage();
        } else {
            installDriver(c.fixture);
        }
        const vorn::STATUS expected = group() == kRefused         ? c.refused
                                      : group() == kDriverChecked ? c.checked
                                                                  : c.notChecked;
        EXPECT_EQ(expected, initOnce()) << c.name;
    }
}

// A refused init changes neither the flags nor the reference count.
TEST_F(PlatformCheck, RefusalChangesNothing) {
    if (group() == kNotChecked) GTEST_SKIP() << "this system is never refused";
    // A recognisable value that either refused call would disturb if it stored its flags. SetUp
    // has removed the driver, so systems that check it refuse with 112.
    vorn::SDK::GetGlobals() = 0xABC;
    const vorn::STATUS refused = group() == kRefused ? 111 : 112;
    EXPECT_EQ(refused, vorn::SDK::init(0x1, 0xFFFFFFFF));
    EXPECT_EQ(refused, vorn::SDK::init(0x2, 0));
    EXPECT_EQ(0xABCu, vorn::SDK::GetGlobals());
    // No driver file gets these systems accepted, so the second half does not apply to them.
    if (group() == kRefused) return;

    installDriver(QH_USBSTOR_OK);
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    log.clear();
    ASSERT_EQ(0, vorn::SDK::init(0x1, 0xFFFFFFFF));
    // Count 1 shows that the two refused calls added no reference. The search text has to match
    // the log's own spelling.
    EXPECT_EQ(1, log.count(L"referance count 1"));
    // Bit 0x400 is left out of the comparison; of the remaining bits, nothing of 0xABC may
    // survive.
    EXPECT_EQ(0x1u, vorn::SDK::GetGlobals() & ~0x400u);
    EXPECT_EQ(1, vorn::VersionFactorySingleton::Instance()->getMode());
    EXPECT_EQ(expectedType(), vorn::PlatformFactorySingleton::Instance()->getPlatformType());
    vorn::SDK::fini();
    EXPECT_TRUE(log.contains(L"reference count 0"));
}

TEST_F(PlatformCheck, AcceptedSystemCreatesTheFactories) {
    if (group() == kRefused) GTEST_SKIP() << "init refuses this system";
    // Systems outside the checked group start without a driver file, so this also covers
    // acceptance with none present.
    if (group() == kDriverChecked) installDriver(QH_USBSTOR_OK);
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    log.clear();
    ASSERT_EQ(0, vorn::SDK::init(0, 0xFFFFFFFF));
    EXPECT_EQ(expectedType(), vorn::PlatformFactorySingleton::Instance()->getPlatformType());
    EXPECT_EQ(1, vorn::VersionFactorySingleton::Instance()->getMode());
    vorn::SDK::fini();
    EXPECT_EQ(1, log.count(L"referance count 1"));
}

}  // namespace
