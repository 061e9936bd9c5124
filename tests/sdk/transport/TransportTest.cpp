// Vendor and standard commands from the SDK's executors through the
// pass-through transport and the device seam to simulated drives, checked on
// the drive's command log.

#include "DepositVEXCommands.h"
#include "DeviceHandle.h"
#include "PlatformFactory.h"
#include "PrivateExec.h"
#include "Q7Commands.h"
#include "Q7SCSICommand.h"
#include "SCSICommands.h"
#include "SCSIExecWin2k.h"
#include "SdkSimSupport.h"
#include "SimTestSupport.h"
#include "VEXCommands.h"
#include "VendorIdentity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace vorn;
using sdktest::commandsOf;
using sdktest::describe;
using sdktest::families;
using sdktest::requestWord;

namespace {

// The fields of the 80-byte request as the drive received it.
struct RequestFields {
    // Keeps a copy of the request bytes, so it can be used after the log record is gone.
    explicit RequestFields(const sim::LogRecord& r) : bytes(r.request) {}
    // The length is a 16-bit field with its low byte first.
    unsigned int length() const { return bytes[0] | (bytes[1] << 8); }
    unsigned char at(size_t i) const { return bytes[i]; }
    std::vector<unsigned char> bytes;
};

// Builds the block a classic drive expects: 0xFF, the opcode low byte first, zeros up to ten
// bytes, then the signature. Opcode 0x360 starts as FF 60 03, and the whole block is 14 bytes
// long.
std::vector<unsigned char> classicBlock(unsigned short opcode) {
    std::vector<unsigned char> block = {0xFF, static_cast<unsigned char>(opcode),
                                        static_cast<unsigned char>(opcode >> 8)};
    block.resize(10, 0);
    block.insert(block.end(), VEX_PRIVATE_SIGNATURE, VEX_PRIVATE_SIGNATURE + VEX_PRIVATE_SIGNATURE_LEN);
    return block;
}

// Both plug helpers switch off the attention of the attach. Otherwise the first command would meet
// it, and the tests that expect an exact number of log records or a first-time success would fail.
class TransportTest : public simtest::SimTest {
protected:
    wchar_t plugClassic(uint32_t type = 3) {
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"classic");
        driveDef.state.attentionAtAttach = false;
        if (type != 3) sim::setClassicConfiguration(driveDef, type, 8192);
        return plugNew(driveDef);
    }
    wchar_t plugSmart() {
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, L"smart");
        driveDef.state.attentionAtAttach = false;
        return plugNew(driveDef);
    }
    std::vector<sim::LogRecord> log(const wchar_t* id) { return m_sim->log(id); }
};

TEST_F(TransportTest, ClassicVendorCommandTravelsInTheDirectForm) {
    const wchar_t letter = plugClassic();
    ASSERT_NE(letter, 0);
    CDeviceParams drive;
    describe(drive, letter, &families().vex, L"4.70");
    CDeviceHandle handle(&drive);

    CVEXGetConfigurationCommand command;
    ASSERT_TRUE(executePrivateCommand(handle, command));
    EXPECT_FALSE(handle.isOpen());  // opened for the command only
    EXPECT_EQ(command.getType(), 3u);
    EXPECT_EQ(command.getWord7(), 11u);

    const auto records = log(L"classic");
    ASSERT_EQ(records.size(), 1u);
    const sim::LogRecord& r = records[0];
    EXPECT_EQ(r.op, "scsi");
    // This is the direct pass-through request of Windows, which refers to the data by pointer. The
    // 32 data bytes are therefore in neither length, and both are the 80 bytes of the request
    // alone.
    EXPECT_EQ(r.ioctl, 0x4D014u);
    EXPECT_EQ(r.inLength, 80u);
    EXPECT_EQ(r.outLength, 80u);
    ASSERT_EQ(r.request.size(), 80u);
    RequestFields f(r);
    EXPECT_EQ(f.length(), 44u);
    EXPECT_EQ(f.at(3), 0);   // PathId
    EXPECT_EQ(f.at(4), 1);   // TargetId
    EXPECT_EQ(f.at(5), 0);   // Lun
    EXPECT_EQ(f.at(6), 14);  // CdbLength
    EXPECT_EQ(f.at(7), 32);  // SenseInfoLength
    EXPECT_EQ(f.at(8), 1);   // DataIn
    // Offset 12 holds the transfer length and offset 16 the timeout in seconds.
    EXPECT_EQ(requestWord(r, 12), 32u);
    EXPECT_EQ(requestWord(r, 16), 10u);
    // The sense area starts at 48 and takes 32 bytes, which ends exactly at 80. The 44-byte header
    // before it leaves four bytes of padding.
    EXPECT_EQ(requestWord(r, 24), 48u);
    // The command block field starts at offset 28. The drive's own view of the block is compared
    // as well, so a change on either side of the seam would show.
    EXPECT_EQ(std::vector<unsigned char>(r.request.begin() + 28, r.request.begin() + 42), classicBlock(0x360));
    EXPECT_EQ(r.cdb, classicBlock(0x360));
    EXPECT_EQ(r.dataLength, 32u);
    EXPECT_EQ(r.transferred, 32u);
}

