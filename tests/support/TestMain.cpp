// The main function of every GoogleTest program.
//
// Wine can crash (SIGSEGV) while it ends a process whose other threads it has
// to stop, most often a thread that has only just started. GoogleTest starts
// such a thread for each thread that records a result (a trace, a failure or
// a skip); it waits for that thread's end, so the main thread's one lives as
// long as the process. The tests run on the main thread, which then ends
// first; another thread waits until GoogleTest's threads have ended with it,
// then ends the process.
#include <gmock/gmock.h>
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Ending {
    void* watcherStart;  // GoogleTest's watching threads start here; null when unknown
    HANDLE mainThread;
    HANDLE started;
    int result;
};

// Static: the main thread's stack goes with it.
Ending ending;

// Threads of this process besides the calling one.
std::vector<DWORD> otherThreads() {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId() && entry.th32ThreadID != GetCurrentThreadId())
            ids.push_back(entry.th32ThreadID);
    }
    CloseHandle(snapshot);
    return ids;
}

// Where a thread started; null when unknown (or the thread has ended).
void* startOf(DWORD id) {
    typedef LONG(WINAPI * Query)(HANDLE, int, void*, ULONG, ULONG*);
    static const Query query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    const int kStartAddress = 9;  // ThreadQuerySetWin32StartAddress
    void* start = nullptr;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
    if (thread == nullptr) return nullptr;
    if (query == nullptr || query(thread, kStartAddress, &start, sizeof start, nullptr) != 0) start = nullptr;
    CloseHandle(thread);
    return start;
}

// Makes GoogleTest start the main thread's watching thread and returns where
// it started.
void* startWatcher() {
    const std::vector<DWORD> before = otherThreads();
    { testing::ScopedTrace trace(__FILE__, __LINE__, ""); }
    std::vector<DWORD> added;
    for (DWORD id : otherThreads())
        if (std::find(before.begin(), before.end(), id) == before.end()) added.push_back(id);
    return added.size() == 1 ? startOf(added[0]) : nullptr;
}

int watchers() {
    int n = 0;
    for (DWORD id : otherThreads()) n += startOf(id) == ending.watcherStart;
    return n;
}

DWORD WINAPI endProcess(void*) {
    SetEvent(ending.started);
    WaitForSingleObject(ending.mainThread, INFINITE);
    // A watched thread the tests left running keeps the process at most ten seconds.
    const DWORD start = GetTickCount();
    while (ending.watcherStart != nullptr && watchers() > 0 && GetTickCount() - start < 10000) Sleep(5);
    std::exit(ending.result);
}

}  // namespace

int main(int argc, char** argv) {
    ending.watcherStart = startWatcher();
    testing::InitGoogleMock(&argc, argv);
    ending.result = RUN_ALL_TESTS();

    ending.started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ending.started == nullptr) return ending.result;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &ending.mainThread, SYNCHRONIZE,
                         FALSE, 0)) {
        return ending.result;
    }
    HANDLE thread = CreateThread(nullptr, 0, endProcess, nullptr, 0, nullptr);
    if (thread == nullptr) return ending.result;
    CloseHandle(thread);
    // Until the other thread runs, the process could end with this one.
    WaitForSingleObject(ending.started, INFINITE);
    ExitThread(DWORD(ending.result));
}
