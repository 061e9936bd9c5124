// A plain SCSI disk with the whole SDK running as an administrator: it gets
// the plain-disk utilities and direct communication; the classic-only
// queries and write protection answer 501, the detach-and-attach reconnect
// is false with nothing done, and a format ends with the disk's device node
// disabled and enabled, the disk back under the same letter and drive object
// with no removal or arrival message. The formatted image is left for the
// native check.

#include "DeviceFilter.h"
#include "DeviceHandle.h"
#include "DevicePoll.h"
#include "DeviceTestSupport.h"
#include "FormatConfig.h"
#include "RegistryHandler.h"
#include "SDK.h"
#include "SimTestSupport.h"
#include "StatusCallback.h"
#include "StringConversion.h"
#include "TestSupport.h"
#include "UFDImpl.h"
#include "VexUtils.h"
#include "any/UtilsImpl.h"
#include "vex/DirectCommunicationImpl.h"

#include "sim/Pnp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <typeinfo>
#include <vector>

using devtest::Posted;
using vorn::CDeviceParams;

namespace {

// Counts reports of both kinds and keeps the last error; a plain onDone leaves the status at -1.
// The members are atomic, so a callback may come from another thread than the one that reads them.
class Recorder : public vorn::CStatusCallback {
public:
    void onDone(vorn::STATUS) override { ++reports; }
    void onError(vorn::STATUS value, const wchar_t*) override {
        status = value;
        ++reports;
    }
    std::atomic<int> reports{0};
    std::atomic<vorn::STATUS> status{-1};
};

class Progress : public vorn::CProgressCallback {
public:
    void onProgress(unsigned short percent) override { last = percent; }
    std::atomic<int> last{-1};
};

// Least significant byte first: 3F 00 00 00 gives 63. The top byte is widened before its shift,
// since a set high bit would otherwise land in the sign of an int. The caller makes sure that four
// bytes follow at.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

class AnyDiskOnSimulator : public simtest::SimTest {
protected:
    // The simulator and its administrator setting come before the SDK starts. The window registers
    // as a listener before the wait, so a test begins with a poll pass behind it and a window
    // ready for messages.
    void SetUp() override {
        simtest::SimTest::SetUp();
        m_sim->setAdministrator(true);
        ASSERT_EQ(vorn::kStatusOk, vorn::SDK::init(0, 0xFFFFFFFFu));
        vorn::DevicePollSingleton::Instance()->setInterval(50);
        m_window.reset(new devtest::TestWindow);
        vorn::addHWNDListener(m_window->get(), nullptr);
        devtest::waitForPass();
    }
    // Undoes the set-up from the inside out, with the simulator last, and removes the per-drive
    // key so that the next test does not find it.
    void TearDown() override {
        m_window.reset();
        vorn::SDK::fini();
        vorn::CRegistryHandler::deleteDeviceKey(m_key);
        simtest::SimTest::TearDown();
    }
    // A 64 MiB disk, its per-drive key written so that it is ready at once.
    vorn::CUFDImpl* plugDisk(const wchar_t* id) {
        m_def = sim::defaultDrive(sim::Model::Disk, id);
        // 0x20000 sectors of 512 bytes are the 64 MiB; 63 more sectors come on top.
        m_def.state.domains[0].sectors = 0x20000 + 63;
        m_def.state.attentionAtAttach = false;
        // The key repeats the identity that the simulated drive reports, and is written before the
        // drive is plugged in so that it is there at the first look.
        m_key.setSerialNumber(vorn::toWString(m_def.state.identity.serial.c_str()).c_str());
        m_key.setVendor(vorn::toWString(m_def.state.identity.vendor.c_str()).c_str());
        m_key.setUsbVendorId(m_def.state.identity.usbVendorId);
        m_key.setUsbProductId(m_def.state.identity.usbProductId);
        m_key.setVersion(vorn::CVersion(vorn::toWString(m_def.state.identity.firmware.c_str())));
        m_key.setTypeFlags(CDeviceParams::TYPE_REMOVABLE);
        EXPECT_TRUE(vorn::CRegistryHandler::writeDeviceKey(m_key));
        EXPECT_TRUE(m_sim->create(m_def));
        EXPECT_TRUE(m_sim->plug(m_def.id));
        const std::vector<Posted> connected = devtest::collect(m_window->get(), 1, 20000);
        EXPECT_EQ(1u, connected.size());
        if (connected.empty()) return nullptr;
        EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_CONNECTED), connected[0].message);
        // Waits until a whole second passes without a message, so that a test's later checks see
        // only what it causes itself.
        while (!devtest::collectFor(m_window->get(), 1000).empty()) {
        }
        return devtest::presentDevice(vorn::toWString(m_def.state.identity.serial.c_str()).c_str()).getImpl();
    }
    any::CUtilsImpl* utilsOf(vorn::CUFDImpl* device) {
        // Null for a missing device, a missing service or another class behind the name, so
        // callers need to check only this result.
        return device != nullptr ? dynamic_cast<any::CUtilsImpl*>(device->getService("Utils API")) : nullptr;
    }
    // The formatted disk as an image with its manifest line.
    void leaveForNativeCheck(const std::string& name, const char* label) {
        const std::vector<uint8_t> mbr = simtest::readFileBytes(m_sim->imagePath(m_def.id), 0, 512);
        ASSERT_EQ(mbr.size(), 512u);
        // The first partition entry begins at byte 446 of the boot record; its start sector is at
        // offset 8 and its sector count at offset 12.
        const uint32_t start = le32(mbr, 446 + 8), size = le32(mbr, 446 + 12);
        // Widened to 64 bits before the multiplication, because a byte offset can exceed 32 bits.
        const std::vector<uint8_t> boot =
            simtest::readFileBytes(m_sim->imagePath(m_def.id), uint64_t(start) * 512, 512);
        ASSERT_EQ(boot.size(), 512u);
        // FAT32 has its type text at byte 82 of the boot sector, the smaller kinds at byte 54.
        // Anything that is neither FAT32 nor FAT12 is entered as 16.
        const bool fat32 = std::string(boot.begin() + 82, boot.begin() + 90) == "FAT32   ";
        const int bits = fat32 ? 32 : std::string(boot.begin() + 54, boot.begin() + 62) == "FAT12   " ? 12 : 16;
        const std::wstring unixDir = qh::test::env(L"QH_ANY_UTILS_IMAGES");
        ASSERT_FALSE(unixDir.empty());
        const std::wstring folder = qh::test::unixToDos(unixDir);
        // The folder may exist already, so the result is not checked; a real failure shows in the
        // copy that follows.
        CreateDirectoryW(folder.c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(m_sim->imagePath(m_def.id).c_str(),
                              (folder + L"\\" + std::wstring(name.begin(), name.end()) + L".img").c_str(), FALSE));
        std::ofstream manifest(std::string(folder.begin(), folder.end()) + "\\manifest.txt", std::ios::trunc);
        // One line separated by tabs: name, a 0, start, size, partition type, boot flag, FAT bits,
        // sectors per cluster and label.
        manifest << name << "\t0\t" << start << "\t" << size << "\t" << int(mbr[446 + 4]) << "\t" << int(mbr[446])
                 << "\t" << bits << "\t" << int(boot[13]) << "\t" << label << "\n";
    }

    std::unique_ptr<devtest::TestWindow> m_window;
    CDeviceParams m_key;
    sim::DriveSpec m_def;
};

