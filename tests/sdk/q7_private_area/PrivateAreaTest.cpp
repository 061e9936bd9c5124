// The smart drive's private area against the simulated drive: the open
// inside a private-area session (the digest encrypted under the session key,
// the session ended afterwards), the plain open without the session service,
// wrong passwords counted up to the lock-out, the close, sizes and attempts.

#include "Q7ServiceTestSupport.h"

#include "CookieImpl.h"
#include "DeviceHandle.h"
#include "PasswordDigest.h"
#include "PrivateExec.h"
#include "Q7AUXCommands.h"
#include "SDKUtils.h"
#include "q7/PrivateAreaImpl.h"
#include "q7/SecureSessionExec.h"
#include "q7/UtilsImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace vorn;
using q7::CPrivateAreaImpl;
using q7::TQ7SecureSessionExec;
using q7test::Bytes;
using q7test::kId;

namespace {

// Runs the private-area service against a simulated drive and compares what the service returns
// with what the drive logged, stored or shows through its drive letter. The fixture builds the
// drive, configures an area of 8192 sectors under one password and then empties the command log,
// so a test that searches the log sees its own traffic. After a login or logout made on a handle,
// the tests call pulse() before they look at the letter; the login and logout that take a mount
// point need no such call. Tests that store hints first format the hidden area behind the cookie
// service.
const wchar_t kPassword[] = L"Geheim 1";

// Copies the first 16 bytes out of the CPasswordDigest, so the result stays valid after that local
// object is gone. The simulated drive is configured with the same 16 bytes that the login hands
// over, which is why both sides go through this helper.
Bytes digestOf(const wchar_t* password) {
    CPasswordDigest digest(password);
    return Bytes(digest.getDigest(), digest.getDigest() + 16);
}

class PrivateAreaTest : public q7test::Q7ServiceTest {
protected:
    // The log is cleared last, so the commands that creating the drive and configuring the area
    // may cause do not count in a test. A maxAttempts of 3 lets a test reach the lock-out quickly.
    // A test that needs a drive without an area calls smartDrive() directly instead.
    std::unique_ptr<CUFDImpl> drive(bool withSession = true, uint32_t maxAttempts = 10) {
        std::unique_ptr<CUFDImpl> d = smartDrive(kId, withSession);
        configureArea(digestOf(kPassword), 8192, maxAttempts);
        m_sim->clearLog(kId);
        return d;
    }
    CPrivateAreaImpl* area(CUFDImpl* d) { return service<CPrivateAreaImpl>(d, CPrivateAreaImpl::SERVICE_TYPE); }
    // Logs in on a handle and session executor of its own, both released on return, so a test can
    // call it repeatedly. The session key is taken from the simulated drive after the login but
    // before the executor goes out of scope; with it a test can work out the ciphertext the drive
    // should have received.
    STATUS login(CUFDImpl* d, const wchar_t* password, Bytes* sessionKey = nullptr) {
        CDeviceHandle handle(d);
        EXPECT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
        TQ7SecureSessionExec exec(d, TQ7SecureSessionExec::PRIVATE_AREA);
        const STATUS status = area(d)->login(handle, q7test::addressOf(0), digestOf(password).data(), exec);
        if (sessionKey != nullptr) *sessionKey = q7test::sessionKey16(driveSession(kId));
        return status;
    }
    // Asks the service, not the simulator, so the service's own state query is tested along with
    // the login. The status is checked here because a failed query would leave the flag false and
    // look like a closed area.
    bool isOpen(CUFDImpl* d) {
        bool open = false;
        EXPECT_EQ(area(d)->isLoggedIn(q7test::addressOf(0), open), kStatusOk);
        return open;
    }
    // A blank hidden area for the hint cookie.
    CCookieImpl* cookies(CUFDImpl* d) {
        CCookieImpl* c = service<CCookieImpl>(d, 8);
        EXPECT_NE(c, nullptr);
        if (c != nullptr) {
            EXPECT_EQ(c->format(true), kStatusOk);
        }
        return c;
    }
    std::string storedHint(CCookieImpl* c, const char* key = "SDK_PA_API_HINT_ENTRY_0") {
        char buffer[200] = {};
        unsigned long length = sizeof buffer;
        return c->getString("SDK_PA_API_HINT_SECTION", key, buffer, length) == kStatusOk ? buffer : "<none>";
    }
    // The count starts at 99, a value no test expects, so a call that returns kStatusOk without
    // writing the count is noticed.
    unsigned long attempts(CUFDImpl* d) {
        unsigned long count = 99;
        EXPECT_EQ(area(d)->getCurNOA(q7test::addressOf(0), count), kStatusOk);
        return count;
    }
};

TEST_F(PrivateAreaTest, LoginInsideASessionCarriesTheEncryptedDigest) {
    std::unique_ptr<CUFDImpl> d = drive();
    ASSERT_NE(area(d.get()), nullptr);
    Bytes key;
    ASSERT_EQ(login(d.get(), kPassword, &key), kStatusOk);
    ASSERT_EQ(key.size(), 16u);
    EXPECT_TRUE(isOpen(d.get()));
    const sim::LogRecord start = vendorRecord(kId, 0x8B);
    EXPECT_EQ(simtest::le32(&start.cdb[4]), 3u);
    // The expected bytes are computed independently: the password's digest encrypted with AES in
    // ECB mode under the key read from the drive. The next check rules out that the digest
    // travelled in the clear.
    EXPECT_EQ(vendorRecord(kId, 0xA4).dataOut, sstest::aesEcbEncrypt(key, digestOf(kPassword)));
    EXPECT_NE(vendorRecord(kId, 0xA4).dataOut, digestOf(kPassword));
    const std::vector<int> ops = sent();
    const auto open = std::find(ops.begin(), ops.end(), 0xA4);
    // The search starts at the open's position, not at the beginning, so this checks order as well
    // as presence: an 0x89 sent before the 0xA4 would not satisfy it.
    EXPECT_NE(std::find(open, ops.end(), 0x89), ops.end());

    // Open already: nothing is sent.
    m_sim->clearLog(kId);
    ASSERT_EQ(login(d.get(), kPassword), kStatusOk);
    const std::vector<int> again = sent();
    EXPECT_EQ(std::count(again.begin(), again.end(), 0xA4), 0);
    EXPECT_EQ(std::count(again.begin(), again.end(), 0x8B), 0);
}

TEST_F(PrivateAreaTest, WithoutTheSessionServiceTheDigestIsPlain) {
    std::unique_ptr<CUFDImpl> d = drive(false);
    ASSERT_EQ(login(d.get(), kPassword), kStatusOk);
    EXPECT_EQ(vendorRecord(kId, 0xA4).dataOut, digestOf(kPassword));
    EXPECT_TRUE(isOpen(d.get()));
}

TEST_F(PrivateAreaTest, WrongPasswordsCountUpToTheLockOut) {
    // The drive is set to lock after 3 wrong passwords, while getMaxNOA() below reports 10 from
    // the service table. The two numbers are independent, so the reported maximum must not be
    // taken for the limit that the drive applies here.
    std::unique_ptr<CUFDImpl> d = drive(true, 3);
    unsigned long maximum = 0;
    ASSERT_EQ(area(d.get())->getMaxNOA(maximum), kStatusOk);
    EXPECT_EQ(maximum, 10u);  // the service's field
    for (unsigned long i = 1; i <= 3; ++i) {
        EXPECT_EQ(login(d.get(), L"wrong"), kStatusCommunicationFailure);
        EXPECT_EQ(attempts(d.get()), i);
    }
    // The drive's last error names the open and the wrong password.
    q7::CUtilsImpl utilities(1, d.get());
    wchar_t text[128] = {};
    unsigned long length = 128;
    ASSERT_EQ(utilities.getLastErrorText(text, length), kStatusOk);
    EXPECT_EQ(std::wstring(text), L"Command: PRA__Open Error code: WRONG_PSWD");
    // Locked out: even the right password is refused.
    EXPECT_EQ(login(d.get(), kPassword), kStatusCommunicationFailure);
    EXPECT_FALSE(isOpen(d.get()));
    EXPECT_EQ(attempts(d.get()), 3u);
    // The length is set back to the buffer's full 128 characters, so the second read does not
    // depend on what the first one left in the variable.
    length = 128;
    ASSERT_EQ(utilities.getLastErrorText(text, length), kStatusOk);
    EXPECT_EQ(std::wstring(text), L"Command: PRA__Open Error code: CURRENTNOA_EQ_TO_MAXNOA");
    // The full login is refused as well and counts nothing more.
    CDomainAddress address = q7test::addressOf(0);
    const std::wstring root = std::wstring(1, m_sim->letter(kId, 0)) + L":\\";
    root.copy(address.mountPoint, root.size());
    address.mountPoint[root.size()] = 0;
    // This overload takes the password text and a mount point instead of a digest and an open
    // handle. The count must stay at 3 afterwards: once the drive is locked out, a refused open is
    // not another attempt.
    EXPECT_EQ(area(d.get())->login(address, kPassword, false), kStatusCommunicationFailure);
    EXPECT_FALSE(isOpen(d.get()));
    EXPECT_EQ(attempts(d.get()), 3u);
    // Every session the executors opened was ended.
    EXPECT_NE(driveSession(kId).stage, sim::kStageOpen);
}

TEST_F(PrivateAreaTest, LogoutClosesPlainly) {
    std::unique_ptr<CUFDImpl> d = drive();
    ASSERT_EQ(login(d.get(), kPassword), kStatusOk);
    m_sim->clearLog(kId);
    CDeviceHandle handle(d.get());
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(area(d.get())->logout(handle, q7test::addressOf(0)), kStatusOk);
    EXPECT_FALSE(isOpen(d.get()));
    const std::vector<int> ops = sent();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 0xA5), 1);
    // Closing needs no password, and no 0x8B goes out as it does before the encrypted open; the
    // single 0xA5 is sent outside a session.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 0x8B), 0);
    // Closed already: 0, nothing sent.
    m_sim->clearLog(kId);
    EXPECT_EQ(area(d.get())->logout(handle, q7test::addressOf(0)), kStatusOk);
    const std::vector<int> none = sent();
    EXPECT_EQ(std::count(none.begin(), none.end(), 0xA5), 0);
}

