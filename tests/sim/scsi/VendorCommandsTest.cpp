// The families' vendor command blocks: the classic 14-byte block with its
// signature, the smart drive's 12-byte block.

#include "SimTestSupport.h"

#include "VendorIdentity.h"

#include <cstring>

using namespace simtest;

namespace {

// Fixture for the vendor blocks. It clears pending sense after opening, but leaves that REQUEST
// SENSE in the log, so a test that reads the log must clear it first.
class VendorCommands : public SimTest {
protected:
    HANDLE plugAndOpen(const sim::DriveSpec& driveDef) {
        HANDLE h = openVolume(plugNew(driveDef));
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        m_handles.push_back(h);
        uint8_t sense[18];
        sendDirect(h, cdb({0x03, 0, 0, 0, 18, 0}), 1, sense, sizeof sense);
        return h;
    }
    void TearDown() override {
        for (HANDLE h : m_handles) sysdev::CloseHandle(h);
        SimTest::TearDown();
    }
    std::vector<HANDLE> m_handles;
};

TEST_F(VendorCommands, ClassicConfigurationQuery) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"c");
    sim::setClassicConfiguration(driveDef, 2, 8192);
    driveDef.state.classic.failedAttempts = 3;
    driveDef.state.classic.maxAttempts = 7;
    driveDef.state.classic.allowDiskOnly = false;
    HANDLE h = plugAndOpen(driveDef);
    uint8_t data[32];
    // Filled with a non-zero pattern so that the zero bytes expected below must have come from the
    // drive.
    std::memset(data, 0xCC, sizeof data);
    ScsiOutcome o = sendDirect(h, classicBlock(0x360), 1, data, sizeof data);
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(o.status(), 0);
    // Ten bytes of command followed by the four-byte signature.
    EXPECT_EQ(o.request.sptd.CdbLength, 14);
    EXPECT_EQ(o.request.sptd.DataTransferLength, 32u);
    // Numbers in the vendor replies are little-endian, unlike the big-endian fields of standard
    // SCSI commands.
    EXPECT_EQ(le32(data), 2u);  // type
    EXPECT_EQ(data[4], 0);
    EXPECT_EQ(data[5], 0);          // disk-only not allowed
    EXPECT_EQ(data[6], 1);          // CD allowed
    EXPECT_EQ(le32(data + 8), 1u);  // crypto type
    EXPECT_EQ(le32(data + 12), 8192u);
    EXPECT_NE(le32(data + 16), 0u);  // no vendor key
    EXPECT_EQ(le32(data + 20), 3u);
    EXPECT_EQ(le32(data + 24), 7u);
    EXPECT_EQ(le32(data + 28), 11u);
}

TEST_F(VendorCommands, ClassicDepositAndParametersQueries) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"c");
    // Exactly 16 characters, which fills the serial field. In the 40-byte reply it sits at offset
    // 24 and runs to the end (24 + 16 = 40) with no terminator.
    driveDef.state.identity.serial = "ABCDEFGHIJKLMNOP";
    driveDef.state.domains[0].sectors = 65536;
    driveDef.state.domains[0].privateSectors = 16384;
    HANDLE h = plugAndOpen(driveDef);
    uint8_t deposit[20] = {};
    ASSERT_EQ(sendDirect(h, classicBlock(0x40), 1, deposit, sizeof deposit).status(), 0);
    EXPECT_EQ(le32(deposit), 0u);
    EXPECT_EQ(le32(deposit + 4), 65536u);
    EXPECT_EQ(le32(deposit + 8), 16384u);
    EXPECT_EQ(le32(deposit + 12), 0u);  // nobody logged in
    EXPECT_EQ(le32(deposit + 16), 512u);

    uint8_t params[40] = {};
    ASSERT_EQ(sendDirect(h, classicBlock(0x100), 1, params, sizeof params).status(), 0);
    EXPECT_EQ(std::string((char*)params + 24, 16), "ABCDEFGHIJKLMNOP");
    for (int i = 0; i < 24; ++i) EXPECT_EQ(params[i], 0);
}

