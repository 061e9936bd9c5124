// Standard SCSI commands as the simulated drives answer them.

#include "SimTestSupport.h"

#include "sim/Engine.h"

#include <cstring>

using namespace simtest;

namespace {

// Tests plug a drive and open it with plugAndOpen, then usually call clearAttention so that the
// command under test is not answered with the power-on attention. Handles collected in m_handles
// are closed when the test ends.
class StandardCommands : public SimTest {
protected:
    HANDLE plugAndOpen(const sim::DriveSpec& driveDef, uint8_t lun = 0) {
        wchar_t letter = plugNew(driveDef, lun);
        EXPECT_NE(letter, 0);
        HANDLE h = openVolume(letter);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        m_handles.push_back(h);
        return h;
    }
    // Takes the unit attention every drive reports after power-on.
    void clearAttention(HANDLE h) {
        uint8_t sense[18];
        // REQUEST SENSE returns the pending attention as data and clears it in the same step, with
        // good status, so it can be used for this without causing an error.
        ScsiOutcome o = sendDirect(h, cdb({0x03, 0, 0, 0, 18, 0}), 1, sense, sizeof sense);
        ASSERT_TRUE(o.ok);
    }
    void TearDown() override {
        // The volume handles are closed before the base class tears down the simulation they were
        // opened on.
        for (HANDLE h : m_handles) sysdev::CloseHandle(h);
        SimTest::TearDown();
    }
    std::vector<HANDLE> m_handles;
};

// The texts include their padding: INQUIRY fields have a fixed width of 8, 16 and 4 characters,
// and the test compares them at full width.
struct InquiryCase {
    sim::Model model;
    const char* vendor;
    const char* product;
    const char* revision;
};

class InquiryPerModel : public StandardCommands, public ::testing::WithParamInterface<InquiryCase> {};

TEST_P(InquiryPerModel, StandardDataOfARemovableDisk) {
    const InquiryCase& c = GetParam();
    HANDLE h = plugAndOpen(sim::defaultDrive(c.model, L"d"));
    uint8_t data[96];
    // The first 36 bytes start as 0xCC so that a field the drive does not write shows up. The
    // other 60 start as 0 so that anything written past the standard data shows up too.
    std::memset(data, 0xCC, sizeof data);
    std::memset(data + 36, 0, 60);
    ScsiOutcome o = sendDirect(h, cdb({0x12, 0, 0, 0, 96, 0}), 1, data, sizeof data);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.status(), 0);
    // 44 is the size of the 32-bit pass-through structure alone: with good status no sense bytes
    // are added to the returned length.
    EXPECT_EQ(o.returned, 44u);
    // The transfer length is cut from the 96 bytes asked for to the 36 delivered. The additional
    // length of 31 fits this, as it leaves out the first 5 bytes: 36 - 5.
    EXPECT_EQ(o.request.sptd.DataTransferLength, 36u);
    EXPECT_EQ(o.request.sptd.SenseInfoLength, 0);
    EXPECT_EQ(data[0], 0x00);  // direct-access device
    EXPECT_EQ(data[1], 0x80);  // removable
    EXPECT_EQ(data[4], 31);    // additional length
    EXPECT_EQ(std::string((char*)data + 8, 8), c.vendor);
    EXPECT_EQ(std::string((char*)data + 16, 16), c.product);
    EXPECT_EQ(std::string((char*)data + 32, 4), c.revision);
    for (int i = 36; i < 96; ++i) ASSERT_EQ(data[i], 0) << i;  // the revision text ends at 36
}

INSTANTIATE_TEST_SUITE_P(Models, InquiryPerModel,
                         ::testing::Values(InquiryCase{sim::Model::Disk, "GENERIC ", "USB Flash Disk  ", "1.00"},
                                           InquiryCase{sim::Model::Classic, "ORVANTIX", "CBRUNNER Secure ", "4.70"},
                                           InquiryCase{sim::Model::Smart, "ORVANTIX", "Smart Drive     ", "3.10"}));