TEST_F(PrivateAreaTest, NoPrivateAreaGives102) {
    // smartDrive() is used without configureArea(), so the drive has the service but no private
    // area. Login and logout must both report this as a configuration error, not as a wrong
    // password or as an area already closed.
    std::unique_ptr<CUFDImpl> d = smartDrive(kId);
    EXPECT_EQ(login(d.get(), kPassword), kStatusConfigurationError);
    CDeviceHandle handle(d.get());
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(area(d.get())->logout(handle, q7test::addressOf(0)), kStatusConfigurationError);
}

TEST_F(PrivateAreaTest, SizesInSixtyFourBits) {
    std::unique_ptr<CUFDImpl> d = drive();
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(kId, state));
    unsigned long long publicBytes = 0, privateBytes = 0;
    ASSERT_EQ(area(d.get())->getAreaSizes(q7test::addressOf(0), publicBytes, privateBytes), kStatusOk);
    // Sizes are in bytes, with 512 to a sector: 8192 sectors give 4,194,304 private bytes, and the
    // rest of domain 0 is public.
    EXPECT_EQ(privateBytes, 8192ull * 512);
    EXPECT_EQ(publicBytes, (unsigned long long)(state.domains[0].sectors - 8192) * 512);
    unsigned long long bytes = 0;
    ASSERT_EQ(area(d.get())->getMinSize(q7test::addressOf(0), bytes), kStatusOk);
    EXPECT_EQ(bytes, 2048ull * 512);
    // 3000 sectors lie between 2048 and 4096. The lower size is nearer (952 sectors away against
    // 1096), so the answer of 4096 shows that a request is rounded up and never yields less room
    // than was asked for.
    ASSERT_EQ(area(d.get())->getClosestValidSize(q7test::addressOf(0), 3000ull * 512, bytes), kStatusOk);
    EXPECT_EQ(bytes, 4096ull * 512);
    // 0x200000000 sectors is 2 to the power 33, more than 32 bits can hold; cut to 32 bits it
    // would become 0 and pass for a tiny request. The call has to refuse it instead.
    EXPECT_EQ(area(d.get())->getClosestValidSize(q7test::addressOf(0), 0x200000000ull * 512, bytes),
              kStatusWrongParameters);
    EXPECT_EQ(area(d.get())->getAreaSizes(q7test::addressOf(1), publicBytes, privateBytes),
              kStatusDomainTypeNotSupported);
}

