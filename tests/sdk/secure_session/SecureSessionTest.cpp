// The classic family's secure session against simulated drives: the four
// steps, the session key, command data encrypted under it, the drive's
// refusal of a host that fails its check, and the session lock.

#include "DeviceHandle.h"
#include "RSA.h"
#include "SecureSession.h"
#include "SessionTestSupport.h"
#include "SessionVEXCommands.h"
#include "TestSupport.h"
#include "VEXSecureSession.h"
#include "q7/SecureSessionImplU.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <thread>

using namespace vorn;
using sstest::Bytes;

namespace {

class ClassicSessionTest : public sstest::SessionTest {};

Bytes rsaPublic(const Bytes& input, const Bytes& modulus, const Bytes& exponent, unsigned int words) {
    Bytes out(64);
    rsaModExp(input.data(), modulus.data(), exponent.data(), words, out.data());
    return out;
}

// Whether another thread can take the named mutex now (it gives it back).
bool lockFreeForOthers(const std::wstring& name) {
    bool taken = false;
    std::thread other([&] {
        HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
        DWORD w = WaitForSingleObject(m, 0);
        taken = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
        if (taken) ReleaseMutex(m);
        CloseHandle(m);
    });
    other.join();
    return taken;
}

TEST_F(ClassicSessionTest, HostKeyFormFollowsTheFirmware) {
    struct Case {
        const wchar_t* firmware;
        bool crt;
        unsigned int keyLength;
        unsigned long exponent;
    } cases[] = {{L"4.2", true, 160, 65537}, {L"4.29", true, 160, 65537}, {L"4.3", false, 64, 3},
                 {L"4.30", false, 64, 3},    {L"4.70", false, 64, 3},     {L"1.11", true, 160, 65537}};
    for (const Case& c : cases) {
        CDeviceParams params;
        params.setVersion(CVersion(c.firmware));
        params.setSerialNumber(L"VXFORM");
        CUFDImpl drive(params);
        CVEXSecureSession session(&drive);
        SCOPED_TRACE(testing::Message() << "firmware " << sim::toUtf8(c.firmware));
        EXPECT_TRUE(session.hasHostKeys());
        EXPECT_EQ(session.isCrtForm(), c.crt);
        EXPECT_EQ(session.privateKeyLength(), c.keyLength);
        EXPECT_EQ(Bytes(session.hostPublicExponent(), session.hostPublicExponent() + 64),
                  sstest::wordNumber(c.exponent));
        EXPECT_EQ(Bytes(session.devicePublicExponent(), session.devicePublicExponent() + 64),
                  sstest::wordNumber(c.exponent));
        EXPECT_NE(session.hostModulus()[63] & 0x80, 0);
        EXPECT_EQ(session.lockName(), L"__VEX_SDK_SECURE_SESSION_LOCK__VXFORM");
        EXPECT_FALSE(session.isOpen());
        EXPECT_EQ(session.getSessionKey(), nullptr);
        // Nothing is sent for a closed session.
        EXPECT_FALSE(session.terminate());
    }
}

TEST_F(ClassicSessionTest, OpensAndDerivesTheSessionKeyFromBothSecrets) {
    auto drive = classicDrive(L"vx", "4.70", 1);
    CVEXSecureSession session(drive.get());
    CDeviceHandle handle(drive.get());
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(session.open(handle));
    ASSERT_TRUE(session.isOpen());
    const Bytes key(session.getSessionKey(), session.getSessionKey() + 64);

    EXPECT_EQ(vendorOpcodes(L"vx"), (std::vector<int>{0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108}));
    const sim::SessionState drv = driveSession(L"vx");
    EXPECT_EQ(drv.stage, sim::kStageOpen);
    // The drive's own view of the key, and its parts.
    EXPECT_EQ(drv.sessionKey, key);
    EXPECT_EQ(sstest::xorOf(drv.deviceSecret, drv.hostSecret), key);
    EXPECT_EQ(drv.hostSecret[63] & 0x80, 0);

    // The bytes on the wire: the host's secret went out under the drive's key
    // (exponent 3), the drive's came back under the host's.
    const Bytes three = sstest::wordNumber(3);
    EXPECT_EQ(vendorRecord(L"vx", 0x101).dataIn, drv.keys.modulus);
    EXPECT_EQ(vendorRecord(L"vx", 0x102).dataOut, Bytes(session.hostModulus(), session.hostModulus() + 64));
    EXPECT_EQ(vendorRecord(L"vx", 0x107).dataOut, rsaPublic(drv.hostSecret, drv.keys.modulus, three, 1));
    EXPECT_EQ(vendorRecord(L"vx", 0x108).dataIn, rsaPublic(drv.deviceSecret, drv.hostModulus, three, 1));
    // The host's challenge has byte 63 zero; the drive's proof is its cube root.
    const sim::LogRecord challenge = vendorRecord(L"vx", 0x103);
    EXPECT_EQ(challenge.dataOut[63], 0);
    EXPECT_EQ(rsaPublic(vendorRecord(L"vx", 0x104).dataIn, drv.keys.modulus, three, 1), challenge.dataOut);
    // The host's proof cubes back to the drive's challenge.
    EXPECT_EQ(rsaPublic(vendorRecord(L"vx", 0x106).dataOut, drv.hostModulus, three, 1),
              vendorRecord(L"vx", 0x105).dataIn);

    // A second open fails and leaves the session open with the lock held once.
    EXPECT_FALSE(session.open(handle));
    EXPECT_TRUE(session.isOpen());
    EXPECT_FALSE(lockFreeForOthers(session.lockName()));
    EXPECT_TRUE(session.terminate());
    EXPECT_TRUE(lockFreeForOthers(session.lockName()));
    EXPECT_FALSE(session.isOpen());
    EXPECT_EQ(session.getSessionKey(), nullptr);
    EXPECT_EQ(driveSession(L"vx").stage, sim::kStageNone);
    EXPECT_EQ(vendorOpcodes(L"vx").back(), 0x109);
}

TEST_F(ClassicSessionTest, CommandDataTravelsEncryptedAndTheDriveDecryptsIt) {
    auto drive = classicDrive(L"vx", "4.70", 1);
    CVEXSecureSession session(drive.get());
    CDeviceHandle handle(drive.get());
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(session.open(handle));
    const Bytes key(session.getSessionKey(), session.getSessionKey() + 64);

    const Bytes vendorKey = sdktest::pattern(64, 7);
    CVEXSetVendorKeyCommand command(vendorKey.data());
    CVEXInitRndTwinsSecSessionCommand start;
    m_sim->clearLog(L"vx");
    EXPECT_EQ(TSecureSessionExecCommand::execute(command, handle, &start, session), kStatusOk);
    // An open session gets no start command and stays open.
    EXPECT_EQ(vendorOpcodes(L"vx"), std::vector<int>{0x350});
    EXPECT_TRUE(session.isOpen());

    const Bytes wire = vendorRecord(L"vx", 0x350).dataOut;
    EXPECT_NE(wire, vendorKey);
    EXPECT_EQ(wire, sstest::aesEcbEncrypt(Bytes(key.begin(), key.begin() + 16), vendorKey));
    EXPECT_EQ(driveSession(L"vx").vendorKey, vendorKey);
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(L"vx", state));
    EXPECT_TRUE(state.classic.vendorKeySet);
    EXPECT_TRUE(session.terminate());
}