TEST_F(VendorCommands, TheDriveTakesTheLengthFromTheTransport) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Classic, L"c"));
    uint8_t shortReply[16] = {};
    // The block holds no reply length, so the transfer size decides. 16 bytes cut the 32-byte
    // answer short without an error.
    ScsiOutcome o = sendDirect(h, classicBlock(0x360), 1, shortReply, sizeof shortReply);
    ASSERT_EQ(o.status(), 0);
    EXPECT_EQ(o.request.sptd.DataTransferLength, 16u);
    // Type 3 is what the default classic drive reports when the test sets no configuration.
    EXPECT_EQ(le32(shortReply), 3u);
    uint8_t longReply[64];
    std::memset(longReply, 0xCC, sizeof longReply);
    o = sendDirect(h, classicBlock(0x360), 1, longReply, sizeof longReply);
    ASSERT_EQ(o.status(), 0);
    EXPECT_EQ(o.request.sptd.DataTransferLength, 64u);
    // The answer proper ends at byte 32. The rest of a larger transfer comes back as zeros, not as
    // the 0xCC put there before.
    for (int i = 32; i < 64; ++i) EXPECT_EQ(longReply[i], 0) << i;
}

// One block, the drive it is sent to and the sense code of the refusal: 0x20 is an invalid opcode,
// 0x24 an invalid field in the block.
struct BlockRefusal {
    const char* name;
    sim::Model model;
    std::vector<uint8_t> block;
    uint8_t asc;
};

class VendorRefused : public VendorCommands, public ::testing::WithParamInterface<BlockRefusal> {};

TEST_P(VendorRefused, IllegalRequest) {
    const BlockRefusal& c = GetParam();
    HANDLE h = plugAndOpen(sim::defaultDrive(c.model, L"v"));
    uint8_t data[32] = {};
    ScsiOutcome o = sendDirect(h, c.block, 1, data, sizeof data);
    // The call succeeds: a refused block is a SCSI answer with sense key 5, ILLEGAL REQUEST, not a
    // Windows error.
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.status(), 2);
    EXPECT_EQ(o.senseKey(), 5);
    EXPECT_EQ(o.asc(), c.asc);
}

std::vector<uint8_t> withoutSignature() {
    std::vector<uint8_t> b = classicBlock(0x360);
    // Byte 13 is the last of the signature at 10 to 13. Flipping its bits makes it differ whatever
    // its value is.
    b[13] ^= 0xFF;
    return b;
}

// The classic drive reports 0x24 for a known opcode with a bad signature, and 0x20 for an unknown
// opcode with a good one. A plain disk knows no vendor opcode at all, so it answers 0x20 even to a
// correct classic block.
INSTANTIATE_TEST_SUITE_P(
    Blocks, VendorRefused,
    ::testing::Values(BlockRefusal{"wrong_signature", sim::Model::Classic, withoutSignature(), 0x24},
                      BlockRefusal{"smart_block_on_classic", sim::Model::Classic, smartBlock(0x360), 0x24},
                      BlockRefusal{"unknown_classic_opcode", sim::Model::Classic, classicBlock(0x7777), 0x20},
                      BlockRefusal{"vendor_block_on_plain_disk", sim::Model::Disk, classicBlock(0x360), 0x20},
                      BlockRefusal{"unknown_smart_opcode", sim::Model::Smart, smartBlock(0x7777), 0x20}),
    [](const ::testing::TestParamInfo<BlockRefusal>& info) { return std::string(info.param.name); });

