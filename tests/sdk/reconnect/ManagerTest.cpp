// The reconnections manager with the poll thread running: registration, the
// claims of a pending drive's removals and arrivals, the one report of every
// run, time-outs, failed triggers and announcements, and the SDK's last
// release ending pending runs.

#include "DeviceFilter.h"
#include "DevicePoll.h"
#include "ReconnectTestSupport.h"
#include "SDK.h"
#include "SDKUtils.h"
#include "SafeLogCapture.h"
#include "TransparentReconnectionsManager.h"
#include "UFDImpl.h"

#include <gtest/gtest.h>

using devtest::Posted;
using rtest::Probe;
using rtest::ProbeReconnect;
using rtest::RecordingCallback;
using vorn::CTransparentReconnectionsManager;

namespace {

// The text that goes with a failed run, whether by time-out, trigger or announcement. It is
// compared as a std::wstring, so by content and not by pointer.
const wchar_t kNotReconnected[] = L"Device didn't reconnect after detaching";

// All the tests share this one manager, so each uses serials of its own; a run left over under the
// same serial would make a registration fail.
CTransparentReconnectionsManager* manager() {
    return vorn::TransparentReconnectionsManagerSingleton::Instance();
}

class ManagerRuns : public rtest::Reconnect {};

// The two reconnections live on the stack, so add must not take ownership, and the entry has to be
// removed before they go out of scope or the table would keep a pointer to a dead object.
TEST(ManagerTable, AddNeverReplacesAnEntry) {
    Probe first;
    Probe second;
    ProbeReconnect a(first, nullptr, 9, 1, 0, nullptr);
    ProbeReconnect b(second, nullptr, 9, 1, 0, nullptr);
    EXPECT_FALSE(manager()->isRegistered(L"TBL-1"));
    EXPECT_TRUE(manager()->add(L"TBL-1", &a));
    EXPECT_FALSE(manager()->add(L"TBL-1", &b));
    EXPECT_TRUE(manager()->isRegistered(L"TBL-1"));
    // The entry is still the first one: its drive's arrival reaches it.
    vorn::CDeviceParams arrival = devtest::record(L"TBL-1", 0);
    // -1 is a mark that the call must leave alone: the true result says that the arrival was
    // claimed, and the code is written when it completes the run.
    int code = -1;
    EXPECT_TRUE(manager()->DeviceConnected(arrival, code, GetTickCount()));
    EXPECT_EQ(-1, code);  // not complete: no removal seen yet
    manager()->remove(L"TBL-1");
    EXPECT_FALSE(manager()->isRegistered(L"TBL-1"));
    // With the entry gone the same arrival is no longer claimed and would go on to the registry.
    EXPECT_FALSE(manager()->DeviceConnected(arrival, code, GetTickCount()));
}

TEST_F(ManagerRuns, ATriggeredRunSwallowsItsEventsAndReportsOnceWithOneUpdate) {
    vorn::CUFDImpl* device = hold(L"RUN-OK", 0);
    ASSERT_NE(nullptr, device);
    Probe probe;
    RecordingCallback callback;
    // The manager owns the reconnection from here and deletes it, so the test watches it through
    // the probe, which outlives it. The final false runs the trigger on another thread.
    ASSERT_TRUE(manager()->Register(new ProbeReconnect(probe, device, 11, 30, 1, &callback), L"RUN-OK", false));
    // The events must come after the start of the run, since arrivals are judged against it.
    ASSERT_TRUE(probe.waitStarted());
    EXPECT_TRUE(manager()->isRegistered(L"RUN-OK"));

    // A removal and a second one past the expected removal: swallowed.
    devtest::SafeLogCapture::instance().clear();
    const vorn::CDeviceParams drive = recordOf(L"RUN-OK", 0);
    ASSERT_TRUE(devtest::queueRemoval(drive));
    // The queue is emptied between the two removals so that they are handled as two events, the
    // second one past the expected count.
    ASSERT_TRUE(devtest::waitForQueue());
    ASSERT_TRUE(devtest::queueRemoval(drive));
    ASSERT_TRUE(devtest::waitForQueue());
    // The text has to match the logged one letter for letter, spelling included.
    EXPECT_TRUE(devtest::SafeLogCapture::instance().contains(
        L"CTransparentReconnect::status - igonring extra event caught by the events mechanism"));
    EXPECT_TRUE(devtest::collectFor(m_window.get(), 200).empty());
    // To the holder of the handle the drive stays connected during the run, though its removal has
    // been seen.
    EXPECT_EQ(vorn::kStatusOk, device->status());

    // The arrival completes it: one update of kind 11's type, 7.
    ASSERT_TRUE(devtest::queueArrival(drive));
    const std::vector<Posted> posted = devtest::collect(m_window.get(), 1);
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_UPDATED), posted[0].message);
    // The update type follows the kind in these tests: kind 9 posts 5, kind 10 posts 6 and kind 11
    // posts 7.
    EXPECT_EQ(7, posted[0].lParam);
    ASSERT_TRUE(callback.waitReport());
    // The deletion is awaited as well as the report, so that the checks below see the finished run
    // and not one still being taken down.
    ASSERT_TRUE(probe.waitDeleted());
    EXPECT_EQ(1, callback.done.load());
    EXPECT_EQ(0, callback.errors.load());
    EXPECT_EQ(vorn::kStatusOk, callback.status.load());
    // The report comes on a thread other than the test's, so a callback must not count on the
    // thread that registered the run.
    EXPECT_NE(GetCurrentThreadId(), callback.thread.load());
    EXPECT_FALSE(manager()->isRegistered(L"RUN-OK"));
    EXPECT_EQ(1, probe.execs.load());
    // The swallowing ended with the run: a later arrival is the registry's.
    EXPECT_TRUE(devtest::collectFor(m_window.get(), 200).empty());
}

