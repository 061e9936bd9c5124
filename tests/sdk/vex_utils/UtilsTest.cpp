// The classic drive's utilities on simulated classic drives with the whole SDK
// running as an administrator: write protection by the pulse (R7 "4.300", R8
// "5.000") and by detach and attach ("4.200"), refused on "2.72"; writes
// refused while it is on; a second SDK process hears updates 4 and 3; a
// request that is already met is 1 with nothing written or broadcast; the
// reconnection; the format of the public disk; the identification queries.
// The same switches through the public wrapper with the GUI flag clear and
// set.

#include "DeviceFilter.h"
#include "DeviceHandle.h"
#include "DevicePoll.h"
#include "DeviceTestSupport.h"
#include "FormatConfig.h"
#include "PlatformFactory.h"
#include "RegistryHandler.h"
#include "SCSICommands.h"
#include "SCSIExec.h"
#include "SDK.h"
#include "SimTestSupport.h"
#include "StatusCallback.h"
#include "StringConversion.h"
#include "TestSupport.h"
#include "TransparentReconnectionsManager.h"
#include "UFDImpl.h"
#include "VexUtils.h"
#include "vex/UtilsImpl.h"

#include "qh/WideFormat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using devtest::Posted;
using vorn::CDeviceParams;

namespace {

// The counters and the status are atomic because the asynchronous switch reports from its own
// thread. The status and text are stored before the counter goes up, so a reader that sees done or
// errors at 1 also finds them complete. Keep that order.
class Recorder : public vorn::CStatusCallback {
public:
    void onDone(vorn::STATUS value) override {
        status = value;
        ++done;
    }
    void onError(vorn::STATUS value, const wchar_t* message) override {
        status = value;
        // The message may be null, which a wstring cannot be assigned from.
        text = message != nullptr ? message : L"";
        ++errors;
    }
    std::atomic<int> done{0};
    std::atomic<int> errors{0};
    std::atomic<vorn::STATUS> status{-1};
    std::wstring text;
};

class NamedEvent {
public:
    // The process id and a running number keep names apart between test processes and between
    // events of one process, such as "QhVexUtils-ready-1234-1". The event needs a manual reset, so
    // once set it stays set and a process that waits later still passes.
    explicit NamedEvent(const wchar_t* role)
        : m_name(qh::format(L"QhVexUtils-%s-%u-%u", role, GetCurrentProcessId(), ++s_count)),
          m_handle(CreateEventW(nullptr, TRUE, FALSE, m_name.c_str())) {}
    ~NamedEvent() { CloseHandle(m_handle); }
    const std::wstring& name() const { return m_name; }
    bool wait(DWORD ms) const { return WaitForSingleObject(m_handle, ms) == WAIT_OBJECT_0; }
    void set() const { SetEvent(m_handle); }

private:
    static unsigned int s_count;
    std::wstring m_name;
    HANDLE m_handle;
};
unsigned int NamedEvent::s_count = 0;

// A second SDK process holding the drive: exit 100 + the update type when it
// heard exactly one update and nothing else.
class SecondProcess {
public:
    // Hands the child the serial number and both event names on its command line. The events are
    // declared before m_child, so they exist when it starts.
    explicit SecondProcess(const std::wstring& serial)
        : m_ready(L"ready"),
          m_done(L"done"),
          m_child(L"\"" + qh::test::besideProgram(L"VexUtilsChild.exe") + L"\" hold " + serial + L" " + m_ready.name() +
                  L" " + m_done.name()) {}
    // Waits up to 40 seconds for the child to signal that it is ready; a child that did not start
    // fails at once.
    bool ready() { return m_child.started() && m_ready.wait(40000); }
    // Signals the child to end and waits up to 30 seconds for its exit code. The tests call this
    // after their own window has had the update.
    DWORD finish() {
        m_done.set();
        return m_child.wait(30000);
    }

private:
    NamedEvent m_ready;
    NamedEvent m_done;
    qh::test::ChildProcess m_child;
};

// Bytes 1 and 2 of a vendor command hold the opcode, low byte first: FF 43 00 gives 0x43 and FF 00
// 03 gives 0x300. Other records, short command blocks included, give -1, which no opcode can be.
int vendorOpcodeOf(const sim::LogRecord& r) {
    if (r.op != "scsi" || r.cdb.size() < 3 || r.cdb[0] != 0xFF) return -1;
    return r.cdb[1] | (r.cdb[2] << 8);
}

class UtilsOnSimulator : public simtest::SimTest {
protected:
    // The administrator right is set before the SDK starts, and the window listens before a test
    // plugs a drive, so the connect message is not missed.
    void SetUp() override {
        simtest::SimTest::SetUp();
        m_sim->setAdministrator(true);
        ASSERT_EQ(vorn::kStatusOk, vorn::SDK::init(0, 0xFFFFFFFFu));
        vorn::DevicePollSingleton::Instance()->setInterval(50);
        m_window.reset(new devtest::TestWindow);
        vorn::addHWNDListener(m_window->get(), nullptr);
        devtest::waitForPass();
    }
    // Reconnections still running are waited for while the SDK and the window exist. The registry
    // keys made by classic() are deleted after the SDK has ended, so that they do not carry over
    // to the next test.
    void TearDown() override {
        idle();
        m_window.reset();
        vorn::SDK::fini();
        for (const CDeviceParams& key : m_keys) vorn::CRegistryHandler::deleteDeviceKey(key);
        simtest::SimTest::TearDown();
    }

