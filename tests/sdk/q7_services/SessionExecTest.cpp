// The smart drive's session executors against simulated drives: which
// session a command runs in, what travels encrypted (checked against the
// drive's session key with the system's AES), and that a session the
// executor opened is always terminated.

#include "Q7ServiceTestSupport.h"

#include "DeviceHandle.h"
#include "Q7PACommands.h"
#include "Q7PSSCommands.h"
#include "Q7THCommands.h"
#include "TestSupport.h"
#include "q7/SecureSessionExec.h"
#include "q7/SecureSessionImplU.h"

#include <gtest/gtest.h>

using namespace vorn;
using q7::CSecureSessionServiceImpl;
using q7::TQ7SecureSessionExec;
using q7test::Bytes;
using q7test::concat;
using q7test::kId;

namespace {

// The digest and the PC id are different 16-byte values, one AES block each, so a payload with the
// two swapped would not match.
const Bytes kDigest = sdktest::pattern(16, 7);
const Bytes kPcId = sdktest::pattern(16, 9);

class SessionExecTest : public q7test::Q7ServiceTest {
protected:
    // The log is cleared last, after the private area is configured, so sent() holds only what the
    // test itself causes.
    std::unique_ptr<CUFDImpl> drive(bool withSession = true) {
        std::unique_ptr<CUFDImpl> d = smartDrive(kId, withSession);
        configureArea(kDigest);
        m_sim->clearLog(kId);
        return d;
    }
    CSecureSessionServiceImpl* session(CUFDImpl* d) {
        return service<CSecureSessionServiceImpl>(d, CSecureSessionServiceImpl::SERVICE_TYPE);
    }
    // A second process opens and ends a session of its own on the drive.
    void otherProcessOpensASession(CUFDImpl* d) {
        const std::wstring args =
            L" smart " + std::wstring(1, m_sim->letter(kId, 0)) + L" " + d->serialNumber() + L" 3.10";
        // The quotes keep a program path with spaces together as one argument.
        qh::test::ChildProcess child(L"\"" + qh::test::besideProgram(L"Q7ServiceChild.exe") + L"\"" + args);
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.wait(), 0u);
    }
};

TEST_F(SessionExecTest, PrivateAreaCommandsRunInASessionTheExecutorOpensAndEnds) {
    auto d = drive();
    CSecureSessionServiceImpl* service = session(d.get());
    ASSERT_NE(service, nullptr);
    CDeviceHandle handle(d.get());
    Bytes sessionKey, hostId;
    {
        // The block bounds the executor's life. Its destructor ends the session it opened, and the
        // checks after the block depend on that.
        TQ7SecureSessionExec exec(d.get(), TQ7SecureSessionExec::PRIVATE_AREA);
        CQ7_TH_CreateTrustedHostID_Cmd create(0, kPcId.data(), kDigest.data());
        ASSERT_EQ(exec(q7test::addressOf(0), create, handle), kStatusOk);
        EXPECT_TRUE(exec.ownsSession());
        EXPECT_EQ(service->getState(), CSecureSessionServiceImpl::STATE_PRIVATE_AREA);
        // Read while the session is open and kept, because the wire data is checked after the
        // session has ended.
        sessionKey = q7test::sessionKey16(driveSession(kId));
        ASSERT_EQ(sessionKey.size(), 16u);
        // The same session carries the next command; the reply is decrypted.
        CQ7_TH_GetTrustedHostID_Cmd get(0);
        ASSERT_EQ(exec(q7test::addressOf(0), get, handle), kStatusOk);
        // Copied out because the command object ends with the block.
        hostId.assign(get.CPrivateCommand::getData(), get.CPrivateCommand::getData() + 64);
    }
    EXPECT_EQ(service->getState(), CSecureSessionServiceImpl::STATE_CLOSED);
    ASSERT_EQ(smartState().areas[0].trustedHosts.size(), 1u);
    // The drive's own stored id is the reference: the reply matches it only if it was decrypted
    // with the right key.
    EXPECT_EQ(hostId, smartState().areas[0].trustedHosts[0].hostId);

    const std::vector<int> opcodes = sent();
    // Guards the indexing from the end below, which needs at least three entries.
    ASSERT_GE(opcodes.size(), 4u);
    // A single 0x81 for two commands shows that the second one ran in the session already open.
    // The last three opcodes are then the two commands and the end of the session, in that order.
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), 0x81), 1);
    EXPECT_EQ(opcodes[opcodes.size() - 3], 0xC0);
    EXPECT_EQ(opcodes[opcodes.size() - 2], 0xC1);
    EXPECT_EQ(opcodes.back(), 0x89);
    const sim::LogRecord start = vendorRecord(kId, 0x8B);
    EXPECT_EQ(start.cdb[3], 0);
    EXPECT_EQ(simtest::le32(&start.cdb[4]), 3u);
    // On the wire: the PC id and digest, and the id, under the session key.
    EXPECT_EQ(vendorRecord(kId, 0xC0).dataOut, sstest::aesEcbEncrypt(sessionKey, concat(kPcId, kDigest)));
    // Checked in the reverse direction: encrypting the id the caller received must give the bytes
    // the drive put on the wire.
    EXPECT_EQ(vendorRecord(kId, 0xC1).dataIn, sstest::aesEcbEncrypt(sessionKey, hostId));
    // The drive's session lock is free for another process.
    otherProcessOpensASession(d.get());
}

