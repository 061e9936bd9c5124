// The smart drive's secure session and its secure-session service against
// simulated smart drives: the four steps with the 512-bit host exponent, the
// session key, secure access and the session type, clones, and refusals.

#include "DeviceHandle.h"
#include "Q7PSSCommands.h"
#include "Q7SecureSession.h"
#include "RSA.h"
#include "SessionTestSupport.h"
#include "q7/SecureSessionImplU.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vorn;
using q7::CSecureSessionServiceImpl;
using sstest::Bytes;

namespace {

class SmartSessionTest : public sstest::SessionTest {};

// The members other than the index stay zero.
CDomainAddress domainAt(unsigned char index) {
    CDomainAddress address = {};
    address.domainIndex = index;
    return address;
}

// The exponent's length is passed in 32-bit words: 16 words are 64 bytes. Modulus, exponent and
// input must each hold 64 bytes, least significant byte first.
Bytes rsaPublic(const Bytes& input, const Bytes& modulus, const Bytes& exponent) {
    Bytes out(64);
    rsaModExp(input.data(), modulus.data(), exponent.data(), 16, out.data());
    return out;
}

TEST_F(SmartSessionTest, ServiceOpensASessionWhoseKeyIsBothSecretsCombined) {
    auto drive = smartDrive(L"q7");
    CSecureSessionServiceImpl service(1, drive.get());
    EXPECT_EQ(service.getName(), "Service ID = 0xa");
    EXPECT_EQ(service.getState(), CSecureSessionServiceImpl::STATE_CLOSED);
    EXPECT_EQ(service.getSessionKey(), nullptr);
    ASSERT_EQ(service.open(), kStatusOk);
    EXPECT_EQ(service.getState(), CSecureSessionServiceImpl::STATE_OPEN);
    ASSERT_NE(service.getSessionKey(), nullptr);
    // Copied while the session is open, since getSessionKey() returns null once the service is
    // terminated.
    const Bytes key(service.getSessionKey(), service.getSessionKey() + 64);
    EXPECT_EQ(service.getSession()->lockName(), L"__Q7_SDK_SECURE_SESSION_LOCK__" + drive->serialNumber());

    // The order is part of the check. 0x81 and 0x82 exchange the public keys, 0x85 and 0x86 are a
    // block from the drive and the host's answer to it, and 0x87 and 0x88 carry the two secrets.
    // An extra, missing or swapped command fails here.
    EXPECT_EQ(vendorOpcodes(L"q7"), (std::vector<int>{0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88}));
    const sim::SessionState drv = driveSession(L"q7");
    EXPECT_EQ(drv.stage, sim::kStageOpen);
    EXPECT_EQ(drv.sessionKey, key);
    // The key is the XOR of the two 64-byte secrets, so neither side determines it alone.
    EXPECT_EQ(sstest::xorOf(drv.deviceSecret, drv.hostSecret), key);

    // The drive's key (modulus and exponent 65537) and the host's, with the
    // 512-bit exponent of sixteen words 0x00010001.
    const Bytes deviceKey = vendorRecord(L"q7", 0x81).dataIn;
    // An ASSERT, because the iterators below step 64 bytes into the block and would run past a
    // shorter one.
    ASSERT_EQ(deviceKey.size(), 128u);
    EXPECT_EQ(Bytes(deviceKey.begin(), deviceKey.begin() + 64), drv.keys.modulus);
    EXPECT_EQ(Bytes(deviceKey.begin() + 64, deviceKey.end()), sstest::wordNumber(65537));
    const Bytes hostKey = vendorRecord(L"q7", 0x82).dataOut;
    ASSERT_EQ(hostKey.size(), 128u);
    const Bytes hostModulus(hostKey.begin(), hostKey.begin() + 64);
    EXPECT_EQ(Bytes(hostKey.begin() + 64, hostKey.end()), sstest::q7HostExponent());
    EXPECT_EQ(hostModulus, Bytes(service.getSession()->hostModulus(), service.getSession()->hostModulus() + 64));

    // Recomputed from the wire: each secret went out under the other side's key.
    EXPECT_EQ(vendorRecord(L"q7", 0x87).dataOut, rsaPublic(drv.hostSecret, drv.keys.modulus, drv.keys.exponent));
    EXPECT_EQ(vendorRecord(L"q7", 0x88).dataIn, rsaPublic(drv.deviceSecret, hostModulus, sstest::q7HostExponent()));
    // Byte 63 is the most significant one. With its top bit clear the block sent is below 2^511,
    // and so below any modulus whose top bit is set, as the RSA operation requires.
    EXPECT_EQ(vendorRecord(L"q7", 0x83).dataOut[63] & 0x80, 0);
    // Applying the host's public key to the 0x86 answer must give back the drive's 0x85 block.
    // This shows that the host used the private key that belongs to the modulus it announced in
    // 0x82.
    EXPECT_EQ(rsaPublic(vendorRecord(L"q7", 0x86).dataOut, hostModulus, sstest::q7HostExponent()),
              vendorRecord(L"q7", 0x85).dataIn);

    EXPECT_EQ(service.terminate(), kStatusOk);
    EXPECT_EQ(service.getState(), CSecureSessionServiceImpl::STATE_CLOSED);
    EXPECT_EQ(service.getSessionKey(), nullptr);
    EXPECT_EQ(vendorOpcodes(L"q7").back(), 0x89);
    // A closed service terminates without a command.
    m_sim->clearLog(L"q7");
    EXPECT_EQ(service.terminate(), kStatusOk);
    EXPECT_TRUE(vendorOpcodes(L"q7").empty());
}

TEST_F(SmartSessionTest, EachOpenGeneratesANewHostKeyPair) {
    auto drive = smartDrive(L"q7");
    CSecureSessionServiceImpl service(1, drive.get());
    ASSERT_EQ(service.open(), kStatusOk);
    // Modulus and key are copied by value, because the same service object is opened again below
    // and its current values are compared with these.
    const Bytes first(service.getSession()->hostModulus(), service.getSession()->hostModulus() + 64);
    const Bytes firstKey(service.getSessionKey(), service.getSessionKey() + 64);
    ASSERT_EQ(service.terminate(), kStatusOk);
    ASSERT_EQ(service.open(), kStatusOk);
    EXPECT_NE(Bytes(service.getSession()->hostModulus(), service.getSession()->hostModulus() + 64), first);
    EXPECT_NE(Bytes(service.getSessionKey(), service.getSessionKey() + 64), firstKey);
    EXPECT_EQ(service.terminate(), kStatusOk);
}

TEST_F(SmartSessionTest, SecureAccessStartedExplicitlyOrAtOpenAndItsType) {
    auto drive = smartDrive(L"q7");
    CSecureSessionServiceImpl service(1, drive.get());
    CQ7PSSStartPrivateAreaSecureSessionCmd privateArea(0);
    // Not open: refused without a command.
    EXPECT_EQ(service.initializeSession(privateArea, 3, 0), kStatusSecureSessionFailed);
    EXPECT_TRUE(vendorOpcodes(L"q7").empty());

    ASSERT_EQ(service.open(), kStatusOk);
    // Starts at 99 so that the 0 expected below can only come from the call.
    unsigned short type = 99;
    EXPECT_EQ(service.getSecureSessionType(type), kStatusOk);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(service.initializeSession(privateArea, 3, 0), kStatusOk);
    EXPECT_EQ(service.getState(), CSecureSessionServiceImpl::STATE_PRIVATE_AREA);
    EXPECT_EQ(service.getDomain(), 0);
    EXPECT_EQ(service.getSecureSessionType(type), kStatusOk);
    EXPECT_EQ(type, 3);
    const sim::LogRecord start = vendorRecord(L"q7", 0x8B);
    // Behind 0xFF and the two opcode bytes, byte 3 carries the domain index and bytes 4 to 7 the
    // access type as a little-endian number.
    EXPECT_EQ(start.cdb[3], 0);
    EXPECT_EQ(simtest::le32(&start.cdb[4]), 3u);
    EXPECT_EQ(driveSession(L"q7").access, 3u);

    // A clone reports the same state and shares the session and its key.
    std::unique_ptr<CVEXAPI> copy(service.clone());
    auto* clone = dynamic_cast<CSecureSessionServiceImpl*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getState(), CSecureSessionServiceImpl::STATE_PRIVATE_AREA);
    EXPECT_EQ(clone->getDomain(), 0);
    // Equal pointers, not just equal contents: the clone refers to the same session object, so
    // ending the session through one service ends it for the other.
    EXPECT_EQ(clone->getSession(), service.getSession());
    EXPECT_EQ(clone->getSessionKey(), service.getSessionKey());
    EXPECT_EQ(clone->getLock(), service.getLock());
    // In state 3 secure access cannot be started again.
    m_sim->clearLog(L"q7");
    EXPECT_EQ(service.initializeSession(privateArea, 3, 0), kStatusSecureSessionFailed);
    EXPECT_TRUE(vendorOpcodes(L"q7").empty());
    EXPECT_EQ(service.terminate(), kStatusOk);
    // Only the original was terminated; the clone sees the closed session through the shared
    // pointer.
    EXPECT_FALSE(clone->getSession()->isOpen());

