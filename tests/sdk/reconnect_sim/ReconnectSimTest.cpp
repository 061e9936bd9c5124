// Transparent reconnection end to end on simulated drives: each kind's
// trigger makes the drive leave the bus and come back, and the windows of this
// process and of a second SDK process holding the drive hear exactly one
// update of the kind's type and neither a removal nor an arrival. A drive that
// never comes back, one that comes back late and a trigger that fails end
// with one report each.

#include "DeviceFilter.h"
#include "DeviceHandle.h"
#include "DevicePoll.h"
#include "DeviceTestSupport.h"
#include "Q7TransparentReconnect.h"
#include "RegistryHandler.h"
#include "SDK.h"
#include "SDKUtils.h"
#include "ServiceImpl.h"
#include "SimTestSupport.h"
#include "StatusCallback.h"
#include "StringConversion.h"
#include "TestSupport.h"
#include "TransparentReconnectKinds.h"
#include "TransparentReconnectionsManager.h"
#include "UFDImpl.h"

#include "qh/WideFormat.h"
#include "sim/Pnp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using devtest::Posted;
using vorn::CDeviceParams;

namespace {

// Expected word for word in onError, both when the drive stays away past the timeout and when the
// trigger itself fails.
const wchar_t kNotReconnected[] = L"Device didn't reconnect after detaching";

// Only the exact value "1" selects the limited user; unset, empty or "10" leaves the
// administrator's run.
bool limitedRequested() {
    const char* value = std::getenv("QH_LIMITED_USER");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// GTEST_SKIP returns from the function it stands in, so these macros work only directly in a test
// body, ahead of the first plug. In a helper they would end just the helper.
#define ADMIN_ONLY() \
    if (limitedRequested()) GTEST_SKIP() << "an administrator's case"
#define LIMITED_ONLY() \
    if (!limitedRequested()) GTEST_SKIP() << "a limited user's case"

// Counts reports instead of signalling them: the tests read it after a registration that waited
// for its end, or after idle(). A status of -1 means that nothing was reported yet.
class Recorder : public vorn::CStatusCallback {
public:
    void onDone(vorn::STATUS value) override {
        status = value;
        ++done;
    }
    void onError(vorn::STATUS value, const wchar_t* message) override {
        status = value;
        // A std::wstring must not be assigned a null pointer, so a report without text is kept as
        // an empty string.
        text = message != nullptr ? message : L"";
        // Counted after status and text are stored, so a reader that sees the new count also finds
        // the report's contents. The text itself is a plain string and relies on this order.
        ++errors;
    }
    std::atomic<int> done{0};
    std::atomic<int> errors{0};
    std::atomic<vorn::STATUS> status{-1};
    std::wstring text;
};

// A manual-reset event that the child process opens by name. Process id and counter keep names
// apart between runs and within one: the first SecondProcess of process 1234 gets
// QhReconnect-ready-1234-1 and QhReconnect-done-1234-2. Once set it stays set, so it does not
// matter which side gets there first.
class NamedEvent {
public:
    explicit NamedEvent(const wchar_t* role)
        : m_name(qh::format(L"QhReconnect-%s-%u-%u", role, GetCurrentProcessId(), ++s_count)),
          m_handle(CreateEventW(nullptr, TRUE, FALSE, m_name.c_str())) {}
    ~NamedEvent() { CloseHandle(m_handle); }
    const std::wstring& name() const { return m_name; }
    bool wait(DWORD ms) const { return WaitForSingleObject(m_handle, ms) == WAIT_OBJECT_0; }
    void set() const { SetEvent(m_handle); }

private:
    static unsigned int s_count;
    // Must stay declared before m_handle: members are initialised in declaration order, and the
    // handle is created from this name.
    std::wstring m_name;
    HANDLE m_handle;
};
unsigned int NamedEvent::s_count = 0;

// A second SDK process that holds the drive: ready once it heard of it.
class SecondProcess {
public:
    explicit SecondProcess(const std::wstring& serial, unsigned int pollIntervalMs = 50)
        : m_ready(L"ready"),
          m_done(L"done"),
          m_child(L"\"" + qh::test::besideProgram(L"ReconnectChild.exe") + L"\" hold " + serial + L" " +
                  m_ready.name() + L" " + m_done.name() + L" " + std::to_wstring(pollIntervalMs)) {}
    // The child looks for its drive for about 30 s and then waits for 1.5 s of silence, which the
    // 40 s cover. A child that gives up exits without setting the event, so the wait then runs its
    // full time and gives false.
    bool ready() { return m_child.started() && m_ready.wait(40000); }
    // 100 + the update type when the child heard exactly one update.
    DWORD finish() {
        // Ends the child's recording. After this it may still wait up to 60 s for a first message
        // and then listens one more second, so the 90 s here must stay above that sum.
        m_done.set();
        return m_child.wait(90000);
    }

private:
    // Both events are declared before the child because its command line is built from their names
    // and they must exist when it opens them. Reverse destruction also keeps them until the child
    // object is gone.
    NamedEvent m_ready;
    NamedEvent m_done;
    qh::test::ChildProcess m_child;
};

// Runs each test with its own SDK session on the simulator. A test defines a drive, plugs and
// holds it, starts a second process, triggers the reconnection and then compares the messages of
// both windows. The second process must be ready before the trigger, or it would hear the return
// as an arrival instead of an update.
class ReconnectOnSimulator : public simtest::SimTest {
protected:
    void SetUp() override {
        simtest::SimTest::SetUp();
        // The simulated account and the SDK flag below follow the same switch, so the simulator
        // and the SDK agree on who is running.
        m_sim->setAdministrator(!limitedRequested());
        const unsigned int flags = limitedRequested() ? vorn::SDK::E_SDK_FLAG_NON_ADMIN : 0;
        ASSERT_EQ(vorn::kStatusOk, vorn::SDK::init(flags, 0xFFFFFFFFu));
        vorn::DevicePollSingleton::Instance()->setInterval(50);
        m_window.reset(new devtest::TestWindow);
        vorn::addHWNDListener(m_window->get(), nullptr);
        devtest::waitForPass();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the window goes while the SDK still runs, and the keys are
        // deleted after the SDK ended, so that its poll thread cannot write them again.
        m_window.reset();
        vorn::SDK::fini();
        for (const CDeviceParams& key : m_keys) vorn::CRegistryHandler::deleteDeviceKey(key);
        simtest::SimTest::TearDown();
    }

    // The per-drive keys of the drive's interfaces, as the identified
    // records name them, so that its arrivals are ready at their first
    // identification. A HID interface's record has no firmware version yet.
    // The volumes of an administrator's composite smart drive have neither:
    // the validator leaves the firmware version to a private command, and
    // the USB instance of the serial is the composite device's, where the
    // USB walk finds no storage ids.
    void writeKeys(const sim::DriveSpec& driveDef, std::initializer_list<unsigned int> typeFlags,
                   bool compositeSmartOfAdministrator = false) {
        for (unsigned int flags : typeFlags) {
            const bool hid = flags == CDeviceParams::TYPE_HID;
            // With an administrator's smart drive, the removable and CD-ROM keys get -1 for both
            // USB ids and no version, while the HID key gets the ids and no version. For a limited
            // user the two volumes get ids and version, and the HID key is the same.
            const bool bare = compositeSmartOfAdministrator && !hid;
            CDeviceParams key;
            key.setSerialNumber(vorn::toWString(driveDef.state.identity.serial.c_str()).c_str());
            key.setVendor(vorn::toWString(driveDef.state.identity.vendor.c_str()).c_str());
            key.setUsbVendorId(bare ? -1 : driveDef.state.identity.usbVendorId);
            key.setUsbProductId(bare ? -1 : driveDef.state.identity.usbProductId);
            if (!hid && !bare) {
                key.setVersion(vorn::CVersion(vorn::toWString(driveDef.state.identity.firmware.c_str())));
            }
            key.setTypeFlags(flags);
            EXPECT_TRUE(vorn::CRegistryHandler::writeDeviceKey(key));
            // Remembered even if the write failed, since the check above does not stop the loop.
            // TearDown deletes these keys, and the test of DetachAttachAfterSetCD checks that they
            // vanish and come back.
            m_keys.push_back(key);
        }
    }
    sim::DriveSpec classicWithCd(const wchar_t* id) {
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, id);
        sim::setClassicConfiguration(driveDef, 2, 8192);
        driveDef.state.attentionAtAttach = false;
        // The keys depend on the identity and the type flags alone, so a test may still reorder
        // the domains of the returned definition before plugging it.
        writeKeys(driveDef, {CDeviceParams::TYPE_REMOVABLE, CDeviceParams::TYPE_CDROM});
        return driveDef;
    }
    // Composite (the model's default mode) for an administrator.
    sim::DriveSpec smart(const wchar_t* id) {
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, id);
        driveDef.state.attentionAtAttach = false;
        writeKeys(driveDef, {CDeviceParams::TYPE_REMOVABLE, CDeviceParams::TYPE_CDROM, CDeviceParams::TYPE_HID},
                  !limitedRequested());
        return driveDef;
    }
    sim::DriveSpec disk(const wchar_t* id) {
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Disk, id);
        driveDef.state.attentionAtAttach = false;
        writeKeys(driveDef, {CDeviceParams::TYPE_REMOVABLE});
        return driveDef;
    }
    static std::wstring serialOf(const sim::DriveSpec& driveDef) {
        return vorn::toWString(driveDef.state.identity.serial.c_str());
    }
    // Plugs the drive and waits until its messages settled: its device object.
    vorn::CUFDImpl* plugAndHold(const sim::DriveSpec& driveDef, int hidMode = -1) {
        EXPECT_TRUE(m_sim->create(driveDef));
        // The default of -1 keeps the mode of the model. Another value has to be set between
        // create and plug, so that the drive is already in that mode when it first attaches.
        if (hidMode >= 0) {
            EXPECT_TRUE(sim::setHidMode(m_root, driveDef.id, hidMode));
        }
        EXPECT_TRUE(m_sim->plug(driveDef.id));
        const std::vector<Posted> connected = devtest::collect(m_window->get(), 1, 20000);
        EXPECT_EQ(1u, connected.size());
        // A function that returns a value cannot use ASSERT, so it hands back null and the
        // caller's ASSERT_NE ends the test.
        if (connected.empty()) return nullptr;
        EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_CONNECTED), connected[0].message);
        // Kept for later: updates must carry the same id, and so must the connection of a drive
        // that was dropped and came back.
        m_id = connected[0].wParam;
        // Drains until a whole second passes without a message. A late message of the drive's
        // other volumes would otherwise be counted by expectOneUpdate as part of the reconnection.
        while (!devtest::collectFor(m_window->get(), 1000).empty()) {
        }
        return devtest::presentDevice(serialOf(driveDef).c_str()).getImpl();
    }
    // Makes a new handle for each reconnection. The receiver of the pointer takes it over; no test
    // deletes it or uses it again.
    vorn::CDeviceHandle* handleOf(vorn::CUFDImpl* device) {
        return new vorn::CDeviceHandle(device, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    }
    // Exactly one update of the type and nothing else within the time.
    void expectOneUpdate(LPARAM type, DWORD ms = 2000) {
        // Listens for the whole time even after a first message, because a second update, a
        // removal or an arrival is just what must not follow. The ASSERT below ends only this
        // helper; the test goes on to the child's result.
        const std::vector<Posted> posted = devtest::collectFor(m_window->get(), ms);
        ASSERT_EQ(1u, posted.size());
        EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_UPDATED), posted[0].message);
        EXPECT_EQ(type, posted[0].lParam);
        EXPECT_EQ(m_id, posted[0].wParam);
    }
    bool commandSent(const sim::DriveSpec& driveDef, uint16_t opcode) {
        for (const sim::LogRecord& record : m_sim->log(driveDef.id)) {
            // The opcode stands low byte first behind the 0xFF: 0x306 is found as FF 06 03 and
            // 0x48 as FF 48 00. The size is tested first so that shorter commands are not read
            // past their end.
            if (record.op == "scsi" && record.cdb.size() >= 3 && record.cdb[0] == 0xFF &&
                (record.cdb[1] | (record.cdb[2] << 8)) == opcode) {
                return true;
            }
        }
        return false;
    }
    // A failed run dropped the drive without a message; its events are the
    // registry's again: unplugged, nothing; plugged, a connection of the same id.
    void expectDroppedAndBackOnReplug(const sim::DriveSpec& driveDef, vorn::CUFDImpl* device) {
        // Checked before the unplug, since afterwards a missing device would prove nothing about
        // the failed run.
        EXPECT_EQ(nullptr, devtest::presentDevice(serialOf(driveDef).c_str()).getImpl());
        EXPECT_EQ(vorn::kStatusNotConnected, device->status());
        ASSERT_TRUE(m_sim->unplug(driveDef.id));
        // The registry no longer holds the drive, so its departure has nothing to report; a
        // message here would mean that the drive had not been dropped.
        EXPECT_TRUE(devtest::collectFor(m_window->get(), 800).empty());
        ASSERT_TRUE(m_sim->plug(driveDef.id));
        const std::vector<Posted> back = devtest::collect(m_window->get(), 1, 20000);
        ASSERT_EQ(1u, back.size());
        EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_CONNECTED), back[0].message);
        EXPECT_EQ(m_id, back[0].wParam);
    }
    bool idle() {
        vorn::CTransparentReconnectionsManager* manager = vorn::TransparentReconnectionsManagerSingleton::Instance();
        // Both counts must be zero, as a reconnection may be waiting or running. The loop gives up
        // after 1500 sleeps of 10 ms, at least 15 s, and the result is read afresh below, so a
        // timeout gives false.
        for (int i = 0; i < 1500 && (manager->pendingCount() != 0 || manager->runningCount() != 0); ++i) Sleep(10);
        return manager->pendingCount() == 0 && manager->runningCount() == 0;
    }

    std::unique_ptr<devtest::TestWindow> m_window;
    std::vector<CDeviceParams> m_keys;
    WPARAM m_id = 0;
};