TEST_F(PrivateAreaTest, MaximumWithoutFieldsLeavesTheCount) {
    sim::ServiceTable table = sim::defaultServiceTable();
    // Emptying the fields of the type 12 record takes away the place the maximum is read from. The
    // call still returns kStatusOk and leaves the caller's variable alone, so callers must
    // initialise it; 77 stands in for such a starting value.
    for (sim::ServiceRecord& r : table.records)
        if (r.type == 12) r.fields.clear();
    std::unique_ptr<CUFDImpl> d = driveWithTable(table);
    unsigned long count = 77;
    ASSERT_EQ(area(d.get())->getMaxNOA(count), kStatusOk);
    EXPECT_EQ(count, 77u);
}

TEST_F(PrivateAreaTest, ChangePasswordStoresTheHintAndTheNewPasswordOpens) {
    std::unique_ptr<CUFDImpl> d = drive();
    CCookieImpl* c = cookies(d.get());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(area(d.get())->setHint(q7test::addressOf(0), L"old hint", false), kStatusOk);
    m_sim->clearLog(kId);
    ASSERT_EQ(area(d.get())->changePassword(q7test::addressOf(0), kPassword, L"Neu 2", L"neuer Hinweis \u00e4"),
              kStatusOk);
    // Hints are stored as UTF-8: the single character U+00E4 becomes the two bytes C3 A4.
    // getHint() below has to turn them back into one wide character.
    EXPECT_EQ(storedHint(c), "neuer Hinweis \xc3\xa4");
    // The digests travelled inside the session.
    EXPECT_NE(vendorRecord(kId, 0xA6).dataOut, q7test::concat(digestOf(kPassword), digestOf(L"Neu 2")));
    EXPECT_EQ(login(d.get(), kPassword), kStatusCommunicationFailure);
    EXPECT_EQ(login(d.get(), L"Neu 2"), kStatusOk);

    wchar_t hint[33] = {};
    unsigned long length = 33;
    ASSERT_EQ(area(d.get())->getHint(q7test::addressOf(0), hint, length), kStatusOk);
    EXPECT_EQ(std::wstring(hint), L"neuer Hinweis \u00e4");
    // With too small a buffer the call reports 33, the longest hint of 32 characters plus its
    // terminator. It is not the size of this hint, which would need only 16, so a caller can
    // allocate once for any hint.
    length = 10;
    EXPECT_EQ(area(d.get())->getHint(q7test::addressOf(0), hint, length), kStatusBufferTooSmall);
    EXPECT_EQ(length, 33u);
}

