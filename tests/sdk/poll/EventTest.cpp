// Device events: the readiness thresholds by type flags, the matching rules
// of both forms, counted repetitions, copies, tries, and the platform
// factory's events.

#include "DeviceEvent.h"
#include "DeviceTestSupport.h"
#include "PlatformFactory.h"
#include "SafeLogCapture.h"

#include <gtest/gtest.h>

#include <memory>

using vorn::CDeviceEvent;
using vorn::CDeviceEventConnectWin;
using vorn::CDeviceEventDisconnectWin;
using vorn::CDeviceParams;

namespace {

// Builds arrival and removal events directly, without a queue, and checks how long they wait,
// which two of them count as the same, and how repeats, copies and tries change them. Two helpers
// put type flags, a drive letter mask, a name and the reconnection flag on a new event, and the
// tests then call the event's own methods. The caller owns the event it gets back. Tests that
// check messages clear the shared log capture just before the calls in question.
std::unique_ptr<CDeviceEventConnectWin> connectEvent(int interval, unsigned int flags, unsigned int letters = 0,
                                                     const wchar_t* name = nullptr, bool afterReconnect = false) {
    std::unique_ptr<CDeviceEventConnectWin> event(new CDeviceEventConnectWin(interval));
    event->params().setTypeFlags(flags);
    event->params().setDriveLetters(letters);
    event->setDeviceName(name);
    event->setAfterReconnect(afterReconnect);
    return event;
}

// A removal is built without an interval, because it has no waiting time: it is ready the first
// time it is tested. The other settings match those of the arrival helper, so one table row can be
// turned into either form.
std::unique_ptr<CDeviceEventDisconnectWin> disconnectEvent(unsigned int flags, unsigned int letters = 0,
                                                           const wchar_t* name = nullptr, bool afterReconnect = false) {
    std::unique_ptr<CDeviceEventDisconnectWin> event(new CDeviceEventDisconnectWin());
    event->params().setTypeFlags(flags);
    event->params().setDriveLetters(letters);
    event->setDeviceName(name);
    event->setAfterReconnect(afterReconnect);
    return event;
}

TEST(DeviceEventThresholds, ByTypeFlagsAndReconnection) {
    const bool laptop = vorn::PlatformFactorySingleton::Instance()->isIBMLaptop();
    // The expected times below hold for a platform that is not reported as a laptop, so the test
    // stops here if it is.
    ASSERT_FALSE(laptop);  // the test prefix has no laptop-model keys
    struct Case {
        int interval;
        unsigned int flags;
        bool afterReconnect;
        DWORD time;
        unsigned int count;
        bool asserts;
    };
    // A single type flag picks the factor: 8 x 1850 = 14800 for flag 1, 8 x 1750 = 14000 for 2 and
    // 8 x 1500 = 12000 for 4. After a reconnection the interval is first raised by half, 8 to 12,
    // so flag 1 gives 12 x 1850 = 22200. Flags 3 and 0 are not exactly one type; the interval then
    // comes back unscaled as 8, with the count 4.
    const Case cases[] = {
        {8, 1, false, 14800, 4, false}, {8, 2, false, 14000, 2, false}, {8, 4, false, 12000, 2, false},
        {8, 1, true, 22200, 4, false},  {8, 2, true, 21000, 2, false},  {8, 4, true, 18000, 2, false},
        {0, 1, false, 0, 4, false},     {8, 3, false, 8, 4, true},      {8, 0, false, 8, 4, true},
        {5, 1, true, 12950, 4, false},  // 5 x 1.5 = 7.5, truncated to 7, x 1850
    };
    for (const Case& c : cases) {
        auto event = connectEvent(c.interval, c.flags, 0, nullptr, c.afterReconnect);
        // Cleared for each row, after the event is built, so that only the two threshold calls
        // below can add to the count.
        devtest::SafeLogCapture::instance().clear();
        EXPECT_EQ(c.time, event->timeThreshold()) << c.interval << " " << c.flags << " " << c.afterReconnect;
        EXPECT_EQ(c.count, event->countThreshold()) << c.flags;
        // The 2 is one message from each threshold call. Only this thread's messages count, so the
        // same text logged by another thread cannot upset the number.
        EXPECT_EQ(c.asserts ? 2 : 0, devtest::SafeLogCapture::instance().countOnThisThread(L"vex_assert --- [false]")) << c.flags;
    }
}

TEST(DeviceEventMatching, ConnectFormComparesNamesMasksAndFlags) {
    struct Case {
        unsigned int flags;
        unsigned int letters;
        const wchar_t* name;
        bool reconnect;
        unsigned int otherLetters;
        const wchar_t* otherName;
        bool otherReconnect;
        bool equal;
    };
    const Case cases[] = {
        {1, 0, L"\\\\?\\vol#1", false, 0, L"\\\\?\\vol#1", false, true},   // same name
        {1, 0, L"\\\\?\\vol#1", false, 0, L"\\\\?\\VOL#1", false, false},  // names are case-sensitive
        {1, 0, L"\\\\?\\vol#1", false, 0, L"\\\\?\\vol#1", true, false},   // flags differ
        {1, 1u << 4, nullptr, false, 1u << 4, nullptr, false, true},       // same mask
        {1, 1u << 4, nullptr, true, 1u << 4, nullptr, false, false},       // same mask, flags differ
        {1, 1u << 4, nullptr, false, 1u << 5, nullptr, false, false},      // other letter
        {1, 0, nullptr, false, 0, nullptr, false, false},                  // nothing to compare
        {4, 0, L"\\\\?\\hid#1", true, 0, L"\\\\?\\hid#1", false, true},    // HID: flags not compared
        {4, 0, L"\\\\?\\hid#1", true, 0, L"\\\\?\\hid#2", true, false},
    };
    for (const Case& c : cases) {
        auto pending = connectEvent(8, c.flags, c.letters, c.name, c.reconnect);
        // The other event has type flag 1 in every row, even the HID ones, so it is the pending
        // event's type that decides whether the reconnection flags are compared.
        auto other = connectEvent(8, 1, c.otherLetters, c.otherName, c.otherReconnect);
        EXPECT_EQ(c.equal, pending->isEqual(*other)) << (c.name ? c.name : L"-") << " " << c.letters;
        // A removal is matched by the same rule against a pending arrival.
        auto removal = disconnectEvent(1, c.otherLetters, c.otherName, c.otherReconnect);
        EXPECT_EQ(c.equal, pending->isEqual(*removal));
        // The disconnect form ignores the flags.
        auto pendingRemoval = disconnectEvent(c.flags, c.letters, c.name, c.reconnect);
        // Two empty masks are equal but do not make a match, so a zero mask is ruled out first.
        // Otherwise the row with neither letter nor name would be expected to match.
        const bool sameMask = c.letters != 0 && c.letters == c.otherLetters;
        // The null tests have to come first, because a std::wstring must not be built from a null
        // pointer. In the third row, where only the flags differ, this gives true although the
        // connect form answers false.
        const bool sameName = c.name != nullptr && c.otherName != nullptr && std::wstring(c.name) == c.otherName;
        EXPECT_EQ(sameMask || sameName, pendingRemoval->isEqual(*other));
    }
}

TEST(DeviceEventRetry, RepeatedArrivalIgnoredUntilARemovalWasCounted) {
    auto pending = connectEvent(8, 1, 1u << 4);
    const DWORD created = pending->lastTick();
    auto again = connectEvent(8, 1, 1u << 4);
    pending->retry(*again);
    // A second arrival with no removal in between is taken as the same arrival reported twice, so
    // neither the count nor the interval moves.
    EXPECT_EQ(0u, pending->repetitions());
    EXPECT_EQ(8, pending->interval());

    // Until the tick count the events read has moved on (it never goes back).
    while (GetTickCount() - created < 100) Sleep(10);
    // The removal matches the pending arrival by its letter mask and is the first repetition
    // counted. It restarts the wait but leaves the interval at 8.
    auto removal = disconnectEvent(1, 1u << 4);
    pending->retry(*removal);
    EXPECT_EQ(1u, pending->repetitions());
    EXPECT_GE(pending->lastTick(), created + 100);  // the wait starts again
    EXPECT_EQ(8, pending->interval());

    // The next arrival is the second repetition: the interval doubles once.
    pending->retry(*again);
    EXPECT_EQ(2u, pending->repetitions());
    EXPECT_EQ(16, pending->interval());
    // The doubled interval goes through the same factor for type flag 1: 16 x 1850 = 29600, twice
    // the 14800 of a first arrival.
    EXPECT_EQ(29600u, pending->timeThreshold());
    pending->retry(*again);
    EXPECT_EQ(3u, pending->repetitions());
    // The third repetition is still counted, but the interval stays at 16 and does not double
    // again to 32.
    EXPECT_EQ(16, pending->interval());
}

TEST(DeviceEventCopies, CloneKeepsTheFieldsAndStartsPending) {
    auto event = connectEvent(8, 2, 1u << 6, L"\\\\?\\cd#1", true);
    event->params().setSerialNumber(L"CLONE-1");
    event->setTries(7);
    // clone() hands over a new object through the base pointer, and the caller has to delete it.
    // The cast below shows that the copy keeps its concrete class, without which it would lose the
    // interval and state.
    std::unique_ptr<CDeviceEvent> copy(event->clone());
    auto* win = dynamic_cast<CDeviceEventConnectWin*>(copy.get());
    ASSERT_NE(nullptr, win);
    EXPECT_EQ(CDeviceEventConnectWin::STATE_PENDING, win->state());
    EXPECT_EQ(8, win->interval());
    EXPECT_EQ(7, win->tries());
    EXPECT_TRUE(win->afterReconnect());
    EXPECT_EQ(L"\\\\?\\cd#1", win->deviceName());
    EXPECT_EQ(L"CLONE-1", win->params().serialNumber());
    // The creation time is carried over, not taken afresh, so a copy is as old as the event it was
    // made from.
    EXPECT_EQ(event->creationTick(), win->creationTick());
    EXPECT_EQ(CDeviceEvent::TYPE_CONNECT, win->eventType());

    auto removal = disconnectEvent(4, 0, L"\\\\?\\hid#9");
    std::unique_ptr<CDeviceEvent> removalCopy(removal->clone());
    ASSERT_NE(nullptr, dynamic_cast<CDeviceEventDisconnectWin*>(removalCopy.get()));
    EXPECT_EQ(CDeviceEvent::TYPE_DISCONNECT, removalCopy->eventType());
    // Type flag 4 makes no difference to a removal: the copy is ready at once, with no time or
    // count to reach.
    EXPECT_TRUE(removalCopy->TestReady());
}

TEST(DeviceEventTries, InvalidFromTheMaximumOn) {
    auto removal = disconnectEvent(2);
    // Starting at 248 puts the limit two calls away. Each process() adds one try: at 249 the event
    // is still valid, at 250 it is not.
    removal->setTries(248);
    EXPECT_TRUE(removal->process());  // ready; 249 tries
    EXPECT_TRUE(removal->IsValid());
    removal->process();
    // Cleared between the last process() and IsValid(), so the message found can only have been
    // logged after the tries ran out.
    devtest::SafeLogCapture::instance().clear();
    EXPECT_FALSE(removal->IsValid());
    EXPECT_TRUE(devtest::SafeLogCapture::instance().contains(
        L"CDeviceEvent::IsValid -  number of tries is over MAX TRIES, invalid event type 2"));
}

TEST(DeviceEventNames, NullNameLeavesTheNameAlone) {
    auto event = disconnectEvent(1, 0, L"first");
    // The helpers above pass null for an event without a name, so the setter has to take null as
    // "no change", not as an empty name.
    event->setDeviceName(nullptr);
    EXPECT_EQ(L"first", event->deviceName());
}

TEST(PlatformFactoryEvents, WindowsNTFormsWithIntervalEight) {
    vorn::CPlatformFactory* factory = vorn::PlatformFactorySingleton::Instance();
    // The factory returns a new event that the caller owns, so it goes straight into a unique_ptr.
    std::unique_ptr<CDeviceEvent> arrival(factory->createDeviceEventConnect());
    auto* win = dynamic_cast<CDeviceEventConnectWin*>(arrival.get());
    ASSERT_NE(nullptr, win);
    // The cast above would also succeed for a class derived from the Windows NT form, so the
    // Windows Me form is ruled out on its own.
    EXPECT_EQ(nullptr, dynamic_cast<vorn::CDeviceEventConnectWinMe*>(arrival.get()));
    EXPECT_EQ(8, win->interval());
    EXPECT_EQ(CDeviceEventConnectWin::STATE_PENDING, win->state());
    std::unique_ptr<CDeviceEvent> removal(factory->createDeviceEventDisconnect());
    EXPECT_NE(nullptr, dynamic_cast<CDeviceEventDisconnectWin*>(removal.get()));
}

}  // namespace
