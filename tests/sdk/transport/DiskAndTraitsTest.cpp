// The administrator's disk interface, the families' drive queries, the
// version factory's executors and the device handle, on simulated drives.

#include "DeviceHandle.h"
#include "DiskInterfaceSCSI.h"
#include "PrivateExec.h"
#include "SdkSimSupport.h"
#include "SimTestSupport.h"
#include "TestSupport.h"
#include "UFD.h"
#include "UFDImpl.h"
#include "VEXCommands.h"
#include "VersionFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vorn;
using sdktest::describe;
using sdktest::families;

namespace {

// Adds one-call plugging of a simulated drive to the base fixture; each test plugs the drives it
// needs itself and reads their command logs through m_sim.
class DiskAndTraitsTest : public simtest::SimTest {
protected:
    // Returns the new drive's letter, which the tests check against 0 before relying on it. A
    // classicType of 3 keeps the model's default configuration; any other value replaces it, as
    // the drive with a CD unit does with 2.
    wchar_t plug(sim::Model model, const wchar_t* id, uint32_t classicType = 3) {
        sim::DriveSpec driveDef = sim::defaultDrive(model, id);
        // A SCSI drive with a unit attention pending fails a command just to report it. Without
        // this line the first command of a test could fail, and the exact command counts checked
        // below would be upset.
        driveDef.state.attentionAtAttach = false;
        if (classicType != 3) sim::setClassicConfiguration(driveDef, classicType, 8192);
        return plugNew(driveDef);
    }
};

TEST_F(DiskAndTraitsTest, SectorsRoundTripThroughTheDiskInterface) {
    const wchar_t letter = plug(sim::Model::Disk, L"disk");
    ASSERT_NE(letter, 0);
    CDeviceParams drive;
    describe(drive, letter, &families().any, L"1.00");
    CDeviceHandle handle(&drive);
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    CDiskInterfaceSCSI disk;

    const std::vector<unsigned char> data = sdktest::pattern(255 * 512, 11);
    // The cast is needed because writeSectors takes a non-const buffer; keeping data const makes
    // sure the later comparison uses the original pattern.
    ASSERT_EQ(disk.writeSectors(handle, const_cast<unsigned char*>(data.data()), 1000, 255), 0);
    std::vector<unsigned char> back(255 * 512);
    ASSERT_EQ(disk.readSectors(handle.get(), back.data(), 1000, 255), 0);
    EXPECT_EQ(back, data);
    std::vector<unsigned char> one(512);
    // Sector 1254 is the last one written, 1000 + 255 - 1, so it must equal the final 512 bytes of
    // the pattern. A transfer cut short at the end would show here.
    ASSERT_EQ(disk.forwardToDevice(handle, one.data(), 1254, 1), 0);
    EXPECT_TRUE(std::equal(one.begin(), one.end(), data.end() - 512));

    // What the drive keeps is the image file.
    EXPECT_EQ(simtest::readFileBytes(m_sim->imagePath(L"disk"), 1000 * 512, 512),
              std::vector<uint8_t>(data.begin(), data.begin() + 512));

    // The whole transfer has to travel as one command of 255 * 512 = 130560 bytes; splitting it
    // into smaller writes would break both the count and the length check.
    const auto writes = sdktest::commandsOf(m_sim->log(L"disk"), 0x2A);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].direction, 0);
    EXPECT_EQ(writes[0].dataLength, 255u * 512);
    EXPECT_EQ(writes[0].ioctl, 0x4D014u);
}

