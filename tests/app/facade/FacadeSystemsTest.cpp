// What the system the program runs on decides: the autorun flag (XP SP2 and
// later), the classic flags around it, and the smart-drive facade's
// administrator test (Vista counts as administrator without the probe; the
// probe's answer is kept for the process). Run in several prefixes.

#include "UFDOperationsJ1.h"

#include "CookieImpl.h"
#include "SHWinShell.h"
#include "SessionTestSupport.h"
#include "VEXDeviceMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

bool isVista() {
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExW(&version);
    return version.dwMajorVersion == 6 && version.dwMinorVersion == 0;
}

DWORD autorunOfSystem() {
    const int kind = CSHWinShell::GetOSVersion();
    const int servicePack = HIWORD(static_cast<DWORD>(CSHWinShell::GetServicePack()));
    return kind >= 8 && servicePack >= 2 ? E_SUPPORTED_OPERATIONS_AUTORUN : 0;
}

class FacadeOnSystem : public sstest::SessionTest {
protected:
    void TearDown() override {
        DeleteUFDOperations();
        if (m_drive) GetSDKDeviceManager()->Remove(vorn::CUFD(m_drive.get()));
        m_drive.reset();
        sstest::SessionTest::TearDown();
    }
    std::unique_ptr<vorn::CUFDImpl> m_drive;
};

TEST_F(FacadeOnSystem, ClassicFlagsAddAutorunOnlyFromXpSp2WithoutACdArea) {
    const std::wstring id = L"sy" + std::to_wstring(GetCurrentProcessId());
    m_drive = classicDrive(id.c_str(), "4.70", 3);
    ASSERT_TRUE(m_drive);
    m_drive->setStatus(vorn::kStatusOk);
    ASSERT_TRUE(sdktest::families().vex.registerAPIs(m_drive.get()));
    ASSERT_TRUE(CreateUFDOperations(GetSDKDeviceManager()->Add(vorn::CUFD(m_drive.get()))));
    EXPECT_EQ(0x0Du | autorunOfSystem(), GetUFDOperations()->GetSupportedOperations());
    EXPECT_EQ(autorunOfSystem() != 0, GetUFDOperations()->CanAutorun());
}

TEST_F(FacadeOnSystem, AdministratorTestedOnceVistaWithoutTheProbe) {
    ASSERT_TRUE(m_sim->setAdministrator(false));
    EXPECT_EQ(isVista(), CUFDOperationsJ1::IsAdmin());
    // Kept for the process, whatever the probe would now say.
    ASSERT_TRUE(m_sim->setAdministrator(true));
    EXPECT_EQ(isVista(), CUFDOperationsJ1::IsAdmin());
}

}  // namespace