TEST_F(ClassicSessionTest, SecureExecutionOpensStartsAndTerminatesAClosedSession) {
    auto drive = classicDrive(L"vx", "4.30", 1);
    CVEXSecureSession session(drive.get());
    CDeviceHandle handle(drive.get());
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    const Bytes vendorKey = sdktest::pattern(64, 9);
    CVEXSetVendorKeyCommand command(vendorKey.data());
    CVEXInitRndTwinsSecSessionCommand start;
    EXPECT_EQ(TSecureSessionExecCommand::execute(command, handle, &start, session), kStatusOk);
    EXPECT_FALSE(session.isOpen());
    EXPECT_EQ(vendorOpcodes(L"vx"),
              (std::vector<int>{0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108, 0x352, 0x350, 0x109}));
    EXPECT_EQ(driveSession(L"vx").vendorKey, vendorKey);
    EXPECT_NE(vendorRecord(L"vx", 0x350).dataOut, vendorKey);
    EXPECT_TRUE(lockFreeForOthers(session.lockName()));
}

TEST_F(ClassicSessionTest, SecureExecutionReportsAFailedCommandAndRefusesPartialBlocks) {
    auto drive = classicDrive(L"vx", "4.70", 1);
    CVEXSecureSession session(drive.get());
    CDeviceHandle handle(drive.get());
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    CVEXInitRndTwinsSecSessionCommand start;

    // The drive refuses the command: 200, and the session opened for it is ended.
    sim::Fault refuse;
    refuse.match = "vendor:0x350";
    ASSERT_TRUE(m_sim->addFault(L"vx", refuse));
    const Bytes vendorKey = sdktest::pattern(64, 5);
    CVEXSetVendorKeyCommand command(vendorKey.data());
    EXPECT_EQ(TSecureSessionExecCommand::execute(command, handle, &start, session), kStatusCommunicationFailure);
    EXPECT_FALSE(session.isOpen());
    EXPECT_EQ(vendorOpcodes(L"vx").back(), 0x109);
    EXPECT_TRUE(driveSession(L"vx").vendorKey.empty());

    // Data that is not whole 16-byte blocks would leave its tail in clear:
    // nothing of it is sent.
    ASSERT_TRUE(session.open(handle));
    m_sim->clearLog(L"vx");
    CVEXPrivateCommand partial(20, 0x350, CPrivateCommand::DIR_TO_DEVICE, CPrivateCommand::NO_UNIT);
    std::memcpy(partial.getData(), vendorKey.data(), 20);
    EXPECT_EQ(TSecureSessionExecCommand::execute(partial, handle, &start, session), kStatusCommunicationFailure);
    EXPECT_TRUE(vendorOpcodes(L"vx").empty());
    EXPECT_TRUE(session.isOpen());
    EXPECT_TRUE(session.terminate());
}