TEST_F(StandardCommands, InquiryOfTheClassicCdLunReportsACdRom) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"cd");
    sim::setClassicConfiguration(driveDef, 2, 4096);
    HANDLE h = plugAndOpen(driveDef, 1);
    uint8_t data[96] = {};
    ScsiOutcome o = sendDirect(h, cdb({0x12, 0, 0, 0, 96, 0}), 1, data, sizeof data);
    ASSERT_TRUE(o.ok);
    // The low five bits hold the device type, and 5 is a CD-ROM; the mask drops the qualifier bits
    // above them.
    EXPECT_EQ(data[0] & 0x1F, 5);
}

TEST_F(StandardCommands, InquiryVitalProductData) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Disk, L"d");
    driveDef.state.identity.serial = "SERIAL0042";
    HANDLE h = plugAndOpen(driveDef);
    uint8_t data[64] = {};
    // Bit 0 of the second byte asks for a vital product data page, here 0x80, the serial number.
    // Byte 3 of the reply is the length of the text that starts at byte 4.
    ScsiOutcome o = sendDirect(h, cdb({0x12, 1, 0x80, 0, 64, 0}), 1, data, sizeof data);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.status(), 0);
    EXPECT_EQ(data[1], 0x80);
    EXPECT_EQ(data[3], 10);
    EXPECT_EQ(std::string((char*)data + 4, 10), "SERIAL0042");
    o = sendDirect(h, cdb({0x12, 1, 0x83, 0, 64, 0}), 1, data, sizeof data);
    ASSERT_TRUE(o.ok);
    // An unsupported page still completes as a request (ok is set), but with CHECK CONDITION,
    // illegal request and 0x24, invalid field in the command block.
    EXPECT_EQ(o.status(), 2);
    EXPECT_EQ(o.senseKey(), 5);
    EXPECT_EQ(o.asc(), 0x24);
}

TEST_F(StandardCommands, PowerOnAttentionIsReportedOnceByRequestSense) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Classic, L"d"));
    uint8_t sense[18] = {};
    ScsiOutcome o = sendDirect(h, cdb({0x03, 0, 0, 0, 18, 0}), 1, sense, sizeof sense);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.status(), 0);
    EXPECT_EQ(o.request.sptd.DataTransferLength, 18u);
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2], 6);
    // Additional length: 18 bytes of sense less the first 8.
    EXPECT_EQ(sense[7], 10);
    EXPECT_EQ(sense[12], 0x29);
    EXPECT_EQ(sense[13], 0x00);
    // Refilled so that the zeros expected next must have been written by the second reply. The
    // first REQUEST SENSE took the attention, so key and code are now clear.
    std::memset(sense, 0xEE, sizeof sense);
    o = sendDirect(h, cdb({0x03, 0, 0, 0, 18, 0}), 1, sense, sizeof sense);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2], 0);
    EXPECT_EQ(sense[12], 0);
}

