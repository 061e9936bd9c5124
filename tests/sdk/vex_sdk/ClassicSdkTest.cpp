// Classic services on simulated drives with the whole SDK running as an
// administrator: a private area created, opened and closed while a second SDK
// process hears updates 1 and 2; a CD layout change that re-enumerates the
// drive with a CD-ROM letter.

#include "DepositConfig.h"
#include "DeviceFilter.h"
#include "DevicePoll.h"
#include "DeviceTestSupport.h"
#include "RegistryHandler.h"
#include "SDK.h"
#include "SimTestSupport.h"
#include "StatusCallback.h"
#include "StringConversion.h"
#include "TestSupport.h"
#include "TransparentReconnectionsManager.h"
#include "UFDImpl.h"
#include "vex/CDImpl.h"
#include "vex/DepositImpl.h"

#include "qh/WideFormat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

using devtest::Posted;
using vorn::CDeviceParams;

namespace {

// Counts how an operation reports its end. The members are atomic because a callback may arrive on
// a thread other than the test's. The status stays -1 until the first report, and done plus errors
// equal to 1 means exactly one outcome was reported.
class Recorder : public vorn::CStatusCallback {
public:
    void onDone(vorn::STATUS value) override {
        status = value;
        ++done;
    }
    void onError(vorn::STATUS value, const wchar_t*) override {
        status = value;
        ++errors;
    }
    std::atomic<int> done{0};
    std::atomic<int> errors{0};
    std::atomic<vorn::STATUS> status{-1};
};

// A manual-reset event, created unsignalled, that another process can open by its name. Once set
// it stays signalled, so a wait that starts late still returns at once. The object owns its handle
// and must remain the sole owner, because the destructor closes it.
class NamedEvent {
public:
    // The process id separates parallel test runs and the counter separates events within one run.
    // In process 1234 the first event with role "ready" becomes QhVexSdk-ready-1234-1, and the
    // next one, for "done", ends in -2.
    explicit NamedEvent(const wchar_t* role)
        : m_name(qh::format(L"QhVexSdk-%s-%u-%u", role, GetCurrentProcessId(), ++s_count)),
          m_handle(CreateEventW(nullptr, TRUE, FALSE, m_name.c_str())) {}
    ~NamedEvent() { CloseHandle(m_handle); }
    const std::wstring& name() const { return m_name; }
    // False covers both a timeout and a failed wait.
    bool wait(DWORD ms) const { return WaitForSingleObject(m_handle, ms) == WAIT_OBJECT_0; }
    void set() const { SetEvent(m_handle); }

private:
    static unsigned int s_count;
    // Must stay declared before m_handle: members initialise in declaration order, and the handle
    // is created from this name.
    std::wstring m_name;
    HANDLE m_handle;
};
unsigned int NamedEvent::s_count = 0;

// A second SDK process holding the drive: exit 100 + the update type when it
// heard exactly one update and nothing else.
class SecondProcess {
public:
    // The program path is quoted because it may contain spaces. The serial and the event names are
    // not, so they must be free of spaces to arrive as single arguments. The child is declared
    // after both events because its command line is built from their names.
    explicit SecondProcess(const std::wstring& serial)
        : m_ready(L"ready"),
          m_done(L"done"),
          m_child(L"\"" + qh::test::besideProgram(L"VexSdkChild.exe") + L"\" hold " + serial + L" " + m_ready.name() +
                  L" " + m_done.name()) {}
    // A child that did not start gives false at once instead of using up the 40 seconds.
    bool ready() { return m_child.started() && m_ready.wait(40000); }
    // Signals the child to stop before waiting for its exit code; in the opposite order the wait
    // would run against a child that was never told to end.
    DWORD finish() {
        m_done.set();
        return m_child.wait(30000);
    }

private:
    NamedEvent m_ready;
    NamedEvent m_done;
    qh::test::ChildProcess m_child;
};

class ClassicSdkTest : public simtest::SimTest {
protected:
    // The base fixture comes first because it provides m_sim, and the administrator role is set
    // before the SDK starts on the simulator. The window is registered as listener before a test
    // plugs a drive, so the connect message cannot be missed.
    void SetUp() override {
        simtest::SimTest::SetUp();
        m_sim->setAdministrator(true);
        // A failure here ends SetUp, but GoogleTest still calls TearDown, which therefore has to
        // cope with a window that was never created.
        ASSERT_EQ(vorn::kStatusOk, vorn::SDK::init(0, 0xFFFFFFFFu));
        vorn::DevicePollSingleton::Instance()->setInterval(50);
        m_window.reset(new devtest::TestWindow);
        vorn::addHWNDListener(m_window->get(), nullptr);
        devtest::waitForPass();
    }
    // Undoes SetUp from the inside out: pending reconnections get time to finish while window and
    // SDK still exist, then the SDK stops, then the registry keys go. The base fixture is last
    // because it was set up first.
    void TearDown() override {
        idle();
        m_window.reset();
        vorn::SDK::fini();
        for (const CDeviceParams& key : m_keys) vorn::CRegistryHandler::deleteDeviceKey(key);
        simtest::SimTest::TearDown();
    }
    // Describes a classic drive and writes a registry key with the same serial, vendor, USB ids
    // and firmware version. It returns a value, so it uses EXPECT; the ASSERT macros compile only
    // in functions returning void.
    sim::DriveSpec classic(const wchar_t* id, const char* firmware, uint32_t type) {
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, id);
        driveDef.state.identity.firmware = firmware;
        driveDef.state.attentionAtAttach = false;
        // Type 3 keeps the configuration that defaultDrive supplies; other types replace it.
        if (type != 3) sim::setClassicConfiguration(driveDef, type, 8192);
        CDeviceParams key;
        key.setSerialNumber(vorn::toWString(driveDef.state.identity.serial.c_str()).c_str());
        key.setVendor(vorn::toWString(driveDef.state.identity.vendor.c_str()).c_str());
        key.setUsbVendorId(driveDef.state.identity.usbVendorId);
        key.setUsbProductId(driveDef.state.identity.usbProductId);
        key.setVersion(vorn::CVersion(vorn::toWString(firmware)));
        key.setTypeFlags(CDeviceParams::TYPE_REMOVABLE);
        EXPECT_TRUE(vorn::CRegistryHandler::writeDeviceKey(key));
        m_keys.push_back(key);
        return driveDef;
    }
    std::wstring serial() const { return vorn::toWString(m_def.state.identity.serial.c_str()); }
    // Plugs the drive and waits until its messages settled.
    bool plugAndHold(const sim::DriveSpec& driveDef) {
        // Stored first because serial(), used below to look up the device, reads m_def.
        m_def = driveDef;
        EXPECT_TRUE(m_sim->create(driveDef));
        EXPECT_TRUE(m_sim->plug(driveDef.id));
        const std::vector<Posted> connected = devtest::collect(m_window->get(), 1, 20000);
        EXPECT_EQ(1u, connected.size());
        if (connected.empty()) return false;
        EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_CONNECTED), connected[0].message);
        // nextUpdate compares this id with later messages to pick out this drive.
        m_id = connected[0].wParam;
        // Drains the queue until a full second passes without a message. An update left over from
        // plugging would otherwise be taken for the result of a later step.
        while (!devtest::collectFor(m_window->get(), 1000).empty()) {
        }
        m_device = devtest::presentDevice(serial().c_str()).getImpl();
        return m_device != nullptr;
    }
    // The next update for the drive, skipping other messages; 0 when none came.
    LPARAM nextUpdate() {
        // Looks at no more than ten messages, waiting up to 30 seconds for each. If a message of
        // another kind comes first and then an update for this drive with lParam 1, the second
        // round returns 1. Zero can mean "none" because the expected updates are 1 and 2.
        for (int i = 0; i < 10; ++i) {
            const std::vector<Posted> posted = devtest::collect(m_window->get(), 1, 30000);
            if (posted.empty()) return 0;
            if (posted[0].message == vorn::WM_VEX_DEVICE_UPDATED && posted[0].wParam == m_id) return posted[0].lParam;
        }
        return 0;
    }
    // Polls every 10 ms for up to 60 seconds (6000 rounds) until no reconnection is pending or
    // running. The counts are read again for the result, so a timeout gives false.
    bool idle() {
        vorn::CTransparentReconnectionsManager* manager = vorn::TransparentReconnectionsManagerSingleton::Instance();
        for (int i = 0; i < 6000 && (manager->pendingCount() != 0 || manager->runningCount() != 0); ++i) Sleep(10);
        return manager->pendingCount() == 0 && manager->runningCount() == 0;
    }

    std::unique_ptr<devtest::TestWindow> m_window;
    std::vector<CDeviceParams> m_keys;
    sim::DriveSpec m_def;
    // Borrowed from the SDK; the fixture does not delete it.
    vorn::CUFDImpl* m_device = nullptr;
    WPARAM m_id = 0;
};