TEST_F(ReconnectOnSimulator, DetachAttachOfATwoLetterClassicDriveIsOneUpdateHereAndThere) {
    ADMIN_ONLY();
    const sim::DriveSpec driveDef = classicWithCd(L"k9");
    vorn::CUFDImpl* device = plugAndHold(driveDef);
    ASSERT_NE(nullptr, device);
    // Makes sure of the starting point: with only one letter the test would not show that two
    // returning volumes are joined into one update.
    ASSERT_EQ(2u, vorn::letterCount(device->driveLetters()));
    SecondProcess other(serialOf(driveDef));
    ASSERT_TRUE(other.ready());
    Recorder callback;
    // Cleared after the second process settled, so that a command found later was sent by this
    // reconnection and not while the drive was being identified.
    ASSERT_TRUE(m_sim->clearLog(driveDef.id));
    // The true makes the call wait for the end of the reconnection, which is why the callback can
    // be checked on the next line without waiting. The 20 is the timeout in seconds.
    EXPECT_TRUE(vorn::CSDKUtils::registerDetachAttach(handleOf(device), device, 20, 0, true, &callback, nullptr));
    EXPECT_EQ(1, callback.done.load());
    EXPECT_EQ(0, callback.errors.load());
    EXPECT_TRUE(commandSent(driveDef, 0x48));
    expectOneUpdate(5);
    // The child exits with 100 + 5 for one update of type 5. A code of 1 would mean that it heard
    // nothing, and 2 that it heard several updates or some other message.
    EXPECT_EQ(105u, other.finish());
    EXPECT_EQ(2u, vorn::letterCount(device->driveLetters()));
    EXPECT_EQ(vorn::kStatusOk, device->status());
    // The firmware version came back with the returning volumes.
    EXPECT_EQ(vorn::CVersion(L"4.70"), device->version());
    EXPECT_TRUE(idle());
}

