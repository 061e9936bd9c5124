// The polling monitors: one message per change of the watched state, none
// while it stays; Start forgets the last state; one send at a time in the
// process, a change kept back by another monitor's send going out at the
// next tick; the timer drives the ticks.

#include <gtest/gtest.h>

#include "Monitor.h"
#include "MonitorTestSupport.h"

#include <vector>

using montest::OwnerWindow;

namespace {

const UINT kMessage = 2090;
const UINT kOtherMessage = 2091;

// A monitor whose state the test sets.
class CTestMonitor : public CMonitor {
public:
    CTestMonitor(UINT nMessage, UINT nPeriod = 1000) : CMonitor(nMessage, nPeriod) {}
    bool VerifyEvent() override {
        ++m_nAsked;
        return m_bState;
    }
    bool m_bState = false;
    int m_nAsked = 0;
};

void tick(CMonitor& monitor) {
    ::SendMessageW(monitor.GetSafeHwnd(), WM_TIMER, CMonitor::kTimerId, 0);
}

struct SequenceCase {
    const char* name;
    std::vector<bool> states;     // the state at each tick
    std::vector<WPARAM> reports;  // the messages' wParams, in order
};

const SequenceCase kSequences[] = {
    {"NeverOn", {false, false, false}, {}},
    {"OnOnce", {true, true, true}, {1}},
    {"OnThenOff", {true, false}, {1, 0}},
    {"Toggling", {false, true, true, false, false, true}, {1, 0, 1}},
};

class MonitorTicks : public testing::TestWithParam<SequenceCase> {};

TEST_P(MonitorTicks, SendOneMessagePerChange) {
    OwnerWindow owner;
    CTestMonitor monitor(kMessage);
    ASSERT_TRUE(monitor.Init(owner.wnd()));
    EXPECT_FALSE(monitor.GetLastState());
    for (bool state : GetParam().states) {
        monitor.m_bState = state;
        tick(monitor);
    }
    EXPECT_EQ(int(GetParam().states.size()), monitor.m_nAsked);
    std::vector<WPARAM> reports;
    for (const montest::Received& r : owner.received()) {
        EXPECT_EQ(kMessage, r.message);
        EXPECT_EQ(0, r.lParam);
        reports.push_back(r.wParam);
    }
    EXPECT_EQ(GetParam().reports, reports);
    EXPECT_EQ(GetParam().states.back(), monitor.GetLastState());
    EXPECT_TRUE(monitor.UnInit());
}

INSTANTIATE_TEST_SUITE_P(Table, MonitorTicks, testing::ValuesIn(kSequences),
                         [](const testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

TEST(Monitor, BaseStateIsAlwaysOnAndStartForgetsTheLastState) {
    OwnerWindow owner;
    CMonitor monitor(kMessage, 1000);
    EXPECT_TRUE(monitor.VerifyEvent());
    ASSERT_TRUE(monitor.Init(owner.wnd()));
    tick(monitor);
    tick(monitor);
    ASSERT_EQ(1u, owner.received().size());
    EXPECT_EQ(1u, owner.received()[0].wParam);
    EXPECT_TRUE(monitor.GetLastState());

    monitor.Start();
    EXPECT_FALSE(monitor.GetLastState());
    EXPECT_TRUE(monitor.Stop());
    tick(monitor);
    ASSERT_EQ(2u, owner.received().size());
    EXPECT_EQ(1u, owner.received()[1].wParam);
    EXPECT_TRUE(monitor.UnInit());
}

// A change found while another monitor's send is under way is kept back and
// sent at that monitor's next tick, once.
TEST(Monitor, ChangeDuringAnotherMonitorsSendGoesOutAtTheNextTick) {
    OwnerWindow owner;
    CTestMonitor first(kMessage), second(kOtherMessage);
    ASSERT_TRUE(first.Init(owner.wnd()));
    ASSERT_TRUE(second.Init(owner.wnd()));
    bool nestedDone = false;
    owner.setAction([&](const montest::Received& r) {
        if (r.message != kMessage || nestedDone) return;
        nestedDone = true;
        second.m_bState = true;
        tick(second);  // inside the first monitor's send
    });
    first.m_bState = true;
    tick(first);
    ASSERT_TRUE(nestedDone);
    EXPECT_EQ(1, second.m_nAsked);
    ASSERT_EQ(1u, owner.received().size());
    EXPECT_EQ(kMessage, owner.received()[0].message);
    EXPECT_FALSE(second.GetLastState());  // not sent, so not the last state

    tick(second);
    ASSERT_EQ(2u, owner.received().size());
    EXPECT_EQ(kOtherMessage, owner.received()[1].message);
    EXPECT_EQ(1u, owner.received()[1].wParam);
    tick(second);
    EXPECT_EQ(2u, owner.received().size());

    // A change that went back before the next tick is no change.
    second.m_bState = false;
    owner.setAction([&](const montest::Received& r) {
        if (r.message == kMessage) tick(second);
    });
    first.m_bState = false;
    tick(first);
    second.m_bState = true;
    tick(second);
    ASSERT_EQ(3u, owner.received().size());
    EXPECT_EQ(kMessage, owner.received()[2].message);
    EXPECT_TRUE(first.UnInit());
    EXPECT_TRUE(second.UnInit());
}

TEST(Monitor, TimerRunsTheTicksFromStartUntilStop) {
    OwnerWindow owner;
    CTestMonitor monitor(kMessage, 20);
    EXPECT_FALSE(monitor.Resume());  // no window yet
    ASSERT_TRUE(monitor.Init(owner.wnd()));
    EXPECT_EQ(20u, monitor.GetPeriod());
    EXPECT_EQ(kMessage, monitor.GetMessageId());
    monitor.m_bState = true;
    monitor.Start();
    ASSERT_TRUE(montest::pumpUntil([&] { return !owner.received().empty(); }));
    EXPECT_EQ(1u, owner.received()[0].wParam);
    monitor.m_bState = false;
    ASSERT_TRUE(montest::pumpUntil([&] { return owner.received().size() == 2; }));
    EXPECT_EQ(0u, owner.received()[1].wParam);
    const int asked = monitor.m_nAsked;
    ASSERT_TRUE(montest::pumpUntil([&] { return monitor.m_nAsked >= asked + 3; }));
    EXPECT_EQ(2u, owner.received().size());  // unchanged: nothing sent
    EXPECT_TRUE(monitor.Stop());
    EXPECT_TRUE(monitor.Resume());
    EXPECT_TRUE(monitor.UnInit());
    EXPECT_FALSE(monitor.Stop());
}

}  // namespace
