// The hand-over: every call the facade variants make, in their order,
// through the public handles only (the smart drive's q7 handles, the classic
// wrappers), on simulated drives with the whole SDK running as an
// administrator, with the GUI flag clear and set. After each step the drive's
// state is read from the simulator: its domains and private area, the open
// state, its protection, the messages the SDK posted.

#include "DepositConfig.h"
#include "DeviceFilter.h"
#include "DevicePoll.h"
#include "DeviceTestSupport.h"
#include "RegistryHandler.h"
#include "SDK.h"
#include "SecretLog.h"
#include "SimTestSupport.h"
#include "StatusCallback.h"
#include "StringConversion.h"
#include "TestSupport.h"
#include "TransparentReconnectionsManager.h"
#include "UFD.h"
#include "UFDImpl.h"
#include "VexCD.h"
#include "VexCookie.h"
#include "VexDeposit.h"
#include "VexTwin.h"
#include "VexUtils.h"
#include "q7/CD.h"
#include "q7/ConfigService.h"
#include "q7/Cookie.h"
#include "q7/PrivateArea.h"
#include "q7/Utils.h"

#include "CookieImpl.h"
#include "sim/SmartState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

using devtest::Posted;
using vorn::CDeviceParams;
using vorn::STATUS;

namespace {

const wchar_t kPassword[] = L"Geheim 1";
const wchar_t kNewPassword[] = L"Anders 2";
// The order matters to the tests: index 3 is the language and gets a language id, while the three
// others are written as 1.
const wchar_t* const kSettings[] = {L"LoginConfirmation", L"LogoutConfirmation", L"WelcomeConfirmation", L"Lang"};

// Sets or clears the message-queue bit for one test body. The whole flag word is saved before the
// change and put back at the end, so changes made to other flags in between are undone too.
class MessageQueueMode {
public:
    explicit MessageQueueMode(bool on) : m_saved(vorn::SDK::GetGlobals()) {
        if (on)
            vorn::SDK::GetGlobals() |= vorn::SDK::E_SDK_FLAG_MESSAGE_QUEUE;
        else
            vorn::SDK::GetGlobals() &= ~static_cast<unsigned int>(vorn::SDK::E_SDK_FLAG_MESSAGE_QUEUE);
    }
    ~MessageQueueMode() { vorn::SDK::GetGlobals() = m_saved; }

private:
    unsigned int m_saved;
};

// Records the last percentage and whether it ever went down. Starting at -1 lets a first report of
// 0 pass, and a repeated value is no fall. The members are atomic so that the callback may come
// from another thread than the test's.
class Progress : public vorn::CProgressCallback {
public:
    void onProgress(unsigned short percent) override {
        if (percent < last.load()) fell = true;
        last = percent;
    }
    std::atomic<int> last{-1};
    std::atomic<bool> fell{false};
};

// The name joins the role, the process id and a running number, so two test programs or two events
// of the same role do not meet. The event is manual-reset: once set it stays set, and a process
// that starts waiting later still sees it.
class NamedEvent {
public:
    explicit NamedEvent(const wchar_t* role)
        : m_name(L"QhHandOver-" + std::wstring(role) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(++s_count)),
          m_handle(CreateEventW(nullptr, TRUE, FALSE, m_name.c_str())) {}
    ~NamedEvent() { CloseHandle(m_handle); }
    const std::wstring& name() const { return m_name; }
    bool wait(DWORD ms) const { return WaitForSingleObject(m_handle, ms) == WAIT_OBJECT_0; }
    void set() const { SetEvent(m_handle); }

private:
    static unsigned int s_count;
    // Declared before the handle, since members are built in this order and the event is created
    // from the name.
    std::wstring m_name;
    HANDLE m_handle;
};
unsigned int NamedEvent::s_count = 0;

// A second SDK process holding the drive: exit 100 + the update type when it
// heard exactly one update and nothing else.
class SecondProcess {
public:
    // Both events are members ahead of the child, so they exist when its command line names them
    // and outlive it on destruction.
    explicit SecondProcess(const std::wstring& serial)
        : m_ready(L"ready"),
          m_done(L"done"),
          m_child(L"\"" + qh::test::besideProgram(L"HandOverChild.exe") + L"\" hold " + serial + L" " + m_ready.name() +
                  L" " + m_done.name()) {}
    bool ready() { return m_child.started() && m_ready.wait(40000); }
    // Setting the event asks the child to end, and its exit code carries what it heard: 101 after
    // one login update, 102 after one logout update.
    DWORD finish() {
        m_done.set();
        return m_child.wait(30000);
    }

private:
    NamedEvent m_ready;
    NamedEvent m_done;
    qh::test::ChildProcess m_child;
};

// Common ground of both suites: an SDK running over the simulator, a window that receives its
// messages, and helpers that read the drive from the simulator instead of asking the SDK. A test
// fills m_def, writes its registry keys and then calls plug().
class HandOver : public simtest::SimTest {
protected:
    void SetUp() override {
        simtest::SimTest::SetUp();
        // Created before the SDK starts, so that the log check at the end of a test covers the
        // start-up as well.
        qh::test::SecretLog::instance();
        m_sim->setAdministrator(true);
        ASSERT_EQ(vorn::kStatusOk, vorn::SDK::init(0, 0xFFFFFFFFu));
        vorn::DevicePollSingleton::Instance()->setInterval(50);
        m_window.reset(new devtest::TestWindow);
        // The window is registered and a polling pass awaited before a test plugs its drive, so
        // the arrival is posted to it.
        vorn::addHWNDListener(m_window->get(), nullptr);
        devtest::waitForPass();
    }
    void TearDown() override {
        // Reconnections still under way are waited for before the window and the SDK go. The keys
        // are deleted last, with the SDK shut down, so that the next test starts without them.
        idle();
        m_window.reset();
        vorn::SDK::fini();
        for (const CDeviceParams& key : m_keys) vorn::CRegistryHandler::deleteDeviceKey(key);
        simtest::SimTest::TearDown();
    }

