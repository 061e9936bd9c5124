/*
 * Operates an application's real dialogs from a second thread while the test's thread is held in a
 * modal loop. The script finds windows by looking through the process's visible dialogs, acts on
 * them mostly through SendInput, and polls for each result, because input is handled later on the
 * other thread. A step that fails records its text and throws, which ends the script; the thread
 * then closes what is still open so that the modal loop can return. The test's thread afterwards
 * calls finish, or leaves it to the destructor, which waits for the script and reports the
 * collected failures to the test framework.
 */
#include "DialogDriver.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace qh::dlgtest {

// The system's window class for dialogs. Standard message boxes have it too, so further checks on
// the controls tell the kinds apart.
const wchar_t kDialogClass[] = L"#32770";

namespace {

bool isDialog(HWND window) {
    // The zeroed buffer stays empty if the window has just gone, and a longer class name is cut to
    // 15 characters; neither equals the wanted name.
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    return wcscmp(name, kDialogClass) == 0;
}

bool ownedByProcess(HWND window) {
    // Stays 0 for a window that no longer exists, which is never this process's id.
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid == GetCurrentProcessId();
}

BOOL CALLBACK collectDialog(HWND window, LPARAM param) {
    if (IsWindowVisible(window) && ownedByProcess(window) && isDialog(window))
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    // TRUE keeps the enumeration going; FALSE would end it at this window.
    return TRUE;
}

void sendKey(WORD vk, WORD scan, DWORD flags) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = scan;
    input.ki.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

void sendMouse(DWORD flags, LONG x = 0, LONG y = 0) {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.dx = x;
    input.mi.dy = y;
    SendInput(1, &input, sizeof input);
}

// Absolute coordinates of SendInput: 0 to 65535 across the virtual screen.
POINT absolute(POINT pt) {
    // Maps the first pixel to 0 and the last to 65535, rounded to the nearest step. On a screen
    // 1920 wide that starts at 0, x = 960 gives (960 * 65535 + 959) / 1919 = 32785. The left and
    // top edges are subtracted because they are negative when a monitor lies left of or above the
    // primary one.
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    int width = GetSystemMetrics(SM_CXVIRTUALSCREEN), height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    // Keeps the divisor width - 1 from becoming zero.
    if (width < 2) width = 2;
    if (height < 2) height = 2;
    POINT out;
    out.x = static_cast<LONG>(((pt.x - left) * 65535LL + (width - 1) / 2) / (width - 1));
    out.y = static_cast<LONG>(((pt.y - top) * 65535LL + (height - 1) / 2) / (height - 1));
    return out;
}

std::string narrow(const std::wstring& text) {
    std::string out;
    // For failure messages only: anything beyond ASCII becomes a question mark, so the result
    // cannot serve to compare texts.
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// The window's thread has handled what was sent before (true), or is stuck.
bool settle(HWND window) {
    // An empty message comes back only when the window's thread answers it. No window, or one
    // destroyed meanwhile, counts as settled; false means no answer from a window that still
    // exists.
    DWORD_PTR result = 0;
    return window == nullptr || SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result) != 0 ||
           !IsWindow(window);
}

}  // namespace