    // Writes a registry key with the same serial number, vendor, ids and version as the drive to
    // be plugged, and remembers it for TearDown(). The tests call it before the drive is plugged.
    sim::DriveSpec classic(const wchar_t* id, const char* firmware) {
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, id);
        driveDef.state.identity.firmware = firmware;
        driveDef.state.attentionAtAttach = false;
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
    static std::wstring serialOf(const sim::DriveSpec& driveDef) {
        return vorn::toWString(driveDef.state.identity.serial.c_str());
    }
    // Plugs the drive and waits until its messages settled: its utilities.
    vex::CUtilsImpl* plugAndHold(const sim::DriveSpec& driveDef) {
        m_def = driveDef;
        EXPECT_TRUE(m_sim->create(driveDef));
        EXPECT_TRUE(m_sim->plug(driveDef.id));
        const std::vector<Posted> connected = devtest::collect(m_window->get(), 1, 20000);
        EXPECT_EQ(1u, connected.size());
        if (connected.empty()) return nullptr;
        EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_CONNECTED), connected[0].message);
        m_id = connected[0].wParam;
        // Ends after a full second without a message, so the next one a test reads was caused by
        // the test itself.
        while (!devtest::collectFor(m_window->get(), 1000).empty()) {
        }
        m_device = devtest::presentDevice(serialOf(driveDef).c_str()).getImpl();
        if (m_device == nullptr) return nullptr;
        return dynamic_cast<vex::CUtilsImpl*>(m_device->getService("Utils API"));
    }
    std::vector<int> vendorOpcodes() {
        std::vector<int> out;
        for (const sim::LogRecord& r : m_sim->log(m_def.id))
            if (vendorOpcodeOf(r) >= 0) out.push_back(vendorOpcodeOf(r));
        return out;
    }
    int count(int opcode) {
        int n = 0;
        for (int op : vendorOpcodes()) n += op == opcode;
        return n;
    }
    // A later match replaces an earlier one. With no match the record stays empty, so callers
    // check the data size before they index it.
    sim::LogRecord lastVendor(int opcode) {
        sim::LogRecord found;
        for (const sim::LogRecord& r : m_sim->log(m_def.id))
            if (vendorOpcodeOf(r) == opcode) found = r;
        return found;
    }
    // WRITE(10) of sector 100 through the device path: true when accepted.
    bool writeAccepted() {
        vorn::CDeviceHandle handle(m_device);
        // False may also mean that the handle or the transport failed, which is why the pulse test
        // looks at the sense data as well.
        if (handle.open(0, -1) == INVALID_HANDLE_VALUE) return false;
        std::vector<unsigned char> sector(512, 0x5A);
        vorn::CSCSIWriteSectorCommand write(sector.data(), 100, 1);
        vorn::CSCSIExec* transport = vorn::PlatformFactorySingleton::Instance()->getSCSIExec();
        return transport != nullptr && transport->executeOnHandle(handle.get(), write);
    }
    // The first drive message after now, within a generous bound.
    Posted nextMessage() {
        const std::vector<Posted> posted = devtest::collect(m_window->get(), 1, 30000);
        // An empty Posted, with message 0, stands for a timeout; sawUpdate() relies on it.
        return posted.empty() ? Posted() : posted[0];
    }
    // Waits for the update of that type, skipping others; false when none came.
    bool sawUpdate(LPARAM type) {
        // Messages of another kind are taken off the queue and lost, and ten are read at most.
        for (int i = 0; i < 10; ++i) {
            const Posted p = nextMessage();
            if (p.message == 0) return false;
            if (p.message == vorn::WM_VEX_DEVICE_UPDATED && p.lParam == type) return true;
        }
        return false;
    }
    bool idle() {
        vorn::CTransparentReconnectionsManager* manager = vorn::TransparentReconnectionsManagerSingleton::Instance();
        // Up to 1500 waits of 10 ms, or 15 seconds. Both counts have to be 0, as a reconnection
        // may be queued or under way; the return checks again, so a timeout gives false.
        for (int i = 0; i < 1500 && (manager->pendingCount() != 0 || manager->runningCount() != 0); ++i) Sleep(10);
        return manager->pendingCount() == 0 && manager->runningCount() == 0;
    }
    sim::DriveState driveState() {
        sim::DriveState s;
        EXPECT_TRUE(m_sim->state(m_def.id, s));
        return s;
    }

    std::unique_ptr<devtest::TestWindow> m_window;
    std::vector<CDeviceParams> m_keys;
    sim::DriveSpec m_def;
    vorn::CUFDImpl* m_device = nullptr;
    WPARAM m_id = 0;
};