TEST_F(PrivateAreaTest, AFailedChangeKeepsTheOldHintAndPassword) {
    std::unique_ptr<CUFDImpl> d = drive();
    CCookieImpl* c = cookies(d.get());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(area(d.get())->setHint(q7test::addressOf(0), L"old hint", false), kStatusOk);
    // A wrong old password: the drive refuses, the old hint comes back.
    EXPECT_EQ(area(d.get())->changePassword(q7test::addressOf(0), L"wrong", L"Neu 2", L"new hint"),
              kStatusCommunicationFailure);
    EXPECT_EQ(storedHint(c), "old hint");
    // The hint cannot be stored: 204 before the drive is asked.
    sim::Fault refuse;
    // Refusing 0x60 makes storing the hint fail. The change must stop there: no 0xA6 may follow,
    // or the drive would hold a new password next to the old hint.
    refuse.match = "vendor:0x60";
    refuse.key = 0x05;
    refuse.asc = 0x24;
    refuse.remaining = 1;
    ASSERT_TRUE(m_sim->addFault(kId, refuse));
    m_sim->clearLog(kId);
    EXPECT_EQ(area(d.get())->changePassword(q7test::addressOf(0), kPassword, L"Neu 2", L"new hint"),
              kStatusHintFailure);
    const std::vector<int> ops = sent();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 0xA6), 0);
    // Faults are removed before the checks below, so the hint read and the login cannot be refused
    // by a leftover one.
    m_sim->clearFaults(kId);
    EXPECT_EQ(storedHint(c), "old hint");
    EXPECT_EQ(login(d.get(), kPassword), kStatusOk);
}