std::vector<HWND> processDialogs() {
    // A snapshot: any of these windows can close before the caller uses its handle.
    std::vector<HWND> found;
    EnumWindows(collectDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

Driver::Driver(Script script) : m_script(std::move(script)) {
    // Has to be stored before the thread starts, because Run compares against it at the end.
    m_capsAtStart = capsLock();
    m_thread = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
    if (m_thread == nullptr) m_failures.push_back("the driver thread did not start");
}

Driver::~Driver() {
    // A test that left early through an ASSERT still waits for its script here, since the script
    // uses the test's locals.
    if (!m_finished) finish();
    if (m_thread != nullptr) CloseHandle(m_thread);
}

DWORD WINAPI Driver::Run(void* self) {
    Driver& d = *static_cast<Driver*>(self);
    try {
        // StepFailed serves only to leave the script; fail has already recorded its text.
        d.m_script(d);
    } catch (const StepFailed&) {
    }
    // Runs after a failed script as well; a dialog left open would keep the test's thread in
    // DoModal.
    d.closeLeftovers();
    // The CAPS LOCK state outlives the script, so a changed one would alter what later tests type.
    // Setting it back can time out and throw, and that must not leave the thread function.
    if (d.capsLock() != d.m_capsAtStart) {
        try {
            d.setCapsLock(d.m_capsAtStart);
        } catch (const StepFailed&) {
        }
    }
    return 0;
}

bool Driver::finish(DWORD timeoutMs) {
    // A second call gives the same answer without waiting or reporting again.
    if (m_finished) return m_failures.empty();
    m_finished = true;
    if (m_thread != nullptr && WaitForSingleObject(m_thread, timeoutMs) != WAIT_OBJECT_0)
        m_failures.push_back("the driver's script did not end in time");
    for (const std::string& f : m_failures) ADD_FAILURE() << "driver: " << f;
    return m_failures.empty();
}

void Driver::fail(const std::string& what) {
    // Recorded before the throw, because Run drops the exception. The function does not return, so
    // callers need no code for the failed case.
    m_failures.push_back(what);
    throw StepFailed{what};
}

void Driver::check(bool condition, const std::string& what) {
    if (!condition) fail(what);
}

void Driver::expect(bool condition, const std::string& what) {
    // Unlike check, this lets the script go on.
    if (!condition) m_failures.push_back(what);
}

void Driver::waitUntil(const std::function<bool()>& condition, const char* what, DWORD timeoutMs) {
    // The unsigned difference stays right when the tick count wraps to zero. The condition is
    // tested first, so one that already holds costs no sleep.
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > timeoutMs) fail(std::string("timed out waiting for ") + what);
        Sleep(10);
    }
}

void Driver::closeLeftovers() {
    // The script's last step may have just closed the dialog; its handler can
    // take long on a loaded machine (a login's drive work), so the bound is generous.
    const DWORD start = GetTickCount();
    while (!processDialogs().empty() && GetTickCount() - start < 60000) Sleep(20);
    // Closes one window per round and then looks again, since closing one may end an inner loop or
    // open another window. The bound keeps a window that refuses to close from holding the thread
    // forever.
    for (int round = 0; round < 50; ++round) {
        std::vector<HWND> open = processDialogs();
        if (open.empty()) return;
        // Only in the first round, so that several leftovers make one failure.
        if (round == 0) m_failures.push_back("windows were still open at the end of the script");
        // Message boxes first (the innermost loop), then the dialogs.
        HWND target = open.front();
        // If several boxes are open, the last one in the enumeration is taken; without a box the
        // first dialog stays the target.
        for (HWND w : open)
            if (GetDlgItem(w, kBoxTextId) != nullptr && GetDlgItem(w, kBoxFirstButtonId) != nullptr) target = w;
        if (GetDlgItem(target, kBoxTextId) != nullptr && GetDlgItem(target, kBoxFirstButtonId) != nullptr)
            PostMessageW(target, WM_CLOSE, 0, 0);
        else
            PostMessageW(target, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        const DWORD start = GetTickCount();
        while (IsWindow(target) && IsWindowVisible(target) && GetTickCount() - start < 5000) Sleep(20);
    }
}

HWND Driver::findDialog(UINT controlId, const wchar_t* caption, DWORD timeoutMs) {
    HWND found = nullptr;
    waitUntil(
        [&] {
            for (HWND w : processDialogs()) {
                // GetParent also returns the owner of a pop-up, so the style is needed to skip
                // real child windows and keep owned dialogs.
                if (GetParent(w) != nullptr && (GetWindowLongW(w, GWL_STYLE) & WS_CHILD)) continue;
                if (GetDlgItem(w, controlId) == nullptr) continue;
                if (caption != nullptr && text(w) != caption) continue;
                found = w;
                return true;
            }
            return false;
        },
        "the dialog", timeoutMs);
    // Not null here: the wait either found a window or threw.
    return found;
}

HWND Driver::findMessageBox(HWND owner, DWORD timeoutMs) {
    HWND found = nullptr;
    waitUntil(
        [&] {
            for (HWND w : processDialogs()) {
                // A box is known by having both its text control and its first button; an ordinary
                // dialog lacks this pair.
                if (GetDlgItem(w, kBoxTextId) == nullptr || GetDlgItem(w, kBoxFirstButtonId) == nullptr) continue;
                // Compares the direct owner only. A null owner accepts whichever box comes first.
                if (owner != nullptr && GetWindow(w, GW_OWNER) != owner) continue;
                found = w;
                return true;
            }
            return false;
        },
        "a message box", timeoutMs);
    return found;
}

void Driver::waitGone(HWND window, DWORD timeoutMs) {
    // A hidden window counts as gone, even if it has not been destroyed yet.
    waitUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); }, "the window to go", timeoutMs);
}

