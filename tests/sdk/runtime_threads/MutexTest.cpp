#include "Mutex.h"

#include "LogCapture.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <string>

namespace {

using qh::test::besideProgram;
using qh::test::ChildProcess;

// A name no other test program uses at the same time.
std::wstring uniqueName(const wchar_t* what) {
    return std::wstring(L"qh_runtime_threads_") + what + L"_" + std::to_wstring(GetCurrentProcessId());
}

std::wstring helper() {
    return L"\"" + besideProgram(L"RuntimeThreadsHelper.exe") + L"\"";
}

struct LockerState {
    vorn::CMutex* mutex;
    HANDLE acquired;
};

DWORD WINAPI lockAndRelease(LPVOID parameter) {
    LockerState* state = static_cast<LockerState*>(parameter);
    if (state->mutex->lock() != 0) return 1;
    SetEvent(state->acquired);
    return state->mutex->unlock() == 0 ? 0 : 2;
}

TEST(Mutex, LockUnlockAndRecursion) {
    LogCapture log;
    vorn::CMutex mutex(uniqueName(L"recursive").c_str());
    ASSERT_TRUE(mutex.isValid());
    EXPECT_EQ(0, mutex.lock());
    EXPECT_EQ(0, mutex.lock());
    EXPECT_EQ(0, mutex.unlock());
    EXPECT_EQ(0, mutex.unlock());
    EXPECT_EQ(0, log.count(L"abandoned"));  // an ordinary lock is not reported
}

TEST(Mutex, UnlockWithoutOwningFailsWithTheSystemError) {
    vorn::CMutex mutex(uniqueName(L"not_owned").c_str());
    errno = 0;
    EXPECT_EQ(-1, mutex.unlock());
    EXPECT_EQ(ERROR_NOT_OWNER, errno);
}

TEST(Mutex, ObjectsOfOneNameShareTheSystemMutex) {
    std::wstring name = uniqueName(L"shared");
    vorn::CMutex first(name.c_str());
    vorn::CMutex second(name.c_str());
    HANDLE acquired = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    LockerState state{&second, acquired};
    ASSERT_EQ(0, first.lock());
    HANDLE thread = CreateThread(nullptr, 0, &lockAndRelease, &state, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(acquired, 200));
    EXPECT_EQ(0, first.unlock());
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(acquired, 10000));
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(thread, 10000));
    DWORD code = 99;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(0u, code);
    CloseHandle(thread);
    CloseHandle(acquired);
}

TEST(Mutex, WithoutSystemObjectEveryCallFails) {
    // The name belongs to an event: the mutex cannot be created.
    std::wstring name = uniqueName(L"taken_by_event");
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(nullptr, event);
    vorn::CMutex mutex(name.c_str());
    EXPECT_FALSE(mutex.isValid());
    errno = 0;
    EXPECT_EQ(-1, mutex.lock());
    EXPECT_NE(0, errno);
    errno = 0;
    EXPECT_EQ(-1, mutex.unlock());
    EXPECT_NE(0, errno);
    CloseHandle(event);
}

TEST(Mutex, UnnamedObjectsInTwoProcessesShareTheDefaultMutex) {
    EXPECT_EQ(std::wstring(L"___VEX_MUTEX_DEFAULT_NAME"), vorn::CMutex::kDefaultName);
    std::wstring takenName = uniqueName(L"default_taken");
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, takenName.c_str());
    ASSERT_NE(nullptr, taken);
    vorn::CMutex mine;
    vorn::CMutex emptyName(L"");
    ASSERT_EQ(0, mine.lock());
    // The empty name is the default one too: held by us, recursively ours.
    EXPECT_EQ(0, emptyName.lock());
    EXPECT_EQ(0, emptyName.unlock());

    ChildProcess child(helper() + L" take - " + takenName);
    ASSERT_TRUE(child.started());
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(taken, 500));
    EXPECT_EQ(0, mine.unlock());
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(taken, 20000));
    EXPECT_EQ(0u, child.wait());
    CloseHandle(taken);
}

TEST(Mutex, MutexAbandonedByAnEndedProcessIsAcquired) {
    std::wstring name = uniqueName(L"abandoned");
    std::wstring readyName = uniqueName(L"abandoned_ready");
    std::wstring quitName = uniqueName(L"abandoned_quit");
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
    HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, quitName.c_str());
    ASSERT_TRUE(ready && quit);

    ChildProcess child(helper() + L" hold " + name + L" " + readyName + L" " + quitName);
    ASSERT_TRUE(child.started());
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(ready, 20000));

    vorn::CMutex mutex(name.c_str());
    // Held by the child: a raw wait times out.
    HANDLE raw = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    ASSERT_NE(nullptr, raw);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(raw, 100));

    SetEvent(quit);
    EXPECT_EQ(0u, child.wait());
    LogCapture log(vorn::LEVEL_WARNING);
    EXPECT_EQ(0, mutex.lock());
    EXPECT_EQ(1, log.count(L"CMutex::lock - the mutex was abandoned by its previous owner; acquired"));
    // Ours now: another thread cannot take it until we unlock.
    vorn::CMutex other(name.c_str());
    HANDLE acquired = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    LockerState state{&other, acquired};
    HANDLE thread = CreateThread(nullptr, 0, &lockAndRelease, &state, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(acquired, 200));
    EXPECT_EQ(0, mutex.unlock());
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(thread, 10000));
    CloseHandle(thread);
    CloseHandle(acquired);
    CloseHandle(raw);
    CloseHandle(ready);
    CloseHandle(quit);
}

}  // namespace
