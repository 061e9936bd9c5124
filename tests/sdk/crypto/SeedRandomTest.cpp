// Per-thread seeding of the C runtime's generator, whose state the runtime
// keeps per thread.

#include "SeedRandom.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <set>
#include <vector>

namespace {

const int kDraws = 8;

std::vector<int> draws() {
    std::vector<int> values;
    for (int i = 0; i < kDraws; ++i) values.push_back(std::rand());
    return values;
}

std::vector<int> drawsAfterSeed(unsigned int seed) {
    std::srand(seed);
    return draws();
}

DWORD WINAPI runFunction(void* parameter) {
    (*static_cast<std::function<void()>*>(parameter))();
    return 0;
}

// Runs the function on a new thread and waits for its end.
void runOnNewThread(std::function<void()> function) {
    HANDLE thread = CreateThread(nullptr, 0, runFunction, &function, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(thread);
}

// Ids of every thread of this program that called the seeding.
std::set<DWORD> g_seededIds;
CRITICAL_SECTION* seededIdsLock() {
    static CRITICAL_SECTION* section = [] {
        CRITICAL_SECTION* cs = new CRITICAL_SECTION;
        InitializeCriticalSection(cs);
        return cs;
    }();
    return section;
}

// True when the calling thread's id has not called the seeding before.
bool seedAndRecord() {
    EnterCriticalSection(seededIdsLock());
    const bool fresh = g_seededIds.insert(GetCurrentThreadId()).second;
    LeaveCriticalSection(seededIdsLock());
    vorn::seedRandomForThread();
    return fresh;
}

struct SeedCheck {
    DWORD threadId = 0;
    bool freshId = false;
    bool matchedTimePlusTicks = false;
    bool differsFromDefault = false;
};

// Seeds on the calling thread and finds the draws among the seeds that the
// time plus tick count could have given while seeding ran.
SeedCheck seedAndIdentify() {
    SeedCheck check;
    check.threadId = GetCurrentThreadId();
    const std::uint32_t time0 = static_cast<std::uint32_t>(std::time(nullptr));
    const std::uint32_t tick0 = GetTickCount();
    check.freshId = seedAndRecord();
    const std::uint32_t tick1 = GetTickCount();
    const std::uint32_t time1 = static_cast<std::uint32_t>(std::time(nullptr));
    const std::vector<int> seeded = draws();
    for (std::uint32_t t = time0; t <= time1 && !check.matchedTimePlusTicks; ++t) {
        for (std::uint32_t k = tick0; k <= tick1; ++k) {
            if (drawsAfterSeed(t + k) == seeded) {
                check.matchedTimePlusTicks = true;
                break;
            }
        }
    }
    check.differsFromDefault = seeded != drawsAfterSeed(1);
    return check;
}

}  // namespace

TEST(SeedRandom, FirstCallSeedsEachNewThreadWithTimePlusTicks) {
    // Threads alive at the same time have distinct ids. A new thread can get
    // the id of an ended one that an earlier test seeded, so threads are
    // added, each kept alive, until kFresh of them had ids new to the seeding.
    const int kFresh = 4, kMaxThreads = 2048;
    const DWORD kStack = 64 * 1024;
    std::vector<SeedCheck> checks(kMaxThreads);
    std::vector<std::function<void()>> bodies;
    bodies.reserve(kMaxThreads);
    HANDLE seeded = CreateSemaphoreW(nullptr, 0, kMaxThreads, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(seeded, nullptr);
    ASSERT_NE(done, nullptr);
    std::vector<HANDLE> threads;
    int fresh = 0;
    for (int i = 0; i < kMaxThreads && fresh < kFresh; ++i) {
        bodies.push_back([&checks, i, seeded, done] {
            checks[i] = seedAndIdentify();
            ReleaseSemaphore(seeded, 1, nullptr);
            WaitForSingleObject(done, INFINITE);
        });
        HANDLE thread =
            CreateThread(nullptr, kStack, runFunction, &bodies.back(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (thread == nullptr) break;
        threads.push_back(thread);
        if (WaitForSingleObject(seeded, 30000) != WAIT_OBJECT_0) break;
        if (checks[i].freshId) ++fresh;
    }
    SetEvent(done);
    for (HANDLE thread : threads) {
        EXPECT_EQ(WaitForSingleObject(thread, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
        CloseHandle(thread);
    }
    CloseHandle(done);
    CloseHandle(seeded);
    ASSERT_EQ(fresh, kFresh) << "of " << threads.size() << " threads";
    for (size_t i = 0; i < threads.size(); ++i) {
        if (!checks[i].freshId) continue;  // an id seeded by an earlier test is not seeded again
        EXPECT_TRUE(checks[i].matchedTimePlusTicks) << "thread " << checks[i].threadId;
        EXPECT_TRUE(checks[i].differsFromDefault) << "thread " << checks[i].threadId;
    }
}

TEST(SeedRandom, SecondCallInSameThreadDoesNotReseed) {
    std::vector<int> continued, expected;
    runOnNewThread([&] {
        seedAndRecord();
        std::srand(777);
        const int first = std::rand();
        vorn::seedRandomForThread();
        continued = draws();
        continued.insert(continued.begin(), first);
        expected = drawsAfterSeed(777);
        expected.push_back(std::rand());
    });
    expected.resize(continued.size());
    EXPECT_EQ(continued, expected);
}

TEST(SeedRandom, SeedingOneThreadLeavesAnotherUntouched) {
    std::vector<int> otherDraws, defaultDraws;
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE seeded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::function<void()> waiting = [&] {
        WaitForSingleObject(go, 30000);
        otherDraws = draws();  // never seeded: the runtime's initial state
        defaultDraws = drawsAfterSeed(1);
    };
    HANDLE thread = CreateThread(nullptr, 0, runFunction, &waiting, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    runOnNewThread([&] {
        seedAndRecord();
        SetEvent(seeded);
    });
    EXPECT_EQ(WaitForSingleObject(seeded, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    SetEvent(go);
    ASSERT_EQ(WaitForSingleObject(thread, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(thread);
    CloseHandle(go);
    CloseHandle(seeded);
    EXPECT_EQ(otherDraws, defaultDraws);
}

// The list of seeded threads holds ids, so a new thread that gets the id of
// an ended, seeded thread is taken for seeded and keeps the runtime's
// initial state.
TEST(SeedRandom, ThreadWithReusedIdIsNotSeededAgain) {
    for (int attempt = 0; attempt < 2000; ++attempt) {
        DWORD id = 0;
        bool fresh = true;
        std::vector<int> after, initial;
        runOnNewThread([&] {
            id = GetCurrentThreadId();
            fresh = seedAndRecord();
            after = draws();
            initial = drawsAfterSeed(1);
        });
        if (!fresh) {
            EXPECT_EQ(after, initial) << "thread id " << id;
            return;
        }
    }
    GTEST_SKIP() << "no thread id was reused in 2000 threads";
}
