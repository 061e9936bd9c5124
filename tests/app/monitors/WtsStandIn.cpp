// Stand-ins of the terminal-services library: with QH_WTS_REGISTER the
// registration, with QH_WTS_UNREGISTER its end (each records its window and
// succeeds), with neither no session function at all.
#include <windows.h>

namespace {

HWND g_hRegistered = nullptr;
HWND g_hUnRegistered = nullptr;
DWORD g_dwFlags = 0xFFFFFFFF;

}  // namespace

#ifdef QH_WTS_REGISTER
extern "C" BOOL WINAPI WTSRegisterSessionNotification(HWND hWnd, DWORD dwFlags) {
    g_hRegistered = hWnd;
    g_dwFlags = dwFlags;
    return TRUE;
}
#endif

#ifdef QH_WTS_UNREGISTER
extern "C" BOOL WINAPI WTSUnRegisterSessionNotification(HWND hWnd) {
    g_hUnRegistered = hWnd;
    return TRUE;
}
#endif

extern "C" HWND WINAPI StandInRegisteredWindow() {
    return g_hRegistered;
}

extern "C" HWND WINAPI StandInUnRegisteredWindow() {
    return g_hUnRegistered;
}

extern "C" DWORD WINAPI StandInRegisteredFlags() {
    return g_dwFlags;
}