TEST_F(ReconnectOnSimulator, SmartDetachAttachReportedByTheOtherProcessToo) {
    ADMIN_ONLY();
    const sim::DriveSpec driveDef = smart(L"k11");
    vorn::CUFDImpl* device = plugAndHold(driveDef);
    ASSERT_NE(nullptr, device);
    SecondProcess other(serialOf(driveDef));
    ASSERT_TRUE(other.ready());
    Recorder callback;
    vorn::CTransparentReconnect* reconnection =
        new vorn::CQ7TransparentReconnectDetachAttach(handleOf(device), device, 20, 0, 1, &callback, nullptr);
    // Registers the kind directly under the drive's serial number instead of going through a
    // starter of CSDKUtils. The last argument again waits for the end, so the callback has its
    // report on return.
    EXPECT_TRUE(vorn::TransparentReconnectionsManagerSingleton::Instance()->Register(reconnection,
                                                                                     device->serialNumber(), true));
    EXPECT_EQ(1, callback.done.load());
    EXPECT_TRUE(commandSent(driveDef, 0x101));
    expectOneUpdate(7);
    EXPECT_EQ(107u, other.finish());
}

TEST_F(ReconnectOnSimulator, SmartKindsByTheirDataWords) {
    ADMIN_ONLY();
    // Kind 10 by its data word's arrivals; 15 and 16 by the write-protection
    // byte.
    const sim::DriveSpec driveDef = smart(L"k10");
    vorn::CUFDImpl* device = plugAndHold(driveDef);
    ASSERT_NE(nullptr, device);
    ASSERT_EQ(1u, vorn::letterCount(device->driveLetters()));
    struct Case {
        unsigned long data;
        bool writeProtection;
        LPARAM type;
    };
    // In 0x0100 byte 1 is 1, one volume expected back, and the update is of type 6. The
    // write-protection kind goes by byte 2: it is 1 in 0x010000, giving type 4, and 0 in the last
    // case, giving type 3.
    const Case cases[] = {{0x0100, false, 6}, {0x010000, true, 4}, {0, true, 3}};
    for (const Case& c : cases) {
        // Each case needs a new child, because finish() ends the process. All cases share one
        // drive and one window, so expectOneUpdate also shows that the case before left no message
        // behind.
        SecondProcess other(serialOf(driveDef));
        ASSERT_TRUE(other.ready()) << c.type;
        Recorder callback;
        vorn::CTransparentReconnect* reconnection =
            c.writeProtection
                ? static_cast<vorn::CTransparentReconnect*>(new vorn::CQ7TransparentReconnectWriteProtection(
                      handleOf(device), device, 20, 0, 1, &callback, &c.data))
                : new vorn::CQ7TransparentReconnect(handleOf(device), device, 20, 0, 1, &callback, &c.data);
        EXPECT_TRUE(vorn::TransparentReconnectionsManagerSingleton::Instance()->Register(reconnection,
                                                                                         device->serialNumber(), true))
            << c.type;
        EXPECT_EQ(1, callback.done.load()) << c.type;
        expectOneUpdate(c.type);
        EXPECT_EQ(DWORD(100 + c.type), other.finish()) << c.type;
        EXPECT_EQ(1u, vorn::letterCount(device->driveLetters())) << c.type;
    }
}