TEST_F(SessionExecTest, OnlyTheDataACommandDesignatesIsEncrypted) {
    auto d = drive();
    CDeviceHandle handle(d.get());
    Bytes sessionKey;
    {
        TQ7SecureSessionExec exec(d.get(), TQ7SecureSessionExec::PRIVATE_AREA);
        // The executor was built before this session was opened and still runs the command in it,
        // so it must look at the session when it is called and not in its constructor.
        ASSERT_EQ(session(d.get())->open(CSecureSessionServiceImpl::STATE_PRIVATE_AREA, q7test::addressOf(0)), kStatusOk);
        sessionKey = q7test::sessionKey16(driveSession(kId));
        // The configure command's size stays in clear; only its digest is the
        // session's data. (This drive does not configure: the command fails.)
        CQ7_PRA_ConfigPrivateArea_Cmd configure(0, 0x12345, kDigest.data());
        m_sim->clearLog(kId);
        EXPECT_EQ(exec(q7test::addressOf(0), configure, handle), kStatusCommunicationFailure);
    }
    const Bytes wire = vendorRecord(kId, 0xA2).dataOut;
    // Four bytes of size and 16 of digest. Twenty bytes are not a whole number of AES blocks, so
    // the payload could not be encrypted as one piece.
    ASSERT_EQ(wire.size(), 20u);
    // The size 0x12345 travels as a 32-bit little-endian number: 45 23 01 00.
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 4), (Bytes{0x45, 0x23, 0x01, 0x00}));
    EXPECT_EQ(Bytes(wire.begin() + 4, wire.end()), sstest::aesEcbEncrypt(sessionKey, kDigest));
    // The test opened this session, so the executor left it open and the test has to end it.
    ASSERT_EQ(session(d.get())->terminate(), kStatusOk);
}

TEST_F(SessionExecTest, WithoutSessionServicePrivateAreaGoesPlainAndCdOwnersAreRefused) {
    auto d = drive(false);
    ASSERT_EQ(session(d.get()), nullptr);
    CDeviceHandle handle(d.get());
    TQ7SecureSessionExec privateArea(d.get(), TQ7SecureSessionExec::PRIVATE_AREA);
    CQ7_TH_CreateTrustedHostID_Cmd create(0, kPcId.data(), kDigest.data());
    EXPECT_EQ(privateArea(q7test::addressOf(0), create, handle), kStatusOk);
    // The command is alone in the log: no session was started before it or ended after it.
    EXPECT_EQ(sent(), std::vector<int>{0xC0});
    EXPECT_EQ(vendorRecord(kId, 0xC0).dataOut, concat(kPcId, kDigest));

    m_sim->clearLog(kId);
    TQ7SecureSessionExec cdOwners(d.get(), TQ7SecureSessionExec::CD_OWNERS);
    CQ7_TH_GetTrustedHostID_Cmd get(1);
    // Here the missing service is an error rather than a reason to send plainly, and it is found
    // before anything reaches the drive.
    EXPECT_EQ(cdOwners(q7test::addressOf(1), get, handle), kStatusCdOwnerSessionNeeded);
    EXPECT_TRUE(sent().empty());
}

