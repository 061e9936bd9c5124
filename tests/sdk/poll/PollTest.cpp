// The poll implementation's event queue (merging, execution, tries, clearing)
// and the poll thread's start, stop, pause and implementation replacement.

#include "DeviceEvent.h"
#include "DeviceFilter.h"
#include "DevicePoll.h"
#include "DevicePollImpl.h"
#include "DeviceTestSupport.h"
#include "SDKUtils.h"
#include "SafeLogCapture.h"
#include "VEXSDK.h"

#include <gtest/gtest.h>

#include <string>

#include <memory>

using vorn::CDeviceEvent;
using vorn::CDeviceParams;

namespace {

// Tests the event queue by hand and the poll thread as it runs. The queue tests use a queue whose
// message pump does nothing and whose list can be read, and they call RegisterEvent and then
// Process themselves, so each pass happens when the test wants it. The thread tests work on the
// one poll shared by the process, so a test that stops or pauses it has to start or resume it
// before ending. Events that are never ready hold a place in either queue and count their copies
// in static members.
class QueueOnly : public vorn::CDevicePollImpl {
public:
    void pumpMessages() override {}
    const std::list<CDeviceEvent*>& events() const { return m_events; }
};

// An arrival that is never ready and counts the live copies.
class NeverReady : public vorn::CDeviceEventDisconnectWin {
public:
    explicit NeverReady(unsigned int letters) {
        params().setDriveLetters(letters);
        ++s_live;
    }
    // Copies have to be counted too, because the queue keeps a clone of what it is given. Without
    // this the destructor would take off more than was added and s_live would fall below zero.
    NeverReady(const NeverReady& other) : CDeviceEventDisconnectWin(other) { ++s_live; }
    ~NeverReady() override { --s_live; }
    bool TestReady() override { return false; }
    void execute(vorn::CDevicePollImpl&) override { ++s_executed; }
    // Without its own clone() the queue would hold a plain removal, which is ready at once and
    // would be executed on the first pass.
    CDeviceEvent* clone() const override { return new NeverReady(*this); }
    static int s_live;
    static int s_executed;
};
int NeverReady::s_live = 0;
int NeverReady::s_executed = 0;

// Never ready either; keeps a handle of the first thread that tests it.
class ThreadProbe : public NeverReady {
public:
    using NeverReady::NeverReady;
    bool TestReady() override {
        if (s_thread == nullptr) {
            // GetCurrentThread returns a pseudo handle that means whichever thread uses it. It is
            // duplicated into a real handle so that the test's thread can wait for this one;
            // SYNCHRONIZE is the right that a wait needs.
            DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &s_thread, SYNCHRONIZE, FALSE,
                            0);
        }
        return false;
    }
    // Overridden again, since the inherited clone() would queue a NeverReady and no thread handle
    // would ever be taken.
    CDeviceEvent* clone() const override { return new ThreadProbe(*this); }
    static HANDLE s_thread;
};
HANDLE ThreadProbe::s_thread = nullptr;

TEST(PollQueue, SameArrivalTwiceLeavesOneEventWithBothTypeFlags) {
    QueueOnly queue;
    vorn::CDeviceEventConnectWin first(8);
    first.params().setDriveLetters(1u << 4);
    first.params().setTypeFlags(CDeviceParams::TYPE_REMOVABLE);
    queue.RegisterEvent(first);
    vorn::CDeviceEventConnectWin second(8);
    second.params().setDriveLetters(1u << 4);
    second.params().setTypeFlags(CDeviceParams::TYPE_CDROM);
    queue.RegisterEvent(second);
    ASSERT_EQ(1u, queue.eventCount());
    // Points at the queue's own copy. Merging changes that copy in place, so the pointer still
    // serves after the removal below; it must not be used once the event has left the queue.
    CDeviceEvent* pending = queue.events().front();
    EXPECT_NE(&first, pending);  // a copy is queued
    EXPECT_EQ(unsigned(CDeviceParams::TYPE_REMOVABLE | CDeviceParams::TYPE_CDROM), pending->params().typeFlags());
    // The second arrival added its type flag but is no repetition, because no removal came between
    // the two.
    EXPECT_EQ(0u, pending->repetitions());

    // A removal of the same letter is merged into the pending arrival.
    vorn::CDeviceEventDisconnectWin removal;
    removal.params().setDriveLetters(1u << 4);
    queue.RegisterEvent(removal);
    EXPECT_EQ(1u, queue.eventCount());
    EXPECT_EQ(1u, pending->repetitions());

    // Another letter is another event.
    vorn::CDeviceEventConnectWin other(8);
    other.params().setDriveLetters(1u << 5);
    queue.RegisterEvent(other);
    EXPECT_EQ(2u, queue.eventCount());
}