TEST_F(ReconnectOnSimulator, ADomainChangeOfTwoDataDomainsWaitsForBothVolumesHereAndThere) {
    ADMIN_ONLY();
    // Data byte 1 = 2: both processes expect the two volumes back (the word
    // reaches the receiver with the announcement).
    sim::DriveSpec driveDef = smart(L"k10two");
    sim::Domain second;
    // The second data domain gets its own unit number and the size of the first, which gives the
    // drive a second letter before anything is reconnected.
    second.lun = 1;
    second.sectors = driveDef.state.domains[0].sectors;
    driveDef.state.domains.push_back(second);
    vorn::CUFDImpl* device = plugAndHold(driveDef);
    ASSERT_NE(nullptr, device);
    ASSERT_EQ(2u, vorn::letterCount(device->driveLetters()));
    // The whole letter mask is kept, not just the count, so that a volume returning under another
    // letter is noticed as well.
    const unsigned int letters = device->driveLetters();
    SecondProcess other(serialOf(driveDef));
    ASSERT_TRUE(other.ready());
    Recorder callback;
    const unsigned long data = 0x0200;
    ASSERT_TRUE(m_sim->clearLog(driveDef.id));
    EXPECT_TRUE(vorn::TransparentReconnectionsManagerSingleton::Instance()->Register(
        new vorn::CQ7TransparentReconnect(handleOf(device), device, 20, 0, 1, &callback, &data), device->serialNumber(),
        true));
    EXPECT_EQ(1, callback.done.load());
    EXPECT_TRUE(commandSent(driveDef, 0x101));
    // A run that ended at the first volume would show here or in the child as an extra message, or
    // below as a missing letter.
    expectOneUpdate(6);
    EXPECT_EQ(106u, other.finish());
    EXPECT_EQ(letters, device->driveLetters());
    EXPECT_TRUE(idle());
}

