// Shows top-level windows like the pop-ups Windows may show while a drive
// re-enumerates, for the window closer's tests.
//
//   PopupHelper QUIT-EVENT SHOW-EVENT KIND:TITLE...
//
// Kinds: "closes" (closes on SC_CLOSE), "no" (ignores SC_CLOSE, closes when
// its "&No" button is clicked), "stubborn" (never closes), "later" (as
// "closes", created only once SHOW-EVENT is set; "-" for no such event).
// The helper ends when all its windows are gone, when QUIT-EVENT is set or
// after 60 s. Exit code: windows still there << 16 | SC_CLOSE requests seen.

#include <windows.h>

#include <string>
#include <vector>

namespace {

// One window class per behaviour; create() picks the class from the kind, and the class decides
// the window procedure.
const wchar_t kClassCloses[] = L"QhPopupCloses";
const wchar_t kClassNo[] = L"QhPopupNo";
const wchar_t kClassStubborn[] = L"QhPopupStubborn";
// Counted from the start of the message loop, after the first windows have been created.
const DWORD kLifetimeMs = 60000;

// Shared by all three window procedures, so the exit code gives one total and not a count per
// window.
unsigned int g_closeRequests = 0;
// Handles stay in the list after their windows are destroyed; windowsLeft() sorts out which still
// exist.
std::vector<HWND> g_windows;

// Windows uses the low four bits of wParam internally for WM_SYSCOMMAND, so they are masked off:
// 0xF063 & 0xFFF0 is 0xF060, which is SC_CLOSE.
bool isCloseRequest(UINT message, WPARAM wParam) {
    return message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE;
}

// After counting, the request still reaches DefWindowProcW, which turns SC_CLOSE into WM_CLOSE and
// then destroys the window.
LRESULT CALLBACK closesProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (isCloseRequest(message, wParam)) ++g_closeRequests;
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK noProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (isCloseRequest(message, wParam)) {
        ++g_closeRequests;
        return 0;
    }
    // DefWindowProcW would destroy the window on WM_CLOSE. A WM_CLOSE sent directly is swallowed
    // without being counted as a close request.
    if (message == WM_CLOSE) return 0;
    if (message == WM_COMMAND && LOWORD(wParam) == IDNO && HIWORD(wParam) == BN_CLICKED) {
        DestroyWindow(window);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// No path here destroys the window, so it lasts until the helper ends and counts as left over in
// the exit code.
LRESULT CALLBACK stubbornProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (isCloseRequest(message, wParam)) {
        ++g_closeRequests;
        return 0;
    }
    if (message == WM_CLOSE) return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

bool registerClass(const wchar_t* name, WNDPROC procedure) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = name;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    return RegisterClassW(&windowClass) != 0;
}

// A kind other than "no" and "stubborn" falls back to the closing class. Only windows that were
// created completely enter g_windows.
bool create(const std::wstring& kind, const std::wstring& title) {
    const wchar_t* windowClass = kClassCloses;
    if (kind == L"no") windowClass = kClassNo;
    if (kind == L"stubborn") windowClass = kClassStubborn;
    HWND window = CreateWindowExW(0, windowClass, title.c_str(), WS_OVERLAPPEDWINDOW, 100, 100, 300, 150, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) return false;
    if (kind == L"no") {
        // For a child window the menu argument is the control's identifier. It comes back in the
        // low word of wParam in WM_COMMAND, where noProc compares it with IDNO.
        if (CreateWindowExW(0, L"BUTTON", L"&No", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 80, 24, window,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDNO)), GetModuleHandleW(nullptr),
                            nullptr) == nullptr)
            return false;
    }
    ShowWindow(window, SW_SHOW);
    g_windows.push_back(window);
    return true;
}

unsigned int windowsLeft() {
    unsigned int left = 0;
    for (HWND window : g_windows)
        if (IsWindow(window)) ++left;
    return left;
}

}  // namespace

// Setup failures return high words from 0xFFFF down to 0xFFF9, one per cause, so a reader of the
// exit code sees an implausibly large number of windows left.
int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return 0xFFFF0000;
    HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, argv[1]);
    // Null stands both for "-" and for an event that could not be opened; that matters only if a
    // "later" window is requested.
    HANDLE show = std::wstring(argv[2]) == L"-" ? nullptr : OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
    if (quit == nullptr) return 0xFFFE0000;
    if (!registerClass(kClassCloses, closesProc) || !registerClass(kClassNo, noProc) ||
        !registerClass(kClassStubborn, stubbornProc))
        return 0xFFFD0000;

    std::vector<std::wstring> later;
    for (int i = 3; i < argc; ++i) {
        const std::wstring popup(argv[i]);
        // Only the first colon separates, so "closes:A:B" gives the title "A:B".
        const size_t colon = popup.find(L':');
        if (colon == std::wstring::npos) return 0xFFFC0000;
        const std::wstring kind = popup.substr(0, colon);
        const std::wstring title = popup.substr(colon + 1);
        if (kind == L"later") {
            later.push_back(title);
        } else if (!create(kind, title)) {
            return 0xFFFB0000;
        }
    }
    if (!later.empty() && show == nullptr) return 0xFFFA0000;

    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        // The queue is emptied before each wait, because MsgWaitForMultipleObjects does not wake
        // for messages that were already seen but left in the queue.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Titles still waiting for the show event keep the helper alive even when it has no window
        // yet.
        if (later.empty() && windowsLeft() == 0) break;
        const DWORD elapsed = GetTickCount() - start;
        // This check also keeps the remaining time passed to the wait from wrapping below zero.
        if (elapsed >= kLifetimeMs) break;
        HANDLE handles[2] = {quit, show};
        // Once the later windows exist, the show event leaves the wait; if it stays set it would
        // otherwise wake the loop endlessly. With a count of 1, WAIT_OBJECT_0 + 1 means a message
        // arrived, and the branch below then does nothing because the list is empty.
        const DWORD count = later.empty() ? 1 : 2;
        const DWORD woke = MsgWaitForMultipleObjects(count, handles, FALSE, kLifetimeMs - elapsed, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0) break;
        if (woke == WAIT_OBJECT_0 + 1) {
            for (const std::wstring& title : later)
                if (!create(L"closes", title)) return 0xFFF90000;
            later.clear();
        }
    }
    // Requests posted before the quit still count.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // One window left after three requests gives 0x00010003.
    return static_cast<int>(windowsLeft() << 16 | (g_closeRequests & 0xFFFF));
}