    // Typed open: the session and the CD owners' access in one go.
    m_sim->clearLog(L"q7");
    ASSERT_EQ(service.open(CSecureSessionServiceImpl::STATE_CD_OWNERS, domainAt(1)), kStatusOk);
    EXPECT_EQ(service.getState(), CSecureSessionServiceImpl::STATE_CD_OWNERS);
    EXPECT_EQ(service.getDomain(), 1);
    // The access command comes last because it needs the finished key exchange in front of it.
    EXPECT_EQ(vendorOpcodes(L"q7").back(), 0x8B);
    EXPECT_EQ(service.getSecureSessionType(type), kStatusOk);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(service.terminate(), kStatusOk);
}

TEST_F(SmartSessionTest, TypedOpenChecksTheDomainBeforeAnySession) {
    auto drive = smartDrive(L"q7");  // domain 0 data, domain 1 CD
    CSecureSessionServiceImpl service(1, drive.get());
    // The drive has domains 0 and 1, so 255 and 2 fail as addresses. The other rows name an
    // existing domain and fail on the type: the data domain for CD owners, the CD domain for the
    // private area, an unknown type 7, and STATE_OPEN, which is a state but no kind of secure
    // access.
    struct Case {
        int type;
        unsigned char domain;
        STATUS expected;
    } cases[] = {
        {CSecureSessionServiceImpl::STATE_CD_OWNERS, 255, kStatusIllegalDomainAddress},
        {CSecureSessionServiceImpl::STATE_CD_OWNERS, 2, kStatusIllegalDomainAddress},
        {CSecureSessionServiceImpl::STATE_CD_OWNERS, 0, kStatusDomainTypeNotSupported},
        {CSecureSessionServiceImpl::STATE_PRIVATE_AREA, 1, kStatusDomainTypeNotSupported},
        {7, 0, kStatusDomainTypeNotSupported},
        {CSecureSessionServiceImpl::STATE_OPEN, 0, kStatusDomainTypeNotSupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " domain " << int(c.domain));
        m_sim->clearLog(L"q7");
        EXPECT_EQ(service.open(c.type, domainAt(c.domain)), c.expected);
        EXPECT_EQ(service.getState(), CSecureSessionServiceImpl::STATE_CLOSED);
        // Only the configuration queries went out (the configuration
        // service's fields, 0x00, on its first record read).
        const std::vector<int> sent = vendorOpcodes(L"q7");
        // An ASSERT, since front() must not be called on an empty vector.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front(), 0x21);
        // A key exchange command such as 0x81 in this list would mean that a session was begun
        // before the domain was checked.
        for (const int opcode : sent) EXPECT_TRUE(opcode == 0x21 || opcode == 0x00) << opcode;
    }
}