TEST_F(ReconnectOnSimulator, CDEjectOfAClassicDriveWhoseFirstLetterIsItsCD) {
    ADMIN_ONLY();
    sim::DriveSpec driveDef = classicWithCd(L"k14");
    // The CD-ROM's unit is presented first and takes the lower letter, so the
    // drive's first root is the CD, whose door the kind opens.
    std::rotate(driveDef.state.domains.begin(), driveDef.state.domains.end() - 1, driveDef.state.domains.end());
    vorn::CUFDImpl* device = plugAndHold(driveDef);
    ASSERT_NE(nullptr, device);
    const wchar_t cd = m_sim->letter(driveDef.id, 1);
    const wchar_t removable = m_sim->letter(driveDef.id, 0);
    ASSERT_NE(0, cd);
    // Confirms that the reordering worked. Without the lower letter on the CD, the drive's first
    // root would be the removable volume and the test would exercise something else.
    ASSERT_LT(cd, removable);
    SecondProcess other(serialOf(driveDef));
    ASSERT_TRUE(other.ready());
    Recorder callback;
    ASSERT_TRUE(m_sim->clearLog(driveDef.id));
    EXPECT_TRUE(vorn::TransparentReconnectionsManagerSingleton::Instance()->Register(
        new vorn::CTransparentReconnectCDEject(handleOf(device), device, 20, 0, 1, &callback, nullptr),
        device->serialNumber(), true));
    EXPECT_EQ(1, callback.done.load());
    // The door request went to the CD's unit; only that unit left and came back.
    bool doorOpened = false;
    for (const sim::LogRecord& record : m_sim->log(driveDef.id)) {
        // The log may hold several such records, so one hit on unit 1 is kept whatever follows it.
        if (record.op == "mci" && record.ioctl == MCI_SET) doorOpened = doorOpened || record.lun == 1;
    }
    EXPECT_TRUE(doorOpened);
    expectOneUpdate(5);
    EXPECT_EQ(105u, other.finish());
    EXPECT_EQ(cd, m_sim->letter(driveDef.id, 1));
    EXPECT_EQ(removable, m_sim->letter(driveDef.id, 0));
    // Bit 0 stands for A: with the CD on E and the removable volume on F the mask must be (1 << 4)
    // | (1 << 5) = 0x30, and no further bit.
    EXPECT_EQ((1u << (cd - L'A')) | (1u << (removable - L'A')), device->driveLetters());
    EXPECT_EQ(vorn::CVersion(L"4.70"), device->version());
    EXPECT_EQ(vorn::kStatusOk, device->status());
    EXPECT_TRUE(idle());
}