TEST_F(ClassicSessionTest, SessionThatDoesNotOpenGivesSecureSessionFailed) {
    struct Case {
        const char* firmware;
        uint32_t type;
    } cases[] = {{"4.70", 3}, {"4.70", 2}, {"4.70", 1}};
    for (const Case& c : cases) {
        const std::wstring id = L"vx" + std::to_wstring(c.type);
        auto drive = classicDrive(id.c_str(), c.firmware, c.type);
        // The drive does not give its key.
        sim::Fault fault;
        fault.match = "vendor:0x101";
        ASSERT_TRUE(m_sim->addFault(id, fault));
        CVEXSecureSession session(drive.get());
        CDeviceHandle handle(drive.get());
        ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
        const Bytes vendorKey = sdktest::pattern(64, 3);
        CVEXSetVendorKeyCommand command(vendorKey.data());
        CVEXInitRndTwinsSecSessionCommand start;
        EXPECT_EQ(TSecureSessionExecCommand::execute(command, handle, &start, session), kStatusSecureSessionFailed);
        // Neither the start command nor the command went out.
        EXPECT_EQ(vendorOpcodes(id.c_str()), std::vector<int>{0x101});
        EXPECT_TRUE(lockFreeForOthers(session.lockName()));
    }
}

TEST_F(ClassicSessionTest, DriveRefusesAHostWhoseProofIsWrong) {
    auto drive = classicDrive(L"vx", "4.70", 1);
    // The host announces one modulus but answers with another key's exponent.
    Bytes modulus(64), other(64), privateKey(64), otherKey(64);
    const Bytes three = sstest::wordNumber(3);
    ASSERT_TRUE(rsaGenerateKey(modulus.data(), privateKey.data(), three.data(), 1, false));
    ASSERT_TRUE(rsaGenerateKey(other.data(), otherKey.data(), three.data(), 1, false));
    {
        CVEXSecureSession impostor(drive.get(), modulus.data(), otherKey.data());
        CDeviceHandle handle(drive.get());
        ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
        EXPECT_FALSE(impostor.open(handle));
        EXPECT_FALSE(impostor.isOpen());
        EXPECT_TRUE(lockFreeForOthers(impostor.lockName()));
    }
    EXPECT_EQ(vendorOpcodes(L"vx"), (std::vector<int>{0x101, 0x102, 0x103, 0x104, 0x105, 0x106}));
    const sim::LogRecord refused = vendorRecord(L"vx", 0x106);
    EXPECT_EQ(refused.scsiStatus, 0x02);
    ASSERT_GE(refused.sense.size(), 14u);
    EXPECT_EQ(refused.sense[2] & 0x0F, 0x05);
    EXPECT_EQ(refused.sense[12], 0x74);
    EXPECT_EQ(refused.sense[13], 0x71);
    sim::SessionState drv = driveSession(L"vx");
    EXPECT_EQ(drv.refusedHosts, 1u);
    EXPECT_EQ(drv.stage, sim::kStageNone);
    EXPECT_TRUE(drv.sessionKey.empty());

    // The same key pair with its own exponent is let in.
    CVEXSecureSession genuine(drive.get(), modulus.data(), privateKey.data());
    CDeviceHandle handle(drive.get());
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(genuine.open(handle));
    EXPECT_TRUE(genuine.terminate());
}