TEST_F(TransportTest, SmartVendorCommandTravelsInItsTwelveByteBlock) {
    const wchar_t letter = plugSmart();
    ASSERT_NE(letter, 0);
    CDeviceParams drive;
    // The record claims version 0.00 while the drive answers 3.10, so the version read below can
    // only come from the reply.
    describe(drive, letter, &families().q7, L"0.00");
    CDeviceHandle handle(&drive);

    CQ7_AUX_GetFwVersion_Cmd firmware;
    ASSERT_TRUE(executePrivateCommand(handle, firmware));
    EXPECT_EQ(firmware.getVersion(), CVersion(L"3.10"));

    CQ7CfgGetDeviceCfgCmd domains(1);
    ASSERT_TRUE(executePrivateCommand(handle, domains));
    EXPECT_EQ(domains.getDomainCount(), 1);

    const auto records = log(L"smart");
    ASSERT_EQ(records.size(), 2u);
    // Zeros fill this block up to twelve bytes, and it carries no signature, unlike the one from
    // classicBlock().
    const std::vector<unsigned char> block = {0xFF, 0x03, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(records[0].cdb, block);
    EXPECT_EQ(RequestFields(records[0]).at(6), 12);
    EXPECT_EQ(requestWord(records[0], 12), 24u);
    EXPECT_EQ(records[1].cdb[1], 0x21);
    EXPECT_EQ(requestWord(records[1], 12), 9u);
}

// The plugged drive is a classic one that would answer the command, so the traits in the record
// alone decide. Traits of another family and no traits at all both fail, and the empty log shows
// that the refusal comes before anything is sent.
TEST_F(TransportTest, ClassicBlockOnADriveOfAnotherVendorIsNotSent) {
    const wchar_t letter = plugClassic();
    CDeviceParams drive;
    describe(drive, letter, &families().any, L"1.00");
    CDeviceHandle handle(&drive);
    CVEXGetConfigurationCommand command;
    EXPECT_FALSE(executePrivateCommand(handle, command));
    CDeviceParams noTraits;
    describe(noTraits, letter, nullptr, L"1.00");
    CDeviceHandle other(&noTraits);
    EXPECT_FALSE(executePrivateCommand(other, command));
    EXPECT_TRUE(log(L"classic").empty());
}

// The block goes straight to the transport, past executePrivateCommand(), so that it really
// reaches the drive. The one record in the log proves that the drive refused it and not the SDK.
TEST_F(TransportTest, ClassicBlockWithoutSignatureIsRefusedByTheDrive) {
    const wchar_t letter = plugClassic();
    CDeviceParams drive;
    describe(drive, letter, &families().vex, L"4.70");
    CDeviceHandle handle(&drive);
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    // The smart-drive block of the same opcode lacks the signature.
    CQ7SCSICommand block(32, 0x360, 1, 255);
    CSCSIExecWin2k transport;
    EXPECT_FALSE(transport.executeOnHandle(handle.get(), block));
    const auto records = log(L"classic");
    ASSERT_EQ(records.size(), 1u);
    // SCSI status 2 is CHECK CONDITION.
    EXPECT_EQ(records[0].scsiStatus, 2);
}

// A command without data uses the buffered request, and its sense bytes come back into the command
// object. isNotReady() depends on that copy.
TEST_F(TransportTest, TestUnitReadyIsBufferedAndReturnsTheSense) {
    const wchar_t letter = plugClassic();
    CDeviceParams drive;
    describe(drive, letter, &families().vex, L"4.70");
    CDeviceHandle handle(&drive);
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    CSCSIExecWin2k transport;

    CSCSITestUnitReady ready;
    EXPECT_TRUE(transport.executeOnHandle(handle.get(), ready));
    EXPECT_FALSE(ready.isNotReady());

    sim::Fault fault;
    fault.action = sim::FaultAction::NotReady;
    // The fault is used up by the next command, so only the second of the two fails.
    fault.remaining = 1;
    ASSERT_TRUE(m_sim->addFault(L"classic", fault));
    CSCSITestUnitReady notReady;
    EXPECT_FALSE(transport.executeOnHandle(handle.get(), notReady));
    EXPECT_TRUE(notReady.isNotReady());
    // 0x70 is the SCSI response code for current errors in fixed sense format, so the bytes are
    // real sense data and not an untouched buffer.
    EXPECT_EQ(notReady.getSenseData()[0], 0x70);

    const auto records = commandsOf(log(L"classic"), 0x00);
    ASSERT_EQ(records.size(), 2u);
    // The request is the same whether the drive was ready or not. Only the 44-byte header goes in,
    // while all 80 bytes come back so that the sense area at 48 is included. The data offset of 80
    // is the end of the buffer, where zero bytes follow.
    for (const auto& r : records) {
        EXPECT_EQ(r.ioctl, 0x4D004u);
        EXPECT_EQ(r.inLength, 44u);
        EXPECT_EQ(r.outLength, 80u);
        EXPECT_EQ(requestWord(r, 12), 0u);   // DataTransferLength
        EXPECT_EQ(requestWord(r, 20), 80u);  // DataBufferOffset
        EXPECT_EQ(requestWord(r, 24), 48u);
        EXPECT_EQ(RequestFields(r).at(6), 6);
    }
    EXPECT_EQ(records[1].scsiStatus, 2);
}

TEST_F(TransportTest, SenseIsNotCopiedForCommandsWithData) {
    const wchar_t letter = plugClassic();
    CDeviceParams drive;
    describe(drive, letter, &families().vex, L"4.70");
    CDeviceHandle handle(&drive);
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    CSCSIExecWin2k transport;

    std::vector<unsigned char> buffer(512);
    CSCSIReadSectorCommand beyond(buffer.data(), 131072, 1);  // one past the last sector
    EXPECT_FALSE(transport.executeOnHandle(handle.get(), beyond));
    // The sense stays zero in the command although the drive reported one. For commands with data
    // a caller has to rely on the return value, as the reason for the failure is not passed on.
    for (int i = 0; i < CSCSICommand::SENSE_SIZE; ++i) EXPECT_EQ(beyond.getSenseData()[i], 0);
    const auto records = commandsOf(log(L"classic"), 0x28);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].scsiStatus, 2);
    ASSERT_GE(records[0].sense.size(), 3u);
    // The low four bits of byte 2 hold the sense key in fixed format.
    EXPECT_EQ(records[0].sense[2] & 0x0F, 5);  // the drive did report ILLEGAL REQUEST
}