TEST_F(ReconnectOnSimulator, ALimitedUsersFirstServiceLookupSwitchesTheDriveToCompositeMode) {
    LIMITED_ONLY();
    const sim::DriveSpec driveDef = smart(L"k12");
    // Mode 0 makes the drive attach without its composite form, which the assertion on composite()
    // confirms. In composite form the lookup would find nothing to switch.
    vorn::CUFDImpl* device = plugAndHold(driveDef, 0);
    ASSERT_NE(nullptr, device);
    ASSERT_FALSE(device->composite());
    SecondProcess other(serialOf(driveDef));
    ASSERT_TRUE(other.ready());
    // The lookup switches the drive; it comes back with its HID interface and
    // its unit (units + 1 arrivals), reported once as update 8 here and there.
    const vorn::CService discovery(3, device);
    // No reconnection is registered by the test itself; constructing the service above is enough
    // to cause the switch.
    expectOneUpdate(8);
    EXPECT_EQ(108u, other.finish());
    EXPECT_TRUE(device->composite());
    EXPECT_NE(0u, device->typeFlags() & CDeviceParams::TYPE_HID);
    EXPECT_TRUE(idle());
}

TEST_F(ReconnectOnSimulator, DetachAttachAfterSetCDPausesThePollAndDeletesTheVolumeKeys) {
    ADMIN_ONLY();
    // Firmware "4.70": the poll thread pauses around the command. The two
    // volume keys are deleted, so the returning volumes wait the full
    // readiness time of a drive not seen before; the poll runs at its own
    // interval, whose tries last that long.
    vorn::DevicePollSingleton::Instance()->setInterval(vorn::CDevicePoll::DEFAULT_INTERVAL_MS);
    const sim::DriveSpec driveDef = classicWithCd(L"k13");
    vorn::CUFDImpl* device = plugAndHold(driveDef);
    ASSERT_NE(nullptr, device);
    ASSERT_EQ(vorn::CVersion(L"4.70"), device->version());
    // The child has a poll of its own and must see the same slow return, so it is given the same
    // interval instead of its usual 50 ms.
    SecondProcess other(serialOf(driveDef), vorn::CDevicePoll::DEFAULT_INTERVAL_MS);
    ASSERT_TRUE(other.ready());
    Recorder callback;
    // Taken before the reconnection is constructed, so the time compared with PAUSE_MS covers both
    // the constructor and the run.
    const DWORD start = qh::test::monotonicMs();
    vorn::CTransparentReconnect* reconnection =
        new vorn::CTransparentReconnectDetachAttachAfterSetCD(handleOf(device), device, 60, 0, 1, &callback, nullptr);
    // Checked between construction and registration: the constructor alone deletes the keys,
    // before the trigger runs.
    for (const CDeviceParams& key : m_keys) EXPECT_FALSE(vorn::CRegistryHandler::deviceKeyExists(key));
    EXPECT_TRUE(vorn::TransparentReconnectionsManagerSingleton::Instance()->Register(reconnection,
                                                                                     device->serialNumber(), true));
    EXPECT_GE(qh::test::monotonicMs() - start, DWORD(vorn::CTransparentReconnectDetachAttachAfterSetCD::PAUSE_MS));
    EXPECT_EQ(1, callback.done.load());
    expectOneUpdate(5);
    EXPECT_EQ(105u, other.finish());
    // The returning volumes wrote their keys again.
    for (const CDeviceParams& key : m_keys) EXPECT_TRUE(vorn::CRegistryHandler::deviceKeyExists(key));
}