class PulseFirmware : public UtilsOnSimulator, public testing::WithParamInterface<const char*> {};

TEST_P(PulseFirmware, ProtectionSwitchedByThePulseAndHeardByASecondProcess) {
    vex::CUtilsImpl* utils = plugAndHold(classic(L"wp", GetParam()));
    ASSERT_NE(nullptr, utils);
    bool on = true;
    ASSERT_EQ(vorn::kStatusOk, utils->isWriteProtected(on));
    EXPECT_FALSE(on);
    EXPECT_TRUE(writeAccepted());

    // Already off: 1 through onDone, nothing written, nothing broadcast (the
    // next update heard is the one of the switch below).
    ASSERT_TRUE(m_sim->clearLog(m_def.id));
    Recorder already;
    EXPECT_EQ(vorn::kStatusAlreadyInState, utils->configureWriteProtection(0, &already, 1));
    EXPECT_EQ(1, already.done.load());
    EXPECT_EQ(0, already.errors.load());
    EXPECT_EQ(vorn::kStatusAlreadyInState, already.status.load());
    EXPECT_EQ(0, count(0x49));

    {
        SecondProcess other(serialOf(m_def));
        // The switch must wait until the child listens, or the child could miss the update. The
        // log is cleared after that, so it starts with the switch.
        ASSERT_TRUE(other.ready());
        ASSERT_TRUE(m_sim->clearLog(m_def.id));
        Recorder callback;
        ASSERT_EQ(vorn::kStatusOk, utils->configureWriteProtection(1, &callback, 1));
        EXPECT_EQ(1, callback.done.load());
        EXPECT_EQ(0, callback.errors.load());
        EXPECT_EQ(vorn::kStatusOk, callback.status.load());
        const Posted first = nextMessage();
        EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_UPDATED), first.message);
        // Type 4 announces protection on and type 3 protection off, which the child returns as 104
        // and 103.
        EXPECT_EQ(4, first.lParam);
        EXPECT_EQ(m_id, first.wParam);
        EXPECT_EQ(104u, other.finish());
    }
    // The written block is the read one with bit 1 of word 2 set; the pulse
    // made it current, no detach and attach.
    const sim::LogRecord read = lastVendor(0x4A);
    const sim::LogRecord written = lastVendor(0x49);
    ASSERT_EQ(16u, read.dataIn.size());
    ASSERT_EQ(16u, written.dataOut.size());
    std::vector<uint8_t> expected = read.dataIn;
    // Word 2 starts at byte 8 with its low byte first, so its bit 1 is 0x02 in that byte.
    expected[8] |= 0x02;
    EXPECT_EQ(expected, written.dataOut);
    EXPECT_EQ(1, count(0x43));
    EXPECT_EQ(0, count(0x48));
    // On XP SP2 IOCTL_DISK_UPDATE_PROPERTIES frames the pulse.
    std::string order;
    for (const sim::LogRecord& r : m_sim->log(m_def.id)) {
        if (r.op == "ioctl" && r.ioctl == 0x70140) order += 'I';
        if (vendorOpcodeOf(r) == 0x43) order += 'P';
    }
    EXPECT_EQ("IPI", order);
    EXPECT_TRUE(driveState().domains[0].flags & sim::kDomainWriteProtected);
    ASSERT_EQ(vorn::kStatusOk, utils->isWriteProtected(on));
    EXPECT_TRUE(on);
    EXPECT_FALSE(writeAccepted());
    // The refused write must be the last record, so nothing may be sent between the write and this
    // line. Sense key 7 with code 0x27 is the SCSI answer for a write-protected medium, which
    // shows that the drive itself refused.
    const sim::LogRecord refused = m_sim->log(m_def.id).back();
    ASSERT_GE(refused.sense.size(), 13u);
    EXPECT_EQ(0x07, refused.sense[2] & 0x0F);
    EXPECT_EQ(0x27, refused.sense[12]);

    // Already on: 1, no write.
    ASSERT_TRUE(m_sim->clearLog(m_def.id));
    Recorder againOn;
    EXPECT_EQ(vorn::kStatusAlreadyInState, utils->configureWriteProtection(1, &againOn, 0));
    EXPECT_EQ(1, againOn.done.load());
    EXPECT_EQ(0, count(0x49));

    {
        SecondProcess other(serialOf(m_def));
        ASSERT_TRUE(other.ready());
        Recorder callback;
        ASSERT_EQ(vorn::kStatusOk, utils->configureWriteProtection(0, &callback, 0));
        EXPECT_EQ(1, callback.done.load());
        const Posted first = nextMessage();
        EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_UPDATED), first.message);
        EXPECT_EQ(3, first.lParam);
        EXPECT_EQ(103u, other.finish());
    }
    EXPECT_TRUE(writeAccepted());
}

