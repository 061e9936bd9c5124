// Entry point of programs built on the framework. The C runtime's start-up
// calls WinMain when the program has no main of its own (test programs do);
// the framework then runs the application object through AfxWinMain.

#include <afxwin.h>

#include <cstdlib>

extern "C" int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** envp, int expandWildcards,
                                      void* startupInfo);

namespace {

// The wide argument vector (__wargv) is filled before any static object is
// constructed: the application object reads its command line in its constructor.
__attribute__((constructor(101))) void InitWideArguments() {
    if (__wargv != nullptr) return;
    int argc = 0;
    wchar_t** argv = nullptr;
    wchar_t** envp = nullptr;
    int startupInfo[1] = {0};
    __wgetmainargs(&argc, &argv, &envp, 0, startupInfo);
}

// The command line after the program name, as the system passes it to wWinMain.
LPWSTR CommandTail() {
    LPWSTR p = ::GetCommandLineW();
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"') ++p;
        if (*p == L'"') ++p;
    } else {
        while (*p > L' ') ++p;
    }
    while (*p != L'\0' && *p <= L' ') ++p;
    return p;
}

int ShowCommand() {
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    ::GetStartupInfoW(&si);
    return (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : SW_SHOWDEFAULT;
}

}  // namespace

extern "C" int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    return AfxWinMain(hInstance, hPrevInstance, lpCmdLine, nCmdShow);
}

extern "C" int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR, int) {
    return AfxWinMain(hInstance, hPrevInstance, CommandTail(), ShowCommand());
}