TEST_F(DiskAndTraitsTest, AnotherProcessSeesWhatThisOneWrote) {
    const wchar_t letter = plug(sim::Model::Disk, L"disk");
    CDeviceParams drive;
    describe(drive, letter, &families().any, L"1.00");
    CDeviceHandle handle(&drive);
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    CDiskInterfaceSCSI disk;
    std::vector<unsigned char> data = sdktest::pattern(16 * 512, 42);
    ASSERT_EQ(disk.writeSectors(handle, data.data(), 77, 16), 0);

    const std::wstring child = qh::test::besideProgram(L"TransportChild.exe");
    const std::wstring args = std::wstring(L" read ") + letter + L" 77 16 42";
    // The child gets the letter, first sector, sector count and pattern seed, and exits with 0
    // when the sectors hold that pattern.
    EXPECT_EQ(qh::test::runProcess(L"\"" + child + L"\"" + args), 0u);
    // Same sectors with the wrong seed: the exit code of 1 proves that the child really compares
    // the data, so the 0 above means something.
    EXPECT_EQ(qh::test::runProcess(L"\"" + child + L"\"" + std::wstring(L" read ") + letter + L" 77 16 43"), 1u);

    // And this process sees what the other one wrote.
    EXPECT_EQ(qh::test::runProcess(L"\"" + child + L"\"" + std::wstring(L" write ") + letter + L" 500 4 9"), 0u);
    std::vector<unsigned char> back(4 * 512);
    ASSERT_EQ(disk.readSectors(handle.get(), back.data(), 500, 4), 0);
    EXPECT_EQ(back, sdktest::pattern(4 * 512, 9));
    bool otherProcess = false;
    // Log records carry the process id of the sender. One foreign id among the writes shows that
    // the second pattern came from the child and that both processes share one log.
    for (const auto& r : sdktest::commandsOf(m_sim->log(L"disk"), 0x2A))
        if (r.pid != GetCurrentProcessId()) otherProcess = true;
    EXPECT_TRUE(otherProcess);
}

TEST_F(DiskAndTraitsTest, CapacityAndGeometry) {
    const wchar_t letter = plug(sim::Model::Disk, L"disk");
    CDeviceParams drive;
    describe(drive, letter, &families().any, L"1.00");
    CDeviceHandle handle(&drive);
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    CDiskInterfaceSCSI disk;
    // 131072 sectors of 512 bytes are 67108864 bytes, which is 65536 KB.
    EXPECT_EQ(disk.getSectorCount(handle), 131072u);
    EXPECT_EQ(disk.getCapacityKB(handle), 65536u);
    unsigned char spt = 0, heads = 0;
    unsigned short cylinders = 0;
    ASSERT_EQ(disk.getGeometry(handle, spt, cylinders, heads), 0);
    EXPECT_EQ(spt, 63);
    EXPECT_EQ(heads, 255);
    // A cylinder holds 255 * 63 = 16065 sectors, so integer division gives 8 cylinders and the
    // 2552 sectors left over are not reported.
    EXPECT_EQ(cylinders, 131072 / (255 * 63));

    unsigned long long bytes = 0;
    EXPECT_TRUE(families().any.calculateCapacity(handle, bytes));
    EXPECT_EQ(bytes, 65536ull * 1024);

    // The handle stays open while the drive goes away. From here on, calls that return a status
    // give 200, while those that return a size have no room for an error and give 0.
    ASSERT_TRUE(m_sim->unplug(L"disk"));
    // Differs from the 63 read earlier, so that a write to the output on failure would be noticed.
    spt = 1;
    EXPECT_EQ(disk.getGeometry(handle, spt, cylinders, heads), 200);
    EXPECT_EQ(spt, 1);  // untouched on failure
    EXPECT_EQ(disk.getSectorCount(handle), 0u);
    EXPECT_EQ(disk.getCapacityKB(handle), 0u);
    std::vector<unsigned char> buffer(512);
    EXPECT_EQ(disk.readSectors(handle.get(), buffer.data(), 0, 1), 200);
    EXPECT_EQ(disk.writeSectors(handle, buffer.data(), 0, 1), 200);
}