TEST_F(TransportTest, ReadOfEightSectorsIsOneDirectRequestOf4096Bytes) {
    const wchar_t letter = plugClassic();
    const std::vector<unsigned char> image = sdktest::pattern(4096, 7);
    {
        // The pattern is written straight into the image file, so the read is checked without
        // relying on the SDK's own write command.
        HANDLE f = CreateFileW(m_sim->imagePath(L"classic").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        LARGE_INTEGER at;
        // Sector 258 starts at byte 132096. It is 0x102, which fills two bytes of the address, so
        // a wrong byte order would show in the command block below.
        at.QuadPart = 258 * 512;
        SetFilePointerEx(f, at, nullptr, FILE_BEGIN);
        DWORD written = 0;
        WriteFile(f, image.data(), 4096, &written, nullptr);
        CloseHandle(f);
    }
    CDeviceParams drive;
    describe(drive, letter, &families().vex, L"4.70");
    CDeviceHandle handle(&drive);
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);

    std::vector<unsigned char> buffer(4096);
    CSCSIReadSectorCommand read(buffer.data(), 258, 8);
    CSCSIExecWin2k transport;
    ASSERT_TRUE(transport.executeOnHandle(handle.get(), read));
    EXPECT_EQ(buffer, image);

    const auto records = commandsOf(log(L"classic"), 0x28);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].ioctl, 0x4D014u);
    EXPECT_EQ(requestWord(records[0], 12), 4096u);
    EXPECT_EQ(RequestFields(records[0]).at(8), 1);
    // READ(10) carries the sector address in bytes 2 to 5 and the count in bytes 7 and 8, both
    // high byte first, unlike the low-first opcode of the vendor blocks.
    const std::vector<unsigned char> cdb = {0x28, 0, 0, 0, 0x01, 0x02, 0, 0, 8, 0};
    EXPECT_EQ(records[0].cdb, cdb);
}