// The parameter is the firmware version, which the test hands to classic().
class DepositSdkTest : public ClassicSdkTest, public testing::WithParamInterface<const char*> {};

TEST_P(DepositSdkTest, LoginAndLogoutAreHeardByASecondProcess) {
    ASSERT_TRUE(plugAndHold(classic(L"dep", GetParam(), 2)));
    auto* deposit = dynamic_cast<vex::CDepositImpl*>(m_device->getService("Deposit API"));
    ASSERT_NE(nullptr, deposit);
    unsigned long long publicSize = 0, privateSize = 0, size = 0;
    ASSERT_EQ(vorn::kStatusOk, deposit->getSizes(publicSize, privateSize));
    // Multiplying before dividing keeps the integer arithmetic exact enough: a total of 1000 gives
    // 400, whereas 40 / 100 evaluated first would be 0.
    ASSERT_EQ(vorn::kStatusOk, deposit->getClosestSize((publicSize + privateSize) * 40 / 100, size));
    vorn::CDepositConfigRemovable config;
    config.setSize(size);
    config.setPassword(L"secret");
    config.setPrivateLabel("PRIVATE");
    config.setPublicLabel("PUBLIC");
    Recorder created;
    ASSERT_EQ(vorn::kStatusOk, deposit->configure(&config, nullptr, &created, 1));
    // Accepts either kind of report; success is decided by the return value above, and this checks
    // that the callback fired exactly once.
    EXPECT_EQ(1, created.done.load() + created.errors.load());
    // The reconnection must end and its messages must be drained before the steps, or they would
    // be counted as updates of the login.
    ASSERT_TRUE(idle());
    while (!devtest::collectFor(m_window->get(), 1000).empty()) {
    }

    // The order matters: the logout relies on the partition that the login opened.
    const struct {
        bool login;
        LPARAM update;
    } steps[] = {{true, 1}, {false, 2}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.login ? "login" : "logout");
        // A fresh process for each step, since its exit code stands for a single update. It must
        // report ready before the partition changes, or it could miss the message. The login gives
        // exit code 101, the logout 102.
        SecondProcess other(serial());
        ASSERT_TRUE(other.ready());
        ASSERT_EQ(vorn::kStatusOk,
                  step.login ? deposit->enterSafePartition(L"secret", true) : deposit->exitSafePartition(true));
        EXPECT_EQ(step.update, nextUpdate());
        EXPECT_EQ(DWORD(100 + step.update), other.finish());
        // Starts as the opposite of the expected value, so the check fails if isLoggedIn leaves it
        // unwritten.
        bool open = !step.login;
        ASSERT_EQ(vorn::kStatusOk, deposit->isLoggedIn(open));
        EXPECT_EQ(step.login, open);
    }
}