TEST_F(ManagerRuns, AnArrivalCreatedBeforeTheRunStartedIsIgnored) {
    vorn::CUFDImpl* device = hold(L"RUN-OLD", 0);
    ASSERT_NE(nullptr, device);
    Probe probe;
    RecordingCallback callback;
    // Ten seconds before the run. The subtraction is unsigned and wraps, so it also holds shortly
    // after the tick count has started again at 0.
    const DWORD before = GetTickCount() - 10000;
    ASSERT_TRUE(manager()->Register(new ProbeReconnect(probe, device, 9, 30, 1, &callback), L"RUN-OLD", false));
    ASSERT_TRUE(probe.waitStarted());
    const vorn::CDeviceParams drive = recordOf(L"RUN-OLD", 0);
    ASSERT_TRUE(devtest::queueRemoval(drive));
    ASSERT_TRUE(rtest::queueStampedArrival(drive, before));
    ASSERT_TRUE(devtest::waitForQueue());
    EXPECT_TRUE(devtest::collectFor(m_window.get(), 200).empty());
    EXPECT_TRUE(manager()->isRegistered(L"RUN-OLD"));
    // Neither outcome has been reported: the old arrival does not complete the run, nor does it
    // make it fail.
    EXPECT_EQ(0, callback.done.load() + callback.errors.load());

    // The same drive record with a present tick now completes the run, so the time stamp was the
    // one reason for ignoring it before.
    ASSERT_TRUE(rtest::queueStampedArrival(drive, GetTickCount()));
    const std::vector<Posted> posted = devtest::collect(m_window.get(), 1);
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(5, posted[0].lParam);
    ASSERT_TRUE(callback.waitReport());
    EXPECT_EQ(1, callback.done.load());
}

TEST_F(ManagerRuns, ASecondRegistrationIsRefusedAndDeletedWhileTheFirstRuns) {
    vorn::CUFDImpl* device = hold(L"RUN-TWICE", 0);
    ASSERT_NE(nullptr, device);
    Probe first;
    Probe second;
    RecordingCallback callback;
    RecordingCallback refused;
    ASSERT_TRUE(manager()->Register(new ProbeReconnect(first, device, 10, 30, 1, &callback), L"RUN-TWICE", false));
    // A refused reconnection is deleted by Register, so the caller must not touch or delete it
    // after a false result.
    EXPECT_FALSE(manager()->Register(new ProbeReconnect(second, device, 10, 30, 1, &refused), L"RUN-TWICE", false));
    EXPECT_FALSE(manager()->Register(new ProbeReconnect(second, device, 10, 30, 1, nullptr), L"RUN-TWICE"));
    // Both refused objects share this probe, one from each form of Register, hence 2.
    EXPECT_EQ(2, second.deleted.load());
    EXPECT_EQ(0, second.execs.load());
    // A refusal makes no report to the callback; the false result is all that the caller gets.
    EXPECT_EQ(0, refused.done.load() + refused.errors.load());

    ASSERT_TRUE(first.waitStarted());
    const vorn::CDeviceParams drive = recordOf(L"RUN-TWICE", 0);
    ASSERT_TRUE(devtest::queueRemoval(drive));
    ASSERT_TRUE(devtest::queueArrival(drive));
    const std::vector<Posted> posted = devtest::collect(m_window.get(), 1);
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(6, posted[0].lParam);
    ASSERT_TRUE(callback.waitReport());
    EXPECT_EQ(1, callback.done.load());
}