TEST_F(PrivateAreaTest, HintArgumentsAndTheMissingHint) {
    std::unique_ptr<CUFDImpl> d = drive();
    CCookieImpl* c = cookies(d.get());
    ASSERT_NE(c, nullptr);
    // 33 characters is one more than a hint may have. Both calls must refuse it by looking at the
    // argument alone, which the empty command log confirms.
    const std::wstring tooLong(33, L'h');
    m_sim->clearLog(kId);
    EXPECT_EQ(area(d.get())->setHint(q7test::addressOf(0), tooLong.c_str(), false), kStatusWrongParameters);
    EXPECT_EQ(area(d.get())->changePassword(q7test::addressOf(0), kPassword, L"x", tooLong.c_str()),
              kStatusWrongParameters);
    EXPECT_TRUE(sent().empty());
    wchar_t hint[40];
    unsigned long length = 40;
    // The hidden area was formatted but no hint was ever accepted, so the entry is missing. That
    // gives a status of its own, not an empty hint with kStatusOk.
    EXPECT_EQ(area(d.get())->getHint(q7test::addressOf(0), hint, length), kStatusDataNotFound);
}

TEST_F(PrivateAreaTest, MakePublicNeedsTheWholeDomain) {
    std::unique_ptr<CUFDImpl> d = drive();
    CCookieImpl* c = cookies(d.get());
    ASSERT_NE(c, nullptr);
    // The area covers 8192 sectors, only part of domain 0, and is refused even with the right
    // password. Further down it is configured again with the domain's full sector count, and then
    // the same call succeeds.
    EXPECT_EQ(area(d.get())->makePublic(q7test::addressOf(0), kPassword, false), kStatusConfigurationError);
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(kId, state));
    configureArea(digestOf(kPassword), state.domains[0].sectors);
    ASSERT_EQ(area(d.get())->setHint(q7test::addressOf(0), L"h", false), kStatusOk);
    ASSERT_EQ(area(d.get())->makePublic(q7test::addressOf(0), kPassword, false), kStatusOk);
    bool configured = true;
    ASSERT_EQ(area(d.get())->isConfigured(q7test::addressOf(0), configured), kStatusOk);
    EXPECT_FALSE(configured);
    // The hint belonged to the password that has just become meaningless, so making the area
    // public removes it as well.
    EXPECT_EQ(storedHint(c), "<none>");
}