TEST(PollQueue, ReadyEventsExecuteAndLeave) {
    QueueOnly queue;
    // The temporary event is gone at the end of this statement, which is fine because the queue
    // has its own copy.
    queue.RegisterEvent(
        *std::unique_ptr<CDeviceEvent>(new devtest::ReadyConnectEvent(devtest::record(L"QUEUE-READY", 1u << 7))));
    NeverReady waiting(1u << 8);
    queue.RegisterEvent(waiting);
    ASSERT_EQ(2u, queue.eventCount());
    devtest::SafeLogCapture::instance().clear();
    queue.Process();
    EXPECT_EQ(1u, queue.eventCount());
    EXPECT_NE(nullptr, devtest::presentDevice(L"QUEUE-READY").getImpl());
    EXPECT_TRUE(devtest::SafeLogCapture::instance().contains(L"CDevicePoll::Process --- device ready, type 1"));
    EXPECT_TRUE(
        devtest::SafeLogCapture::instance().contains(L"CDevicePollImpl::Process - event removed, 1 events left"));

    // Clean up: the drive leaves through the queue too.
    vorn::CDeviceEventDisconnectWin removal;
    // The removal has no letter and no name, so it cannot match the waiting event and is queued on
    // its own.
    removal.params() = devtest::record(L"QUEUE-READY", 0);
    queue.RegisterEvent(removal);
    queue.clearEvents();
    EXPECT_EQ(0u, queue.eventCount());
    EXPECT_NE(nullptr, devtest::presentDevice(L"QUEUE-READY").getImpl());  // cleared, not executed
    // The same object can be registered again: clearing deleted the queue's copy, not this event.
    queue.RegisterEvent(removal);
    queue.Process();
    EXPECT_EQ(nullptr, devtest::presentDevice(L"QUEUE-READY").getImpl());
}

TEST(PollQueue, EventNeverReadyIsDroppedAfterItsTriesWithoutExecuting) {
    // The counters are static and shared by all tests of the program, so the one compared below is
    // set back first.
    NeverReady::s_executed = 0;
    {
        QueueOnly queue;
        NeverReady waiting(1u << 9);
        queue.RegisterEvent(waiting);
        // Each pass adds one try to an event that is not ready. After 249 it is still queued, and
        // the 250th pass takes it out without executing it.
        for (int pass = 0; pass < 249; ++pass) queue.Process();
        EXPECT_EQ(1u, queue.eventCount());
        EXPECT_EQ(249, queue.events().front()->tries());
        devtest::SafeLogCapture::instance().clear();
        queue.Process();
        EXPECT_EQ(0u, queue.eventCount());
        EXPECT_TRUE(devtest::SafeLogCapture::instance().contains(
            L"CDevicePollImpl::Process - reached the end of the event list"));
    }
    EXPECT_EQ(0, NeverReady::s_executed);
    EXPECT_EQ(0, NeverReady::s_live);
}

TEST(PollQueue, DestroyedQueueDeletesItsEvents) {
    {
        QueueOnly queue;
        NeverReady a(1u << 10);
        NeverReady b(1u << 11);
        queue.RegisterEvent(a);
        queue.RegisterEvent(b);
        // Two originals and the queue's two copies make 4. At the end of the block the originals
        // go first and the queue after them, so a 0 afterwards shows that the queue deleted its
        // copies.
        EXPECT_EQ(4, NeverReady::s_live);
    }
    EXPECT_EQ(0, NeverReady::s_live);
}