// The pulse: a short not-ready window, then a unit attention, then ready.
void expectPulse(HANDLE h) {
    // Each TEST UNIT READY moves the pulse on by one step, so call this straight after the command
    // that starts it. The four polls give not ready, not ready, unit attention, ready.
    for (int i = 0; i < 2; ++i) {
        ScsiOutcome o = sendBuffered(h, cdb({0, 0, 0, 0, 0, 0}));
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(o.status(), 2) << i;
        EXPECT_EQ(o.senseKey(), 2) << i;
        EXPECT_EQ(o.asc(), 0x04) << i;
    }
    ScsiOutcome o = sendBuffered(h, cdb({0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(o.status(), 2);
    // Key 6 with code 0x28 reports a change from not ready to ready. It is given once, so the next
    // poll succeeds.
    EXPECT_EQ(o.senseKey(), 6);
    EXPECT_EQ(o.asc(), 0x28);
    o = sendBuffered(h, cdb({0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(o.status(), 0);
}

TEST_F(VendorCommands, ClassicReadinessPulse) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Classic, L"c"));
    ScsiOutcome o = sendBuffered(h, classicBlock(0x43));
    ASSERT_TRUE(o.ok);
    ASSERT_EQ(o.status(), 0);
    EXPECT_EQ(o.returned, 44u);
    expectPulse(h);
}

TEST_F(VendorCommands, SmartReadinessPulseOfADomain) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Smart, L"s"));
    // The argument picks the domain. Opcode 0x100 starts the pulse here but reads parameters on a
    // classic drive: the numbers belong to the family.
    ASSERT_EQ(sendBuffered(h, smartBlock(0x100, {0})).status(), 0);
    expectPulse(h);
    // The default smart drive has no domain 5, so the command is refused and starts no pulse.
    ScsiOutcome o = sendBuffered(h, smartBlock(0x100, {5}));
    EXPECT_EQ(o.status(), 2);
    EXPECT_EQ(o.senseKey(), 5);
}

TEST_F(VendorCommands, SmartFirmwareVersionAndDomains) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, L"s");
    driveDef.state.identity.firmware = "3.25";
    sim::Domain cd;
    cd.type = sim::kDomainCdRom;
    cd.lun = 1;
    cd.flags = 0x0008;
    cd.sectors = 2048;
    driveDef.state.domains.push_back(cd);
    HANDLE h = plugAndOpen(driveDef);
    uint8_t fw[24];
    std::memset(fw, 0xCC, sizeof fw);
    ASSERT_EQ(sendDirect(h, smartBlock(0x103), 1, fw, sizeof fw).status(), 0);
    EXPECT_STREQ((char*)fw, "3.25");
    for (int i = 4; i < 24; ++i) EXPECT_EQ(fw[i], 0);

    // Room for the count byte and one 8-byte record. The count still gives all the domains, so a
    // host can size its second query as 1 + 8 * count.
    uint8_t one[9] = {};
    ASSERT_EQ(sendDirect(h, smartBlock(0x21), 1, one, sizeof one).status(), 0);
    EXPECT_EQ(one[0], 2);  // the host learns the count from one record
    // Room for four records (1 + 4 * 8 = 33). Each holds type at +0, unit at +1, flags from +2 and
    // sectors from +4, so the second starts at 9 with its sectors at 13. The two unused records
    // are zero.
    uint8_t cfg[33] = {};
    ScsiOutcome o = sendDirect(h, smartBlock(0x21), 1, cfg, sizeof cfg);
    ASSERT_EQ(o.status(), 0);
    EXPECT_EQ(o.request.sptd.CdbLength, 12);
    EXPECT_EQ(cfg[0], 2);
    EXPECT_EQ(cfg[1], sim::kDomainData);
    EXPECT_EQ(cfg[2], 0);
    EXPECT_EQ(le32(cfg + 5), 131072u);
    EXPECT_EQ(cfg[9], sim::kDomainCdRom);
    EXPECT_EQ(cfg[10], 1);
    EXPECT_EQ(cfg[11], 0x08);
    EXPECT_EQ(le32(cfg + 13), 2048u);
    for (int i = 17; i < 33; ++i) EXPECT_EQ(cfg[i], 0);
}

