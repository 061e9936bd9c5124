// The configuration flags and the direct-communication service against
// simulated classic drives: which LUN each command reaches on which handle,
// the long-lived handle's paths, and own commands inside the secure sessions.

#include "DepositVEXCommands.h"
#include "SCSICommands.h"
#include "SDKUtils.h"
#include "SessionTestSupport.h"
#include "SessionVEXCommands.h"
#include "VEXCommands.h"
#include "vex/ConfigImpl.h"
#include "vex/DirectCommunicationImpl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sstest::Bytes;

// Fixture for both services. The service pointers are borrowed from m_drive and are looked up anew
// by each plug, so a test may plug several drives in turn but must not keep pointers from an
// earlier one.
class ConfigDirectTest : public sstest::SessionTest {
protected:
    // A classic drive with its disk (path 1) and, in types 1 and 2, its CD
    // (path 2) letter.
    void plug(const wchar_t* id, const char* firmware, uint32_t type) {
        m_id = id;
        m_drive = classicDrive(id, firmware, type);
        ASSERT_TRUE(m_drive);
        m_drive->setStatus(vorn::kStatusOk);
        // Both letters, so that the disk and the CD paths resolve.
        unsigned int mask = 0;
        // Sets one bit per letter, with A as bit 0: a disk on E and a CD on F give 0x10 | 0x20 =
        // 0x30. A LUN without a letter is skipped, since subtracting 'A' from 0 would give a
        // negative shift.
        for (uint8_t lun = 0; lun < 2; ++lun) {
            const wchar_t letter = m_sim->letter(id, lun);
            if (letter >= L'A' && letter <= L'Z') mask |= 1u << (letter - L'A');
        }
        m_drive->setDriveLetters(mask);
        // Has to precede the getService calls, which look up the services registered here.
        ASSERT_TRUE(sdktest::families().vex.registerAPIs(m_drive.get()));
        m_config = dynamic_cast<vex::CConfigImpl*>(m_drive->getService("Config API"));
        m_direct = dynamic_cast<vex::CDirectCommunicationImpl*>(m_drive->getService("Direct Communication API"));
        ASSERT_NE(m_config, nullptr);
        ASSERT_NE(m_direct, nullptr);
        // Drops whatever the setup sent, so the log checks in the tests see just their own
        // commands.
        m_sim->clearLog(id);
    }
    // The LUN of every pass-through command of the log, in order.
    std::vector<int> luns() {
        std::vector<int> out;
        // Opens and other operations are in the same log; without the filter they would add
        // entries to the expected LUN lists.
        for (const auto& r : m_sim->log(m_id))
            if (r.op == "scsi") out.push_back(r.lun);
        return out;
    }
    size_t opens() {
        size_t n = 0;
        for (const auto& r : m_sim->log(m_id)) n += r.op == "open";
        return n;
    }

    std::wstring m_id;
    std::unique_ptr<vorn::CUFDImpl> m_drive;
    vex::CConfigImpl* m_config = nullptr;
    vex::CDirectCommunicationImpl* m_direct = nullptr;
};

TEST_F(ConfigDirectTest, ConfigurationFlagsByTypeAndFirmware) {
    const struct {
        const wchar_t* id;
        const char* firmware;
        uint32_t type;
        // The first and last rows share type 1 and differ in firmware, so they show that the
        // version decides as well as the type. The second row has a CD but no secure flag.
        unsigned int secureAndCd;
    } cases[] = {{L"cf1", "4.300", 1, vorn::CSDKUtils::CONFIG_SECURE | vorn::CSDKUtils::CONFIG_WITH_CD},
                 {L"cf2", "5.000", 2, vorn::CSDKUtils::CONFIG_WITH_CD},
                 {L"cf3", "4.300", 3, 0},
                 {L"cf4", "4.200", 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firmware);
        plug(c.id, c.firmware, c.type);
        // All bits are set beforehand. A call that succeeded without writing the flags would then
        // fail the rows that expect one or both bits to be clear.
        unsigned int flags = 0xFFFFFFFFu;
        ASSERT_EQ(m_config->getConfigurationFlags(flags), vorn::kStatusOk);
        // Only these two bits are compared; other flags the drive reports do not matter to the
        // test.
        EXPECT_EQ(flags & (vorn::CSDKUtils::CONFIG_SECURE | vorn::CSDKUtils::CONFIG_WITH_CD), c.secureAndCd);
        // Below 4.3 the drive is not asked.
        EXPECT_EQ(vendorOpcodes(c.id),
                  c.firmware == std::string("4.200") ? std::vector<int>{} : std::vector<int>{0x360});
    }
}