TEST_F(ManagerRuns, ATimeOutReportsOnceAndDropsTheDriveWithoutARemovalMessage) {
    vorn::CUFDImpl* device = hold(L"RUN-LOST", 0);
    ASSERT_NE(nullptr, device);
    const std::vector<Posted> before = devtest::collect(m_window.get(), 0, 0);
    Probe probe;
    RecordingCallback callback;
    // The 1 after the kind is the time-out, and the next 1 asks for the drive to be removed on
    // failure.
    ASSERT_TRUE(manager()->Register(new ProbeReconnect(probe, device, 9, 1, 1, &callback), L"RUN-LOST", false));
    // No arrival follows this removal, so the run can end by its time-out alone.
    ASSERT_TRUE(devtest::queueRemoval(recordOf(L"RUN-LOST", 0)));
    ASSERT_TRUE(callback.waitReport(20000));
    ASSERT_TRUE(probe.waitDeleted());
    EXPECT_EQ(1, callback.errors.load());
    EXPECT_EQ(0, callback.done.load());
    EXPECT_EQ(vorn::kStatusNotConnected, callback.status.load());
    EXPECT_EQ(std::wstring(kNotReconnected), callback.text);
    EXPECT_FALSE(manager()->isRegistered(L"RUN-LOST"));
    // Dropped without 0x525: the drive is pooled and the handle sees 300.
    EXPECT_TRUE(devtest::collectFor(m_window.get(), 300).empty());
    EXPECT_EQ(nullptr, devtest::presentDevice(L"RUN-LOST").getImpl());
    // The holder's device object outlives the drop: it can still be asked and answers that it is
    // not connected.
    EXPECT_EQ(vorn::kStatusNotConnected, device->status());
    // Its next arrival is a connection again, of the same device object.
    ASSERT_TRUE(devtest::queueArrival(recordOf(L"RUN-LOST", 0)));
    const std::vector<Posted> back = devtest::collect(m_window.get(), 1);
    ASSERT_EQ(1u, back.size());
    EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_CONNECTED), back[0].message);
    // Comparing the pointers shows that the pooled object was taken up again instead of a new one
    // being made, so handles held since before the loss work again.
    EXPECT_EQ(device, devtest::presentDevice(L"RUN-LOST").getImpl());
}

TEST_F(ManagerRuns, ATimeOutWithoutRemoveOnFailureKeepsTheDrive) {
    vorn::CUFDImpl* device = hold(L"RUN-KEEP", 0);
    ASSERT_NE(nullptr, device);
    Probe probe;
    RecordingCallback callback;
    // The 0 after the time-out turns off removal on failure. No removal is queued either, so the
    // run ends with the drive never having left.
    ASSERT_TRUE(manager()->Register(new ProbeReconnect(probe, device, 12, 1, 0, &callback), L"RUN-KEEP", false));
    ASSERT_TRUE(callback.waitReport(20000));
    EXPECT_EQ(1, callback.errors.load());
    EXPECT_EQ(device, devtest::presentDevice(L"RUN-KEEP").getImpl());
    // The swallowing ended: the removal is the registry's again.
    ASSERT_TRUE(probe.waitDeleted());
    // Queued after the run's deletion, because a run still registered would claim the removal and
    // no message would reach the window.
    ASSERT_TRUE(devtest::queueRemoval(recordOf(L"RUN-KEEP", 0)));
    const std::vector<Posted> removed = devtest::collect(m_window.get(), 1);
    ASSERT_EQ(1u, removed.size());
    EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_DISCONNECTED), removed[0].message);
    m_held.clear();
}

TEST_F(ManagerRuns, AFailedTriggerReportsOnceAndSwallowsNothing) {
    vorn::CUFDImpl* device = hold(L"RUN-FAIL", 0);
    ASSERT_NE(nullptr, device);
    Probe probe;
    // Must be set before Register, which triggers the run inside the call when it is synchronous.
    probe.execResult = false;
    RecordingCallback callback;
    // Synchronous: the run is on this thread and its result is the run's.
    EXPECT_FALSE(manager()->Register(new ProbeReconnect(probe, device, 10, 30, 0, &callback), L"RUN-FAIL", true));
    EXPECT_EQ(1, probe.execs.load());
    // No waiting is needed: the trigger, the report and the deletion are all over when a
    // synchronous Register returns.
    EXPECT_EQ(1, probe.deleted.load());
    EXPECT_EQ(1, callback.errors.load());
    EXPECT_EQ(vorn::kStatusNotConnected, callback.status.load());
    EXPECT_EQ(std::wstring(kNotReconnected), callback.text);
    EXPECT_EQ(GetCurrentThreadId(), callback.thread.load());
    ASSERT_TRUE(devtest::queueRemoval(recordOf(L"RUN-FAIL", 0)));
    const std::vector<Posted> removed = devtest::collect(m_window.get(), 1);
    ASSERT_EQ(1u, removed.size());
    // The registry handles the removal and posts its normal message, which shows that the failed
    // run left no claim on the drive.
    EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_DISCONNECTED), removed[0].message);
    m_held.clear();
}

