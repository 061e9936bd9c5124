// The network-share monitor asks the seam's share check for the facade's
// drive root: the simulator's per-drive switch gives one WM_VEX_NET_SHARE per
// change (wParam 1 shared, 0 not), none while it stays, and a change kept back
// by another monitor's send goes out at the next tick.

#include "AppMessages.h"
#include "DialogTestBed.h"
#include "Monitor.h"
#include "MonitorTestSupport.h"

#include <vector>

using namespace qh::dlgtest;
using montest::OwnerWindow;

namespace {

void tick(CMonitor& monitor) {
    ::SendMessageW(monitor.GetSafeHwnd(), WM_TIMER, CMonitor::kTimerId, 0);
}

std::vector<WPARAM> reports(const OwnerWindow& owner, UINT message = WM_VEX_NET_SHARE) {
    std::vector<WPARAM> found;
    for (const montest::Received& r : owner.received())
        if (r.message == message) found.push_back(r.wParam);
    return found;
}

class ShareMonitor : public DialogTest, public testing::WithParamInterface<Family> {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        DriveOptions options;
        options.family = GetParam();
        ASSERT_NE(nullptr, plugDrive(options));
    }
    void share(bool on) { ASSERT_TRUE(simulator().setShared(simId(), on)); }
};

TEST_P(ShareMonitor, SwitchGivesOneMessagePerChange) {
    OwnerWindow owner;
    CNetShareMonitor monitor;
    ASSERT_TRUE(monitor.Init(owner.wnd()));
    EXPECT_EQ(WM_VEX_NET_SHARE, monitor.GetMessageId());
    EXPECT_EQ(1000u, monitor.GetPeriod());
    for (bool on : {false, true, true, false, false, true}) {
        share(on);
        EXPECT_EQ(on, monitor.VerifyEvent());
        tick(monitor);
    }
    EXPECT_EQ(std::vector<WPARAM>({1, 0, 1}), reports(owner));
    for (const montest::Received& r : owner.received()) EXPECT_EQ(0, r.lParam);
    EXPECT_TRUE(monitor.UnInit());
}

TEST_P(ShareMonitor, TimerReportsTheShareFromStart) {
    OwnerWindow owner;
    CNetShareMonitor monitor;
    ASSERT_TRUE(monitor.Init(owner.wnd()));
    share(true);
    monitor.Start();
    ASSERT_TRUE(pumpUntil([&] { return !owner.received().empty(); }));
    share(false);
    ASSERT_TRUE(pumpUntil([&] { return owner.received().size() >= 2; }));
    EXPECT_EQ(std::vector<WPARAM>({1, 0}), reports(owner));
    EXPECT_TRUE(monitor.Stop());
    EXPECT_TRUE(monitor.UnInit());
}

// The share switched on while another monitor's message is being handled:
// kept back, then sent once at the next tick.
TEST_P(ShareMonitor, ChangeDuringAnotherSendGoesOutAtTheNextTick) {
    OwnerWindow owner;
    CNetShareMonitor monitor;
    CMonitor other(2099, 1000);  // always on
    ASSERT_TRUE(monitor.Init(owner.wnd()));
    ASSERT_TRUE(other.Init(owner.wnd()));
    bool nested = false;
    owner.setAction([&](const montest::Received& r) {
        if (r.message != 2099 || nested) return;
        nested = true;
        share(true);
        tick(monitor);
    });
    tick(other);
    ASSERT_TRUE(nested);
    EXPECT_TRUE(reports(owner).empty());
    tick(monitor);
    tick(monitor);
    EXPECT_EQ(std::vector<WPARAM>({1}), reports(owner));
    EXPECT_TRUE(monitor.UnInit());
    EXPECT_TRUE(other.UnInit());
}

TEST_P(ShareMonitor, WithoutAFacadeTheDriveIsNotShared) {
    share(true);
    CNetShareMonitor monitor;
    EXPECT_TRUE(monitor.VerifyEvent());
    DeleteUFDOperations();
    EXPECT_FALSE(monitor.VerifyEvent());
}

INSTANTIATE_TEST_SUITE_P(Families, ShareMonitor, testing::Values(Family::Smart, Family::Classic),
                         [](const testing::TestParamInfo<Family>& info) {
                             return std::string(info.param == Family::Smart ? "Smart" : "Classic");
                         });

}  // namespace