TEST_F(StandardCommands, TestUnitReadyReportsTheAttentionInTheBufferedSense) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Smart, L"d"));
    ScsiOutcome o = sendBuffered(h, cdb({0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.status(), 2);
    // With a sense reply the returned length reaches the end of the sense data, which starts at
    // offset 48: 48 + 18 = 66. After the good second command it falls back to 44.
    EXPECT_EQ(o.returned, 48u + 18u);
    EXPECT_EQ(o.request.sptd.SenseInfoLength, 18);
    EXPECT_EQ(o.request.sense[0], 0x70);
    EXPECT_EQ(o.senseKey(), 6);
    EXPECT_EQ(o.asc(), 0x29);
    // Reporting the attention in the sense data also clears it, so the same command succeeds the
    // second time.
    o = sendBuffered(h, cdb({0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.status(), 0);
    EXPECT_EQ(o.returned, 44u);
    EXPECT_EQ(o.request.sptd.SenseInfoLength, 0);
    EXPECT_EQ(o.request.sense[2], 0);
}

TEST_F(StandardCommands, AttentionOnEveryCommandWhenTheDriveIsSetSo) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Disk, L"d");
    driveDef.state.attentionMode = sim::AttentionMode::All;
    HANDLE h = plugAndOpen(driveDef);
    uint8_t data[96] = {};
    ScsiOutcome o = sendDirect(h, cdb({0x12, 0, 0, 0, 96, 0}), 1, data, sizeof data);
    EXPECT_EQ(o.status(), 0);  // INQUIRY never reports it
    uint8_t cap[8] = {};
    // INQUIRY passed without using up the attention, so the first READ CAPACITY has to report it
    // and transfers nothing. The repeat then goes through.
    o = sendDirect(h, cdb({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 1, cap, sizeof cap);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.status(), 2);
    EXPECT_EQ(o.senseKey(), 6);
    EXPECT_EQ(o.request.sptd.DataTransferLength, 0u);
    o = sendDirect(h, cdb({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 1, cap, sizeof cap);
    EXPECT_EQ(o.status(), 0);
}

// The expected last block follows from the sizes. With 1000 sectors of which 200 are private, 800
// are visible and the last is 799. A CD domain of 4096 sectors holds 1024 blocks of 2048 bytes, so
// its last is 1023.
struct CapacityCase {
    const wchar_t* name;
    sim::Model model;
    uint32_t sectors;
    uint32_t privateSectors;
    uint32_t cdSectors;  // classic CD domain, read on LUN 1
    uint32_t lastLba;
    uint32_t blockLength;
};

class Capacity : public StandardCommands, public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(Capacity, LastBlockAndBlockLength) {
    const CapacityCase& c = GetParam();
    sim::DriveSpec driveDef = sim::defaultDrive(c.model, c.name);
    driveDef.state.domains[0].sectors = c.sectors;
    driveDef.state.domains[0].privateSectors = c.privateSectors;
    // A non-zero CD size switches the case to the configuration with a CD-ROM, and the volume
    // opened next is then that of LUN 1.
    if (c.cdSectors) sim::setClassicConfiguration(driveDef, 2, c.cdSectors);
    HANDLE h = plugAndOpen(driveDef, c.cdSectors ? 1 : 0);
    clearAttention(h);
    uint8_t data[8] = {};
    ScsiOutcome o = sendDirect(h, cdb({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 1, data, sizeof data);
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(o.status(), 0);
    EXPECT_EQ(o.request.sptd.DataTransferLength, 8u);
    EXPECT_EQ(be32(data), c.lastLba);
    EXPECT_EQ(be32(data + 4), c.blockLength);
}

INSTANTIATE_TEST_SUITE_P(Drives, Capacity,
                         ::testing::Values(CapacityCase{L"disk", sim::Model::Disk, 1024, 0, 0, 1023, 512},
                                           CapacityCase{L"public", sim::Model::Classic, 1000, 200, 0, 799, 512},
                                           CapacityCase{L"smart", sim::Model::Smart, 4096, 1024, 0, 3071, 512},
                                           CapacityCase{L"cd", sim::Model::Classic, 1000, 0, 4096, 1023, 2048}));

TEST_F(StandardCommands, ModeSensePage5GivesTheGeometry) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Disk, L"d");
    // One cylinder is 255 * 63 = 16065 sectors. The extra 100 do not fill another one, so the
    // geometry must round down to 7.
    driveDef.state.domains[0].sectors = 255 * 63 * 7 + 100;
    HANDLE h = plugAndOpen(driveDef);
    clearAttention(h);
    uint8_t data[38] = {};
    ScsiOutcome o = sendDirect(h, cdb({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 38, 0}), 1, data, sizeof data);
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(o.status(), 0);
    EXPECT_EQ(o.request.sptd.DataTransferLength, 38u);
    // The full reply is an 8-byte header and a 32-byte page, 40 bytes, of which the 38 asked for
    // are transferred. The length field gives the full size less its own 2 bytes, which is 38 as
    // well.
    EXPECT_EQ((data[0] << 8) | data[1], 8 + 32 - 2);  // mode data length
    EXPECT_EQ(data[3], 0x00);                         // not write protected
    EXPECT_EQ((data[6] << 8) | data[7], 0);           // no block descriptor
    EXPECT_EQ(data[8], 0x05);
    // The page length leaves out the page code and itself: 32 - 2 = 30, or 0x1E.
    EXPECT_EQ(data[9], 0x1E);
    EXPECT_EQ(data[12], 255);  // heads
    EXPECT_EQ(data[13], 63);   // sectors per track
    EXPECT_EQ((data[14] << 8) | data[15], 512);
    EXPECT_EQ((data[16] << 8) | data[17], 7);  // cylinders
}

TEST_F(StandardCommands, ModeSenseGeometryOverrideAndWriteProtection) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, L"d");
    driveDef.state.geometry.heads = 64;
    driveDef.state.geometry.sectorsPerTrack = 32;
    driveDef.state.domains[0].flags = sim::kDomainWriteProtected;
    HANDLE h = plugAndOpen(driveDef);
    clearAttention(h);
    uint8_t data[38] = {};
    ScsiOutcome o = sendDirect(h, cdb({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 38, 0}), 1, data, sizeof data);
    ASSERT_EQ(o.status(), 0);
    EXPECT_EQ(data[3], 0x80);
    EXPECT_EQ(data[12], 64);
    EXPECT_EQ(data[13], 32);
    // One cylinder is now 64 * 32 = 2048 sectors, so the 131072 sectors expected of the default
    // smart drive give 64 cylinders. Changing that default size changes this value.
    EXPECT_EQ((data[16] << 8) | data[17], 131072 / (64 * 32));
    // MODE SENSE(6): a 4-byte header.
    uint8_t six[36] = {};
    o = sendDirect(h, cdb({0x1A, 0, 0x05, 0, 36, 0}), 1, six, sizeof six);
    ASSERT_EQ(o.status(), 0);
    // The shorter form has a one-byte length field, so only 1 is taken off: 4 + 32 - 1 = 35. The
    // page starts at byte 4 instead of 8, which moves the heads from byte 12 to byte 8.
    EXPECT_EQ(six[0], 4 + 32 - 1);
    EXPECT_EQ(six[2], 0x80);
    EXPECT_EQ(six[4], 0x05);
    EXPECT_EQ(six[8], 64);
}

// The page byte combines the page code in its low six bits with the kind of values in the top two.
// 0xC5 is page 5 with kind 3, and 0x08 is page 8 with kind 0.
struct ModeSenseRefusal {
    uint8_t pageByte;
    uint8_t asc;
};

class ModeSenseRefused : public StandardCommands, public ::testing::WithParamInterface<ModeSenseRefusal> {};

TEST_P(ModeSenseRefused, IllegalRequest) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Disk, L"d"));
    clearAttention(h);
    uint8_t data[38] = {};
    ScsiOutcome o = sendDirect(h, cdb({0x5A, 0, GetParam().pageByte, 0, 0, 0, 0, 0, 38, 0}), 1, data, sizeof data);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.status(), 2);
    EXPECT_EQ(o.senseKey(), 5);
    EXPECT_EQ(o.asc(), GetParam().asc);
}