TEST_F(DiskAndTraitsTest, ClassicDriveQueries) {
    const wchar_t disk = plug(sim::Model::Classic, L"disk-only");
    const wchar_t withCd = plug(sim::Model::Classic, L"with-cd", 2);
    ASSERT_NE(disk, 0);
    ASSERT_NE(withCd, 0);

    // Both drives run the same firmware and differ only in their configuration, so the unit count
    // has to come from the drive's answer and not from the version.
    struct Case {
        const wchar_t* id;
        wchar_t letter;
        const wchar_t* firmware;
        unsigned int luns;
    } cases[] = {{L"disk-only", disk, L"4.70", 1}, {L"with-cd", withCd, L"4.70", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CDeviceParams params;
        describe(params, c.letter, &families().vex, c.firmware);
        CUFDImpl device(params);
        unsigned int count = 0;
        EXPECT_EQ(families().vex.getLunsNum(&device, count), 0);
        EXPECT_EQ(count, c.luns);
        // One query costs exactly one command; a retry or a second lookup would fail here.
        EXPECT_EQ(sdktest::commandsOf(m_sim->log(c.id), 0xFF).size(), 1u);

        // Wipes the version given by describe, so the 4.70 checked next can only have been read
        // from the drive.
        device.setVersion(CVersion(L"0.00"));
        EXPECT_EQ(families().vex.setFwVersion(&device), 0);
        EXPECT_EQ(device.version(), CVersion(L"4.70"));
        EXPECT_EQ(sdktest::commandsOf(m_sim->log(c.id), 0xA3).size(), 1u);

        CDeviceHandle handle(&device);
        unsigned long long bytes = 0;
        EXPECT_TRUE(families().vex.calculateCapacity(handle, bytes));
        EXPECT_EQ(bytes, 131072ull * 512);
    }

    // Below "4.3": no command, the letters count; "1.11" has two units.
    CDeviceParams old;
    describe(old, disk, &families().vex, L"4.20");
    CUFDImpl oldDevice(old);
    // Drops what the loop above logged. The check for an empty log further down then covers just
    // the queries made for old firmware.
    m_sim->clearLog(L"disk-only");
    unsigned int count = 0;
    EXPECT_EQ(families().vex.getLunsNum(&oldDevice, count), 0);
    EXPECT_EQ(count, 1u);
    // The version outranks the letter count: the same drive with its single letter counted as 1
    // under 4.20 and counts as 2 now.
    oldDevice.setVersion(CVersion(L"1.11"));
    EXPECT_EQ(families().vex.getLunsNum(&oldDevice, count), 0);
    EXPECT_EQ(count, 2u);
    // With no letters there is nothing to count and the query fails with 104, until the HID flag
    // set below makes it answer 1 without any letter.
    oldDevice.setDriveLetters(0);
    oldDevice.setVersion(CVersion(L"3.50"));
    EXPECT_EQ(families().vex.getLunsNum(&oldDevice, count), 104);
    oldDevice.setTypeFlags(CDeviceParams::TYPE_HID);
    EXPECT_EQ(families().vex.getLunsNum(&oldDevice, count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(m_sim->log(L"disk-only").empty());

    // A failed configuration query is 300.
    sim::Fault fault;
    fault.action = sim::FaultAction::Transport;
    // Only the drive with the CD unit gets the fault. Firmware 4.70 is needed as well, because
    // older versions send no command that could fail.
    ASSERT_TRUE(m_sim->addFault(L"with-cd", fault));
    CDeviceParams failing;
    describe(failing, withCd, &families().vex, L"4.70");
    CUFDImpl failingDevice(failing);
    EXPECT_EQ(families().vex.getLunsNum(&failingDevice, count), 300);
}

TEST_F(DiskAndTraitsTest, SmartDriveQueries) {
    const wchar_t letter = plug(sim::Model::Smart, L"smart");
    CDeviceParams params;
    // Starts from version 0.00, so the 3.10 below must come from the drive.
    describe(params, letter, &families().q7, L"0.00");
    CUFDImpl device(params);
    unsigned int count = 0;
    EXPECT_EQ(families().q7.getLunsNum(&device, count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(families().q7.setFwVersion(&device), 0);
    EXPECT_EQ(device.version(), CVersion(L"3.10"));

    ASSERT_TRUE(m_sim->unplug(L"smart"));
    EXPECT_EQ(families().q7.getLunsNum(&device, count), 200);
    // The count held 1 before the call, so a failed query resets it to 0; getGeometry, by
    // contrast, leaves its outputs alone on failure.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(families().q7.setFwVersion(&device), 200);
}

TEST_F(DiskAndTraitsTest, VersionFactoryExecutors) {
    // No drive is plugged in this test: the executor is chosen from the factory's mode and the
    // type flags alone.
    CDeviceParams hid;
    hid.setTypeFlags(CDeviceParams::TYPE_HID);
    CDeviceParams volume;
    volume.setTypeFlags(CDeviceParams::TYPE_REMOVABLE | CDeviceParams::TYPE_CDROM);

    CVersionFactory admin(CVersionFactory::E_MODE_ADMIN);
    EXPECT_NE(dynamic_cast<CPrivateExecSCSI*>(admin.getPrivateExec(&hid)), nullptr);
    EXPECT_NE(dynamic_cast<CPrivateExecSCSI*>(admin.getPrivateExec(&volume)), nullptr);
    // In administrator mode one executor object serves both drives, so it must not hold anything
    // that belongs to a single drive.
    EXPECT_EQ(admin.getPrivateExec(&hid), admin.getPrivateExec(&volume));

    CVersionFactory limited(CVersionFactory::E_MODE_NON_ADMIN);
    EXPECT_NE(dynamic_cast<CPrivateExecHID*>(limited.getPrivateExec(&hid)), nullptr);
    EXPECT_NE(dynamic_cast<CPrivateExecNotAllowed*>(limited.getPrivateExec(&volume)), nullptr);
    // The cast selects the overload taking a CDeviceParams pointer. A null drive still yields an
    // executor, one that refuses, so the caller gets no null pointer back.
    EXPECT_NE(dynamic_cast<CPrivateExecNotAllowed*>(limited.getPrivateExec(static_cast<CDeviceParams*>(nullptr))),
              nullptr);

    // Through drive handles too.
    CUFDImpl hidDevice(hid);
    EXPECT_NE(dynamic_cast<CPrivateExecHID*>(limited.getPrivateExec(CUFD(&hidDevice))), nullptr);
    // An empty CUFD is treated like the null drive above.
    EXPECT_NE(dynamic_cast<CPrivateExecNotAllowed*>(limited.getPrivateExec(CUFD())), nullptr);
}

TEST_F(DiskAndTraitsTest, RefusedCommandNeverReachesTheDrive) {
    const wchar_t letter = plug(sim::Model::Classic, L"classic");
    CDeviceParams drive;
    describe(drive, letter, &families().vex, L"4.70");
    CDeviceHandle handle(&drive);
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);

    CVersionFactory limited(CVersionFactory::E_MODE_NON_ADMIN);
    CVEXGetConfigurationCommand command;
    // The volume is open and the command is valid, so the refusal comes from the executor alone;
    // the empty log shows that nothing was sent.
    EXPECT_FALSE(limited.getPrivateExec(&drive)->execute(handle, command));
    EXPECT_TRUE(m_sim->log(L"classic").empty());
    // With the HID flag the HID path is tried: the volume handle is no HID
    // interface, so no command reaches the drive (only the USB string reads
    // of the HID reset do).
    drive.setTypeFlags(CDeviceParams::TYPE_HID);
    // The executor is picked anew from the current flags on each call, so changing the flag on the
    // same drive is enough to switch paths.
    EXPECT_FALSE(limited.getPrivateExec(&drive)->execute(handle, command));
    for (const auto& r : m_sim->log(L"classic")) EXPECT_EQ(r.op, "usb");
    // Removes the USB entries, since the next check expects a completely empty log.
    ASSERT_TRUE(m_sim->clearLog(L"classic"));

    // A limited user's process: SDK flag 0x800, every command refused.
    const std::wstring child = qh::test::besideProgram(L"TransportChild.exe");
    // The child exits with 0 when the outcome matches the word it was given, so 0 here means that
    // the command was refused.
    EXPECT_EQ(qh::test::runProcess(L"\"" + child + L"\" refused " + std::wstring(1, letter)), 0u);
    EXPECT_TRUE(m_sim->log(L"classic").empty());
    // The same child as an administrator reaches the drive.
    EXPECT_EQ(qh::test::runProcess(L"\"" + child + L"\" allowed " + std::wstring(1, letter)), 0u);
    EXPECT_EQ(m_sim->log(L"classic").size(), 1u);
}

TEST_F(DiskAndTraitsTest, DiskInterfaceOfTheVersionFactory) {
    CVersionFactory admin(CVersionFactory::E_MODE_ADMIN);
    // Has neither flags nor traits: in administrator mode the drive plays no part in the choice,
    // and even a null drive gets the same interface.
    CDeviceParams any;
    CDiskInterface* first = admin.getDiskInterface(&any);
    EXPECT_NE(dynamic_cast<CDiskInterfaceSCSI*>(first), nullptr);
    EXPECT_EQ(admin.getDiskInterface(static_cast<CDeviceParams*>(nullptr)), first);

    CVersionFactory limited(CVersionFactory::E_MODE_NON_ADMIN);
    CDeviceParams classic;
    classic.setTraits(&families().vex);
    // An unsupported family gets an object whose calls fail, not a null pointer, so callers need
    // no extra check.
    CDiskInterface* unsupported = limited.getDiskInterface(&classic);
    ASSERT_NE(unsupported, nullptr);
    CDeviceHandle handle(&classic);
    unsigned char buffer[512] = {};
    EXPECT_EQ(unsupported->writeSectors(handle, buffer, 0, 1), 501);
    // The refusal does not depend on the handle: the same 501 comes back for an invalid one, and
    // the handle used above was never opened.
    EXPECT_EQ(unsupported->readSectors(INVALID_HANDLE_VALUE, buffer, 0, 1), 501);
    EXPECT_EQ(unsupported->getCapacityKB(handle), 0u);
    // The first drive decides for all later ones.
    CDeviceParams smart;
    smart.setTraits(&families().q7);
    // The choice is made once and kept, so the second family gets the object picked for the first.
    // Testing another family's own choice takes a fresh factory.
    EXPECT_EQ(limited.getDiskInterface(&smart), unsupported);
}

TEST_F(DiskAndTraitsTest, DeviceHandleOpensTheDrivesLetters) {
    const wchar_t letter = plug(sim::Model::Disk, L"disk");
    // Shifts the letter to lower case, for example E to e, to show that openDrive ignores case.
    const wchar_t lower = static_cast<wchar_t>(letter - L'A' + L'a');
    CDeviceParams drive;
    describe(drive, letter, &families().any, L"1.00");
    CDeviceHandle handle(&drive);

    const wchar_t text[] = {lower, L':', 0};
    EXPECT_NE(handle.openDrive(text), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(handle.isOpen());
    EXPECT_EQ(handle.driveType(), 1);  // the removable volume's kind
    HANDLE first = handle.get();
    // Opening the same letter again returns the existing handle instead of replacing it.
    EXPECT_EQ(handle.openDrive(text), first);  // already open

    // The caller owns the clone, hence the unique_ptr. It holds a system handle of its own but
    // keeps pointing at the same drive object, which therefore has to outlive both.
    std::unique_ptr<CDeviceHandle> clone(handle.clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->isOpen());
    EXPECT_NE(clone->get(), first);
    EXPECT_EQ(clone->drive(), &drive);
    EXPECT_EQ(clone->access(), static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(clone->shareMode(), static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE));

    // A failed openDrive also gives up the handle that was open before, so callers cannot fall
    // back on the old one.
    EXPECT_EQ(handle.openDrive(L"1:"), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(handle.isOpen());
    // Picks a letter that cannot be the drive's own: Y, or X when the drive itself sits on Y.
    const wchar_t other[] = {letter == L'Y' ? L'X' : L'Y', L':', 0};
    EXPECT_EQ(handle.openDrive(other), INVALID_HANDLE_VALUE);
    EXPECT_EQ(handle.openDrive(nullptr), INVALID_HANDLE_VALUE);

    CDeviceHandle closedClone(&drive);
    // Cloning a handle that was never opened gives a closed object, not a null pointer.
    std::unique_ptr<CDeviceHandle> closed(closedClone.clone());
    EXPECT_FALSE(closed->isOpen());

    CDeviceHandle empty(&drive);
    EXPECT_EQ(empty.open(L"", 1), INVALID_HANDLE_VALUE);
    // The drive type passed to open is recorded even though opening failed, so driveType says
    // nothing about success; isOpen does.
    EXPECT_EQ(empty.driveType(), 1);
    EXPECT_EQ(empty.open(nullptr, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(empty.driveType(), 0);
}

}  // namespace
