/*
 * Gives the monitor tests a real window that acts as the owner, a bounded message pump and a
 * search for the monitors' windows. The window's user data leads the static procedure back to its
 * OwnerWindow, where messages are recorded and answered. Both the window and the pump must be used
 * on the thread that created the window.
 */
#include "MonitorTestSupport.h"

#include "AppMessages.h"

namespace montest {

namespace {

const wchar_t kOwnerClass[] = L"QhMonitorTestOwner";

}  // namespace

OwnerWindow::OwnerWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &OwnerWindow::WndProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kOwnerClass;
    ::RegisterClassW(&wc);  // fails harmlessly when registered already
    m_hWnd =
        ::CreateWindowExW(0, kOwnerClass, L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    ::SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

OwnerWindow::~OwnerWindow() {
    if (m_hWnd != nullptr) ::DestroyWindow(m_hWnd);
}

LRESULT CALLBACK OwnerWindow::WndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until the constructor has stored the pointer, so messages sent during creation take the
    // default path.
    auto* self = reinterpret_cast<OwnerWindow*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (self != nullptr && message >= WM_VEX_LOGIN && message <= 2099) {
        const Received r = {message, wParam, lParam};
        // Recorded before the action runs, so messages the action causes come later in the list.
        self->m_received.push_back(r);
        if (self->m_action) self->m_action(r);
        return self->m_answer;
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        // Tested after the queue is drained and before the clock, so a timeout of 0 still gets one
        // try.
        if (done()) return true;
        // Each wait lasts at most 50 ms, because a condition set by another thread may bring no
        // message to wake this one.
        const ULONGLONG now = ::GetTickCount64();
        if (now >= end) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(end - now < 50 ? end - now : 50), QS_ALLINPUT);
    }
}

namespace {

BOOL CALLBACK CollectHidden(HWND hWnd, LPARAM lParam) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hWnd, &pid);
    if (pid == ::GetCurrentProcessId() && ::GetDlgCtrlID(hWnd) == 1234)
        reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hWnd);
    // TRUE keeps the enumeration going after a match.
    return TRUE;
}

}  // namespace

std::vector<HWND> hiddenWindows() {
    std::vector<HWND> found;
    ::EnumChildWindows(::GetDesktopWindow(), &CollectHidden, reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace montest