INSTANTIATE_TEST_SUITE_P(Pages, ModeSenseRefused,
                         ::testing::Values(ModeSenseRefusal{0x08, 0x24},    // caching page
                                           ModeSenseRefusal{0xC5, 0x39}));  // saved values

TEST_F(StandardCommands, ModeSenseChangeableValuesAreNone) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Disk, L"d"));
    clearAttention(h);
    uint8_t data[40] = {};
    // 0x45 is page 5 with kind 1 in the top two bits, which asks for a mask of the changeable
    // fields.
    ScsiOutcome o = sendDirect(h, cdb({0x5A, 0, 0x45, 0, 0, 0, 0, 0, 40, 0}), 1, data, sizeof data);
    ASSERT_EQ(o.status(), 0);
    EXPECT_EQ(data[8], 0x05);
    // Starts at 10 because bytes 8 and 9 hold the page code and page length, which are filled in
    // even when nothing can be changed.
    for (int i = 10; i < 40; ++i) EXPECT_EQ(data[i], 0) << i;
}

TEST_F(StandardCommands, ReadAndWriteRoundTripOnTheImage) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Disk, L"d");
    HANDLE h = plugAndOpen(driveDef);
    clearAttention(h);
    std::vector<uint8_t> out(4096), in(4096, 0);
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(i * 7 + 3);
    // The address is big-endian: 0x01, 0x02 is block 258, and the count is 8 blocks of 512 bytes,
    // which gives the 4096 bytes of the buffer.
    ScsiOutcome o = sendDirect(h, cdb({0x2A, 0, 0, 0, 0x01, 0x02, 0, 0, 8, 0}), 0, out.data(), 4096);
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(o.status(), 0);
    o = sendDirect(h, cdb({0x28, 0, 0, 0, 0x01, 0x02, 0, 0, 8, 0}), 1, in.data(), 4096);
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(o.status(), 0);
    EXPECT_EQ(o.request.sptd.DataTransferLength, 4096u);
    EXPECT_EQ(in, out);
    // Reading the image directly at 258 * 512 = 132096 proves where the data landed; the read
    // through the drive alone would also succeed if both commands used the same wrong offset.
    EXPECT_EQ(readFileBytes(m_sim->imagePath(L"d"), 258 * 512, 4096), out);
}