TEST_F(ReconnectOnSimulator, SwapToDiskOfAClassicDriveWithItsCD) {
    ADMIN_ONLY();
    const sim::DriveSpec driveDef = classicWithCd(L"k17");
    vorn::CUFDImpl* device = plugAndHold(driveDef);
    ASSERT_NE(nullptr, device);
    SecondProcess other(serialOf(driveDef));
    ASSERT_TRUE(other.ready());
    Recorder callback;
    ASSERT_TRUE(m_sim->clearLog(driveDef.id));
    EXPECT_TRUE(vorn::CSDKUtils::registerSwapToDisk(handleOf(device), device, 20, 0, true, &callback, nullptr));
    EXPECT_EQ(1, callback.done.load());
    // Tells the swap from a plain detach and attach, which ends in the same update of type 5 but
    // sends 0x48 to a classic drive.
    EXPECT_TRUE(commandSent(driveDef, 0x306));
    expectOneUpdate(5);
    EXPECT_EQ(105u, other.finish());
    EXPECT_EQ(vorn::CVersion(L"4.70"), device->version());
}

TEST_F(ReconnectOnSimulator, APlainDiskIsFlushedLockedAndDismountedBeforeItsNodeIsDisabled) {
    ADMIN_ONLY();
    const sim::DriveSpec driveDef = disk(L"k9any");
    vorn::CUFDImpl* device = plugAndHold(driveDef);
    ASSERT_NE(nullptr, device);
    SecondProcess other(serialOf(driveDef));
    ASSERT_TRUE(other.ready());
    ASSERT_TRUE(m_sim->clearLog(driveDef.id));
    // Takes neither a handle nor a callback, so the return value and the messages are all that
    // tells the outcome.
    EXPECT_TRUE(vorn::CSDKUtils::registerDisableEnableReconnect(nullptr, device));
    expectOneUpdate(5);
    EXPECT_EQ(105u, other.finish());
    // The volume's log: flush, then lock and dismount, before the node went.
    std::vector<std::string> volume;
    for (const sim::LogRecord& record : m_sim->log(driveDef.id)) {
        // Other records between these three are ignored; only their order among themselves counts.
        // More of them may follow, but the size check must hold before the first three are read.
        if (record.op == "flush" || record.op == "lock" || record.op == "dismount") volume.push_back(record.op);
    }
    ASSERT_GE(volume.size(), 3u);
    EXPECT_EQ("flush", volume[0]);
    EXPECT_EQ("lock", volume[1]);
    EXPECT_EQ("dismount", volume[2]);
}

TEST_F(ReconnectOnSimulator, AVolumeThatCannotBeLockedFailsTheTriggerAndNothingIsDisabled) {
    ADMIN_ONLY();
    const sim::DriveSpec driveDef = disk(L"k9lock");
    vorn::CUFDImpl* device = plugAndHold(driveDef);
    ASSERT_NE(nullptr, device);
    sim::Fault fault;
    fault.match = "volume:lock";
    fault.action = sim::FaultAction::Transport;
    fault.error = ERROR_ACCESS_DENIED;
    // Added after the drive was plugged and settled, so that only the lock of the reconnection
    // meets it.
    ASSERT_TRUE(m_sim->addFault(driveDef.id, fault));
    EXPECT_FALSE(vorn::CSDKUtils::registerDisableEnableReconnect(nullptr, device));
    // Nothing was disabled: the drive kept its letter and left no removal
    // behind; the failed run dropped it from the registry without a message.
    EXPECT_NE(0, m_sim->letter(driveDef.id, 0));
    expectDroppedAndBackOnReplug(driveDef, device);
}

