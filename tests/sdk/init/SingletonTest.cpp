// The singleton templates and the lifetime trackers in this process.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Singleton.h"
#include "ThreadMutex.h"

namespace {

using vorn::implementation::CLifeTimeTracker;

struct Counted {
    static std::atomic<int> constructed;
    Counted() {
        ++constructed;
        Sleep(50);  // widens the window in which other threads ask
    }
    int value = 42;
};
std::atomic<int> Counted::constructed{0};

TEST(Singleton, LockedSingletonIsCreatedOnceAcrossThreads) {
    typedef vorn::TSingleton<Counted, vorn::CThreadMutex, 3> Locked;
    std::vector<Counted*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = Locked::Instance(); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(1, Counted::constructed.load());
    for (Counted* p : seen) EXPECT_EQ(seen[0], p);
    EXPECT_EQ(42, seen[0]->value);
}

struct Plain {
    int value = 7;
};

TEST(Singleton, SimpleSingletonKeepsOneObjectPerClassAndLongevity) {
    const unsigned int before = vorn::implementation::TrackerCount();
    typedef vorn::TSimpleSingleton<Plain, 5> Five;
    typedef vorn::TSimpleSingleton<Plain, 6> Six;
    Plain* a = Five::Instance();
    EXPECT_EQ(a, Five::Instance());
    EXPECT_EQ(7, a->value);
    EXPECT_EQ(before + 1, vorn::implementation::TrackerCount());
    // Another longevity is another singleton.
    EXPECT_NE(a, Six::Instance());
    EXPECT_EQ(before + 2, vorn::implementation::TrackerCount());
}

TEST(Singleton, CompareOrdersByGreaterLongevity) {
    CLifeTimeTracker small(1);
    CLifeTimeTracker large(0xFFFFFFFFu);
    CLifeTimeTracker equal(1);
    EXPECT_TRUE(CLifeTimeTracker::Compare(&large, &small));
    EXPECT_FALSE(CLifeTimeTracker::Compare(&small, &large));
    EXPECT_FALSE(CLifeTimeTracker::Compare(&small, &equal));
}

template <int N>
struct Dying {
    static int* order;
    static int* next;
    ~Dying() { order[(*next)++] = N; }
};
int g_order[4] = {};
int g_next = 0;
template <int N>
int* Dying<N>::order = g_order;
template <int N>
int* Dying<N>::next = &g_next;

// Each at-exit call destroys the tracker with the smallest longevity, and of
// equal longevities the one registered last. Longevity 0 lies below every
// other singleton of this program, so these calls touch only the test's own.
TEST(Singleton, AtExitDestroysTheSmallestLongevityLastRegisteredFirst) {
    const unsigned int before = vorn::implementation::TrackerCount();
    vorn::TSimpleSingleton<Dying<1>, 0>::Instance();
    vorn::TSimpleSingleton<Dying<2>, 0>::Instance();
    vorn::TSimpleSingleton<Dying<3>, 0>::Instance();
    EXPECT_EQ(before + 3, vorn::implementation::TrackerCount());

    vorn::implementation::AtExitFn();
    ASSERT_EQ(1, g_next);
    EXPECT_EQ(3, g_order[0]);
    vorn::implementation::AtExitFn();
    vorn::implementation::AtExitFn();
    ASSERT_EQ(3, g_next);
    EXPECT_EQ(2, g_order[1]);
    EXPECT_EQ(1, g_order[2]);
    EXPECT_EQ(before, vorn::implementation::TrackerCount());
}

}  // namespace