    // A bare key leaves the USB ids at -1 and has no version. A full key copies them from m_def,
    // which therefore has to be complete beforehand; a HID key gets no version in either case.
    void writeKey(unsigned int flags, bool bare) {
        CDeviceParams key;
        key.setSerialNumber(vorn::toWString(m_def.state.identity.serial.c_str()).c_str());
        key.setVendor(vorn::toWString(m_def.state.identity.vendor.c_str()).c_str());
        key.setUsbVendorId(bare ? -1 : m_def.state.identity.usbVendorId);
        key.setUsbProductId(bare ? -1 : m_def.state.identity.usbProductId);
        if (flags != CDeviceParams::TYPE_HID && !bare)
            key.setVersion(vorn::CVersion(vorn::toWString(m_def.state.identity.firmware.c_str())));
        key.setTypeFlags(flags);
        EXPECT_TRUE(vorn::CRegistryHandler::writeDeviceKey(key));
        // Remembered even when writing failed, so TearDown tries to remove whatever was left.
        m_keys.push_back(key);
    }
    // Plugs the drive and waits until its messages settled: its handle.
    vorn::CUFD plug() {
        EXPECT_TRUE(m_sim->create(m_def));
        EXPECT_TRUE(m_sim->plug(m_def.id));
        const std::vector<Posted> connected = devtest::collect(m_window->get(), 1, 30000);
        EXPECT_EQ(1u, connected.size());
        if (connected.empty()) return vorn::CUFD();
        EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_CONNECTED), connected[0].message);
        m_id = connected[0].wParam;
        // Reads on until a whole second passes without a message. What remained queued would
        // otherwise be taken by the first nextUpdate() of the test.
        while (!devtest::collectFor(m_window->get(), 1000).empty()) {
        }
        return devtest::presentDevice(vorn::toWString(m_def.state.identity.serial.c_str()).c_str());
    }
    sim::DriveState state() {
        sim::DriveState s;
        EXPECT_TRUE(m_sim->state(m_def.id, s));
        return s;
    }
    // Returns a copy of the state at the time of the call, so a test asks again after each change.
    // With no data domain the test fails but goes on with an empty one.
    sim::Domain dataDomain() {
        for (const sim::Domain& d : state().domains)
            if (d.type == sim::kDomainData) return d;
        ADD_FAILURE() << "no data domain";
        return sim::Domain();
    }
    bool open() { return m_sim->power(m_def.id).isOpen(0); }
    // The next update of the drive, skipping nothing: its type, 0 when none
    // came within a generous bound; a removal or arrival fails the test.
    LPARAM nextUpdate() {
        // Takes one message from the queue. A broadcast that a test did not expect is thus not
        // lost: it turns up as the wrong type at the next call, or in the final check for silence.
        // A message of another kind gives -1.
        const std::vector<Posted> posted = devtest::collect(m_window->get(), 1, 40000);
        if (posted.empty()) return 0;
        EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_UPDATED), posted[0].message);
        EXPECT_EQ(m_id, posted[0].wParam);
        return posted[0].message == vorn::WM_VEX_DEVICE_UPDATED ? posted[0].lParam : -1;
    }
    // Formats the cookie store so that the settings are absent at first. A failed ASSERT leaves
    // only this helper, not the test that called it.
    void blankCookies(vorn::CUFDImpl* device, const char* name) {
        auto* cookies = dynamic_cast<vorn::CCookieImpl*>(device->getService(name));
        ASSERT_NE(nullptr, cookies);
        ASSERT_EQ(vorn::kStatusOk, cookies->format(true));
    }
    // With every level logged, no password, account id or trust token.
    void expectNoSecretLogged(const unsigned char* account, const unsigned char* token) {
        using Bytes = qh::test::SecretLog::Bytes;
        const qh::test::SecretLog& log = qh::test::SecretLog::instance();
        // An empty log would pass the searches below without proving anything.
        EXPECT_GT(log.size(), 0u);
        for (const wchar_t* password : {kPassword, kNewPassword})
            EXPECT_FALSE(log.holds(qh::test::SecretLog::textBytes(password))) << "a password";
        // Only the first 14 of the 20 account bytes are searched for, while the token is compared
        // over its full 64.
        EXPECT_FALSE(log.holds(Bytes(account, account + 14))) << "the account id";
        EXPECT_FALSE(log.holds(Bytes(token, token + 64))) << "the trust token";
    }
    bool idle() {
        vorn::CTransparentReconnectionsManager* manager = vorn::TransparentReconnectionsManagerSingleton::Instance();
        // Waits at most 1500 * 10 ms, about 15 seconds, then asks again for the result. Pending
        // and running work both have to be gone.
        for (int i = 0; i < 1500 && (manager->pendingCount() != 0 || manager->runningCount() != 0); ++i) Sleep(10);
        return manager->pendingCount() == 0 && manager->runningCount() == 0;
    }

    std::unique_ptr<devtest::TestWindow> m_window;
    std::vector<CDeviceParams> m_keys;
    sim::DriveSpec m_def;
    WPARAM m_id = 0;
};