INSTANTIATE_TEST_SUITE_P(ClassicDrives, DepositSdkTest, testing::Values("4.300", "5.000"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Test names may not contain the dot of "4.300", so the first digit
                             // chooses the name. Names must also be unique: another version not
                             // starting with 4 would collide with R8.
                             return std::string(info.param[0] == '4' ? "R7" : "R8");
                         });

TEST_F(ClassicSdkTest, ACdLayoutChangeReenumeratesWithACdLetter) {
    ASSERT_TRUE(plugAndHold(classic(L"cdl", "4.300", 3)));
    // The reconnection deletes the drive's volume keys, so the returning
    // volumes wait the full readiness time of a drive not seen before (about
    // 22 s); the poll runs at its own interval, whose 250 tries last longer.
    vorn::DevicePollSingleton::Instance()->setInterval(vorn::CDevicePoll::DEFAULT_INTERVAL_MS);
    // This key is not written here. Recording it makes TearDown delete the drive's CD-ROM key as
    // well as the removable one.
    CDeviceParams cdKey = m_keys.back();
    cdKey.setTypeFlags(CDeviceParams::TYPE_CDROM);
    m_keys.push_back(cdKey);
    auto* cd = dynamic_cast<vex::CCDImpl*>(m_device->getService("CD API"));
    ASSERT_NE(nullptr, cd);
    // Starts true so that the expected false has to come from the call.
    bool available = true;
    ASSERT_EQ(vorn::kStatusOk, cd->isCDAvailable(available));
    EXPECT_FALSE(available);
    EXPECT_EQ(0, m_sim->letter(m_def.id, 1));
    Recorder callback;
    // 4 << 20 is 4194304 bytes, the same size that getCDSize must report after the reconnection.
    ASSERT_EQ(vorn::kStatusOk, cd->configureCD(4ull << 20, 0, nullptr, nullptr, &callback));
    EXPECT_EQ(1, callback.done.load());
    EXPECT_EQ(0, callback.errors.load());
    // Reported at once, presented once the drive came back.
    ASSERT_EQ(vorn::kStatusOk, cd->isCDAvailable(available));
    EXPECT_TRUE(available);
    ASSERT_TRUE(idle()) << "the reconnection ended";
    const wchar_t letter = m_sim->letter(m_def.id, 1);
    ASSERT_NE(0, letter);
    // GetDriveTypeW needs a root path with its trailing backslash; letter E gives "E:\".
    const wchar_t root[] = {letter, L':', L'\\', 0};
    EXPECT_EQ(UINT(DRIVE_CDROM), GetDriveTypeW(root));
    // The device and service pointers obtained before the reconnection are used again here, so
    // this also checks that they still work afterwards.
    EXPECT_EQ(vorn::kStatusOk, m_device->status());
    unsigned long long size = 0;
    ASSERT_EQ(vorn::kStatusOk, cd->getCDSize(size));
    EXPECT_EQ(4ull << 20, size);
    wchar_t text[8] = {};
    unsigned int length = 8;
    ASSERT_EQ(vorn::kStatusOk, cd->getCDDriveRoot(text, length));
    EXPECT_EQ(std::wstring(root), std::wstring(text));
}

}  // namespace