TEST_F(TransportTest, CommandBlockLongerThanSixteenBytesIsCut) {
    const wchar_t letter = plugClassic();
    CDeviceParams drive;
    describe(drive, letter, &families().vex, L"4.70");
    CDeviceHandle handle(&drive);
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);

    unsigned char cdb[20];
    // Apart from the opcode the bytes run from 0xA1 to 0xB3 and are all different, so the
    // comparison shows exactly which sixteen are kept: the last is 0xAF.
    for (int i = 0; i < 20; ++i) cdb[i] = static_cast<unsigned char>(i == 0 ? 0x00 : 0xA0 + i);
    CSCSIExecWin2k transport;
    // The first call has no data and takes the buffered form, the second has 96 bytes and takes
    // the direct one. Both must limit the block. The results of the calls do not matter here, only
    // what was logged.
    transport.Exec(handle.get(), cdb, sizeof cdb, nullptr, 0, nullptr, 1, 0xFF);
    std::vector<unsigned char> data(96);
    transport.Exec(handle.get(), cdb, sizeof cdb, data.data(), 96, nullptr, 1, 0xFF);

    const auto records = log(L"classic");
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) {
        EXPECT_EQ(RequestFields(r).at(6), 16);
        EXPECT_EQ(r.cdb, std::vector<unsigned char>(cdb, cdb + 16));
    }
}

TEST_F(TransportTest, EachStandardCommandOnTheWire) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"classic");
    driveDef.state.attentionAtAttach = false;
    // Type 2 is needed for its CD domain, which the WRITE BUFFER command below writes to.
    sim::setClassicConfiguration(driveDef, 2, 8192);
    const wchar_t letter = plugNew(driveDef);
    ASSERT_NE(letter, 0);
    CDeviceParams drive;
    describe(drive, letter, &families().vex, L"4.70");
    CDeviceHandle handle(&drive);
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    // The executor comes from the platform factory, and the cast checks that it is the same class
    // the other tests create directly.
    CSCSIExec* transport = PlatformFactorySingleton::Instance()->getSCSIExec();
    ASSERT_NE(dynamic_cast<CSCSIExecWin2k*>(transport), nullptr);

    static unsigned char sectors[2 * 512];
    CSCSIInquiryCommand inquiry;
    CSCSIGetReadyCommand sense;
    CSCSITestUnitReady ready;
    CSCSIReadCapacityCommand capacity;
    CSCSIModeSense10Command mode;
    CSCSIReportIdCommand report;
    CSCSIWriteSectorCommand write(sectors, 20, 2);
    CSCSIReadSectorCommand read(sectors, 20, 2);
    // Addresses block 2 of the CD and carries one block of 2048 bytes.
    CSCSIWriteBufferCommand buffer(2, 1);
    std::memset(buffer.getData(), 0x3C, 2048);
    CSCSICommand* commands[] = {&inquiry, &sense, &ready, &capacity, &mode, &report, &write, &read, &buffer};
    // One loop holds all nine commands to the same rule: the data length alone picks the direct or
    // the buffered form, and the request repeats the length and direction stated by the command
    // object.
    for (CSCSICommand* command : commands) {
        SCOPED_TRACE(static_cast<int>(command->getCdb()[0]));
        // Emptying the log before each command lets the loop insist on exactly one record, so a
        // hidden retry or an extra query would fail the test.
        ASSERT_TRUE(m_sim->clearLog(L"classic"));
        EXPECT_TRUE(transport->executeOnHandle(handle.get(), *command));
        const auto records = log(L"classic");
        ASSERT_EQ(records.size(), 1u);
        const sim::LogRecord& r = records[0];
        EXPECT_EQ(r.cdb, std::vector<unsigned char>(command->getCdb(), command->getCdb() + command->getCdbSize()));
        const bool withData = command->getDataLength() > 0;
        EXPECT_EQ(r.ioctl, withData ? 0x4D014u : 0x4D004u);
        EXPECT_EQ(r.inLength, withData ? 80u : 44u);
        EXPECT_EQ(requestWord(r, 12), command->getDataLength());
        EXPECT_EQ(RequestFields(r).at(8), command->getDirection());
        EXPECT_EQ(r.scsiStatus, 0);
    }
    EXPECT_EQ(std::string(inquiry.productId(), 8), VEX_PRODUCT_NAME);
    EXPECT_TRUE(sense.isReady());
    // Capacity is reported as the address of the last sector, one less than the 131072 sectors of
    // the data domain.
    EXPECT_EQ(capacity.lastLba(), 131071u);
    EXPECT_EQ(mode.heads(), 255);
    EXPECT_STREQ(report.text1(), VEX_VENDOR_FULL);
    EXPECT_STREQ(report.text2(), VEX_PRODUCT_NAME);
    EXPECT_EQ(std::string(report.text3()).size(), 16u);
    EXPECT_STREQ(report.text4(), "4.70");
    // WRITE BUFFER loaded block 2 of the CD domain, which follows the data domain in the image.
    const std::vector<uint8_t> cd =
        simtest::readFileBytes(m_sim->imagePath(L"classic"), 131072ull * 512 + 2 * 2048, 2048);
    // The data domain takes 131072 times 512 bytes, or 67108864, and two CD blocks of 2048 follow,
    // so the bytes are read from offset 67112960.
    EXPECT_EQ(cd, std::vector<uint8_t>(2048, 0x3C));
}