TEST_F(ConfigDirectTest, ConfigurationFlagsOfARemovedDriveSendNothing) {
    plug(L"cfr", "4.300", 1);
    // The simulated drive stays plugged; just the status held by the SDK object changes. The
    // refusal must therefore come from that status, before even a handle is opened, and the
    // caller's 5 must survive.
    m_drive->setStatus(vorn::kStatusNotConnected);
    unsigned int flags = 5;
    EXPECT_EQ(m_config->getConfigurationFlags(flags), vorn::kStatusNotConnected);
    EXPECT_EQ(flags, 5u);
    EXPECT_TRUE(m_sim->log(m_id).empty());
}

TEST_F(ConfigDirectTest, CommandsWithoutALongLivedHandleGoToTheVendorPath) {
    plug(L"dc0", "5.000", 2);
    EXPECT_FALSE(m_direct->isHandleOpen());
    vorn::CVEXGetConfigurationCommand config;
    ASSERT_EQ(m_direct->sendPrivateCommand(config), vorn::kStatusOk);
    // Type 2 is what plug configured, which shows that the reply was read back into the command.
    EXPECT_EQ(config.getType(), 2u);
    vorn::CVEXGetConfigurationCommand again;
    ASSERT_EQ(m_direct->sendPrivateCommand2(again), vorn::kStatusOk);
    vorn::CSCSIGetReadyCommand ready;
    ASSERT_EQ(m_direct->sendSCSICommand(ready), vorn::kStatusOk);
    // Three pass-through commands reached LUN 0, but just two carry a vendor opcode: the ready
    // command is a standard SCSI command and so is missing from the second list.
    EXPECT_EQ(luns(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(vendorOpcodes(L"dc0"), (std::vector<int>{0x360, 0x360}));
}

TEST_F(ConfigDirectTest, LongLivedHandleOnTheDiskOrTheCdPath) {
    plug(L"dcl", "4.300", 2);
    const struct {
        int kind;
        int lun;
    } cases[] = {{1, 1}, {0, 0}, {5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_EQ(m_direct->openHandle(c.kind), vorn::kStatusOk);
        EXPECT_TRUE(m_direct->isHandleOpen());
        // Cleared after the opening, so that the list holds exactly the two commands sent below.
        m_sim->clearLog(m_id);
        vorn::CSCSIGetReadyCommand first, second;
        EXPECT_EQ(m_direct->sendSCSICommand(first), vorn::kStatusOk);
        EXPECT_EQ(m_direct->sendSCSICommand2(second), vorn::kStatusOk);
        EXPECT_EQ(luns(), (std::vector<int>{c.lun, c.lun}));
    }
    EXPECT_EQ(m_direct->closeHandle(), vorn::kStatusOk);
    EXPECT_FALSE(m_direct->isHandleOpen());
    // Closing again without an open handle is still a success.
    EXPECT_EQ(m_direct->closeHandle(), vorn::kStatusOk);
}

TEST_F(ConfigDirectTest, AHandleThatDoesNotOpenIs104AndStaysClosed) {
    plug(L"dcf", "4.300", 3);  // no CD, so no path 2
    EXPECT_EQ(m_direct->openHandle(1), vorn::kStatusErrorOccured);
    EXPECT_FALSE(m_direct->isHandleOpen());
    // Commands then take a handle of their own on the vendor path.
    vorn::CVEXGetConfigurationCommand config;
    EXPECT_EQ(m_direct->sendPrivateCommand(config), vorn::kStatusOk);
    // LUN 0 although the failed opening asked for the CD: the refused kind has no effect on later
    // commands.
    EXPECT_EQ(luns(), (std::vector<int>{0}));
}

TEST_F(ConfigDirectTest, ACopyHasNeitherHandleNorSession) {
    plug(L"dcc", "4.300", 2);
    ASSERT_EQ(m_direct->openHandle(0), vorn::kStatusOk);
    vex::CSecureSessionRequest request;
    ASSERT_EQ(m_direct->getSecureSession(request), vorn::kStatusOk);
    ASSERT_NE(request.session, nullptr);
    // clone hands over ownership, so the copy is put in a unique_ptr at once. The cast below also
    // checks that the copy kept its concrete type.
    std::unique_ptr<vorn::CVEXAPI> copy(m_direct->clone());
    vex::CDirectCommunicationImpl* direct = dynamic_cast<vex::CDirectCommunicationImpl*>(copy.get());
    ASSERT_NE(direct, nullptr);
    EXPECT_FALSE(direct->isHandleOpen());
    vex::CSecureSessionRequest other;
    ASSERT_EQ(direct->getSecureSession(other), vorn::kStatusOk);
    // The original still holds its session here, as the last check confirms, so the two addresses
    // belong to objects alive together and their difference is meaningful.
    EXPECT_NE(other.session, request.session);
    // The same session on every request of one interface.
    vex::CSecureSessionRequest again;
    ASSERT_EQ(m_direct->getSecureSession(again), vorn::kStatusOk);
    EXPECT_EQ(again.session, request.session);
}

TEST_F(ConfigDirectTest, SecureCommandsStartTheSessionOfTheirKind) {
    const struct {
        const wchar_t* id;
        int kind;
        int start;
    } cases[] = {{L"sk7", 7, 0x352}, {L"sk0", 0, 0x352}, {L"sk1", 1, 0xBB8}, {L"sk2", 2, 0x110}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        plug(c.id, "4.300", 1);
        vex::CSecureSessionRequest request;
        request.kind = c.kind;
        // Declared before the command that takes its pointer, so the bytes outlive it.
        const Bytes key = sdktest::pattern(64, 9);
        vorn::CVEXSetVendorKeyCommand command(key.data());
        EXPECT_EQ(m_direct->sendSecureCommand(command, request), vorn::kStatusOk);
        const std::vector<int> ops = vendorOpcodes(c.id);
        // Guards the indexing below: with fewer than three entries, size() - 3 would wrap around
        // to a huge index. Just the last three opcodes are compared, so a kind may send further
        // commands before them. For kind 1 the tail is 0xBB8, 0x350, 0x109.
        ASSERT_GE(ops.size(), 3u);
        EXPECT_EQ(ops[ops.size() - 3], c.start);
        EXPECT_EQ(ops[ops.size() - 2], 0x350);
        EXPECT_EQ(ops.back(), 0x109);  // the session opened for the command ends with it
        // The key travelled encrypted, and the drive decrypted it.
        EXPECT_NE(vendorRecord(c.id, 0x350).dataOut, key);
        EXPECT_EQ(driveSession(c.id).vendorKey, key);
        EXPECT_FALSE(m_direct->isSessionOpen());
    }
}

TEST_F(ConfigDirectTest, SecureCommandsOnTheLongLivedHandle) {
    plug(L"skl", "4.300", 1);
    ASSERT_EQ(m_direct->openHandle(0), vorn::kStatusOk);
    vex::CSecureSessionRequest request;
    // Obtains the session object before sending. The command must still end the session it used,
    // as the closed state below shows, even though the handle remains open.
    ASSERT_EQ(m_direct->getSecureSession(request), vorn::kStatusOk);
    const Bytes key = sdktest::pattern(64, 3);
    vorn::CVEXSetVendorKeyCommand command(key.data());
    EXPECT_EQ(m_direct->sendSecureCommand(command, request), vorn::kStatusOk);
    EXPECT_FALSE(m_direct->isSessionOpen());
    const std::vector<int> l = luns();
    // Without this the loop below would pass on an empty log.
    ASSERT_FALSE(l.empty());
    for (int lun : l) EXPECT_EQ(lun, 0);
    EXPECT_EQ(vendorRecord(L"skl", 0x350).lun, 0);
}

TEST_F(ConfigDirectTest, ASessionThatDoesNotOpenIs206) {
    plug(L"sk6", "4.300", 1);
    sim::Fault fault;
    // Makes vendor opcode 0x101 fail, which breaks the opening of the session before the key
    // command is due.
    fault.match = "vendor:0x101";
    fault.remaining = -1;
    ASSERT_TRUE(m_sim->addFault(L"sk6", fault));
    vex::CSecureSessionRequest request;
    const Bytes key = sdktest::pattern(64, 4);
    vorn::CVEXSetVendorKeyCommand command(key.data());
    EXPECT_EQ(m_direct->sendSecureCommand(command, request), vorn::kStatusSecureSessionFailed);
    // When the session fails, the key command must not be sent at all, rather than going out
    // unencrypted.
    for (int op : vendorOpcodes(L"sk6")) EXPECT_NE(op, 0x350);
}

}  // namespace