void Driver::foreground(HWND window, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    // The system may ignore a request for the foreground, so it is repeated until it works, the
    // window vanishes or the time is up. Input sent earlier could land in another window.
    while (GetForegroundWindow() != window) {
        if (!IsWindow(window)) fail("the window went before it came forward");
        if (GetTickCount() - start > timeoutMs) fail("the window did not become the foreground window");
        SetForegroundWindow(window);
        settle(window);
        Sleep(20);
    }
    settle(window);
}

HWND Driver::item(HWND dialog, UINT id) {
    HWND control = GetDlgItem(dialog, id);
    // Stops the script with the control's number, so callers can use the handle without a test for
    // null.
    check(control != nullptr, "no control " + std::to_string(id));
    return control;
}

void Driver::type(const std::wstring& text) {
    // Characters go as Unicode input, independent of the keyboard layout and of CAPS LOCK. They
    // reach whatever has the focus, so click the edit first, and they may not have been handled
    // when this returns.
    for (wchar_t c : text) {
        sendKey(0, c, KEYEVENTF_UNICODE);
        sendKey(0, c, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP);
    }
}

void Driver::key(WORD vk, WORD modifier) {
    // The modifier goes down first and up last, so it is held around the whole key press.
    if (modifier != 0) sendKey(modifier, static_cast<WORD>(MapVirtualKeyW(modifier, 0)), 0);
    sendKey(vk, static_cast<WORD>(MapVirtualKeyW(vk, 0)), 0);
    sendKey(vk, static_cast<WORD>(MapVirtualKeyW(vk, 0)), KEYEVENTF_KEYUP);
    if (modifier != 0) sendKey(modifier, static_cast<WORD>(MapVirtualKeyW(modifier, 0)), KEYEVENTF_KEYUP);
}

bool Driver::capsLock() const {
    // The thread's key state is brought up to date by a look at its queue.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    // The low bit is the toggle state; the high bit would tell whether the key is held down.
    return (GetKeyState(VK_CAPITAL) & 1) != 0;
}

void Driver::setCapsLock(bool on) {
    // A key press flips the state, so it may be sent only when the state differs.
    if (capsLock() == on) return;
    key(VK_CAPITAL);
    waitUntil([&] { return capsLock() == on; }, "CAPS LOCK");
}

void Driver::moveCursorTo(POINT pt) {
    const POINT a = absolute(pt);
    sendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK, a.x, a.y);
    // A late report of an earlier move can undo this one: hold the cursor
    // until it has stayed on the pixel for a while.
    const DWORD start = GetTickCount();
    int steady = 0;
    // Five matching looks in a row, 20 ms apart, are needed; one mismatch sets the count back to 0
    // and puts the cursor on the pixel again.
    while (steady < 5) {
        if (GetTickCount() - start > kDefaultTimeoutMs) fail("the cursor did not stay put");
        Sleep(20);
        POINT now = {};
        GetCursorPos(&now);
        if (now.x == pt.x && now.y == pt.y) {
            ++steady;
        } else {
            steady = 0;
            SetCursorPos(pt.x, pt.y);
        }
    }
}

void Driver::click(HWND window) {
    check(IsWindow(window) && IsWindowVisible(window), "clicking a window that is not shown");
    // Only a top-level window can come to the foreground, so the control's root is used for that
    // and for settling after the click.
    HWND top = GetAncestor(window, GA_ROOT);
    foreground(top);
    RECT rc;
    GetWindowRect(window, &rc);
    POINT centre = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    moveCursorTo(centre);
    sendMouse(MOUSEEVENTF_LEFTDOWN);
    sendMouse(MOUSEEVENTF_LEFTUP);
    settle(top);
}