TEST_F(SessionExecTest, ASessionOfAnotherKindOrDomainIsLeftAloneAndNothingIsSent) {
    auto d = drive();
    CSecureSessionServiceImpl* service = session(d.get());
    ASSERT_NE(service, nullptr);
    CDeviceHandle handle(d.get());
    // The first two cases differ in both kind and domain. The third keeps the CD owners' kind and
    // changes only the domain, from 1 to 0, so it alone proves that the domain is compared.
    struct Case {
        int openType;
        unsigned char openDomain;
        int execType;
        unsigned char execDomain;
    } cases[] = {
        {CSecureSessionServiceImpl::STATE_CD_OWNERS, 1, TQ7SecureSessionExec::PRIVATE_AREA, 0},
        {CSecureSessionServiceImpl::STATE_PRIVATE_AREA, 0, TQ7SecureSessionExec::CD_OWNERS, 1},
        {CSecureSessionServiceImpl::STATE_CD_OWNERS, 1, TQ7SecureSessionExec::CD_OWNERS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "session " << c.openType << " executor " << c.execType);
        // Each pass opens its own session and terminates it at the end, so the next open starts
        // from a closed one.
        ASSERT_EQ(service->open(c.openType, q7test::addressOf(c.openDomain)), kStatusOk);
        m_sim->clearLog(kId);
        {
            TQ7SecureSessionExec exec(d.get(), c.execType);
            CQ7_TH_CreateTrustedHostID_Cmd create(c.execDomain, kPcId.data(), kDigest.data());
            EXPECT_EQ(exec(q7test::addressOf(c.execDomain), create, handle), kStatusCdOwnerSessionNeeded);
            // Not owning the session is what keeps the executor's destructor from ending it.
            EXPECT_FALSE(exec.ownsSession());
        }
        EXPECT_TRUE(sent().empty());
        // The caller's session is still open, with its access.
        EXPECT_EQ(service->getState(), c.openType);
        // The line above shows the SDK's view; this one asks the drive, which would reveal a
        // session ended on its side only.
        EXPECT_EQ(driveSession(kId).stage, sim::kStageOpen);
        ASSERT_EQ(service->terminate(), kStatusOk);
    }
}

TEST_F(SessionExecTest, ACallersSessionIsUsedAndStaysOpen) {
    auto d = drive();
    CSecureSessionServiceImpl* service = session(d.get());
    ASSERT_NE(service, nullptr);
    CDeviceHandle handle(d.get());
    // Opened without access: the executor starts the private area's on domain 0.
    ASSERT_EQ(service->open(), kStatusOk);
    m_sim->clearLog(kId);
    {
        TQ7SecureSessionExec exec(d.get(), TQ7SecureSessionExec::PRIVATE_AREA);
        CQ7_TH_CreateTrustedHostID_Cmd create(0, kPcId.data(), kDigest.data());
        EXPECT_EQ(exec(q7test::addressOf(0), create, handle), kStatusOk);
        // Starting access in the session does not make the executor its owner. Ownership comes
        // only from opening it, so the caller still has to terminate.
        EXPECT_FALSE(exec.ownsSession());
    }
    // 0x8B starts the private area's access and 0xC0 is the command. No 0x89 follows, although the
    // executor is already gone.
    EXPECT_EQ(sent(), (std::vector<int>{0x8B, 0xC0}));
    EXPECT_EQ(service->getState(), CSecureSessionServiceImpl::STATE_PRIVATE_AREA);
    EXPECT_EQ(service->getDomain(), 0);
    EXPECT_EQ(vendorRecord(kId, 0xC0).dataOut,
              sstest::aesEcbEncrypt(q7test::sessionKey16(driveSession(kId)), concat(kPcId, kDigest)));
    EXPECT_EQ(service->terminate(), kStatusOk);
}