TEST_F(TransportTest, TransportFailureAndVanishedDriveFail) {
    const wchar_t letter = plugClassic();
    CDeviceParams drive;
    describe(drive, letter, &families().vex, L"4.70");
    CDeviceHandle handle(&drive);
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);

    sim::Fault fault;
    fault.action = sim::FaultAction::Transport;
    // The fault matches this one vendor opcode and hits once. The same command then succeeds on
    // the same handle, so a transport failure leaves the handle usable.
    fault.match = "vendor:0x360";
    ASSERT_TRUE(m_sim->addFault(L"classic", fault));
    CVEXGetConfigurationCommand first;
    EXPECT_FALSE(executePrivateCommand(handle, first));
    CVEXGetConfigurationCommand second;
    EXPECT_TRUE(executePrivateCommand(handle, second));

    ASSERT_TRUE(m_sim->unplug(L"classic"));
    CVEXGetConfigurationCommand gone;
    EXPECT_FALSE(executePrivateCommand(handle, gone));
    // A failed command must not leave a half-filled reply behind: the type is still 0, while a
    // working classic drive would have given 3.
    EXPECT_EQ(gone.getType(), 0u);  // the reply stays as it was built
}

// A handle the caller opened keeps its state and its value across a command. One that was closed
// is opened for the command and closed again, which the second half checks with an inquiry.
TEST_F(TransportTest, ExecuteLeavesAnOpenHandleOpen) {
    const wchar_t letter = plugClassic();
    CDeviceParams drive;
    describe(drive, letter, &families().vex, L"4.70");
    CDeviceHandle handle(&drive);
    HANDLE opened = handle.open(0, -1);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE);
    CVEXGetDepositParamsCommand deposit;
    ASSERT_TRUE(executePrivateCommand(handle, deposit));
    EXPECT_TRUE(handle.isOpen());
    EXPECT_EQ(handle.get(), opened);
    EXPECT_EQ(deposit.getParam1(), 131072u);
    EXPECT_EQ(deposit.getParam2(), 0u);

    CSCSIExec* transport = PlatformFactorySingleton::Instance()->getSCSIExec();
    ASSERT_NE(transport, nullptr);
    handle.close();
    CSCSIInquiryCommand inquiry;
    EXPECT_TRUE(transport->execute(handle, inquiry));
    EXPECT_FALSE(handle.isOpen());
    // Inquiry fields have a fixed width and no terminator, so the length of 8 is given explicitly.
    EXPECT_EQ(std::string(inquiry.vendorId(), 8), VEX_VENDOR_FULL);
    EXPECT_EQ(inquiry.deviceType(), 0);
}

TEST_F(TransportTest, HandleThatCannotOpenFailsTheCommand) {
    CDeviceParams drive;
    describe(drive, L'A', &families().vex, L"4.70");
    // Replaces the path set by describe() with a device that does not exist, so the open fails
    // before any command is built into a request.
    drive.setPath(L"\\\\.\\QHNOSUCHDEVICE", 0);
    CDeviceHandle handle(&drive);
    CVEXGetConfigurationCommand command;
    EXPECT_FALSE(executePrivateCommand(handle, command));
    EXPECT_FALSE(handle.isOpen());
}

}  // namespace
