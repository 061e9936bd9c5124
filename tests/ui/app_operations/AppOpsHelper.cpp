// Second process of the application-operations tests.
//   AppOpsHelper instance <name> <message> <result file> <ready event> <quit event>
//       runs the single-instance check and writes "result=<r> elapsed=<ms>";
//       as the first instance it then records every thread message it gets
//       ("thread <message> <wParam> <lParam>") until the quit event, after
//       which it handles what is still queued and ends.
//   AppOpsHelper hold-mutex <name> <ready event> <quit event>
//       owns the named mutex (no window) until the quit event, then releases it.
//   AppOpsHelper abandon <name>
//       takes the named mutex and ends without releasing it.
//   AppOpsHelper module-path <result file>
//       writes the module path the application operations read.
#include <windows.h>
// (after windows.h)
#include <shellapi.h>

#include <string>

#include "UTAppOperations.h"

namespace {

void Append(const std::wstring& file, const std::wstring& line) {
    HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    std::wstring text = line + L"\n";
    DWORD written = 0;
    WriteFile(h, text.c_str(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(h);
}

void Record(const std::wstring& file, const MSG& msg) {
    Append(file, L"thread " + std::to_wstring(msg.message) + L" " + std::to_wstring(msg.wParam) + L" " +
                     std::to_wstring(msg.lParam));
}

// Handles queued messages; thread messages are recorded.
void Drain(const std::wstring& file) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.hwnd == nullptr)
            Record(file, msg);
        else
            DispatchMessageW(&msg);
    }
}

int Instance(const std::wstring& name, UINT message, const std::wstring& file, const wchar_t* readyName,
             const wchar_t* quitName) {
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, readyName);
    HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, quitName);
    if (!ready || !quit) return 3;
    CUTAppOperations operations;
    // A monotonic clock: under load the tick count falls behind the wait.
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    int result = operations.CheckSingleInstance(name.c_str(), message);
    QueryPerformanceCounter(&end);
    const DWORD elapsed = static_cast<DWORD>((end.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart);
    Append(file, L"result=" + std::to_wstring(result) + L" elapsed=" + std::to_wstring(elapsed));
    SetEvent(ready);
    if (result != 1) return 0;
    for (;;) {
        DWORD wait = MsgWaitForMultipleObjects(1, &quit, FALSE, 30000, QS_ALLINPUT);
        Drain(file);
        if (wait != WAIT_OBJECT_0 + 1) break;
    }
    Drain(file);
    return 0;
}

}  // namespace

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2) return 2;
    std::wstring mode = argv[1];
    if (mode == L"instance" && argc == 7)
        return Instance(argv[2], static_cast<UINT>(_wtoi(argv[3])), argv[4], argv[5], argv[6]);
    if (mode == L"hold-mutex" && argc == 5) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, argv[2]);
        if (!mutex || WaitForSingleObject(mutex, 5000) != WAIT_OBJECT_0) return 4;
        HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
        HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, argv[4]);
        if (!ready || !quit) return 3;
        SetEvent(ready);
        WaitForSingleObject(quit, 30000);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        return 0;
    }
    if (mode == L"abandon" && argc == 3) {
        // An existing mutex is not owned by opening it: wait for it.
        HANDLE mutex = CreateMutexW(nullptr, FALSE, argv[2]);
        if (!mutex || WaitForSingleObject(mutex, 5000) != WAIT_OBJECT_0) return 4;
        ExitProcess(0);  // the system abandons the owned mutex
    }
    if (mode == L"module-path" && argc == 3) {
        CUTAppOperations operations;
        Append(argv[2], operations.GetModulePath());
        return 0;
    }
    return 2;
}
