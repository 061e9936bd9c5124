#pragma once
// A journey of the whole program: the simulator build of Quillhaven.exe
// started from a simulated drive on the gui prefix's screen, as a user starts
// it, and followed across its processes (the drive's copy, the installed copy
// that serves the drive, later launches).
//
// Per test: a simulator root of its own (inherited by the program), no
// installed copy, traces switched on for the program (an empty ".log" in the
// current folder of the drive's copy and of the installed copy) and read
// from the debug-output channel, screenshots in
// build/screenshots/e2e/<journey>/<nn>-<step>.png. At the end the program's
// processes that the journey started or found are ended by their ids, the
// drives' keys deleted, the installed folder removed.

#include "DebugOutputChannel.h"
#include "DeviceParams.h"
#include "SimTestSupport.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// The simulator build of the program and the other builds of the journeys.
std::wstring programPath();
// The installed folder (%APPDATA%\Quillhaven) and the installed copy.
std::wstring installFolder();
std::wstring installedProgram();

enum class Family { Smart, Classic, PlainDisk };

struct DriveSetup {
    Family family = Family::Smart;
    const char* classicFirmware = "5.10";
    // A smart drive's Privacy Zone of a third of the drive with this
    // password; none when empty.
    std::wstring zonePassword;
};

// Visible top-level dialogs ("#32770") of the process, in Z order.
std::vector<HWND> dialogsOf(DWORD processId);
// Sends the message to every top-level window of the process, as the system
// does, waiting up to 120 s for each; 0 when a window answered 0 (a refusal),
// else 1. With stopAtRefusal the windows after a refusal get nothing, as with
// the query of the session's end.
LRESULT sendToProcess(DWORD processId, UINT message, WPARAM wParam, LPARAM lParam, bool stopAtRefusal = false);
// A dialog's item text (WM_GETTEXT), and a dialog's caption.
std::wstring itemText(HWND dialog, int id);
std::wstring windowText(HWND window);
// A message box: a dialog with the text control 1000 and button 1001.
bool isMessageBox(HWND dialog);
bool hasItem(HWND dialog, int id);

// What a user does, by real input (the dialog test bed's driver): a click on
// the dialog's item, a message box's button 1 to 4, text typed into an edit.
void press(HWND dialog, int id);
void pressBox(HWND box, int button);
void typeInto(HWND dialog, int editId, const std::wstring& text);

class Journey : public simtest::SimTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates a drive with its SDK keys written (its arrival is ready at once)
    // and plugs it; its letter.
    wchar_t plugDrive(const DriveSetup& setup = DriveSetup());
    const std::wstring& driveId() const { return m_driveId; }
    // Another smart drive, with its keys, plugged; its letter.
    wchar_t plugOtherSmartDrive(const std::wstring& id);
    wchar_t letter() const { return m_letter; }

    // Copies the program (the simulator build unless given) into the drive's
    // root as the shipped file; its path there.
    std::wstring putProgramOnDrive(const std::wstring& program = programPath());
    // Starts the drive's copy as a user does (the path quoted as the first
    // argument, no inherited handles), with the arguments given; its process.
    HANDLE startFromDrive(const std::wstring& arguments = std::wstring());
    DWORD driveCopyId() const { return m_driveCopyId; }
    // Waits for the process that holds the drive's single instance and is
    // not the drive's copy; 0 after the bound. Kept and ended at the end.
    DWORD waitServer(DWORD timeoutMs = 120000);
    HANDLE server() const { return m_server; }
    // The image path of a process.
    static std::wstring imageOf(HANDLE process);

    // Waits for a visible dialog of the process for which `matches` holds.
    HWND waitDialog(DWORD processId, const std::function<bool(HWND)>& matches, DWORD timeoutMs = 60000);
    // Waits for the process's message box with the program's string.
    HWND waitBox(DWORD processId, UINT textId, DWORD timeoutMs = 60000);
    // The welcome, answered with OK; the login dialog, answered with the
    // password (and the confirmation after it with OK).
    HWND waitWelcome(DWORD processId);
    HWND waitLogin(DWORD processId);
    void answerWelcome(DWORD processId);
    void login(DWORD processId, const std::wstring& password);
    // The simulator's state of the drive's first data domain's zone.
    bool zoneOpen() const { return m_sim->power(m_driveId).isOpen(0); }
    // Waits until the condition holds (polled); false after the bound.
    static bool waitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 60000);
    // Waits until the process has ended; its exit code, ~0u after the bound.
    static DWORD waitExit(HANDLE process, DWORD timeoutMs = 60000);

    // Screenshot of the step: e2e/<journey>/<nn>-<step>; fails the test when
    // none was written.
    std::wstring step(const wchar_t* name);

    DebugOutputChannel& traces() { return *m_traces; }

    // Closes the system's file-browser windows (WM_CLOSE) and waits for them.
    static void closeFileBrowsers();
    // Waits for the file browser that a login or logout opens on the drive
    // (it comes up late, in a process of its own, and takes the front), then
    // closes it; false when none came within the bound.
    static bool closeDriveBrowser(DWORD timeoutMs = 60000);

private:
    // After a failure: a screenshot and the program's last trace lines.
    void reportFailure();
    void track(DWORD processId);
    void writeKeys(const sim::DriveSpec& driveDef, const std::vector<unsigned int>& flags, bool bare);

    std::unique_ptr<DebugOutputChannel> m_traces;
    std::wstring m_journey;
    int m_steps = 0;
    std::wstring m_driveId;
    wchar_t m_letter = 0;
    std::vector<vorn::CDeviceParams> m_keys;
    HANDLE m_driveCopy = nullptr;
    DWORD m_driveCopyId = 0;
    HANDLE m_server = nullptr;
    std::vector<HANDLE> m_started;  // every process of the program seen, ended at the end
};

}  // namespace e2e