TEST_F(SmartSessionTest, RefusedStartCommandLeavesNoSessionBehind) {
    auto drive = smartDrive(L"q7");
    CSecureSessionServiceImpl service(1, drive.get());
    // The fault strikes one command: the second open() below gets through without the fault being
    // cleared. Sense key 0x05 is ILLEGAL REQUEST in the SCSI standard.
    sim::Fault refuse;
    refuse.match = "vendor:0x8B";
    refuse.key = 0x05;
    refuse.asc = 0x24;
    ASSERT_TRUE(m_sim->addFault(L"q7", refuse));
    EXPECT_EQ(service.open(CSecureSessionServiceImpl::STATE_PRIVATE_AREA, domainAt(0)), kStatusSecureSessionFailed);
    EXPECT_EQ(service.getState(), CSecureSessionServiceImpl::STATE_CLOSED);
    EXPECT_FALSE(service.getSession()->isOpen());
    const std::vector<int> sent = vendorOpcodes(L"q7");
    ASSERT_GE(sent.size(), 2u);
    // The refusal comes when the session itself is already established, so open() has to end it
    // with 0x89 before it returns. Otherwise the drive would keep a session that the closed
    // service no longer tracks.
    EXPECT_EQ(sent[sent.size() - 2], 0x8B);
    EXPECT_EQ(sent.back(), 0x89);
    // The drive's own state is checked as well, because the host could report a closed session
    // while the drive still held one.
    EXPECT_EQ(driveSession(L"q7").stage, sim::kStageNone);
    // The drive's session lock is free again: the next open gets through.
    EXPECT_EQ(service.open(CSecureSessionServiceImpl::STATE_PRIVATE_AREA, domainAt(0)), kStatusOk);
    EXPECT_EQ(service.terminate(), kStatusOk);
}

