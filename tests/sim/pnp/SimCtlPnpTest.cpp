// simctl's plug-and-play commands: a drive's USB side, disabling and
// enabling it, and a resume.

#include "PnpTestSupport.h"

#include "TestSupport.h"
#include "sysdev/SysDev.h"

#include <gtest/gtest.h>

using namespace pnptest;

namespace {

class SimCtlPnpTest : public simtest::SimTest {
protected:
    // Runs simctl and serves this thread's windows meanwhile: the notifier
    // broadcasts to a window only while its thread keeps asking for messages
    // (one that has not for seconds counts as hung and is passed over).
    DWORD run(const std::wstring& args) {
        const std::wstring exe = qh::test::unixToDos(qh::test::env(L"QH_SIMCTL"));
        qh::test::ChildProcess child(L"\"" + exe + L"\" --root \"" + m_root + L"\" " + args);
        if (!child.started()) return ~0u;
        const HANDLE process = child.handle();
        for (int waited = 0; waited < 600; ++waited) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            if (MsgWaitForMultipleObjects(1, &process, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0) return child.wait(0);
        }
        return ~0u;
    }
};

TEST_F(SimCtlPnpTest, UsbSideDisableEnableAndResume) {
    ASSERT_EQ(run(L"create q7 --model smart"), 0u);
    ASSERT_EQ(run(L"usb q7 --port 5 --hid off --strings 2,5,1 --speed full"), 0u);
    EXPECT_NE(run(L"usb q7 --hid sometimes"), 0u);
    EXPECT_NE(run(L"usb nothere --port 1"), 0u);
    sim::PnpState pnp = sim::loadPnpState(m_sim->folder(L"q7"));
    EXPECT_EQ(pnp.location.port, 5);
    EXPECT_EQ(pnp.hidMode, 0);
    EXPECT_EQ(pnp.iProduct, 5);
    EXPECT_FALSE(pnp.highSpeed);
    ASSERT_EQ(run(L"plug q7"), 0u);
    EXPECT_EQ(sim::loadPnpState(m_sim->folder(L"q7")).location.port, 5);
    EXPECT_TRUE(interfacePaths(kHid, L"vid_2f1c").empty());

    const wchar_t letter = m_sim->letter(L"q7", 0);
    ASSERT_NE(letter, 0);
    ASSERT_EQ(run(L"disable q7"), 0u);
    EXPECT_EQ(m_sim->letter(L"q7", 0), 0);
    EXPECT_TRUE(sim::loadPnpState(m_sim->folder(L"q7")).attached);
    ASSERT_EQ(run(L"enable q7"), 0u);
    EXPECT_NE(m_sim->letter(L"q7", 0), 0);
    ASSERT_TRUE(m_sim->setAdministrator(false));
    EXPECT_NE(run(L"disable q7"), 0u);  // administrators only
    ASSERT_TRUE(m_sim->setAdministrator(true));

    NoticeWindow window;
    ASSERT_NE(window.listen(kVolume), nullptr);
    ASSERT_EQ(run(L"resume"), 0u);
    ASSERT_TRUE(window.waitFor(1));
    EXPECT_EQ(window.notices()[0].message, UINT(WM_POWERBROADCAST));
}

}  // namespace
