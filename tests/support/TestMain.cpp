// The main function of every GoogleTest program.
//
// In its Windows 9x mode, Wine can crash while it ends a process whose other
// threads wait in the server. GoogleTest keeps one such thread for each thread
// that has recorded a result (a failure or a skip), waiting for that thread's
// end. There the tests run on a thread of their own, so that the waiting
// thread ends with it, and the process ends once it is alone.
#include <gmock/gmock.h>
#include <windows.h>

#include <tlhelp32.h>

namespace {

struct Run {
    int* argc;
    char** argv;
    int result;
};

int runAll(Run& run) {
    testing::InitGoogleMock(run.argc, run.argv);
    return RUN_ALL_TESTS();
}

DWORD WINAPI runOnThread(void* parameter) {
    Run& run = *static_cast<Run*>(parameter);
    run.result = runAll(run);
    return 0;
}

// Threads of this process besides the calling one; -1 when unknown.
int otherThreads() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId() && entry.th32ThreadID != GetCurrentThreadId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    Run run{&argc, argv, 1};
    if ((GetVersion() & 0x80000000u) == 0) return runAll(run);

    HANDLE thread = CreateThread(nullptr, 0, runOnThread, &run, 0, nullptr);
    if (thread == nullptr) return runAll(run);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    // A thread the tests left running keeps the process at most ten seconds.
    const DWORD start = GetTickCount();
    while (otherThreads() > 0 && GetTickCount() - start < 10000) Sleep(10);
    return run.result;
}
