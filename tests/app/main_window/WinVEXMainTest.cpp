// Which drive the main window serves: only the one whose removable letter is
// the instance letter.
#include "WinVEXMain.h"

#include <gtest/gtest.h>

#include "BrimselApp.h"
#include "DialogTestBed.h"
#include "VEXDeviceMap.h"
#include "VEXProxy.h"

namespace {

// Checks AcceptDevice by plugging one drive of each family and changing the application's static
// instance letter around it. Both tests share one helper, which takes the device found by serial
// number and the letter the fixture assigned. The static letter outlives a test, so TearDown sets
// it back to 0.
class MainWindowAccept : public qh::dlgtest::DialogTest {
protected:
    void TearDown() override {
        CBrimselApp::SetDeviceDriveLetter(0);
        qh::dlgtest::DialogTest::TearDown();
    }
};

void ExpectOnlyTheInstanceLetter(CVEXDeviceHolder* pDevice, wchar_t chLetter) {
    ASSERT_NE(nullptr, pDevice);
    ASSERT_EQ(chLetter, pDevice->GetRemovableDriveLetter());
    CWinVEXMainEx main;
    // Picks a valid letter that differs from the drive's: E gives F, while Y gives X.
    const wchar_t chOther = chLetter == L'Y' ? L'X' : static_cast<wchar_t>(chLetter + 1);
    const struct {
        // Adding 32 to a capital gives its small letter, E (69) to e (101), so the comparison must
        // respect case.
        wchar_t instance;
        bool accepted;
    } cases[] = {{chLetter, true}, {chOther, false}, {static_cast<wchar_t>(chLetter + 32), false}, {0, false}};
    for (const auto& c : cases) {
        CBrimselApp::SetDeviceDriveLetter(c.instance);
        EXPECT_EQ(c.accepted, main.AcceptDevice(pDevice)) << static_cast<int>(c.instance);
    }
    // With the matching letter set again, only the null pointer can cause the refusal.
    CBrimselApp::SetDeviceDriveLetter(chLetter);
    EXPECT_FALSE(main.AcceptDevice(nullptr));
}

TEST_F(MainWindowAccept, SmartDriveOnlyAtTheInstanceLetter) {
    qh::dlgtest::DriveOptions options;
    options.family = qh::dlgtest::Family::Smart;
    ASSERT_NE(nullptr, plugDrive(options));
    ExpectOnlyTheInstanceLetter(GetSDKDeviceManager()->Find(serial()), letter());
}

TEST_F(MainWindowAccept, ClassicDriveOnlyAtTheInstanceLetter) {
    qh::dlgtest::DriveOptions options;
    options.family = qh::dlgtest::Family::Classic;
    ASSERT_NE(nullptr, plugDrive(options));
    ExpectOnlyTheInstanceLetter(GetSDKDeviceManager()->Find(serial()), letter());
}

}  // namespace