class PollThread : public ::testing::Test {
protected:
    void SetUp() override {
        devtest::TestWindow* window = new devtest::TestWindow;
        m_window.reset(window);
        // The poll is expected to be running once a window is registered as a listener. The window
        // is owned by the fixture and so lives until the test is over.
        vorn::addHWNDListener(window->get(), nullptr);
        ASSERT_TRUE(vorn::DevicePollSingleton::Instance()->isRunning());
    }
    std::unique_ptr<devtest::TestWindow> m_window;
};

TEST_F(PollThread, StopAndStartResumeWithThePendingEvents) {
    vorn::CDevicePoll* poll = vorn::DevicePollSingleton::Instance();
    // The thread that makes the passes, from an event it tests. It has a name
    // of its own and no letter: an event the start's scan queued for a letter
    // another program of the prefix holds would take it in.
    ThreadProbe probe(0);
    probe.setDeviceName((L"probe-" + std::to_wstring(GetCurrentProcessId())).c_str());
    poll->implementation()->RegisterEvent(probe);
    // A whole pass has to go by before the handle is looked at, because it is set only when the
    // poll thread tests the probe.
    ASSERT_TRUE(devtest::waitForPass());
    ASSERT_NE(nullptr, ThreadProbe::s_thread);
    poll->stop();
    EXPECT_FALSE(poll->isRunning());
    EXPECT_EQ(nullptr, vorn::CSDKUtils::getSDKWindow());
    EXPECT_FALSE(poll->pause());
    EXPECT_FALSE(poll->resume());
    NeverReady waiting(1u << 12);
    // Registered while no thread runs, so this event can only be handled after the start, and it
    // shows that the queue outlives a stop.
    poll->implementation()->RegisterEvent(waiting);
    const unsigned long passes = poll->passes();
    // That thread has ended: no pass can come before the start.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ThreadProbe::s_thread, 0));
    CloseHandle(ThreadProbe::s_thread);
    // Set back to null because the probe takes a handle only when there is none; a later run would
    // otherwise use the closed one.
    ThreadProbe::s_thread = nullptr;
    EXPECT_EQ(passes, poll->passes());

    poll->start();
    EXPECT_TRUE(poll->isRunning());
    devtest::waitForPass();
    EXPECT_GT(poll->passes(), passes);
    EXPECT_NE(nullptr, vorn::CSDKUtils::getSDKWindow());
    // At least one and not an exact number, since the scan made at the start may queue arrivals of
    // its own.
    EXPECT_GE(poll->implementation()->eventCount(), 1u);
    // Takes the never-ready events out of the shared queue, so they do not linger there for the
    // tests that follow.
    poll->clearEvents();
    EXPECT_EQ(0u, poll->implementation()->eventCount());
}

TEST_F(PollThread, PauseHoldsTheLoopUntilResume) {
    vorn::CDevicePoll* poll = vorn::DevicePollSingleton::Instance();
    ASSERT_TRUE(devtest::pausePoll());
    const unsigned long held = poll->passes();
    // Four intervals would be time for several passes if the loop were not held.
    Sleep(4 * poll->interval());
    EXPECT_EQ(held, poll->passes());
    // A paused poll still counts as running, unlike a stopped one, for which pause() and resume()
    // both return false.
    EXPECT_TRUE(poll->isRunning());
    ASSERT_TRUE(poll->resume());
    devtest::waitForPass();
    EXPECT_GT(poll->passes(), held);
}

TEST_F(PollThread, NewImplementationRestartsARunningThread) {
    vorn::CDevicePoll* poll = vorn::DevicePollSingleton::Instance();
    vorn::CDevicePollImpl* before = poll->implementation();
    const HWND windowBefore = vorn::CSDKUtils::getSDKWindow();
    poll->setImplementation();
    EXPECT_TRUE(poll->isRunning());
    EXPECT_NE(nullptr, poll->implementation());
    EXPECT_NE(before, poll->implementation());
    devtest::waitForPass();
    const HWND windowAfter = vorn::CSDKUtils::getSDKWindow();
    EXPECT_NE(nullptr, windowAfter);
    // The old window ended with the old thread.
    if (windowAfter != windowBefore) {
        // Windows can give a new window the handle value of a destroyed one. With equal values
        // IsWindow would be answering for the new window, so the old handle is tested only when
        // the two differ.
        EXPECT_FALSE(IsWindow(windowBefore));
    }
}

}  // namespace
