// Second process of the named-mutex tests. Mutex name "-" means none (the
// default name).
//   RuntimeThreadsHelper hold <mutex> <ready-event> <quit-event>
//       locks the mutex, signals ready, waits for quit and ends without
//       unlocking it (the system abandons it).
//   RuntimeThreadsHelper take <mutex> <taken-event>
//       locks the mutex, signals taken, unlocks it and ends.
#include "Mutex.h"

#include <windows.h>

#include <string>

namespace {

const wchar_t* mutexName(const wchar_t* argument) {
    return std::wstring(argument) == L"-" ? nullptr : argument;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    std::wstring mode = argv[1];
    if (mode == L"hold" && argc == 5) {
        vorn::CMutex mutex(mutexName(argv[2]));
        HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
        HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, argv[4]);
        if (!ready || !quit) return 3;
        if (mutex.lock() != 0) return 4;
        SetEvent(ready);
        WaitForSingleObject(quit, 30000);
        ExitProcess(0);
    }
    if (mode == L"take" && argc == 4) {
        vorn::CMutex mutex(mutexName(argv[2]));
        HANDLE taken = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
        if (!taken) return 3;
        if (mutex.lock() != 0) return 4;
        SetEvent(taken);
        return mutex.unlock() == 0 ? 0 : 5;
    }
    return 2;
}