// The drive's pulse and the not-ready window polled to its end, as the
// utilities service runs it after a login or logout.
void pulse(CUFDImpl* d) {
    // The ASSERT macros return from this helper only, not from the test that called it. After a
    // failure here the test runs on, and later file checks may then fail as a consequence.
    CDeviceHandle handle(d);
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    CQ7_AUX_ReadyNotReadyPulse_Cmd command(0);
    ASSERT_TRUE(executePrivateCommand(handle, command));
    // Each poll ends at the first NOT READY: poll until the window is over.
    int ready = CSDKUtils::UNIT_NOT_READY;
    for (int i = 0; i < 50 && ready != CSDKUtils::UNIT_READY; ++i) ready = CSDKUtils::PollForUnitReady(handle);
    EXPECT_EQ(ready, CSDKUtils::UNIT_READY);
}

bool fileThere(const std::wstring& path) {
    // Every failure to read the attributes counts as "not there", including a volume that is not
    // available. Tests therefore also check that the other side's file is visible.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST_F(PrivateAreaTest, TheLettersFolderFollowsTheAreaAtThePulse) {
    std::unique_ptr<CUFDImpl> d = drive();
    const wchar_t letter = m_sim->letter(kId, 0);
    ASSERT_NE(letter, 0);
    const std::wstring root = std::wstring(1, letter) + L":\\";
    const std::wstring publicFile = root + L"public.txt", privateFile = root + L"private.txt";
    HANDLE f = CreateFileW(publicFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);

    ASSERT_EQ(login(d.get(), kPassword), kStatusOk);
    // The handle-based login opens the area but does not refresh the volume, so the test sends the
    // pulse itself before looking at the letter.
    pulse(d.get());
    EXPECT_FALSE(fileThere(publicFile));
    f = CreateFileW(privateFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);

    CDeviceHandle handle(d.get());
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    ASSERT_EQ(area(d.get())->logout(handle, q7test::addressOf(0)), kStatusOk);
    handle.close();
    pulse(d.get());
    EXPECT_TRUE(fileThere(publicFile));
    EXPECT_FALSE(fileThere(privateFile));

    // The second login shows that the private file was only hidden by the logout, not deleted:
    // both sides keep their own contents across the switch.
    ASSERT_EQ(login(d.get(), kPassword), kStatusOk);
    pulse(d.get());
    EXPECT_TRUE(fileThere(privateFile));
    EXPECT_FALSE(fileThere(publicFile));
}