TEST_F(ReconnectOnSimulator, ADriveThatNeverComesBackIsDroppedAndReturnsAsANewConnection) {
    ADMIN_ONLY();
    const sim::DriveSpec driveDef = classicWithCd(L"never");
    vorn::CUFDImpl* device = plugAndHold(driveDef);
    ASSERT_NE(nullptr, device);
    // Lets the status be asked through a drive object after the registry has dropped the drive.
    vorn::CUFD kept(device);
    sim::Fault fault;
    fault.match = "reattach:never";
    ASSERT_TRUE(m_sim->addFault(driveDef.id, fault));
    Recorder callback;
    // The simulated drive leaves and stays away, so the call comes back with false once its 3 s
    // have passed.
    EXPECT_FALSE(vorn::CSDKUtils::registerDetachAttach(handleOf(device), device, 3, 0, true, &callback, nullptr));
    EXPECT_EQ(1, callback.errors.load());
    EXPECT_EQ(0, callback.done.load());
    EXPECT_EQ(vorn::kStatusNotConnected, callback.status.load());
    EXPECT_EQ(std::wstring(kNotReconnected), callback.text);
    // The drop is silent: the callback alone reports the failure, and the window hears no removal.
    EXPECT_TRUE(devtest::collectFor(m_window->get(), 500).empty());
    EXPECT_EQ(nullptr, devtest::presentDevice(serialOf(driveDef).c_str()).getImpl());
    EXPECT_EQ(vorn::kStatusNotConnected, kept.getStatus());

    // No unplug is needed before this, unlike in expectDroppedAndBackOnReplug: the detached drive
    // never came back to the bus.
    ASSERT_TRUE(m_sim->plug(driveDef.id));
    const std::vector<Posted> back = devtest::collect(m_window->get(), 1, 20000);
    ASSERT_EQ(1u, back.size());
    EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_CONNECTED), back[0].message);
    EXPECT_EQ(m_id, back[0].wParam);
}

TEST_F(ReconnectOnSimulator, ALateReturnIsANewConnectionAndASecondRegistrationIsRefused) {
    ADMIN_ONLY();
    const sim::DriveSpec driveDef = classicWithCd(L"late");
    vorn::CUFDImpl* device = plugAndHold(driveDef);
    ASSERT_NE(nullptr, device);
    sim::Fault fault;
    fault.match = "reattach:late";
    // Twice the timeout of 2 s used below, so the drive returns about two seconds after the
    // reconnection was given up.
    fault.delayMs = 4000;
    ASSERT_TRUE(m_sim->addFault(driveDef.id, fault));
    Recorder callback;
    // The false makes the call return while the reconnection is still outstanding, so its true
    // says only that the registration was accepted.
    EXPECT_TRUE(vorn::CSDKUtils::registerDetachAttach(handleOf(device), device, 2, 0, false, &callback, nullptr));
    Recorder refused;
    // The first reconnection still occupies the drive's serial number, so this one is turned down
    // at once. Its callback must stay silent, as the return value already tells the caller.
    EXPECT_FALSE(vorn::CSDKUtils::registerDetachAttach(handleOf(device), device, 2, 0, true, &refused, nullptr));
    EXPECT_EQ(0, refused.done.load() + refused.errors.load());
    // The first run reports from another thread, so its counts are final only after this wait.
    EXPECT_TRUE(idle());
    EXPECT_EQ(1, callback.errors.load());
    EXPECT_EQ(0, callback.done.load());
    // With the reconnection over, nothing turns the return into an update, and it is heard as a
    // plain connection with the old id.
    const std::vector<Posted> back = devtest::collect(m_window->get(), 1, 20000);
    ASSERT_EQ(1u, back.size());
    EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_CONNECTED), back[0].message);
    EXPECT_EQ(m_id, back[0].wParam);
}

TEST_F(ReconnectOnSimulator, AFailedTriggerReportsOnceAndSwallowsNothing) {
    ADMIN_ONLY();
    const sim::DriveSpec driveDef = classicWithCd(L"fails");
    vorn::CUFDImpl* device = plugAndHold(driveDef);
    ASSERT_NE(nullptr, device);
    sim::Fault fault;
    // Matches the command that a classic drive's detach and attach sends, so the trigger fails and
    // the drive never leaves the bus.
    fault.match = "vendor:0x48";
    fault.action = sim::FaultAction::Transport;
    ASSERT_TRUE(m_sim->addFault(driveDef.id, fault));
    Recorder callback;
    EXPECT_FALSE(vorn::CSDKUtils::registerDetachAttach(handleOf(device), device, 20, 0, true, &callback, nullptr));
    EXPECT_EQ(1, callback.errors.load());
    // The text is the same as after a timeout; the receiver cannot tell a failed trigger from a
    // drive that stayed away by it.
    EXPECT_EQ(std::wstring(kNotReconnected), callback.text);
    EXPECT_TRUE(idle());
    // The arrival after the replug shows that the failed run no longer holds back this drive's
    // events.
    expectDroppedAndBackOnReplug(driveDef, device);
}

}  // namespace
