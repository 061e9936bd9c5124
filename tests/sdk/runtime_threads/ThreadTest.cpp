#include "Thread.h"

#include "Event.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <stdexcept>

namespace {

// Records what the loop does. run() may pause the loop after a chosen pass,
// block on an event, or throw.
class RecordingThread : public vorn::CThread {
public:
    std::atomic<int> starts{0};
    std::atomic<int> passes{0};
    std::atomic<int> stops{0};
    std::atomic<DWORD> startThreadId{0};
    std::atomic<bool> runningDuringStart{true};
    int pauseAfterPass = 0;  // 0: never
    int throwOnPass = 0;     // 0: never
    bool throwOnStart = false;
    vorn::CEvent* blockOn = nullptr;  // each pass waits for it when set
    vorn::CEvent passEntered{false, false};
    vorn::CEvent passDone{false, false};
    vorn::CEvent stopDone{true, false};

    ~RecordingThread() override { stop(); }

protected:
    void onStart() override {
        startThreadId = GetCurrentThreadId();
        runningDuringStart = isRunning();
        ++starts;
        if (throwOnStart) throw std::runtime_error("start failed");
    }
    void run() override {
        int pass = ++passes;
        passEntered.set();
        if (blockOn != nullptr) blockOn->waitForever();
        if (pass == throwOnPass) throw std::runtime_error("pass failed");
        if (pass == pauseAfterPass) pause();
        passDone.set();
        Sleep(1);
    }
    void onStop() override {
        ++stops;
        stopDone.set();
    }
};

// Waits until the thread no longer runs; false after the time-out.
bool waitNotRunning(const vorn::CThread& thread, DWORD timeoutMs) {
    for (DWORD waited = 0; waited < timeoutMs; waited += 10) {
        if (!thread.isRunning()) return true;
        Sleep(10);
    }
    return !thread.isRunning();
}

TEST(Thread, StartRunsOnStartOnTheNewThreadBeforeReturning) {
    RecordingThread thread;
    EXPECT_FALSE(thread.isRunning());
    ASSERT_TRUE(thread.start());
    EXPECT_TRUE(thread.isRunning());
    EXPECT_EQ(1, thread.starts);
    EXPECT_NE(GetCurrentThreadId(), thread.startThreadId.load());
    EXPECT_FALSE(thread.runningDuringStart);  // the flag is set just after onStart
    EXPECT_TRUE(thread.passDone.wait(10000));
    EXPECT_TRUE(thread.passDone.wait(10000));  // passes follow each other
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(1, thread.stops);
}

TEST(Thread, SecondStartIsRefused) {
    RecordingThread thread;
    ASSERT_TRUE(thread.start());
    EXPECT_FALSE(thread.start());
    EXPECT_EQ(1, thread.starts);
    thread.stop();
    EXPECT_EQ(1, thread.stops);
}

TEST(Thread, StopWithoutStartDoesNothing) {
    RecordingThread thread;
    thread.stop();
    thread.signalStop();
    EXPECT_EQ(0, thread.stops);
    EXPECT_FALSE(thread.isRunning());
}

TEST(Thread, StopWhilePausedEndsWithoutAnotherPass) {
    RecordingThread thread;
    thread.pauseAfterPass = 1;
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(thread.passDone.wait(10000));
    Sleep(100);
    EXPECT_EQ(1, thread.passes);  // paused after the first pass
    EXPECT_TRUE(thread.isRunning());
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(1, thread.passes);
    EXPECT_EQ(1, thread.stops);
}

TEST(Thread, ResumeContinuesThePasses) {
    RecordingThread thread;
    thread.pauseAfterPass = 1;
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(thread.passDone.wait(10000));
    ASSERT_TRUE(thread.resume());
    ASSERT_TRUE(thread.passDone.wait(10000));
    ASSERT_TRUE(thread.passDone.wait(10000));
    EXPECT_GE(thread.passes, 3);
    ASSERT_TRUE(thread.pause());
    thread.stop();
    EXPECT_EQ(1, thread.stops);
}

TEST(Thread, CanBeStartedAgainAfterStop) {
    RecordingThread thread;
    ASSERT_TRUE(thread.start());
    thread.stop();
    ASSERT_TRUE(thread.start());
    EXPECT_EQ(2, thread.starts);
    EXPECT_TRUE(thread.passDone.wait(10000));
    thread.stop();
    EXPECT_EQ(2, thread.stops);
}

DWORD WINAPI openGateLater(LPVOID gate) {
    Sleep(100);
    static_cast<vorn::CEvent*>(gate)->set();
    return 0;
}

TEST(Thread, SignalStopReturnsAtOnceAndALaterRunStopsProperly) {
    vorn::CEvent gate(true, false);
    RecordingThread thread;
    thread.blockOn = &gate;
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(thread.passEntered.wait(10000));
    thread.signalStop();  // the pass is blocked: this must not wait for it
    EXPECT_TRUE(thread.isRunning());
    EXPECT_EQ(0, thread.stops);
    gate.set();
    ASSERT_TRUE(thread.stopDone.wait(10000));
    ASSERT_TRUE(waitNotRunning(thread, 10000));
    EXPECT_EQ(1, thread.stops);

    // The next run's stop waits for that run's end, not the previous one's.
    gate.reset();
    thread.stopDone.reset();
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(thread.passEntered.wait(10000));
    HANDLE opener = CreateThread(nullptr, 0, &openGateLater, &gate, 0, nullptr);
    ASSERT_NE(nullptr, opener);
    thread.stop();
    EXPECT_EQ(2, thread.stops);
    EXPECT_FALSE(thread.isRunning());
    WaitForSingleObject(opener, INFINITE);
    CloseHandle(opener);
}

TEST(Thread, RestartRightAfterTheLoopEndsIsSafe) {
    // A restart as soon as the running flag clears must not be disturbed by
    // the last steps of the previous thread.
    RecordingThread thread;
    for (int round = 1; round <= 100; ++round) {
        ASSERT_TRUE(thread.start());
        thread.signalStop();
        ASSERT_TRUE(waitNotRunning(thread, 10000));
        ASSERT_TRUE(thread.start()) << round;
        ASSERT_TRUE(thread.isRunning()) << round;
        thread.stop();
        ASSERT_FALSE(thread.isRunning()) << round;
        ASSERT_EQ(2 * round, thread.stops) << round;
    }
}

TEST(Thread, BoundedStopReportsAThreadThatDoesNotEnd) {
    vorn::CEvent gate(true, false);
    RecordingThread thread;
    thread.blockOn = &gate;
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(thread.passEntered.wait(10000));
    EXPECT_FALSE(thread.stop(50));
    EXPECT_TRUE(thread.isRunning());
    gate.set();
    EXPECT_TRUE(thread.stop(10000));
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(1, thread.stops);
}

TEST(Thread, FailedOnStartFailsTheStart) {
    RecordingThread thread;
    thread.throwOnStart = true;
    EXPECT_FALSE(thread.start());
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(0, thread.passes);
    thread.throwOnStart = false;
    ASSERT_TRUE(thread.start());
    thread.stop();
    EXPECT_EQ(1, thread.stops);
}

TEST(Thread, ExceptionInAPassEndsTheLoopAndTheThreadCanStartAgain) {
    LogCapture log(vorn::LEVEL_ERROR);
    RecordingThread thread;
    thread.throwOnPass = 1;
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(waitNotRunning(thread, 10000));
    EXPECT_EQ(1, log.count(L"CThread::loop - the thread's work raised an exception; the loop ends"));
    EXPECT_EQ(1, thread.passes);
    EXPECT_EQ(0, thread.stops);
    thread.throwOnPass = 0;
    ASSERT_TRUE(thread.start());
    EXPECT_TRUE(thread.passDone.wait(10000));
    thread.stop();
    EXPECT_EQ(1, thread.stops);
}

}  // namespace