TEST_F(SmartSessionTest, CallerKeysAreUsedAsGivenAndAWrongKeyIsRefused) {
    auto drive = smartDrive(L"q7");
    const Bytes exponent = sstest::q7HostExponent();
    Bytes modulus(64), crtKey(160), otherModulus(64), otherKey(160);
    // Two unrelated pairs with the same exponent, so that the modulus of one can be combined with
    // the private key of the other.
    ASSERT_TRUE(rsaGenerateKey(modulus.data(), crtKey.data(), exponent.data(), 16, true));
    ASSERT_TRUE(rsaGenerateKey(otherModulus.data(), otherKey.data(), exponent.data(), 16, true));
    CSecureSessionServiceImpl service(1, drive.get());

    // A modulus without its private key, or the reverse in the typed overload, is refused before a
    // command goes out; the service does not generate the absent half.
    EXPECT_EQ(service.open(modulus.data(), nullptr, exponent.data()), kStatusWrongParameters);
    EXPECT_EQ(service.open(3, domainAt(0), nullptr, crtKey.data(), exponent.data()), kStatusWrongParameters);
    EXPECT_TRUE(vendorOpcodes(L"q7").empty());

    // Announcing one modulus and proving with another key: refused at 0x86.
    EXPECT_EQ(service.open(modulus.data(), otherKey.data(), exponent.data()), kStatusSecureSessionFailed);
    EXPECT_EQ(service.getState(), CSecureSessionServiceImpl::STATE_CLOSED);
    // The exchange stops at the refused 0x86. Neither secret was sent, and no 0x89 follows, unlike
    // after a refused 0x8B, where a session already existed.
    EXPECT_EQ(vendorOpcodes(L"q7"), (std::vector<int>{0x81, 0x82, 0x83, 0x84, 0x85, 0x86}));
    const sim::LogRecord refused = vendorRecord(L"q7", 0x86);
    EXPECT_EQ(refused.scsiStatus, 0x02);
    // Status 0x02 is CHECK CONDITION. The additional sense code sits in byte 12 of fixed-format
    // sense data, hence the size check before the index.
    ASSERT_GE(refused.sense.size(), 14u);
    EXPECT_EQ(refused.sense[12], 0x74);
    // The drive counted the refusal itself, so the mismatch was found on its side and not by a
    // check in the SDK.
    EXPECT_EQ(driveSession(L"q7").refusedHosts, 1u);

    m_sim->clearLog(L"q7");
    ASSERT_EQ(service.open(CSecureSessionServiceImpl::STATE_PRIVATE_AREA, domainAt(0), modulus.data(), crtKey.data(),
                           exponent.data()),
              kStatusOk);
    const Bytes sentKey = vendorRecord(L"q7", 0x82).dataOut;
    ASSERT_EQ(sentKey.size(), 128u);
    // The modulus on the wire is the caller's, which rules out a freshly generated pair.
    EXPECT_EQ(Bytes(sentKey.begin(), sentKey.begin() + 64), modulus);
    EXPECT_EQ(service.getState(), CSecureSessionServiceImpl::STATE_PRIVATE_AREA);
    EXPECT_EQ(service.terminate(), kStatusOk);
}

TEST_F(SmartSessionTest, DriveWithoutTheServiceCannotOpen) {
    auto drive = smartDrive(L"q7", false);
    CSecureSessionServiceImpl service(1, drive.get());
    EXPECT_EQ(service.open(), kStatusSecureSessionFailed);
    EXPECT_EQ(service.getState(), CSecureSessionServiceImpl::STATE_CLOSED);
    unsigned short type = 0;
    EXPECT_EQ(service.getSecureSessionType(type), kStatusCommunicationFailure);
    // open() gives up after its first command, 0x81. The 0x8A comes from getSecureSessionType(),
    // which asks the drive even though the service is closed and reports a refusal with a
    // different status.
    EXPECT_EQ(vendorOpcodes(L"q7"), (std::vector<int>{0x81, 0x8A}));
}

}  // namespace