TEST_F(SessionExecTest, ASessionOpenedForAFailingCommandIsTerminatedToo) {
    auto d = drive();
    CSecureSessionServiceImpl* service = session(d.get());
    CDeviceHandle handle(d.get());
    // Differs from the configured digest, so the drive accepts the session but rejects the
    // command.
    const Bytes wrong = sdktest::pattern(16, 99);
    {
        TQ7SecureSessionExec exec(d.get(), TQ7SecureSessionExec::PRIVATE_AREA);
        CQ7_TH_CreateTrustedHostID_Cmd create(0, kPcId.data(), wrong.data());
        // The command's own failure reaches the caller; ending the session afterwards does not
        // replace it.
        EXPECT_EQ(exec(q7test::addressOf(0), create, handle), kStatusCommunicationFailure);
    }
    EXPECT_EQ(sent().back(), 0x89);
    EXPECT_EQ(service->getState(), CSecureSessionServiceImpl::STATE_CLOSED);
    // The drive read the wrong digest (decrypted) and counted the attempt.
    EXPECT_EQ(smartState().areas[0].attempts, 1u);
    EXPECT_TRUE(smartState().areas[0].trustedHosts.empty());
}

TEST_F(SessionExecTest, FailedOpenGives206WithNothingSent) {
    auto d = drive();
    CDeviceHandle handle(d.get());
    sim::Fault refuse;
    // The fault hits the command that starts the private area's access, so opening fails partway,
    // after earlier commands of the opening may already have gone out.
    refuse.match = "vendor:0x8B";
    refuse.key = 0x05;
    refuse.asc = 0x24;
    ASSERT_TRUE(m_sim->addFault(kId, refuse));
    {
        TQ7SecureSessionExec exec(d.get(), TQ7SecureSessionExec::PRIVATE_AREA);
        CQ7_TH_CreateTrustedHostID_Cmd create(0, kPcId.data(), kDigest.data());
        EXPECT_EQ(exec(q7test::addressOf(0), create, handle), kStatusSecureSessionFailed);
        // A failed opening leaves the executor without a session to end, so the half-opened one
        // must already be closed when the call returns, as the state check below confirms.
        EXPECT_FALSE(exec.ownsSession());
    }
    const std::vector<int> opcodes = sent();
    // Only the caller's command is counted, because the attempt to open the session sends commands
    // of its own.
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), 0xC0), 0);
    EXPECT_EQ(session(d.get())->getState(), CSecureSessionServiceImpl::STATE_CLOSED);
}

TEST_F(SessionExecTest, UndefinedDirectionsAndPartialBlocksAreRefusedInsideASession) {
    auto d = drive();
    CSecureSessionServiceImpl* service = session(d.get());
    CDeviceHandle handle(d.get());
    ASSERT_EQ(service->open(CSecureSessionServiceImpl::STATE_PRIVATE_AREA, q7test::addressOf(0)), kStatusOk);
    // The two 16-byte cases have a valid length and isolate the direction. The other two have a
    // valid direction and isolate the length: 20 is one block and 4 bytes, 8 is half a block.
    struct Case {
        unsigned long length;
        unsigned char direction;
    } cases[] = {{16, 3}, {16, 0xFF}, {20, CPrivateCommand::DIR_TO_DEVICE}, {8, CPrivateCommand::DIR_FROM_DEVICE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes, direction " << int(c.direction));
        m_sim->clearLog(kId);
        // The general command class allows lengths and directions that the specific commands would
        // not produce.
        CQ7PrivateCommand command(c.length, 0xC0, c.direction, CPrivateCommand::NO_UNIT);
        TQ7SecureSessionExec exec(d.get(), TQ7SecureSessionExec::PRIVATE_AREA);
        EXPECT_EQ(exec(q7test::addressOf(0), command, handle), kStatusSecureSessionFailed);
        // Even the read of 8 bytes is refused before sending, although its data would only need
        // decrypting after the reply.
        EXPECT_TRUE(sent().empty());
    }
    // A session key that is gone: 206 as well.
    ASSERT_EQ(service->terminate(), kStatusOk);
    // This executor runs the command with the session key only and opens no session itself, so
    // after terminate() it has nothing to work with.
    q7::TSecureSessionExec bare(d.get());
    CQ7_TH_GetTrustedHostID_Cmd get(0);
    EXPECT_EQ(bare.execute(get, handle), kStatusSecureSessionFailed);
}

}  // namespace