TEST_F(AnyDiskOnSimulator, GetsThePlainDiskUtilitiesAndDirectCommunication) {
    vorn::CUFDImpl* device = plugDisk(L"anyreg");
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(2u, device->apis().size());
    vorn::CVEXAPI* utils = device->getService("Utils API");
    ASSERT_NE(nullptr, utils);
    // Compares the exact class, so a class derived from it would not pass.
    EXPECT_EQ(typeid(*utils), typeid(any::CUtilsImpl));
    vorn::CVEXAPI* direct = device->getService("Direct Communication API");
    ASSERT_NE(nullptr, direct);
    EXPECT_EQ(typeid(*direct), typeid(vex::CDirectCommunicationImpl));
    EXPECT_EQ(device, utils->getData());
}

TEST_F(AnyDiskOnSimulator, ClassicOnlyQueriesGive501AndNoReconnectionStarts) {
    vorn::CUFDImpl* device = plugDisk(L"anyno");
    any::CUtilsImpl* utils = utilsOf(device);
    ASSERT_NE(nullptr, utils);
    uint64_t offset = 0;
    // Moves the offset past the events of plugging in; the read at the end then returns only what
    // these calls caused.
    sim::readBusEvents(m_root, offset);
    // Starts as true, so the check below shows that a refused query leaves its output alone. The 9
    // and the four numbers further down serve the same purpose.
    bool on = true;
    EXPECT_EQ(vorn::kStatusNotSupported, utils->isWriteProtected(on));
    EXPECT_TRUE(on);
    Recorder refused;
    EXPECT_EQ(vorn::kStatusNotSupported, utils->configureWriteProtection(1, &refused, 1));
    // The refusal comes both as the return value and as one report to the callback.
    EXPECT_EQ(1, refused.reports.load());
    EXPECT_EQ(vorn::kStatusNotSupported, refused.status.load());
    vex::CVexDeviceInfo info = {{1, 2, 3, 4}};
    unsigned long value = 9;
    EXPECT_EQ(vorn::kStatusNotSupported, utils->getDeviceInfoGen5(info));
    EXPECT_EQ(vorn::kStatusNotSupported, utils->getHwConfigGen5(value));
    EXPECT_EQ(vorn::kStatusNotSupported, utils->vendorQuery(0, 0, nullptr, 0));
    EXPECT_EQ(9u, value);
    EXPECT_EQ(4u, info.field[3]);
    // No detach and attach: false at once, nothing reported, nothing on the bus.
    Recorder none;
    EXPECT_FALSE(utils->reconnect(true, true, nullptr));
    EXPECT_FALSE(utils->reconnect(false, true, &none));
    EXPECT_EQ(0, none.reports.load());
    vorn::CVexUtils wrapper(device);
    EXPECT_FALSE(wrapper.reconnect(true));
    EXPECT_EQ(vorn::kStatusNotSupported, wrapper.disableWriteProtection(1, 1));
    EXPECT_TRUE(sim::readBusEvents(m_root, offset).empty());
    EXPECT_TRUE(devtest::collectFor(m_window->get(), 500).empty());
}