class SmartHandOver : public HandOver, public testing::WithParamInterface<bool> {
protected:
    bool gui() const { return GetParam(); }
};

// One long session in which each step builds on the one before: the private area made here is
// opened, given a new password, trusted, and at last erased. Each successful login or logout is
// followed by nextUpdate(), except the trust login, so the message queue stays in step with the
// calls.
TEST_P(SmartHandOver, TheFacadesCallsThroughTheHandles) {
    MessageQueueMode mode(gui());
    m_def = sim::defaultDrive(sim::Model::Smart, gui() ? L"hosmartgui" : L"hosmart");
    m_def.state.attentionAtAttach = false;
    // The keys are in the registry before the drive arrives, so the SDK has them when it first
    // sees it.
    for (unsigned int flags : {CDeviceParams::TYPE_REMOVABLE, CDeviceParams::TYPE_CDROM, CDeviceParams::TYPE_HID})
        writeKey(flags, true);
    const vorn::CUFD drive = plug();
    ASSERT_FALSE(drive.isEmpty());
    blankCookies(drive.getImpl(), "Service ID = 0x8");

    // Init: the first listed domain is the data domain; the CD domains.
    vorn::CDomainCfgList domains, cds;
    ASSERT_EQ(vorn::kStatusOk, q7::CConfigService(drive).getDomains(domains));
    ASSERT_GE(domains.size(), 1u);
    EXPECT_EQ(2u, domains.at(0).getType());
    vorn::CDomainAddress D = {};
    // This address is the one passed to the calls below, so its letter is first compared with the
    // simulator's.
    domains.at(0).getDriveAndName(&D);
    EXPECT_EQ(m_sim->letter(m_def.id, 0), D.mountPoint[0]);
    ASSERT_EQ(vorn::kStatusOk, q7::CCD(drive).getDomains(cds));
    size_t cdDomains = 0;
    for (const sim::Domain& d : state().domains) cdDomains += d.type == sim::kDomainCdRom;
    EXPECT_EQ(cdDomains, cds.size());
    q7::CPrivateAreaParams params = {};
    ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).getAreaParameters(D, params));
    // With no private area yet, the public size is the whole data domain. The cast keeps sectors *
    // 512 from wrapping in 32 bits.
    EXPECT_EQ(uint64_t(dataDomain().sectors) * 512, params.publicBytes);

    // Settings: unread keys 401, written ones read back.
    q7::CCookie cookie(drive);
    int value = 0;
    for (const wchar_t* key : kSettings) EXPECT_EQ(vorn::kStatusDataNotFound, cookie.read(L"Brimsel", key, value));
    // The language 0x407 is read back after the reconnect further down; the three other keys get
    // 1.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(vorn::kStatusOk, cookie.write(L"Brimsel", kSettings[i], i == 3 ? 0x407 : 1));

    // IsSecured, IsLoggedIn, IsWriteProtected as the drive has them.
    bool secured = true, in = true, protectedNow = true;
    ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).isSecured(D, secured));
    ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).isLoggedIn(D, in));
    ASSERT_EQ(vorn::kStatusOk, q7::CUtils(drive).isWriteProtected(D, protectedNow));
    EXPECT_FALSE(secured);
    EXPECT_FALSE(in);
    EXPECT_FALSE(protectedNow);

    // Capacities and sizes.
    unsigned long long publicBytes = 0, privateBytes = 1, minimum = 0, fixed = 0;
    ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).getAreaSizes(D, publicBytes, privateBytes));
    EXPECT_EQ(uint64_t(dataDomain().sectors) * 512, publicBytes + privateBytes);
    EXPECT_EQ(0u, privateBytes);
    ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).getMinSize(minimum));
    EXPECT_GT(minimum, 0u);
    // Asks for two fifths of the capacity and lets the SDK choose a size it can format. The area
    // is created with that size, so the sector count below can be compared exactly.
    ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).getFixFormatSize(D, publicBytes * 2 / 5, fixed));
    EXPECT_GE(fixed, minimum);

    // CreateSecuredArea.
    {
        vorn::CPrivateAreaConfig config;
        config.setPassword(kPassword);
        config.setHint(L"rote T\u00fcr");
        config.setSize(fixed);
        config.setPublicLabel("PUBLIC");
        config.setPrivateLabel("PRIVATE");
        Progress progress;
        ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).configure(D, config, &progress, 0));
        EXPECT_EQ(100, progress.last.load());
        EXPECT_FALSE(progress.fell.load());
    }
    EXPECT_EQ(fixed / 512, dataDomain().privateSectors);
    // Creating the area leaves it closed; the login below is what opens it.
    EXPECT_FALSE(open());

    // GetHint, SetHint.
    wchar_t hint[40] = {};
    unsigned long length = 40;
    ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).getHint(D, hint, length));
    EXPECT_EQ(std::wstring(L"rote T\u00fcr"), hint);
    // A hint of 33 characters is refused before the short one is accepted.
    EXPECT_EQ(vorn::kStatusWrongParameters, q7::CPrivateArea(drive).setHint(D, std::wstring(33, L'x').c_str()));
    ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).setHint(D, L"Tor"));

    // Login, Logout, forced Logout.
    ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).login(D, kPassword, 0));
    EXPECT_TRUE(open());
    // Update type 1 follows a login and 2 a logout. Both are taken from the queue at once, so that
    // the next step finds it empty.
    EXPECT_EQ(1, nextUpdate());
    ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).logout(D, 0));
    EXPECT_FALSE(open());
    EXPECT_EQ(2, nextUpdate());
    ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).login(D, kPassword, 0));
    EXPECT_EQ(1, nextUpdate());
    ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).logout(D, 9));
    EXPECT_FALSE(open());
    EXPECT_EQ(2, nextUpdate());

    // Failed attempts.
    EXPECT_NE(vorn::kStatusOk, q7::CPrivateArea(drive).login(D, L"falsch", 0));
    EXPECT_FALSE(open());
    unsigned long current = 0, maximum = 0;
    ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).getCurNOA(D, current));
    ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).getMaxNOA(maximum));
    EXPECT_EQ(1u, current);
    EXPECT_EQ(10u, maximum);

    // ChangePassword: the new one opens, the old one does not.
    ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).changePassword(D, kPassword, kNewPassword, L"neu"));
    EXPECT_NE(vorn::kStatusOk, q7::CPrivateArea(drive).login(D, kPassword, 0));
    ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).login(D, kNewPassword, 0));
    EXPECT_EQ(1, nextUpdate());
    ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).logout(D, 0));
    EXPECT_EQ(2, nextUpdate());

    // CreateTrust: the id is the one the drive keeps.
    unsigned char account[20], token[64] = {};
    // Consecutive values from 0x30 make a pattern that is unlikely to turn up in the log by
    // chance.
    for (int i = 0; i < 20; ++i) account[i] = static_cast<unsigned char>(0x30 + i);
    // Setting up the trust takes the current password but leaves the area closed. The token is
    // written by the call and has to match the id in the simulator's stored state.
    ASSERT_EQ(vorn::kStatusOk, q7::CTrusted(drive).createDeviceId(D, kNewPassword, account, token));
    EXPECT_FALSE(open());
    sim::SmartState smart;
    ASSERT_TRUE(sim::loadSmartState(m_sim->folder(m_def.id), smart));
    ASSERT_EQ(1u, smart.areas[0].trustedHosts.size());
    EXPECT_EQ(std::vector<uint8_t>(token, token + 64), smart.areas[0].trustedHosts[0].hostId);

    // TrustLogin: opened without the password and without a broadcast (the
    // next update is the logout's).
    ASSERT_EQ(vorn::kStatusOk, q7::CTrusted(drive).login(D, account, token, 0));
    EXPECT_TRUE(open());
    ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).logout(D, 0));
    EXPECT_EQ(2, nextUpdate());
    // Another host's account id is refused.
    unsigned char other[20];
    for (int i = 0; i < 20; ++i) other[i] = static_cast<unsigned char>(0x90 + i);
    // The token is the right one here, so the refusal shows that the account id counts as well.
    EXPECT_NE(vorn::kStatusOk, q7::CTrusted(drive).login(D, other, token, 0));
    EXPECT_FALSE(open());

    // DisableWriteProtected (set beforehand through the simulator).
    sim::DriveState s = state();
    s.domains[0].flags |= 0x0001;
    ASSERT_TRUE(m_sim->setState(m_def.id, s));
    ASSERT_EQ(vorn::kStatusOk, q7::CUtils(drive).isWriteProtected(D, protectedNow));
    EXPECT_TRUE(protectedNow);
    ASSERT_EQ(vorn::kStatusOk, q7::CUtils(drive).configureWriteProtection(D, false, 0));
    EXPECT_EQ(0, state().domains[0].flags & 0x0001);
    EXPECT_EQ(3, nextUpdate());
    ASSERT_EQ(vorn::kStatusOk, q7::CUtils(drive).isWriteProtected(D, protectedNow));
    EXPECT_FALSE(protectedNow);

    // Reconnect: back under the same handle, one update.
    ASSERT_EQ(vorn::kStatusOk, q7::CUtils(drive).reconnect());
    EXPECT_EQ(7, nextUpdate());
    EXPECT_EQ(vorn::kStatusOk, drive.getStatus());
    // The settings survived.
    ASSERT_EQ(vorn::kStatusOk, q7::CCookie(drive).read(L"Brimsel", L"Lang", value));
    EXPECT_EQ(0x407, value);

    // EraseSecuredArea: size 0, empty password, hint and private label.
    {
        vorn::CPrivateAreaConfig config;
        config.setPassword(L"");
        config.setHint(L"");
        config.setPrivateLabel("");
        config.setPublicLabel("PUBLIC");
        // Size 0 takes the private area away. No progress object is passed this time.
        config.setSize(0);
        ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).configure(D, config, nullptr, 0));
    }
    EXPECT_EQ(0u, dataDomain().privateSectors);
    ASSERT_EQ(vorn::kStatusOk, q7::CPrivateArea(drive).isSecured(D, secured));
    EXPECT_FALSE(secured);
    // Half a second of silence shows that erasing posted no update and that no earlier step left
    // one behind.
    EXPECT_TRUE(devtest::collectFor(m_window->get(), 500).empty());
    expectNoSecretLogged(account, token);
}