TEST_P(PulseFirmware, AsynchronousSwitchReportsOnceFromItsThread) {
    vex::CUtilsImpl* utils = plugAndHold(classic(L"wpa", GetParam()));
    ASSERT_NE(nullptr, utils);
    Recorder callback;
    // kStatusOk here just says that the work was started. The callback lives on this stack, so the
    // test has to wait below until it has been used.
    ASSERT_EQ(vorn::kStatusOk, utils->configureWriteProtectionAsync(1, &callback, 0));
    EXPECT_TRUE(sawUpdate(4));
    for (int i = 0; i < 3000 && callback.done.load() + callback.errors.load() == 0; ++i) Sleep(10);
    EXPECT_EQ(1, callback.done.load());
    EXPECT_EQ(0, callback.errors.load());
    EXPECT_FALSE(writeAccepted());
}

INSTANTIATE_TEST_SUITE_P(R7AndR8, PulseFirmware, testing::Values("4.300", "5.000"));

TEST_F(UtilsOnSimulator, BelowFourThreeTheChangeTakesADetachAndAttach) {
    vex::CUtilsImpl* utils = plugAndHold(classic(L"wp42", "4.200"));
    ASSERT_NE(nullptr, utils);
    ASSERT_TRUE(m_sim->clearLog(m_def.id));
    Recorder callback;
    ASSERT_EQ(vorn::kStatusOk, utils->configureWriteProtection(1, &callback, 0));
    // The reconnection reported, and only it.
    EXPECT_EQ(1, callback.done.load());
    EXPECT_EQ(0, callback.errors.load());
    // The detach and attach is heard as update 5 first; sawUpdate() passes over it.
    EXPECT_TRUE(sawUpdate(4));
    EXPECT_EQ(0, count(0x43));
    ASSERT_EQ(1, count(0x48));
    const sim::LogRecord detach = lastVendor(0x48);
    ASSERT_EQ(12u, detach.dataOut.size());
    EXPECT_EQ(1, detach.dataOut[8]);
    const sim::DriveState s = driveState();
    EXPECT_TRUE(s.domains[0].flags & sim::kDomainWriteProtected);
    // The new state is in force, and the negative pending value shows that nothing waits for
    // another attach.
    EXPECT_LT(s.pending.protection, 0);
    EXPECT_EQ(vorn::kStatusOk, m_device->status());
    EXPECT_FALSE(writeAccepted());
    bool on = false;
    ASSERT_EQ(vorn::kStatusOk, utils->isWriteProtected(on));
    EXPECT_TRUE(on);
}