TEST_F(StandardCommands, PrivateAreaIsPresentedWhenOpen) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"d");
    driveDef.state.domains[0].sectors = 2000;
    driveDef.state.domains[0].privateSectors = 500;
    HANDLE h = plugAndOpen(driveDef);
    clearAttention(h);
    std::vector<uint8_t> block(512, 0x5A);
    ASSERT_EQ(sendDirect(h, cdb({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}), 0, block.data(), 512).status(), 0);
    EXPECT_EQ(readFileBytes(m_sim->imagePath(L"d"), 0, 512), block);

    sim::PowerState power = sim::loadPowerState(m_sim->folder(L"d"));
    // The private area is opened by editing the stored power state while the drive stays plugged.
    // The commands that follow on the same handle must already see the change.
    power.setOpen(0, true);
    ASSERT_TRUE(sim::savePowerState(m_sim->folder(L"d"), power));
    uint8_t cap[8] = {};
    ASSERT_EQ(sendDirect(h, cdb({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 1, cap, 8).status(), 0);
    EXPECT_EQ(be32(cap), 499u);
    std::vector<uint8_t> other(512, 0xA5);
    ASSERT_EQ(sendDirect(h, cdb({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}), 0, other.data(), 512).status(), 0);
    // The private area is the last 500 of the 2000 sectors, so its block 0 lies at sector 1500 of
    // the image. The public block 0 written earlier must be untouched.
    EXPECT_EQ(readFileBytes(m_sim->imagePath(L"d"), 1500 * 512, 512), other);
    EXPECT_EQ(readFileBytes(m_sim->imagePath(L"d"), 0, 512), block);
}

TEST_F(StandardCommands, SecureClassicDriveWithoutLoginHasNoMedium) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"d");
    sim::setClassicConfiguration(driveDef, 1, 2048);
    // The private area takes up the whole domain, so without a login there is nothing public left
    // to present.
    driveDef.state.domains[0].privateSectors = driveDef.state.domains[0].sectors;
    HANDLE h = plugAndOpen(driveDef);
    clearAttention(h);
    ScsiOutcome o = sendBuffered(h, cdb({0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.status(), 2);
    EXPECT_EQ(o.senseKey(), 2);
    EXPECT_EQ(o.asc(), 0x3A);
    uint8_t sense[18] = {};
    o = sendDirect(h, cdb({0x03, 0, 0, 0, 18, 0}), 1, sense, sizeof sense);
    EXPECT_EQ(o.status(), 0);
    // Unlike the power-on attention, the missing medium is a lasting state: REQUEST SENSE itself
    // succeeds and reports key 2, not ready.
    EXPECT_EQ(sense[2], 2);
}

// dataIn follows the pass-through direction values: 0 sends data to the drive, 1 reads from it and
// 2 means no data. key and asc are the sense expected with the CHECK CONDITION.
struct IoRefusal {
    const char* name;
    std::vector<uint8_t> block;
    uint8_t dataIn;
    uint32_t length;
    bool writeProtected;
    uint8_t key, asc;
};

class IoRefused : public StandardCommands, public ::testing::WithParamInterface<IoRefusal> {};

TEST_P(IoRefused, CheckCondition) {
    const IoRefusal& c = GetParam();
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Disk, L"d");
    driveDef.state.domains[0].sectors = 1000;
    if (c.writeProtected) driveDef.state.domains[0].flags = sim::kDomainWriteProtected;
    HANDLE h = plugAndOpen(driveDef);
    clearAttention(h);
    // At least one byte, so that data() points to real storage even in the case with length 0.
    std::vector<uint8_t> buffer(c.length ? c.length : 1);
    ScsiOutcome o = sendDirect(h, c.block, c.dataIn, buffer.data(), c.length);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.status(), 2);
    EXPECT_EQ(o.senseKey(), c.key);
    EXPECT_EQ(o.asc(), c.asc);
    EXPECT_EQ(o.request.sptd.DataTransferLength, 0u);
}