void Driver::dragCaption(HWND dialog, int dx, int dy) {
    foreground(dialog);
    RECT window;
    GetWindowRect(dialog, &window);
    POINT client = {0, 0};
    ClientToScreen(dialog, &client);
    // A caption shows as a gap between the window's top edge and its client area; 4 pixels or less
    // are taken for a mere border.
    check(client.y > window.top + 4, "the dialog has no caption");
    // Halfway across the window and halfway down that gap, which lies within the caption.
    POINT from = {(window.left + window.right) / 2, (window.top + client.y) / 2};
    moveCursorTo(from);
    sendMouse(MOUSEEVENTF_LEFTDOWN);
    const int steps = 5;
    for (int i = 1; i <= steps; ++i) {
        // Multiplies before dividing, so the last step lands exactly on the full distance: dx = 52
        // gives 10, 20, 31, 41 and 52.
        POINT to = {from.x + dx * i / steps, from.y + dy * i / steps};
        const POINT a = absolute(to);
        sendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK, a.x, a.y);
        waitUntil(
            [&] {
                POINT now = {};
                GetCursorPos(&now);
                return now.x == to.x && now.y == to.y;
            },
            "the cursor on the drag's way");
    }
    sendMouse(MOUSEEVENTF_LEFTUP);
    // Waits for a changed position, so a drag by 0, 0 would time out here.
    waitUntil(
        [&] {
            RECT now;
            GetWindowRect(dialog, &now);
            return now.left != window.left || now.top != window.top;
        },
        "the dialog to move");
    settle(dialog);
}

void Driver::selectCombo(HWND combo, int index) {
    // Setting the selection by message sends the parent no CBN_SELCHANGE, so the notification
    // follows by hand; without it the dialog would not learn of the choice. An index past the last
    // item returns CB_ERR and fails the check.
    check(SendMessageW(combo, CB_SETCURSEL, index, 0) == index, "combo item " + std::to_string(index));
    SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
}

void Driver::setSlider(HWND slider, int position) {
    // Moving the slider by message does not notify the parent either, so the end of a drag is
    // reported separately, as a vertical slider would.
    SendMessageW(slider, TBM_SETPOS, TRUE, position);
    SendMessageW(GetParent(slider), WM_VSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
}

std::wstring Driver::text(HWND window) {
    // Holds up to 2047 characters and cuts longer texts. A window that does not answer within 10
    // seconds gives an empty text, which cannot be told from a truly empty one.
    wchar_t buffer[2048] = {};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL, 10000, &result);
    return buffer;
}

void Driver::pressBoxButton(HWND box, int button, bool byMessage) {
    check(button >= 1 && button <= 4, "button number");
    // Buttons are counted from 1 and their ids follow one another, so button 2 has the id
    // kBoxFirstButtonId + 1.
    HWND control = item(box, kBoxFirstButtonId + button - 1);
    if (byMessage) {
        // Posted rather than sent, so the script is not held up by what the box does on the press;
        // the wait below covers both ways.
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(kBoxFirstButtonId + button - 1, BN_CLICKED),
                     reinterpret_cast<LPARAM>(control));
    } else {
        click(control);
    }
    waitGone(box);
}

std::wstring Driver::screenshot(const wchar_t* dialog, LANGID language, HWND window) {
    for (HWND w : processDialogs()) {
        RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        settle(w);
    }
    if (window != nullptr) settle(window);
    // The X server shows what was drawn a little later: a short settle for
    // the picture, which no assertion reads.
    Sleep(300);
    // The language number keeps pictures of one dialog apart: "change-password" with 1033 becomes
    // app/change-password-1033.
    const std::wstring name = std::wstring(L"app/") + dialog + L"-" + std::to_wstring(language);
    const std::wstring file = qh::test::takeScreenshot(name);
    // A missing picture is noted as a failure, but the script goes on to close the dialog in its
    // normal way.
    expect(!file.empty(), "screenshot " + narrow(name));
    return file;
}

}  // namespace qh::dlgtest