TEST_F(UtilsOnSimulator, FirmwareBelowThreeRefusesWriteProtection) {
    vex::CUtilsImpl* utils = plugAndHold(classic(L"wp272", "2.72"));
    ASSERT_NE(nullptr, utils);
    // Plugging may have sent vendor commands; with the log cleared, the empty list at the end
    // shows that the version is checked before a vendor command goes to the drive.
    ASSERT_TRUE(m_sim->clearLog(m_def.id));
    Recorder callback;
    EXPECT_EQ(vorn::kStatusNotSupported, utils->configureWriteProtection(1, &callback, 0));
    EXPECT_EQ(1, callback.errors.load());
    EXPECT_EQ(vorn::kStatusNotSupported, callback.status.load());
    EXPECT_EQ(std::wstring(L"the command is not supported for this version"), callback.text);
    bool on = false;
    EXPECT_EQ(vorn::kStatusNotSupported, utils->isWriteProtected(on));
    EXPECT_TRUE(vendorOpcodes().empty());
}

// Sets the SDK's GUI flag for the scope.
class MessageQueueMode {
public:
    // Saves all flags, then sets or clears the one, so the mode does not depend on what
    // SDK::init() left. The destructor puts the saved value back, which also drops other flag
    // changes made in the scope.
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

// Firmware, GUI flag.
class WrapperFirmware : public UtilsOnSimulator, public testing::WithParamInterface<std::tuple<const char*, bool>> {};

TEST_P(WrapperFirmware, ProtectionSwitchedThroughTheWrapperAndHeardByASecondProcess) {
    const char* firmware = std::get<0>(GetParam());
    // This compares text, not numbers: "4.300" and "5.000" sort after "4.3", "4.200" before it. It
    // would not hold for a two-digit major version, as "10.0" sorts before "4.3".
    const bool pulse = std::string(firmware) >= "4.3";
    ASSERT_NE(nullptr, plugAndHold(classic(L"wpw", firmware)));
    MessageQueueMode mode(std::get<1>(GetParam()));
    vorn::CVexUtils utils(m_device);
    ASSERT_FALSE(utils.isEmpty());
    bool on = true;
    ASSERT_EQ(vorn::kStatusOk, utils.isWriteProtected(on));
    EXPECT_FALSE(on);

    // With the pulse each second process hears exactly the one update of the
    // switch: the request already met before it is 1 with nothing written or
    // broadcast. The detach and attach is heard as well (5 before the switch's
    // update), so there only this process's updates are checked.
    for (const unsigned char protect : {1, 0}) {
        SCOPED_TRACE(protect ? "on" : "off");
        std::unique_ptr<SecondProcess> other;
        if (pulse) {
            other.reset(new SecondProcess(serialOf(m_def)));
            ASSERT_TRUE(other->ready());
        }
        ASSERT_TRUE(m_sim->clearLog(m_def.id));
        // Despite its name the call takes 1 for protection on and 0 for off. The first pass starts
        // unprotected and asks for 0, the second starts protected and asks for 1, so both requests
        // are already met.
        EXPECT_EQ(vorn::kStatusAlreadyInState, utils.disableWriteProtection(protect ? 0 : 1, 1));
        EXPECT_EQ(0, count(0x49));
        EXPECT_EQ(vorn::kStatusOk, utils.disableWriteProtection(protect, 1));
        // The log still covers the request before, so 1 means that just the real switch wrote the
        // block.
        EXPECT_EQ(1, count(0x49));
        EXPECT_EQ(pulse ? 1 : 0, count(0x43));
        EXPECT_EQ(pulse ? 0 : 1, count(0x48));
        EXPECT_TRUE(sawUpdate(protect ? 4 : 3));
        if (other) {
            EXPECT_EQ(protect ? 104u : 103u, other->finish());
        }
        ASSERT_TRUE(idle());
        ASSERT_EQ(vorn::kStatusOk, utils.isWriteProtected(on));
        EXPECT_EQ(protect != 0, on);
        EXPECT_EQ(protect == 0, writeAccepted());
    }
}

INSTANTIATE_TEST_SUITE_P(PulseAndDetachAttach, WrapperFirmware,
                         testing::Combine(testing::Values("4.300", "5.000", "4.200"), testing::Bool()));

TEST_F(UtilsOnSimulator, WrapperRefusesWriteProtectionBelowThree) {
    ASSERT_NE(nullptr, plugAndHold(classic(L"wpw272", "2.72")));
    for (const bool gui : {false, true}) {
        SCOPED_TRACE(gui ? "GUI flag set" : "GUI flag clear");
        MessageQueueMode mode(gui);
        vorn::CVexUtils utils(m_device);
        ASSERT_TRUE(m_sim->clearLog(m_def.id));
        EXPECT_EQ(vorn::kStatusNotSupported, utils.disableWriteProtection(1, 1));
        bool on = true;
        EXPECT_EQ(vorn::kStatusNotSupported, utils.isWriteProtected(on));
        EXPECT_TRUE(vendorOpcodes().empty());
        EXPECT_TRUE(writeAccepted());
    }
}

TEST_F(UtilsOnSimulator, VolumeLockFailureSendsNothing) {
    vex::CUtilsImpl* utils = plugAndHold(classic(L"wplock", "4.300"));
    ASSERT_NE(nullptr, utils);
    // The lock of the volume comes before the write of the protection block, so a lock that is
    // denied has to leave the drive unprotected and reach the caller as one error.
    sim::Fault fault;
    fault.match = "volume:lock";
    fault.action = sim::FaultAction::Transport;
    fault.error = ERROR_ACCESS_DENIED;
    ASSERT_TRUE(m_sim->addFault(m_def.id, fault));
    ASSERT_TRUE(m_sim->clearLog(m_def.id));
    Recorder callback;
    EXPECT_EQ(vorn::kStatusDeviceLockFailure, utils->configureWriteProtection(1, &callback, 1));
    EXPECT_EQ(1, callback.errors.load());
    EXPECT_EQ(0, count(0x49));
    EXPECT_FALSE(driveState().domains[0].flags & sim::kDomainWriteProtected);
}

TEST_F(UtilsOnSimulator, ReconnectIsOneUpdateUnderTheSameDrive) {
    vex::CUtilsImpl* utils = plugAndHold(classic(L"rc", "4.300"));
    ASSERT_NE(nullptr, utils);
    ASSERT_TRUE(m_sim->clearLog(m_def.id));
    Recorder callback;
    EXPECT_TRUE(utils->reconnect(true, true, &callback));
    EXPECT_EQ(1, callback.done.load());
    EXPECT_EQ(1, count(0x48));
    // nextMessage() rather than sawUpdate(), because the first message must already be the update;
    // a disconnect or connect before it would fail the test.
    const Posted update = nextMessage();
    EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_UPDATED), update.message);
    EXPECT_EQ(5, update.lParam);
    EXPECT_EQ(m_id, update.wParam);
    EXPECT_TRUE(devtest::collectFor(m_window->get(), 1000).empty());  // nothing after it
    EXPECT_EQ(vorn::kStatusOk, m_device->status());
    // The reconnection cleared the version; the service reads it again.
    bool on = true;
    EXPECT_EQ(vorn::kStatusOk, utils->isWriteProtected(on));
    EXPECT_FALSE(on);
}