// The drive has 1000 sectors, so 999 is the last. The read starts at 0x03E7 = 999 and runs over
// with its second block, while the write starts at 0x03E8 = 1000, already outside. WRITE BUFFER on
// a plain disk is expected to fail with 0x24, not with 0x20 as an unknown opcode does.
INSTANTIATE_TEST_SUITE_P(
    Cases, IoRefused,
    ::testing::Values(
        IoRefusal{"read past end", {0x28, 0, 0, 0, 0x03, 0xE7, 0, 0, 2, 0}, 1, 1024, false, 5, 0x21},
        IoRefusal{"write past end", {0x2A, 0, 0, 0, 0x03, 0xE8, 0, 0, 1, 0}, 0, 512, false, 5, 0x21},
        IoRefusal{"write protected", {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0, 512, true, 7, 0x27},
        IoRefusal{"unknown opcode", {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 0, false, 5, 0x20},
        IoRefusal{"no identify on a plain disk", {0xA3, 5, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0}, 1, 255, false, 5, 0x20},
        IoRefusal{"write buffer on a plain disk", {0x3B, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0, 2048, false, 5, 0x24}),
    [](const ::testing::TestParamInfo<IoRefusal>& info) {
        std::string n = info.param.name;
        // Test names may hold only letters, digits and underscores, so "read past end" becomes
        // "read_past_end".
        for (auto& ch : n)
            if (!isalnum((unsigned char)ch)) ch = '_';
        return n;
    });

TEST_F(StandardCommands, WriteToTheCdLunIsRefused) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"d");
    sim::setClassicConfiguration(driveDef, 2, 4096);
    HANDLE h = plugAndOpen(driveDef, 1);
    clearAttention(h);
    std::vector<uint8_t> block(2048);
    ScsiOutcome o = sendDirect(h, cdb({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}), 0, block.data(), 2048);
    EXPECT_EQ(o.status(), 2);
    EXPECT_EQ(o.senseKey(), 5);
}

TEST_F(StandardCommands, ReportIdentifyingInformationOfTheClassicDrive) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"d");
    driveDef.state.identity.serial = "0123456789ABCDEF";
    HANDLE h = plugAndOpen(driveDef);
    uint8_t data[255];
    // Filled with a value other than zero, so that the text terminators checked below must come
    // from the drive.
    std::memset(data, 0xCC, sizeof data);
    ScsiOutcome o = sendDirect(h, cdb({0xA3, 5, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0}), 1, data, sizeof data);
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(o.status(), 0);
    EXPECT_EQ(o.request.sptd.DataTransferLength, 46u);
    // The length field does not count its own 4 bytes: 42 + 4 = 46 transferred. The last text
    // starts at 41 and takes four characters and a terminator, which ends at the same 46.
    EXPECT_EQ(be32(data), 42u);
    EXPECT_STREQ((char*)data + 4, "ORVANTIX");
    EXPECT_STREQ((char*)data + 14, "CBRUNNER");
    EXPECT_EQ(std::string((char*)data + 24, 16), "0123456789ABCDEF");
    EXPECT_EQ(data[40], 0);
    EXPECT_STREQ((char*)data + 41, "4.70");
}