TEST_F(VendorCommands, ClassicBlockBytesOnTheWire) {
    HANDLE h = plugAndOpen(sim::defaultDrive(sim::Model::Classic, L"c"));
    // Without this, the REQUEST SENSE from plugAndOpen would be log[0].
    m_sim->clearLog(L"c");
    uint8_t data[32] = {};
    ASSERT_EQ(sendDirect(h, classicBlock(0x360, {1, 2}), 1, data, sizeof data).status(), 0);
    std::vector<sim::LogRecord> log = m_sim->log(L"c");
    ASSERT_EQ(log.size(), 1u);
    // After 0xFF comes the opcode, low byte first (0x360 gives 60 03), then the arguments, then
    // zeros up to byte 10, where the signature follows.
    std::vector<uint8_t> expected = {0xFF, 0x60, 0x03, 0x01, 0x02, 0, 0, 0, 0, 0};
    expected.insert(expected.end(), vorn::VEX_PRIVATE_SIGNATURE, vorn::VEX_PRIVATE_SIGNATURE + 4);
    EXPECT_EQ(log[0].cdb, expected);
    EXPECT_EQ(log[0].direction, 1);
    EXPECT_EQ(log[0].dataLength, 32u);
    EXPECT_EQ(log[0].dataIn, std::vector<uint8_t>(data, data + 32));
}

}  // namespace

namespace {

// The classic fixed configuration: 0x49 refused below firmware 3.0; a changed
// protection of unit 0 waits for the pulse from 4.3, else for the next attach.
class FixedConfiguration : public SimTest {
protected:
    // Runs one attempt to protect unit 0 and returns it as text: "refused" if the write failed,
    // then whether the stored bit changed, then whether the drive acts on it. "waiting" means just
    // that the protection is not in force, so it also follows a refusal.
    std::string writeProtection(const char* firmware, bool pulse) {
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"fix");
        driveDef.state.identity.firmware = firmware;
        driveDef.state.fixed.words[3] = 0x11;
        HANDLE h = openVolume(plugNew(driveDef));
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        uint8_t block[16] = {};
        EXPECT_EQ(sendDirect(h, classicBlock(0x4A), 1, block, sizeof block).status(), 0);
        EXPECT_EQ(le32(block + 8), 0u);
        // Word 3 lies at offset 3 * 4 = 12. Word 2, at offset 8, must be 0 so that the bit set
        // next is a real change.
        EXPECT_EQ(le32(block + 12), 0x11u);
        // Changes one bit in the block just read, so the other words are written back as they
        // were.
        block[8] |= 0x02;
        std::string outcome;
        if (sendDirect(h, classicBlock(0x49), 0, block, sizeof block).status() != 0) outcome = "refused";
        uint8_t check[16] = {};
        // Reads the configuration again, so that "written" rests on what the drive stored and not
        // on the status of the write.
        EXPECT_EQ(sendDirect(h, classicBlock(0x4A), 1, check, sizeof check).status(), 0);
        outcome += (check[8] & 0x02) ? "written" : "unchanged";
        if (pulse) {
            // Direction 2 means unspecified, which goes with a command that moves no data.
            EXPECT_EQ(sendDirect(h, classicBlock(0x43), 2, nullptr, 0).status(), 0);
        }
        sysdev::CloseHandle(h);
        sim::DriveState s;
        EXPECT_TRUE(m_sim->state(L"fix", s));
        // This is the protection in force on the domain, kept apart from the stored configuration
        // that was read back above.
        outcome += (s.domains[0].flags & sim::kDomainWriteProtected) ? ",applied" : ",waiting";
        return outcome;
    }
};

TEST_F(FixedConfiguration, ProtectionAppliesAtThePulseFromFourThreeElseAtTheAttach) {
    EXPECT_EQ("written,applied", writeProtection("4.300", true));
}

TEST_F(FixedConfiguration, BelowFourThreeThePulseLeavesItPendingUntilTheAttach) {
    EXPECT_EQ("written,waiting", writeProtection("4.200", true));
    ASSERT_TRUE(m_sim->unplug(L"fix"));
    ASSERT_TRUE(m_sim->plug(L"fix"));
    sim::DriveState s;
    ASSERT_TRUE(m_sim->state(L"fix", s));
    EXPECT_TRUE(s.domains[0].flags & sim::kDomainWriteProtected);
    // A negative value means that no change is pending: the attach has applied it and cleared the
    // request.
    EXPECT_LT(s.pending.protection, 0);
}

TEST_F(FixedConfiguration, RefusedBelowThree) {
    EXPECT_EQ("refusedunchanged,waiting", writeProtection("2.72", false));
}

}  // namespace