TEST_F(UtilsOnSimulator, FormatLockedWritesAPartitionedFatDisk) {
    vex::CUtilsImpl* utils = plugAndHold(classic(L"fmt", "4.300"));
    ASSERT_NE(nullptr, utils);
    ASSERT_TRUE(m_sim->clearLog(m_def.id));
    vorn::CFormatConfigFat options(1);
    options.setVolumeLabel("UTILSTEST");
    ASSERT_EQ(vorn::kStatusOk, utils->formatLocked(options, nullptr, true));
    EXPECT_EQ(1, count(0x43));
    // The result is read from the simulator's image file, past the SDK and the file system, so the
    // bytes really on the disk are checked.
    std::ifstream image(m_sim->imagePath(m_def.id).c_str(), std::ios::binary);
    ASSERT_TRUE(image.good());
    std::vector<char> mbr(512);
    image.read(mbr.data(), 512);
    EXPECT_EQ(0x55, static_cast<unsigned char>(mbr[510]));
    EXPECT_EQ(0xAA, static_cast<unsigned char>(mbr[511]));
    // The partition table starts at byte 446; in its first entry the type is at offset 4 and the
    // start sector at offset 8.
    const unsigned char type = static_cast<unsigned char>(mbr[446 + 4]);
    EXPECT_TRUE(type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E) << int(type);
    uint32_t start = 0;
    // Byte 454 is not aligned for a 32-bit read, so the four bytes are copied.
    std::memcpy(&start, &mbr[446 + 8], 4);
    std::vector<char> boot(512);
    // Widened before the multiplication, which in 32 bits would overflow from sector 8388608 on.
    image.seekg(std::streamoff(start) * 512);
    image.read(boot.data(), 512);
    EXPECT_EQ(0x55, static_cast<unsigned char>(boot[510]));
    EXPECT_EQ(0xAA, static_cast<unsigned char>(boot[511]));
    // The label field of a FAT12 or FAT16 boot sector holds 11 characters at offset 43, filled up
    // with spaces: here 9 letters and 2 spaces.
    EXPECT_EQ(std::string("UTILSTEST  "), std::string(&boot[43], 11));
}