TEST_F(ManagerRuns, AFailedAnnouncementReportsOnceAndNeverTriggers) {
    vorn::CUFDImpl* device = hold(L"RUN-MUTE", 0);
    ASSERT_NE(nullptr, device);
    Probe probe;
    RecordingCallback callback;
    const HWND window = vorn::CSDKUtils::getSDKWindow();
    // Without the SDK window the announcement has nowhere to go and fails. The window is put back
    // right after the call, before any check, so that the rest of the test and the later ones have
    // it again.
    vorn::CSDKUtils::setSDKWindow(nullptr);
    const bool result = manager()->Register(new ProbeReconnect(probe, device, 10, 30, 1, &callback), L"RUN-MUTE", true);
    vorn::CSDKUtils::setSDKWindow(window);
    EXPECT_FALSE(result);
    // The announcement comes before the trigger, so its failure means that the trigger is never
    // called.
    EXPECT_EQ(0, probe.execs.load());
    EXPECT_EQ(1, probe.deleted.load());
    EXPECT_EQ(1, callback.errors.load());
    EXPECT_EQ(std::wstring(kNotReconnected), callback.text);
    EXPECT_FALSE(manager()->isRegistered(L"RUN-MUTE"));
    // Nothing was sent to the drive, so it is still present.
    EXPECT_EQ(device, devtest::presentDevice(L"RUN-MUTE").getImpl());
}

TEST_F(ManagerRuns, TheLastReleaseEndsPendingRunsWithOneReportEach) {
    vorn::CUFDImpl* device = hold(L"RUN-FINI", 0);
    ASSERT_NE(nullptr, device);
    Probe triggered;
    Probe announced;
    RecordingCallback callback;
    // The time-out of 60 is far longer than the test needs, so the release and not a time-out is
    // what ends both runs.
    ASSERT_TRUE(manager()->Register(new ProbeReconnect(triggered, device, 9, 60, 1, &callback), L"RUN-FINI", false));
    // The second run has no callback and a serial for which no device is held; it must be ended
    // and deleted all the same.
    ASSERT_TRUE(manager()->Register(new ProbeReconnect(announced, device, 10, 60, 1, nullptr), L"RUN-FINI-2"));
    ASSERT_TRUE(triggered.waitStarted());

    // The checks that follow do not wait, so the release must return only after both runs have
    // ended.
    vorn::SDK::fini();
    // Every run ended before the drives were deleted.
    EXPECT_EQ(0, manager()->runningCount());
    EXPECT_EQ(0u, manager()->pendingCount());
    EXPECT_EQ(1, triggered.deleted.load());
    EXPECT_EQ(1, announced.deleted.load());
    // One error and not two, since just the first run has a callback; a run ended by the release
    // counts as failed.
    EXPECT_EQ(1, callback.errors.load());
    EXPECT_EQ(0, callback.done.load());
    // No registration while released.
    Probe late;
    EXPECT_FALSE(manager()->Register(new ProbeReconnect(late, nullptr, 9, 1, 0, nullptr), L"RUN-LATE", true));
    EXPECT_EQ(1, late.deleted.load());

    // The tests after this one need a running SDK, so it is started again here, along with what
    // the release undid: the poll interval, the window's listener and the SDK window.
    ASSERT_EQ(vorn::kStatusOk, vorn::SDK::init(vorn::SDK::GetGlobals(), 0xFFFFFFFFu));
    vorn::DevicePollSingleton::Instance()->setInterval(50);
    m_held.clear();
    // Removed before it is added, so that the window is listed once and does not get every message
    // twice.
    vorn::removeHWNDListener(m_window.get());
    vorn::addHWNDListener(m_window.get(), nullptr);
    // The SDK window appears some time after init returns, so this waits for it up to 1000 times
    // 10 ms, about 10 seconds.
    for (int i = 0; i < 1000 && vorn::CSDKUtils::getSDKWindow() == nullptr; ++i) Sleep(10);
    devtest::waitForPass();
    // Registrations are taken again.
    Probe again;
    // A trigger made to fail ends the run at once, without a drive or any events.
    again.execResult = false;
    EXPECT_FALSE(manager()->Register(new ProbeReconnect(again, nullptr, 9, 1, 0, nullptr), L"RUN-AGAIN", true));
    // Register returns false for a refusal and for a failed trigger alike; the one trigger call
    // proves that the registration was accepted this time.
    EXPECT_EQ(1, again.execs.load());
}

}  // namespace