// Runs the test with the flag clear and set, and names the two cases after it.
INSTANTIATE_TEST_SUITE_P(GuiFlag, SmartHandOver, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Set" : "Clear"; });

// One drive variant: its firmware text, its configuration type and the state of the message-queue
// flag.
struct ClassicCase {
    const char* firmware;
    uint32_t type;
    bool gui;
};

class ClassicHandOver : public HandOver, public testing::WithParamInterface<ClassicCase> {};

// The same session as on the smart drive, through wrappers that take no domain address. Type 1 and
// type 2 part ways in two places: how much of the data area becomes private, and whether it can be
// erased.
TEST_P(ClassicHandOver, TheFacadesCallsThroughTheWrappers) {
    const ClassicCase& c = GetParam();
    MessageQueueMode mode(c.gui);
    m_def = sim::defaultDrive(sim::Model::Classic, c.gui ? L"hoclassicgui" : L"hoclassic");
    // Set before the keys are written, since these are full keys that take version and USB ids
    // from m_def.
    m_def.state.identity.firmware = c.firmware;
    sim::setClassicConfiguration(m_def, c.type, 16384);
    m_def.state.attentionAtAttach = false;
    writeKey(CDeviceParams::TYPE_REMOVABLE, false);
    writeKey(CDeviceParams::TYPE_CDROM, false);
    const vorn::CUFD drive = plug();
    ASSERT_FALSE(drive.isEmpty());
    blankCookies(drive.getImpl(), "Cookie API");

    // Init: the cookie handle; the CD area of a type-1 or type-2 drive.
    vorn::CVexCookie cookie(drive);
    ASSERT_FALSE(cookie.isEmpty());
    bool cdArea = false;
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexCD(drive).isCDAvailable(cdArea));
    EXPECT_TRUE(cdArea);
    EXPECT_EQ(c.type, state().classic.type);

    // Settings: unread keys 401, written ones read back.
    int value = 0;
    for (const wchar_t* key : kSettings) EXPECT_EQ(vorn::kStatusDataNotFound, cookie.read(L"Brimsel", key, value));
    for (int i = 0; i < 4; ++i) ASSERT_EQ(vorn::kStatusOk, cookie.write(L"Brimsel", kSettings[i], i == 3 ? 0x409 : 1));

    // IsSecured, IsLoggedIn, IsWriteProtected.
    bool secured = true, in = true, protectedNow = true;
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexDeposit(drive).isSecured(secured));
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexDeposit(drive).isLoggedIn(in));
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexUtils(drive).isWriteProtected(protectedNow));
    EXPECT_FALSE(secured);
    EXPECT_FALSE(in);
    EXPECT_FALSE(protectedNow);

    // Capacities and sizes.
    unsigned long long publicBytes = 0, privateBytes = 1, minimum = 0, fixed = 0;
    // privateBytes starts at 1, so the 0 expected below has to come from the call.
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexDeposit(drive).getCapacity(publicBytes, privateBytes));
    EXPECT_EQ(uint64_t(dataDomain().sectors) * 512, publicBytes + privateBytes);
    EXPECT_EQ(0u, privateBytes);
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexDeposit(drive).getMinSize(minimum));
    EXPECT_GT(minimum, 0u);
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexDeposit(drive).getFixFormatSize(publicBytes * 2 / 5, fixed));
    EXPECT_GE(fixed, minimum);

    // CreateSecuredArea.
    {
        vorn::CDepositConfigRemovable config;
        config.setPassword(kPassword);
        config.setHint(L"gr\u00fcne T\u00fcr");
        config.setSize(fixed);
        config.setPublicLabel("PUBLIC");
        Progress progress;
        ASSERT_EQ(vorn::kStatusOk, vorn::CVexDeposit(drive).configure(config, &progress, 1));
        EXPECT_EQ(100, progress.last.load());
        EXPECT_FALSE(progress.fell.load());
    }
    // Configuration type 1 makes the whole data area private.
    const sim::Domain data = dataDomain();
    EXPECT_EQ(c.type == 1 ? data.sectors : fixed / 512, data.privateSectors);
    EXPECT_FALSE(open());

    // GetHint, SetHint.
    wchar_t hint[40] = {};
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexDeposit(drive).getHint(hint));
    EXPECT_EQ(std::wstring(L"gr\u00fcne T\u00fcr"), hint);
    // The refused length is 34 characters here, one more than in the smart drive's test.
    EXPECT_EQ(vorn::kStatusWrongParameters, vorn::CVexDeposit(drive).setHint(std::wstring(34, L'x').c_str()));
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexDeposit(drive).setHint(L"Tor"));

    // Login, Logout (each heard by a second SDK process), forced Logout.
    const std::wstring serial = vorn::toWString(m_def.state.identity.serial.c_str());
    {
        // A fresh process for each step, as its exit code stands for exactly one update. It has to
        // be ready before the login, and finish() comes only after this process has received the
        // update itself.
        SecondProcess other(serial);
        ASSERT_TRUE(other.ready());
        ASSERT_EQ(vorn::kStatusOk, vorn::CVexDeposit(drive).login(kPassword, 1));
        EXPECT_TRUE(open());
        EXPECT_EQ(1, nextUpdate());
        EXPECT_EQ(101u, other.finish());
    }
    {
        SecondProcess other(serial);
        ASSERT_TRUE(other.ready());
        ASSERT_EQ(vorn::kStatusOk, vorn::CVexDeposit(drive).logout(1));
        EXPECT_FALSE(open());
        EXPECT_EQ(2, nextUpdate());
        EXPECT_EQ(102u, other.finish());
    }
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexDeposit(drive).login(kPassword, 1));
    EXPECT_EQ(1, nextUpdate());
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexDeposit(drive).logout(0));
    EXPECT_FALSE(open());
    EXPECT_EQ(2, nextUpdate());

    // A wrong password counts on the drive.
    EXPECT_NE(vorn::kStatusOk, vorn::CVexDeposit(drive).login(L"falsch", 1));
    EXPECT_FALSE(open());
    // The count is read twice, from the simulator and through the wrapper, and both have to be 1.
    // The maximum is compared with the simulator's instead of a fixed number.
    EXPECT_EQ(1u, state().classic.failedAttempts);
    vorn::CVexNOA attempts = {0, 0};
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexDeposit(drive).getNOA(attempts));
    EXPECT_EQ(1u, attempts.current);
    EXPECT_EQ(state().classic.maxAttempts, attempts.maximum);

    // ChangePassword: the new one opens, the old one does not.
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexDeposit(drive).changePassword(kPassword, kNewPassword, L"neu"));
    EXPECT_NE(vorn::kStatusOk, vorn::CVexDeposit(drive).login(kPassword, 1));
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexDeposit(drive).login(kNewPassword, 1));
    EXPECT_EQ(1, nextUpdate());
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexDeposit(drive).logout(1));
    EXPECT_EQ(2, nextUpdate());

    // CreateTrust, TrustLogin: opened without the password and without a
    // broadcast (the next update is the logout's).
    unsigned char account[20], token[64] = {};
    for (int i = 0; i < 20; ++i) account[i] = static_cast<unsigned char>(0x40 + i);
    // Needs the password set just before, and leaves the area closed like its counterpart on the
    // smart drive.
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexTwin(drive).createTrust(kNewPassword, account, token));
    EXPECT_NE(std::vector<unsigned char>(token, token + 64), std::vector<unsigned char>(64, 0));
    EXPECT_FALSE(open());
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexTwin(drive).trustLogin(account, token));
    EXPECT_TRUE(open());
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexDeposit(drive).logout(1));
    EXPECT_EQ(2, nextUpdate());

    // DisableWriteProtected: on through the wrapper, then off as the facade
    // asks; already as asked is 1 with nothing broadcast.
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexUtils(drive).disableWriteProtection(1, 1));
    EXPECT_EQ(4, nextUpdate());
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexUtils(drive).isWriteProtected(protectedNow));
    EXPECT_TRUE(protectedNow);
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexUtils(drive).disableWriteProtection(0, 1));
    EXPECT_EQ(3, nextUpdate());
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexUtils(drive).isWriteProtected(protectedNow));
    EXPECT_FALSE(protectedNow);
    // Nothing is taken from the queue here. An update posted by mistake would show at the
    // reconnect, which expects type 5.
    EXPECT_EQ(vorn::kStatusAlreadyInState, vorn::CVexUtils(drive).disableWriteProtection(0, 1));

    // Reconnect: back under the same handle, one update.
    ASSERT_TRUE(vorn::CVexUtils(drive).reconnect(true));
    EXPECT_EQ(5, nextUpdate());
    EXPECT_EQ(vorn::kStatusOk, drive.getStatus());
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexCookie(drive).read(L"Brimsel", L"Lang", value));
    EXPECT_EQ(0x409, value);

    // EraseSecuredArea: size 0 and an empty hint, the public label kept.
    {
        // No password is set, unlike the smart drive's erase, which passes an empty one.
        vorn::CDepositConfigRemovable config;
        config.setHint(L"");
        config.setSize(0);
        config.setPublicLabel("PUBLIC");
        // Type 1 has no public disk to fall back to: 102, the area kept.
        ASSERT_EQ(c.type == 1 ? vorn::kStatusConfigurationError : vorn::kStatusOk,
                  vorn::CVexDeposit(drive).configure(config, nullptr, 1));
    }
    // On type 1 the area keeps the size recorded in data, and so the drive still counts as secured
    // below; on type 2 both are gone.
    EXPECT_EQ(c.type == 1 ? data.sectors : 0u, dataDomain().privateSectors);
    ASSERT_EQ(vorn::kStatusOk, vorn::CVexDeposit(drive).isSecured(secured));
    EXPECT_EQ(c.type == 1, secured);
    EXPECT_TRUE(devtest::collectFor(m_window->get(), 500).empty());
    expectNoSecretLogged(account, token);
}

// Firmware 4.300 is paired with type 2 and 5.000 with type 1, each with the flag clear and set.
INSTANTIATE_TEST_SUITE_P(Drives, ClassicHandOver,
                         testing::Values(ClassicCase{"4.300", 2, false}, ClassicCase{"4.300", 2, true},
                                         ClassicCase{"5.000", 1, false}, ClassicCase{"5.000", 1, true}),
                         [](const testing::TestParamInfo<ClassicCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // dotted version is mapped by its first digit. The first case becomes
                             // R7GuiFlagClear.
                             return std::string(info.param.firmware[0] == '4' ? "R7" : "R8") +
                                    (info.param.gui ? "GuiFlagSet" : "GuiFlagClear");
                         });

}  // namespace
