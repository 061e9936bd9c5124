// The device updates that the private-area login and logout broadcast, heard
// by a second SDK process holding the drive's serial number (NotifyChild):
// update 1 after a login, 2 after a logout; the trusted login broadcasts
// nothing. The SDK runs in this process for its update window.

#include "Q7ServiceTestSupport.h"

#include "DeviceFilter.h"
#include "DevicePoll.h"
#include "DeviceTestSupport.h"
#include "PasswordDigest.h"
#include "SDK.h"
#include "SDKUtils.h"
#include "TestSupport.h"
#include "q7/PrivateAreaImpl.h"
#include "q7/TrustedImpl.h"

#include "qh/WideFormat.h"

#include <gtest/gtest.h>

using namespace vorn;
using q7test::Bytes;
using q7test::kId;

namespace {

const wchar_t kPassword[] = L"Gartentor";

// A second SDK process that holds the serial number and exits with 100 + the
// type of the first update it hears (1 when none comes within 20 s).
class Listener {
public:
    explicit Listener(const std::wstring& serial)
        : m_name(qh::format(L"QhQ7PaUpdates-%u-%u", GetCurrentProcessId(), ++s_count)),
          m_ready(CreateEventW(nullptr, TRUE, FALSE, m_name.c_str())),
          m_child(qh::test::quote(qh::test::besideProgram(L"Q7UpdatesChild.exe")) + L" receive " + serial + L" " +
                  m_name) {}
    ~Listener() { CloseHandle(m_ready); }
    bool ready() { return m_child.started() && WaitForSingleObject(m_ready, 40000) == WAIT_OBJECT_0; }
    DWORD result() { return m_child.wait(40000); }

private:
    static unsigned int s_count;
    std::wstring m_name;
    HANDLE m_ready;
    qh::test::ChildProcess m_child;
};
unsigned int Listener::s_count = 0;

class PrivateAreaUpdates : public q7test::Q7ServiceTest {
protected:
    void SetUp() override {
        q7test::Q7ServiceTest::SetUp();
        m_sim->setAdministrator(true);
        ASSERT_EQ(kStatusOk, SDK::init(0, 0xFFFFFFFFu));
        DevicePollSingleton::Instance()->setInterval(50);
        m_window.reset(new devtest::TestWindow);
        addHWNDListener(m_window->get(), nullptr);
        ASSERT_TRUE(devtest::waitForPass());
        ASSERT_NE(CSDKUtils::getSDKWindow(), nullptr);
    }
    void TearDown() override {
        m_window.reset();
        SDK::fini();
        q7test::Q7ServiceTest::TearDown();
    }
    CDomainAddress address() const {
        CDomainAddress a = q7test::addressOf(0);
        const std::wstring root = std::wstring(1, m_sim->letter(kId, 0)) + L":\\";
        root.copy(a.mountPoint, root.size());
        a.mountPoint[root.size()] = 0;
        return a;
    }
    std::wstring serial() {
        sim::DriveState state;
        EXPECT_TRUE(m_sim->state(kId, state));
        return sim::fromUtf8(state.identity.serial);
    }

    std::unique_ptr<devtest::TestWindow> m_window;
};

TEST_F(PrivateAreaUpdates, LoginAndLogoutAreHeardByASecondProcessTheTrustedLoginIsNot) {
    std::unique_ptr<CUFDImpl> d = smartDrive(kId);
    const CPasswordDigest digest(kPassword);
    configureArea(Bytes(digest.getDigest(), digest.getDigest() + 16), 8192);
    q7::CPrivateAreaImpl* area = service<q7::CPrivateAreaImpl>(d.get(), q7::CPrivateAreaImpl::SERVICE_TYPE);
    q7::CTrustedImpl* trusted = service<q7::CTrustedImpl>(d.get(), q7::CTrustedImpl::SERVICE_TYPE);
    ASSERT_NE(area, nullptr);
    ASSERT_NE(trusted, nullptr);
    const Bytes account = sdktest::pattern(20, 7);
    Bytes hostId(64, 0);
    ASSERT_EQ(trusted->createDeviceId(address(), kPassword, account.data(), hostId.data()), kStatusOk);

    {
        // The trusted login first: the first update the listener hears is the logout's.
        Listener listener(serial());
        ASSERT_TRUE(listener.ready());
        ASSERT_EQ(trusted->login(address(), account.data(), hostId.data(), false), kStatusOk);
        ASSERT_TRUE(m_sim->power(kId).isOpen(0));
        ASSERT_EQ(area->logout(address(), false), kStatusOk);
        EXPECT_EQ(listener.result(), 102u);
    }
    {
        Listener listener(serial());
        ASSERT_TRUE(listener.ready());
        ASSERT_EQ(area->login(address(), kPassword, false), kStatusOk);
        EXPECT_EQ(listener.result(), 101u);
    }
    {
        Listener listener(serial());
        ASSERT_TRUE(listener.ready());
        ASSERT_EQ(area->logout(address(), false), kStatusOk);
        EXPECT_EQ(listener.result(), 102u);
    }
}

}  // namespace