TEST_F(StandardCommands, ReportIdentifyingInformationOfTheSmartDrive) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Smart, L"d"));
    uint8_t data[255] = {};
    ScsiOutcome o = sendDirect(h, cdb({0xA3, 5, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0}), 1, data, sizeof data);
    ASSERT_EQ(o.status(), 0);
    EXPECT_EQ(std::string((char*)data + 4, 2), "Q7");
    EXPECT_EQ(data[13], 0);
    EXPECT_EQ(data[23], 0);
    EXPECT_EQ(data[40], 0);
    // The same opcode with another service action, 0x0C instead of 5, is refused as an invalid
    // field and not as an unknown opcode.
    o = sendDirect(h, cdb({0xA3, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0}), 1, data, sizeof data);
    EXPECT_EQ(o.status(), 2);
    EXPECT_EQ(o.senseKey(), 5);
    EXPECT_EQ(o.asc(), 0x24);
}

TEST_F(StandardCommands, WriteBufferLoadsTheClassicCdDomain) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"d");
    driveDef.state.domains[0].sectors = 1000;
    sim::setClassicConfiguration(driveDef, 2, 4096);
    plugNew(driveDef);
    HANDLE disk = openVolume(m_sim->letter(L"d", 0));
    HANDLE cd = openVolume(m_sim->letter(L"d", 1));
    m_handles.push_back(disk);
    m_handles.push_back(cd);
    clearAttention(disk);
    clearAttention(cd);
    std::vector<uint8_t> block(2 * 2048);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i ^ 0x3C);
    // Sent to the disk's LUN, although the data goes to the CD domain. The address in bytes 2 to 5
    // and the count count CD blocks of 2048 bytes: block 16, two blocks.
    ScsiOutcome o = sendDirect(disk, cdb({0x3B, 0, 0, 0, 0, 16, 0, 0, 2, 0}), 0, block.data(), (ULONG)block.size());
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(o.status(), 0);
    // The CD domain follows the 1000 disk sectors in the image, so block 16 lies at 512000 + 32768
    // = 544768.
    EXPECT_EQ(readFileBytes(m_sim->imagePath(L"d"), 1000 * 512 + 16 * 2048, block.size()), block);
    std::vector<uint8_t> back(2 * 2048);
    o = sendDirect(cd, cdb({0x28, 0, 0, 0, 0, 16, 0, 0, 2, 0}), 1, back.data(), (ULONG)back.size());
    ASSERT_EQ(o.status(), 0);
    EXPECT_EQ(back, block);
    // 4096 sectors make 1024 CD blocks, numbered 0 to 1023, so address 0x0400 is the first one
    // outside.
    o = sendDirect(disk, cdb({0x3B, 0, 0, 0, 0x04, 0, 0, 0, 1, 0}), 0, block.data(), 2048);  // block 1024: past the end
    EXPECT_EQ(o.status(), 2);
    EXPECT_EQ(o.asc(), 0x21);
}

}  // namespace