TEST_F(PrivateAreaTest, AFormattedAreaStartsItsFolderAfreshWithItsLabel) {
    std::unique_ptr<CUFDImpl> d = drive();
    const wchar_t letter = m_sim->letter(kId, 0);
    ASSERT_NE(letter, 0);
    const std::wstring root = std::wstring(1, letter) + L":\\";
    ASSERT_EQ(login(d.get(), kPassword), kStatusOk);
    pulse(d.get());
    const std::wstring stale = root + L"stale.txt";
    HANDLE f = CreateFileW(stale.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);

    // A FAT16 boot sector written at the private area's start, as a format does.
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(kId, state));
    Bytes boot(512, 0);
    boot[0] = 0xEB;
    boot[38] = 0x29;
    // The volume serial number is stored low byte first at offset 39, so these bytes read as
    // 0x12345678, the value expected from GetVolumeInformationW below.
    const Bytes serial = {0x78, 0x56, 0x34, 0x12};
    std::copy(serial.begin(), serial.end(), boot.begin() + 39);
    // One string fills two neighbouring fields: 11 characters of volume label, padded with spaces,
    // from offset 43, then 8 characters of file system type from offset 54. The spaces must stay,
    // or the type would move into the label.
    const std::string label = "PRIVATE    FAT16   ";
    std::copy(label.begin(), label.end(), boot.begin() + 43);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    {
        // Opening for both reading and writing keeps the existing image; output mode alone would
        // truncate it. The enclosing block closes the stream, so the sector is in the file before
        // the pulse makes the drive look at it.
        std::fstream image(m_sim->imagePath(kId).c_str(), std::ios::in | std::ios::out | std::ios::binary);
        // The private area takes the last 8192 sectors of domain 0, so its first sector is at the
        // domain's sector count less 8192. The product is formed in 64 bits, so a large domain
        // cannot overflow it.
        image.seekp(std::streamoff(state.domainOffset(0) + uint64_t(state.domains[0].sectors - 8192) * 512));
        image.write(reinterpret_cast<const char*>(boot.data()), 512);
    }
    pulse(d.get());
    // The new serial marks a freshly formatted volume, so files from before the format must be
    // gone.
    EXPECT_FALSE(fileThere(stale));
    wchar_t name[MAX_PATH] = {};
    DWORD volumeSerial = 0;
    ASSERT_TRUE(GetVolumeInformationW(root.c_str(), name, MAX_PATH, &volumeSerial, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(std::wstring(name), L"PRIVATE");
    EXPECT_EQ(volumeSerial, 0x12345678u);

    // The same serial at the next pulse: the folder keeps its files.
    f = CreateFileW(stale.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    pulse(d.get());
    EXPECT_TRUE(fileThere(stale));
}

TEST_F(PrivateAreaTest, FullLoginAndLogoutPulseTheDriveAndSwitchTheLetter) {
    std::unique_ptr<CUFDImpl> d = drive();
    const wchar_t letter = m_sim->letter(kId, 0);
    ASSERT_NE(letter, 0);
    CDomainAddress address = q7test::addressOf(0);
    const std::wstring root = std::wstring(1, letter) + L":\\";
    std::copy(root.begin(), root.end(), address.mountPoint);
    address.mountPoint[root.size()] = 0;
    const std::wstring marker = root + L"public-side.txt";
    HANDLE f = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);

    // A missing password is refused as a wrong parameter before the loop starts, with the area
    // still closed.
    EXPECT_EQ(area(d.get())->login(address, nullptr, false), kStatusWrongParameters);
    // Both values of the lock flag must give the same visible result. The area is closed again at
    // the end of each round, so the second round starts from the same state as the first.
    for (bool lock : {false, true}) {
        m_sim->clearLog(kId);
        ASSERT_EQ(area(d.get())->login(address, kPassword, lock), kStatusOk) << lock;
        EXPECT_TRUE(isOpen(d.get()));
        const std::vector<int> ops = sent();
        const auto open = std::find(ops.begin(), ops.end(), 0xA4);
        ASSERT_NE(open, ops.end());
        // The 0x100 has to come after the open. Sent earlier, the volume would be refreshed while
        // the area was still closed, and the letter would go on showing the public files.
        EXPECT_NE(std::find(open, ops.end(), 0x100), ops.end());
        EXPECT_FALSE(fileThere(marker));

        ASSERT_EQ(area(d.get())->logout(address, lock), kStatusOk) << lock;
        EXPECT_FALSE(isOpen(d.get()));
        EXPECT_TRUE(fileThere(marker));
    }
}

TEST_F(PrivateAreaTest, AFailedPulseAfterTheOpenGives205WithTheAreaOpen) {
    std::unique_ptr<CUFDImpl> d = drive();
    const wchar_t letter = m_sim->letter(kId, 0);
    ASSERT_NE(letter, 0);
    CDomainAddress address = q7test::addressOf(0);
    address.mountPoint[0] = letter;
    address.mountPoint[1] = L':';
    address.mountPoint[2] = L'\\';
    address.mountPoint[3] = 0;
    sim::Fault refuse;
    refuse.match = "vendor:0x100";
    refuse.key = 0x05;
    refuse.asc = 0x24;
    refuse.remaining = 1;
    ASSERT_TRUE(m_sim->addFault(kId, refuse));
    // The fault hits 0x100, after the drive has accepted the password. The login reports the
    // failed refresh but does not close the area again, so a caller must not read this status as
    // "not logged in".
    EXPECT_EQ(area(d.get())->login(address, kPassword, false), kStatusRefreshFailure);
    m_sim->clearFaults(kId);
    EXPECT_TRUE(isOpen(d.get()));
}

}  // namespace