TEST_F(AnyDiskOnSimulator, FormatEndsWithTheDeviceNodeDisabledAndEnabled) {
    vorn::CUFDImpl* device = plugDisk(L"anyfmt");
    any::CUtilsImpl* utils = utilsOf(device);
    ASSERT_NE(nullptr, utils);
    const wchar_t letter = m_sim->letter(m_def.id, 0);
    ASSERT_NE(0, letter);
    uint64_t offset = 0;
    sim::readBusEvents(m_root, offset);
    // Removes the commands of plugging in, so that the log holds only the format.
    ASSERT_TRUE(m_sim->clearLog(m_def.id));

    vorn::CFormatConfigFat options;
    options.setQuickFormat(false);
    options.setVolumeLabel("ANYDISK");
    Progress progress;
    ASSERT_EQ(vorn::kStatusOk, utils->formatLocked(options, &progress, true));
    EXPECT_EQ(100, progress.last.load());

    // The node went and came back: removals, then arrivals.
    const std::vector<sim::BusEvent> events = sim::readBusEvents(m_root, offset);
    ASSERT_FALSE(events.empty());
    // Counts the removals at the front. Two removals and two arrivals give 2: above zero, below
    // the total, and everything from there on must be an arrival.
    size_t removals = 0;
    while (removals < events.size() && events[removals].kind == sim::BusEvent::Removal) ++removals;
    EXPECT_GT(removals, 0u);
    EXPECT_LT(removals, events.size());
    for (size_t i = removals; i < events.size(); ++i) EXPECT_EQ(sim::BusEvent::Arrival, events[i].kind) << i;
    // After the last write the volume was flushed, locked and dismounted
    // before the node went; no vendor command (no pulse of a classic drive).
    const std::vector<sim::LogRecord> log = m_sim->log(m_def.id);
    // Ends at the last WRITE(10) command, 0x2A. The value 0 also stands for no write found, so the
    // check after the loop requires a later index.
    size_t lastWrite = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_FALSE(log[i].op == "scsi" && !log[i].cdb.empty() && log[i].cdb[0] == 0xFF) << i;
        if (log[i].op == "scsi" && !log[i].cdb.empty() && log[i].cdb[0] == 0x2A) lastWrite = i;
    }
    ASSERT_GT(lastWrite, 0u);
    std::vector<std::string> after;
    for (size_t i = lastWrite + 1; i < log.size(); ++i)
        if (log[i].op == "flush" || log[i].op == "lock" || log[i].op == "dismount") after.push_back(log[i].op);
    // The list must match exactly: a second flush or another order after the last write fails too.
    EXPECT_EQ(after, (std::vector<std::string>{"flush", "lock", "dismount"}));

    // Back under the same letter and drive object; the window heard no
    // removal or arrival.
    EXPECT_EQ(letter, m_sim->letter(m_def.id, 0));
    EXPECT_EQ(device, devtest::presentDevice(vorn::toWString(m_def.state.identity.serial.c_str()).c_str()).getImpl());
    for (const Posted& p : devtest::collectFor(m_window->get(), 1000)) {
        EXPECT_NE(UINT(vorn::WM_VEX_DEVICE_CONNECTED), p.message);
        EXPECT_NE(UINT(vorn::WM_VEX_DEVICE_DISCONNECTED), p.message);
    }
    // The format on the caller's handle ends the same way.
    {
        vorn::CDeviceHandle handle(device);
        ASSERT_NE(INVALID_HANDLE_VALUE, handle.open(1, -1));
        ASSERT_EQ(vorn::kStatusOk, utils->format(handle, options, nullptr, true));
        // The format closes the caller's handle itself, since the device node cannot come back
        // under an open one.
        EXPECT_FALSE(handle.isOpen());
    }
    // The offset stands after the first format, so these are the events of the second alone.
    const std::vector<sim::BusEvent> again = sim::readBusEvents(m_root, offset);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(sim::BusEvent::Removal, again.front().kind);
    EXPECT_EQ(sim::BusEvent::Arrival, again.back().kind);
    EXPECT_EQ(letter, m_sim->letter(m_def.id, 0));

    // The disk is unplugged before its image is read and copied.
    ASSERT_TRUE(m_sim->unplug(m_def.id));
    leaveForNativeCheck("any_format", "ANYDISK");
}

}  // namespace
