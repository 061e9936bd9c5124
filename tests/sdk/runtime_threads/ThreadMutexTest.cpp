#include "ThreadMutex.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>

namespace {

struct LockProbe {
    vorn::CThreadMutex* mutex;
    std::atomic<bool> acquired{false};
    HANDLE done = nullptr;
};

DWORD WINAPI lockFromOtherThread(LPVOID parameter) {
    LockProbe* probe = static_cast<LockProbe*>(parameter);
    vorn::CThreadMutexGuard guard(*probe->mutex);
    probe->acquired = true;
    return 0;
}

// Starts a thread that takes the mutex through a guard; returns its handle.
HANDLE startProbe(LockProbe& probe) {
    return CreateThread(nullptr, 0, &lockFromOtherThread, &probe, 0, nullptr);
}

TEST(ThreadMutex, LockAndUnlockReturnZero) {
    vorn::CThreadMutex mutex;
    EXPECT_EQ(0, mutex.lock());
    EXPECT_EQ(0, mutex.unlock());
}

TEST(ThreadMutex, IsRecursiveForItsOwner) {
    vorn::CThreadMutex mutex;
    ASSERT_EQ(0, mutex.lock());
    ASSERT_EQ(0, mutex.lock());
    EXPECT_EQ(0, mutex.unlock());
    // Still held once: another thread must wait.
    LockProbe probe;
    probe.mutex = &mutex;
    HANDLE thread = startProbe(probe);
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(thread, 200));
    EXPECT_FALSE(probe.acquired);
    EXPECT_EQ(0, mutex.unlock());
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(thread, 10000));
    EXPECT_TRUE(probe.acquired);
    CloseHandle(thread);
}

TEST(ThreadMutexGuard, HoldsTheLockForItsScope) {
    vorn::CThreadMutex mutex;
    LockProbe probe;
    probe.mutex = &mutex;
    HANDLE thread = nullptr;
    {
        vorn::CThreadMutexGuard guard(mutex);
        EXPECT_TRUE(guard.isLocked());
        thread = startProbe(probe);
        ASSERT_NE(nullptr, thread);
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(thread, 200));
        EXPECT_FALSE(probe.acquired);
    }
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(thread, 10000));
    EXPECT_TRUE(probe.acquired);
    CloseHandle(thread);
}

// A lock whose lock() result is chosen by the test.
struct ScriptedMutex {
    int lockResult = 0;
    int locks = 0;
    int unlocks = 0;
    int lock() {
        ++locks;
        return lockResult;
    }
    int unlock() {
        ++unlocks;
        return 0;
    }
};

TEST(MutexGuard, UnlocksOnlyWhatItLocked) {
    struct Case {
        int lockResult;
        bool locked;
        int unlocks;
    };
    for (const Case& c : {Case{0, true, 1}, Case{-1, false, 0}}) {
        ScriptedMutex mutex;
        mutex.lockResult = c.lockResult;
        {
            vorn::TMutexGuard<ScriptedMutex> guard(mutex);
            EXPECT_EQ(c.locked, guard.isLocked());
            EXPECT_EQ(1, mutex.locks);
            EXPECT_EQ(0, mutex.unlocks);
        }
        EXPECT_EQ(c.unlocks, mutex.unlocks) << "lock result " << c.lockResult;
    }
}

struct Counted {
    static int live;
    Counted() { ++live; }
    ~Counted() { --live; }
};
int Counted::live = 0;

TEST(SharedPtr, CopiesShareOneObjectUntilTheLastIsReleased) {
    Counted::live = 0;
    {
        vorn::TSharedPtr<Counted> first(new Counted);
        EXPECT_EQ(1, first.useCount());
        vorn::TSharedPtr<Counted> second(first);
        EXPECT_EQ(first.get(), second.get());
        EXPECT_EQ(2, first.useCount());
        {
            vorn::TSharedPtr<Counted> third(second);
            EXPECT_EQ(3, first.useCount());
        }
        EXPECT_EQ(2, first.useCount());
        first.release();
        EXPECT_EQ(nullptr, first.get());
        EXPECT_EQ(0, first.useCount());
        EXPECT_EQ(1, second.useCount());
        EXPECT_EQ(1, Counted::live);
    }
    EXPECT_EQ(0, Counted::live);
}

TEST(SharedPtr, AssignmentTakesTheOtherAndReleasesItsOwn) {
    Counted::live = 0;
    vorn::TSharedPtr<Counted> a(new Counted);
    vorn::TSharedPtr<Counted> b(new Counted);
    Counted* objectOfB = b.get();
    EXPECT_EQ(2, Counted::live);
    a = b;  // a's object had one reference: deleted
    EXPECT_EQ(1, Counted::live);
    EXPECT_EQ(objectOfB, a.get());
    EXPECT_EQ(2, b.useCount());
    a = a;  // self-assignment keeps the object
    EXPECT_EQ(2, b.useCount());
    EXPECT_EQ(objectOfB, a.get());
    vorn::TSharedPtr<Counted> empty;
    a = empty;
    EXPECT_EQ(nullptr, a.get());
    EXPECT_EQ(1, b.useCount());
    b = empty;
    EXPECT_EQ(0, Counted::live);
}

TEST(SharedPtr, SharesOneLockBetweenCopies) {
    vorn::TSharedPtr<vorn::CThreadMutex> lock(new vorn::CThreadMutex);
    vorn::TSharedPtr<vorn::CThreadMutex> copy(lock);
    EXPECT_EQ(lock.get(), copy.get());
    LockProbe probe;
    probe.mutex = copy.get();
    HANDLE thread = nullptr;
    {
        vorn::CThreadMutexGuard guard(*lock);
        thread = startProbe(probe);
        ASSERT_NE(nullptr, thread);
        EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(thread, 200));
    }
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(thread, 10000));
    EXPECT_TRUE(probe.acquired);
    CloseHandle(thread);
}

}  // namespace
