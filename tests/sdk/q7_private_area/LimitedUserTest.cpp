// A limited user's private-area login and logout over the drive's HID
// interface, run by a second process with the lock flag set: the area opens
// and closes, nothing is locked or dismounted, the volume is flushed by its
// root, and the commands travel in HID reports.

#include "Q7ServiceTestSupport.h"

#include "PasswordDigest.h"
#include "TestSupport.h"
#include "sim/Bus.h"
#include "sim/Pnp.h"

#include <gtest/gtest.h>

using namespace vorn;
using q7test::Bytes;
using q7test::kId;

namespace {

const wchar_t kPassword[] = L"Nur lesen";

class LimitedUserLogin : public q7test::Q7ServiceTest {
protected:
    std::wstring hidPath() {
        for (const sim::DevInterface& i : sim::driveInterfaces(m_root, kId, sim::windowsFlavour()))
            if (_wcsicmp(i.classGuid.c_str(), sim::kGuidHid) == 0) return i.path;
        return std::wstring();
    }
    std::wstring serial() {
        sim::DriveState state;
        EXPECT_TRUE(m_sim->state(kId, state));
        return sim::fromUtf8(state.identity.serial);
    }
    int child(const std::wstring& arguments) {
        qh::test::ChildProcess run(qh::test::quote(qh::test::besideProgram(L"PrivateAreaChild.exe")) + L" " +
                                   arguments);
        if (!run.started()) return -1;
        return static_cast<int>(run.wait(120000));
    }
    int count(const char* op) {
        int n = 0;
        for (const sim::LogRecord& r : m_sim->log(kId)) n += r.op == op;
        return n;
    }
};

TEST_F(LimitedUserLogin, OverHidLocksNothing) {
    std::unique_ptr<CUFDImpl> d = smartDrive(kId);
    const CPasswordDigest digest(kPassword);
    configureArea(Bytes(digest.getDigest(), digest.getDigest() + 16), 8192);
    const std::wstring path = hidPath();
    ASSERT_FALSE(path.empty());
    const std::wstring root = std::wstring(1, m_sim->letter(kId, 0)) + L":\\";
    const std::wstring drive = qh::test::quote(path) + L" " + serial() + L" " + root;

    m_sim->clearLog(kId);
    ASSERT_EQ(child(L"login " + drive + L" " + qh::test::quote(kPassword)), 0);
    EXPECT_TRUE(m_sim->power(kId).isOpen(0));
    EXPECT_EQ(count("lock"), 0);
    EXPECT_EQ(count("dismount"), 0);
    EXPECT_GT(count("hid"), 0);
    EXPECT_GT(count("flush"), 0);

    m_sim->clearLog(kId);
    ASSERT_EQ(child(L"logout " + drive), 0);
    EXPECT_FALSE(m_sim->power(kId).isOpen(0));
    EXPECT_EQ(count("lock"), 0);
    EXPECT_EQ(count("dismount"), 0);
    EXPECT_GT(count("hid"), 0);

    // A wrong password over HID: refused and counted.
    EXPECT_EQ(child(L"login " + drive + L" wrong"), static_cast<int>(kStatusCommunicationFailure));
    EXPECT_FALSE(m_sim->power(kId).isOpen(0));
    EXPECT_EQ(smartState().areas.at(0).attempts, 1u);
}

}  // namespace