TEST_F(UtilsOnSimulator, FormatOfADriveThatIsNotReadyWritesNothing) {
    vex::CUtilsImpl* utils = plugAndHold(classic(L"fmtnr", "4.300"));
    ASSERT_NE(nullptr, utils);
    sim::Fault fault;
    fault.match = "any";
    fault.action = sim::FaultAction::NotReady;
    // A count of -1 keeps the fault in place until clearFaults(), so it does not wear off during
    // the format.
    fault.remaining = -1;
    ASSERT_TRUE(m_sim->addFault(m_def.id, fault));
    ASSERT_TRUE(m_sim->clearLog(m_def.id));
    vorn::CDeviceHandle handle(m_device);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle.open(1, -1));
    vorn::CFormatConfigFat options(1);
    EXPECT_EQ(vorn::kStatusWrongState, utils->format(handle, options, nullptr, true));
    ASSERT_TRUE(m_sim->clearFaults(m_def.id));
    for (const sim::LogRecord& r : m_sim->log(m_def.id))
        EXPECT_FALSE(r.op == "scsi" && !r.cdb.empty() && r.cdb[0] == 0x2A) << "WRITE(10) sent";
}

TEST_F(UtilsOnSimulator, DeviceInformationByCodeAndHardwareConfiguration) {
    vex::CUtilsImpl* utils = plugAndHold(classic(L"info", "5.000"));
    ASSERT_NE(nullptr, utils);
    struct Case {
        uint32_t code;
        vorn::STATUS status;
        unsigned long second, third, fourth;
    };
    // Codes 0 and 9 are refused and leave the fields at 7. Accepted codes set fields 1 to 3, code
    // 5 for example to 1, 1 and 2, and leave field 0 at its 9.
    const Case cases[] = {{0, vorn::kStatusInternalError, 7, 7, 7},
                          {9, vorn::kStatusInternalError, 7, 7, 7},
                          {1, 0, 2, 2, 1},
                          {3, 0, 2, 3, 1},
                          {5, 0, 1, 1, 2},
                          {8, 0, 2, 2, 1}};
    for (const Case& c : cases) {
        // Reads the whole state, changes one value and writes it back, so the rest of the drive
        // stays as it was.
        sim::DriveState s = driveState();
        s.fixed.deviceInfo = c.code;
        ASSERT_TRUE(m_sim->setState(m_def.id, s));
        vex::CVexDeviceInfo info = {{9, 7, 7, 7}};
        EXPECT_EQ(c.status, utils->getDeviceInfoGen5(info)) << c.code;
        EXPECT_EQ(9u, info.field[0]) << c.code;
        EXPECT_EQ(c.second, info.field[1]) << c.code;
        EXPECT_EQ(c.third, info.field[2]) << c.code;
        EXPECT_EQ(c.fourth, info.field[3]) << c.code;
    }
    // Either of the flags 0x100 and 0x10000 gives 2, and both together still give 2; 0x80 does not
    // count, so the result is 1.
    const struct {
        uint32_t flags;
        unsigned long value;
    } hw[] = {{0, 1}, {0x100, 2}, {0x10000, 2}, {0x10100, 2}, {0x80, 1}};
    for (const auto& c : hw) {
        sim::DriveState s = driveState();
        s.fixed.hardwareFlags = c.flags;
        ASSERT_TRUE(m_sim->setState(m_def.id, s));
        unsigned long value = 0;
        EXPECT_EQ(vorn::kStatusOk, utils->getHwConfigGen5(value)) << c.flags;
        EXPECT_EQ(c.value, value) << c.flags;
    }
}

TEST_F(UtilsOnSimulator, GenerationFiveQueriesRefusedOnR7) {
    vex::CUtilsImpl* utils = plugAndHold(classic(L"gen4", "4.300"));
    ASSERT_NE(nullptr, utils);
    ASSERT_TRUE(m_sim->clearLog(m_def.id));
    vex::CVexDeviceInfo info = {{1, 2, 3, 4}};
    unsigned long value = 0;
    EXPECT_EQ(vorn::kStatusNotSupported, utils->getDeviceInfoGen5(info));
    EXPECT_EQ(vorn::kStatusNotSupported, utils->getHwConfigGen5(value));
    // The refused call must leave the caller's structure alone; the 4 is from the initialiser.
    EXPECT_EQ(4u, info.field[3]);
    EXPECT_TRUE(vendorOpcodes().empty());
    // This query works below generation five too. It comes after the check for an empty list, so
    // its own commands do not disturb it.
    EXPECT_EQ(vorn::kStatusOk, utils->getDeviceInfo(info));
    EXPECT_EQ(2u, info.field[1]);  // the simulator's default code 2
    EXPECT_EQ(1u, info.field[2]);
}

}  // namespace
