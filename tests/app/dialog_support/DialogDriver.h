#pragma once
// What a user does to the application's dialogs, from a thread of its own
// while the test's thread runs the dialog modally.
//
//   qh::dlgtest::Driver driver([](qh::dlgtest::Driver& d) {
//       HWND dlg = d.findDialog(IDC_EDIT_PASSWORD);      // by a control it has
//       d.click(d.item(dlg, IDC_EDIT_PASSWORD));
//       d.type(L"Secret-1");
//       d.click(d.item(dlg, IDOK));
//       HWND box = d.findMessageBox(dlg);
//       d.check(d.boxText(box) == L"...", "text of the box");
//       d.pressBoxButton(box, 1);
//   });
//   EXPECT_EQ(IDOK, dialog.DoModal());
//   EXPECT_TRUE(driver.finish());          // joined; failures recorded below
//
// Every wait is bounded (30 s unless given) and waits for the event itself.
// A failed step is recorded (driver.failures(), reported by finish()) and
// ends the script; then, and when the script ends, windows of this process
// that are still open are closed (message boxes with WM_CLOSE, dialogs with
// IDCANCEL), so that the test's modal run always returns. CAPS LOCK is put
// back as it was when the driver started.
//
// Input goes through SendInput: typed text as KEYEVENTF_UNICODE key events,
// clicks at a control's centre in absolute coordinates scaled to 65535 over
// the virtual screen (the cursor is first held until it stays put), keys by
// virtual-key code. Combo boxes and sliders are reached by the messages a
// user's action produces.
//
// Screenshots go to build/screenshots/app/<dialog>-<langid>.png.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace qh::dlgtest {

// The class of dialogs and message boxes.
extern const wchar_t kDialogClass[];
// Ids of the message box's text and buttons (1 to 4 are 1001 to 1004).
const UINT kBoxTextId = 1000;
const UINT kBoxFirstButtonId = 1001;
const DWORD kDefaultTimeoutMs = 30000;

// Thrown inside the script by a failed step; the driver catches it.
struct StepFailed {
    std::string what;
};

class Driver {
public:
    using Script = std::function<void(Driver&)>;

    // Starts the script on a new thread at once.
    explicit Driver(Script script);
    // Waits for the script (bounded) if finish() was not called.
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Waits for the end of the script; true when every step succeeded.
    // Adds a GoogleTest failure for each recorded failure.
    bool finish(DWORD timeoutMs = 120000);
    const std::vector<std::string>& failures() const { return m_failures; }

    // --- steps for the script (each throws StepFailed on failure) ---

    // A visible top-level dialog of this process that has the control (and,
    // when given, exactly this caption); waits for it.
    HWND findDialog(UINT controlId, const wchar_t* caption = nullptr, DWORD timeoutMs = kDefaultTimeoutMs);
    // A visible message box (a dialog with control 1000) owned by `owner`,
    // or of this process when owner is null.
    HWND findMessageBox(HWND owner = nullptr, DWORD timeoutMs = kDefaultTimeoutMs);
    // Waits until the window is gone (destroyed or hidden).
    void waitGone(HWND window, DWORD timeoutMs = kDefaultTimeoutMs);
    // Brings the window forward and waits until it is the foreground window.
    void foreground(HWND window, DWORD timeoutMs = kDefaultTimeoutMs);
    // The dialog item; fails when absent.
    HWND item(HWND dialog, UINT id);

    // Types the text (KEYEVENTF_UNICODE) into the window with the focus.
    void type(const std::wstring& text);
    // Presses and releases a key, with a modifier (VK_SHIFT, VK_CONTROL,
    // VK_MENU) held when given.
    void key(WORD vk, WORD modifier = 0);
    // Sets CAPS LOCK's toggle state and waits until the system reports it.
    void setCapsLock(bool on);
    bool capsLock() const;
    // Mouse: a click at the window's centre (foreground first).
    void click(HWND window);
    // Holds the left button on the dialog's caption and moves it by (dx, dy).
    void dragCaption(HWND dialog, int dx, int dy);
    // Selects the item and tells the parent as a user's choice does.
    void selectCombo(HWND combo, int index);
    // Sets the slider and ends its track (WM_VSCROLL with TB_ENDTRACK).
    void setSlider(HWND slider, int position);

    // Text of a window (WM_GETTEXT through the owning thread).
    std::wstring text(HWND window);
    std::wstring boxText(HWND box) { return text(item(box, kBoxTextId)); }
    // Presses button 1 to 4 of a message box (a real click unless byMessage).
    void pressBoxButton(HWND box, int button, bool byMessage = false);

    // Waits until the condition holds (polled every 10 ms).
    void waitUntil(const std::function<bool()>& condition, const char* what, DWORD timeoutMs = kDefaultTimeoutMs);
    // Records a failure and ends the script when the condition is false.
    void check(bool condition, const std::string& what);
    // Records a failure without ending the script.
    void expect(bool condition, const std::string& what);

    // Waits until the windows' thread has handled everything sent so far and
    // the screen settled, then writes app/<dialog>-<language>.png. Returns the
    // file's DOS path (a failure when none was written).
    std::wstring screenshot(const wchar_t* dialog, LANGID language, HWND window = nullptr);

private:
    static DWORD WINAPI Run(void* self);
    void closeLeftovers();
    void fail(const std::string& what);
    void moveCursorTo(POINT pt);

    Script m_script;
    HANDLE m_thread = nullptr;
    bool m_finished = false;
    bool m_capsAtStart = false;
    std::vector<std::string> m_failures;
};

// Visible dialogs ("#32770") of this process, top-level, in Z order.
std::vector<HWND> processDialogs();

}  // namespace qh::dlgtest
