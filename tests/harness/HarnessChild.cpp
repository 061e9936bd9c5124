// Second process of the harness tests.
//   HarnessChild mutex-hold <mutex> <ready-event> <quit-event>
//       takes the named mutex, signals ready, waits for quit and exits
//       without releasing the mutex.
//   HarnessChild reg-write <subkey of HKCU> <value name> <data>
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    std::wstring mode = argv[1];
    if (mode == L"mutex-hold" && argc == 5) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, argv[2]);
        HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
        HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, argv[4]);
        if (!mutex || !ready || !quit) return 3;
        if (WaitForSingleObject(mutex, 5000) != WAIT_OBJECT_0) return 4;
        SetEvent(ready);
        WaitForSingleObject(quit, 30000);
        ExitProcess(0);  // the mutex is left owned: the system abandons it
    }
    if (mode == L"reg-write" && argc == 5) {
        HKEY key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, argv[2], 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return 3;
        std::wstring data = argv[4];
        LONG rc = RegSetValueExW(key, argv[3], 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                 static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? 0 : 4;
    }
    return 2;
}