TEST_F(ClassicSessionTest, SecondSessionOnTheDriveWaitsForTheFirst) {
    auto drive = classicDrive(L"vx", "4.70", 1);
    CVEXSecureSession first(drive.get());
    ASSERT_TRUE(first.openOnDevice());
    bool secondOpened = false;
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread other([&] {
        CVEXSecureSession second(drive.get());
        SetEvent(started);
        secondOpened = second.openOnDevice();
        if (secondOpened) second.terminate();
    });
    WaitForSingleObject(started, INFINITE);
    Sleep(300);
    // The second session cannot have started its steps yet.
    EXPECT_EQ(vendorOpcodes(L"vx").size(), 8u);
    EXPECT_TRUE(first.terminate());
    other.join();
    CloseHandle(started);
    EXPECT_TRUE(secondOpened);
    EXPECT_EQ(vendorOpcodes(L"vx").size(), 18u);
}

TEST_F(ClassicSessionTest, SessionLockHoldsOffOtherProcessesOfBothFamilies) {
    struct Case {
        const wchar_t* id;
        bool classic;
    } cases[] = {{L"vx", true}, {L"q7", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.classic ? "classic" : "smart drive"));
        auto drive = c.classic ? classicDrive(c.id, "4.70", 1) : smartDrive(c.id);
        // Only the family's session commands count: describing the drive in the
        // child may send other queries (service discovery) before its open waits.
        auto sessionCommands = [&] {
            size_t n = 0;
            for (int op : vendorOpcodes(c.id))
                if (c.classic ? (op >= 0x101 && op <= 0x110) : (op >= 0x81 && op <= 0x8B)) ++n;
            return n;
        };
        std::unique_ptr<CVEXSecureSession> classic;
        std::unique_ptr<q7::CSecureSessionServiceImpl> smart;
        if (c.classic) {
            classic.reset(new CVEXSecureSession(drive.get()));
            ASSERT_TRUE(classic->openOnDevice());
        } else {
            smart.reset(new q7::CSecureSessionServiceImpl(1, drive.get()));
            ASSERT_EQ(smart->open(), kStatusOk);
        }
        const size_t sentByThisProcess = sessionCommands();
        const std::wstring args = std::wstring(c.classic ? L" classic " : L" smart ") + m_sim->letter(c.id, 0) + L" " +
                                  drive->serialNumber() + L" " + (c.classic ? L"4.70" : L"3.10");
        qh::test::ChildProcess child(L"\"" + qh::test::besideProgram(L"SessionChild.exe") + L"\"" + args);
        ASSERT_TRUE(child.started());
        // The child waits in its open while this process holds the session.
        EXPECT_EQ(WaitForSingleObject(child.handle(), 700), (DWORD)WAIT_TIMEOUT);
        EXPECT_EQ(sessionCommands(), sentByThisProcess);
        if (c.classic)
            EXPECT_TRUE(classic->terminate());
        else
            EXPECT_EQ(smart->terminate(), kStatusOk);
        EXPECT_EQ(child.wait(), 0u);
        // The child's whole session followed this one's terminate.
        EXPECT_EQ(sessionCommands(), sentByThisProcess + 1 + 9);
    }
}

}  // namespace
