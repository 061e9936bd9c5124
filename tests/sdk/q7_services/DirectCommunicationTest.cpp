// Direct communication with a smart drive: the caller's vendor and SCSI
// commands on a handle of the call or the service's long-lived one, plainly
// or inside the drive's initialised session; and its registration.

#include "Q7ServiceTestSupport.h"

#include "Q7CECommands.h"
#include "Q7Commands.h"
#include "Q7PSSCommands.h"
#include "Q7SCSICommand.h"
#include "q7/DirectCommunicationImpl.h"
#include "q7/SecureSessionImplU.h"

#include <gtest/gtest.h>

using namespace vorn;
using q7::CDirectCommunicationImpl;
using q7::CSecureSessionServiceImpl;
using q7test::Bytes;
using q7test::kId;

namespace {

// Both lookups give null when the type is not registered or its object is of another class, so the
// tests assert on the pointer before using it.
class DirectCommunicationTest : public q7test::Q7ServiceTest {
protected:
    CDirectCommunicationImpl* direct(CUFDImpl* d) {
        return service<CDirectCommunicationImpl>(d, CDirectCommunicationImpl::SERVICE_TYPE);
    }
    CSecureSessionServiceImpl* session(CUFDImpl* d) {
        return service<CSecureSessionServiceImpl>(d, CSecureSessionServiceImpl::SERVICE_TYPE);
    }
};

TEST_F(DirectCommunicationTest, RegisteredWithVersionZeroWhenTheTableDoesNotListIt) {
    auto d = smartDrive(kId);
    CDirectCommunicationImpl* service = direct(d.get());
    ASSERT_NE(service, nullptr);
    // Starting at 99 shows that the zero below was written by the call.
    unsigned short version = 99;
    EXPECT_EQ(service->getServiceVersion(version), kStatusOk);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(service->getData(), d.get());

    sim::ServiceTable table;
    // Type 50 is this service's type. Listed with version 2, it must report 2 instead of the 0 it
    // gets when the table leaves it out.
    table.records = {q7test::serviceRecord(4, 1), q7test::serviceRecord(50, 2)};
    auto listed = driveWithTable(table);
    ASSERT_NE(direct(listed.get()), nullptr);
    EXPECT_EQ(direct(listed.get())->getServiceVersion(version), kStatusOk);
    EXPECT_EQ(version, 2);
}

TEST_F(DirectCommunicationTest, PlainCommandsOnAHandleOfTheCallAndOnTheLongLivedOne) {
    auto d = smartDrive(kId);
    CDirectCommunicationImpl* service = direct(d.get());
    ASSERT_NE(service, nullptr);
    EXPECT_FALSE(service->hasHandle());
    // No handle has been opened yet, so this command has to run on one that lasts only for the
    // call.
    CQ7_AUX_GetFwVersion_Cmd version;
    EXPECT_EQ(service->execute(version), kStatusOk);
    EXPECT_EQ(version.getVersion(), CVersion(L"3.10"));

    ASSERT_EQ(service->openHandle(0), kStatusOk);
    EXPECT_TRUE(service->hasHandle());
    // A SCSI block of the family: 64 random bytes of the drive.
    CQ7SCSICommand random(64, CQ7_CE_GenerateRandomNumber_Cmd::OPCODE, CSCSICommand::DIR_FROM_DEVICE,
                          CSCSICommand::NO_UNIT);
    EXPECT_EQ(service->execute(random), kStatusOk);
    // The simulator's log keeps the bytes as the drive sent them. Equality shows that nothing was
    // decrypted on the way, since no session is open.
    EXPECT_EQ(Bytes(random.getData(), random.getData() + 64), vendorRecord(kId, 0xE2).dataIn);
    EXPECT_EQ(service->closeHandle(), kStatusOk);
    EXPECT_FALSE(service->hasHandle());
    // Closing with no handle open is not an error.
    EXPECT_EQ(service->closeHandle(), kStatusOk);
    // Two executed commands give two opcodes, so opening and closing the handle must add no vendor
    // command of their own.
    EXPECT_EQ(sent(), (std::vector<int>{0x103, 0xE2}));

    // A copy starts without the long-lived handle.
    ASSERT_EQ(service->openHandle(0), kStatusOk);
    // The test owns the clone through the unique_ptr. The original still holds its handle while
    // the copy is checked, so the copy's empty state cannot come from a handle closed earlier.
    std::unique_ptr<CVEXAPI> copy(service->clone());
    ASSERT_NE(dynamic_cast<CDirectCommunicationImpl*>(copy.get()), nullptr);
    EXPECT_FALSE(dynamic_cast<CDirectCommunicationImpl*>(copy.get())->hasHandle());
    EXPECT_EQ(service->closeHandle(), kStatusOk);
}

TEST_F(DirectCommunicationTest, OpeningWithoutAPathFailsWith104AndWithoutADriveIsNothing) {
    auto d = smartDrive(kId);
    CDirectCommunicationImpl* service = direct(d.get());
    ASSERT_NE(service, nullptr);
    // The drive record has no CD path.
    EXPECT_EQ(service->openHandle(CDirectCommunicationImpl::SELECT_CD), kStatusErrorOccured);
    EXPECT_FALSE(service->hasHandle());
    // With a null drive, opening reports success yet leaves no handle. Callers therefore have to
    // ask hasHandle() rather than rely on the status, and the failure only shows when a command is
    // executed.
    CDirectCommunicationImpl unbound(0, nullptr);
    EXPECT_EQ(unbound.openHandle(0), kStatusOk);
    EXPECT_FALSE(unbound.hasHandle());
    CQ7_AUX_GetFwVersion_Cmd version;
    EXPECT_EQ(unbound.execute(version), kStatusCommunicationFailure);
}

TEST_F(DirectCommunicationTest, InsideAnInitialisedSessionTheDataIsDecryptedWithItsKey) {
    auto d = smartDrive(kId);
    CDirectCommunicationImpl* service = direct(d.get());
    CSecureSessionServiceImpl* secure = session(d.get());
    ASSERT_NE(service, nullptr);
    ASSERT_NE(secure, nullptr);
    // Opening without arguments gives a session that has no access yet. The service must refuse
    // commands in this state rather than send them plainly.
    ASSERT_EQ(secure->open(), kStatusOk);
    // Open without access: refused, nothing sent.
    m_sim->clearLog(kId);
    CQ7_CE_GenerateRandomNumber_Cmd refused;
    EXPECT_EQ(service->execute(refused), kStatusSecureSessionNotInitialized);
    // The same request as a SCSI block takes the other execute() overload, which has to apply the
    // same refusal.
    CQ7SCSICommand refusedBlock(64, 0xE2, CSCSICommand::DIR_FROM_DEVICE, CSCSICommand::NO_UNIT);
    EXPECT_EQ(service->execute(refusedBlock), kStatusSecureSessionNotInitialized);
    EXPECT_TRUE(sent().empty());

    CQ7PSSStartPrivateAreaSecureSessionCmd start(0);
    // This builds on the session opened above: the start command is run and the session service
    // then reports the state passed here. Only after that does execute() accept commands again.
    ASSERT_EQ(service->initializeSession(start, CSecureSessionServiceImpl::STATE_PRIVATE_AREA), kStatusOk);
    EXPECT_EQ(secure->getState(), CSecureSessionServiceImpl::STATE_PRIVATE_AREA);
    // Taken from the drive's side while the session is open, so the expected plaintext does not
    // depend on the key the SDK holds.
    const Bytes key = q7test::sessionKey16(driveSession(kId));
    m_sim->clearLog(kId);
    for (const bool scsi : {false, true}) {
        SCOPED_TRACE(scsi ? "SCSI block" : "vendor command");
        // Each pass must compare against its own 0xE2 record, because the drive's random bytes can
        // differ between the two commands.
        m_sim->clearLog(kId);
        Bytes received;
        if (scsi) {
            CQ7SCSICommand block(64, 0xE2, CSCSICommand::DIR_FROM_DEVICE, CSCSICommand::NO_UNIT);
            ASSERT_EQ(service->execute(block), kStatusOk);
            // The 64 bytes are four whole 16-byte AES blocks, so they decrypt in place without
            // padding. They are copied because the command ends with this branch.
            received.assign(block.getData(), block.getData() + 64);
        } else {
            CQ7_CE_GenerateRandomNumber_Cmd command;
            ASSERT_EQ(service->execute(command), kStatusOk);
            received.assign(command.getData(), command.getData() + 64);
        }
        // The drive sent these bytes as they are; the SDK took them for
        // session data.
        EXPECT_EQ(received, q7test::aesEcbDecrypt(key, vendorRecord(kId, 0xE2).dataIn));
    }
    EXPECT_EQ(secure->terminate(), kStatusOk);
}

TEST_F(DirectCommunicationTest, InitialisingNeedsTheSessionService) {
    // The second argument leaves the session service out of the drive's registration, while direct
    // communication is still found.
    auto d = smartDrive(kId, false);
    CDirectCommunicationImpl* service = direct(d.get());
    ASSERT_NE(service, nullptr);
    CQ7PSSStartPrivateAreaSecureSessionCmd start(0);
    // Without the session service there is nothing to hold the state or the key, so the call ends
    // with kStatusNotSupported.
    EXPECT_EQ(service->initializeSession(start, CSecureSessionServiceImpl::STATE_PRIVATE_AREA), kStatusNotSupported);
    // Without a session every command goes plainly.
    CQ7_CE_GenerateRandomNumber_Cmd command;
    EXPECT_EQ(service->execute(command), kStatusOk);
    EXPECT_EQ(Bytes(command.getData(), command.getData() + 64), vendorRecord(kId, 0xE2).dataIn);
}

}  // namespace
