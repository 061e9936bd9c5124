#pragma once
// The application's dialogs against the real facade on a simulated drive.
//
// Linking this library into a test program adds a global environment that,
// once per program: gives the program a simulator root of its own (as an
// administrator), loads the customisation document, initialises the
// languages and starts the SDK through the client layer with the test's
// console and a window that hands the SDK's drive messages to the client
// (so arrivals fill the device map as in the application); at the end it
// stops the client and the SDK and deletes the root.
//
// DialogTest, per test: plugDrive() creates a drive of either family with its
// per-drive keys (so its arrival is ready at once), optionally with a Privacy
// Zone of a password, a hint and a failed-attempt state, plugs it, waits for
// it in the device map and calls CreateUFDOperations(serial). setLanguage()
// makes a language current. TearDown deletes the facade and the trust file,
// unplugs and removes the drive, deletes its keys and makes English current.
//
// Dialogs run modally on the test's thread while a Driver (DialogDriver.h)
// acts as the user. Register such programs with
//   qh_gtest(test_app_x SOURCES ... LIBS qh_app_dialog_test PREFIX gui)
// (the gui prefix's screen is taken through the qh_gui_screen lock).

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DeviceParams.h"
#include "DialogDriver.h"
#include "UFDOperations.h"
#include "sim/Control.h"

namespace qh::dlgtest {

enum class Family { Smart, Classic };

struct DriveOptions {
    Family family = Family::Smart;
    // Firmware of a classic drive: "5.10" is served by the R8 variant (with
    // trust), "4.70" by R7.
    const char* classicFirmware = "5.10";
    // A Privacy Zone of about a third of the drive with this password.
    bool zone = false;
    std::wstring password;
    std::wstring hint;
    // Failed attempts already made and the drive's maximum.
    uint32_t attempts = 0;
    uint32_t maxAttempts = 10;
};

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Plugs the drive and creates the facade for it; null on failure (the
    // test has then failed).
    CUFDOperations* plugDrive(const DriveOptions& options);
    // Makes the language current for the user interface; fails the test when
    // it is not offered.
    void setLanguage(LANGID language);

    CUFDOperations* facade() const { return GetUFDOperations(); }
    sim::Simulator& simulator() { return m_sim; }
    // The simulator's id of the plugged drive, its serial number and letter.
    const std::wstring& simId() const { return m_simId; }
    const std::wstring& serial() const { return m_serial; }
    wchar_t letter() const;
    // The drive's failed attempts as the simulator keeps them.
    uint32_t driveAttempts() const;
    // Sets them (the drive's own state, no command).
    void setDriveAttempts(uint32_t attempts);

    // Pumps the test thread's messages until the condition holds; false after
    // the bound.
    static bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs = kDefaultTimeoutMs);

private:
    void writeKeys(const sim::DriveSpec& driveDef, std::initializer_list<unsigned int> typeFlags, bool bare);

    sim::Simulator m_sim;
    std::wstring m_simId, m_serial;
    DriveOptions m_options;
    std::vector<vorn::CDeviceParams> m_keys;
};

// The application's object and a hidden main window on the test's thread,
// as the program has them, while the object lives: windows made without an
// owner (the message boxes that take none) are then owned by the main
// window's last active pop-up, the dialog in front.
class ApplicationWindow {
public:
    ApplicationWindow();
    ~ApplicationWindow();
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;
    HWND hwnd() const;

private:
    struct State;
    State* m_state;
};

// Languages of the screenshots.
const LANGID kEnglish = 1033, kGerman = 1031, kJapanese = 1041;

}  // namespace qh::dlgtest
