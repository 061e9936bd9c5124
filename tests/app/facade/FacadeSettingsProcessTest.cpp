// Settings written through the facade by a second process
// (FacadeSettingsChild) are read by this one through a fresh facade, on a
// smart drive and on classic drives of both generations.

#include "UFDOperations.h"
#include "VEXDeviceMap.h"

#include "CookieImpl.h"
#include "SessionTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The smart flag selects both how this process builds the drive's object and the child's first
// argument, q7 or vex.
struct SettingsCase {
    const char* name;
    bool smart;
    const char* firmware;  // classic drives
};

class SettingsAcrossProcesses : public sstest::SessionTest, public testing::WithParamInterface<SettingsCase> {
protected:
    // The facade goes first, then the map entry made from the raw pointer, and only then the
    // object itself, so neither is left pointing at a freed drive.
    void TearDown() override {
        DeleteUFDOperations();
        if (m_drive) GetSDKDeviceManager()->Remove(vorn::CUFD(m_drive.get()));
        m_drive.reset();
        sstest::SessionTest::TearDown();
    }
    // Bit 0 stands for A, so letters E and F give 0x30; a unit without a letter adds no bit.
    unsigned int letters() {
        unsigned int mask = 0;
        for (int i = 0; i < 2; ++i) {
            const wchar_t letter = m_sim->letter(m_id, i);
            if (letter != 0) mask |= 1u << (letter - L'A');
        }
        return mask;
    }

    std::wstring m_id;
    std::unique_ptr<vorn::CUFDImpl> m_drive;
};

TEST_P(SettingsAcrossProcesses, AFreshFacadeReadsWhatTheOtherProcessWrote) {
    m_id = L"fs" + std::to_wstring(GetCurrentProcessId()) + (GetParam().smart ? L"q" : L"c");
    m_drive = GetParam().smart ? smartDrive(m_id.c_str()) : classicDrive(m_id.c_str(), GetParam().firmware, 2);
    ASSERT_TRUE(m_drive);
    m_drive->setStatus(vorn::kStatusOk);
    m_drive->setDriveLetters(letters());
    // The cookie service is looked up on the object only after registerAPIs has succeeded, and its
    // store is formatted before a facade reads settings.
    if (!GetParam().smart) {
        ASSERT_TRUE(sdktest::families().vex.registerAPIs(m_drive.get()));
        auto* cookies = dynamic_cast<vorn::CCookieImpl*>(m_drive->getService("Cookie API"));
        ASSERT_NE(nullptr, cookies);
        ASSERT_EQ(vorn::kStatusOk, cookies->format(true));
    }
    const std::wstring id = GetSDKDeviceManager()->Add(vorn::CUFD(m_drive.get()));
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(CreateUFDOperations(id));
    // Both confirmations start as true, so the false values read at the end can only come from the
    // child.
    EXPECT_TRUE(GetUFDOperations()->GetLoginConfirm());
    EXPECT_TRUE(GetUFDOperations()->GetWelcomeConfirm());
    DeleteUFDOperations();

    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(m_id, state));
    const std::wstring firmware = sim::fromUtf8(state.identity.firmware);
    // The arguments follow the order the child reads them in: family, firmware, serial, decimal
    // letter mask and language. The map's id serves as the serial.
    qh::test::ChildProcess child(qh::test::quote(qh::test::besideProgram(L"FacadeSettingsChild.exe")) + L" " +
                                 (GetParam().smart ? L"q7 " : L"vex ") + firmware + L" " + id + L" " +
                                 std::to_wstring(letters()) + L" 1031");
    ASSERT_TRUE(child.started());
    ASSERT_EQ(0u, child.wait(120000));

    ASSERT_TRUE(CreateUFDOperations(id));
    CUFDOperations* facade = GetUFDOperations();
    EXPECT_FALSE(facade->GetLoginConfirm());
    // The child does not write this setting, so it must still be true after its neighbours have
    // changed.
    EXPECT_TRUE(facade->GetLogoutConfirm());
    EXPECT_FALSE(facade->GetWelcomeConfirm());
    EXPECT_EQ(1031, facade->GetLanguage());
}

INSTANTIATE_TEST_SUITE_P(Families, SettingsAcrossProcesses,
                         testing::Values(SettingsCase{"J1", true, ""}, SettingsCase{"R7", false, "4.70"},
                                         SettingsCase{"R8", false, "5.10"}),
                         [](const testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

}  // namespace
