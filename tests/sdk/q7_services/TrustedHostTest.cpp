// The smart drive's trusted host against the simulated drive: the PC id,
// the password digest (checked with the system's MD5), creating the
// trusted-host id inside a private-area session and opening the area with
// it, the refusals and the drive's attempt counter; nothing secret in the
// SDK's log.

#include "Q7ServiceTestSupport.h"

#include "DeviceHandle.h"
#include "LogCapture.h"
#include "PasswordDigest.h"
#include "PrivateExec.h"
#include "Q7AUXCommands.h"
#include "SDKUtils.h"
#include "SecretLog.h"
#include "q7/ConfigServiceImpl.h"
#include "q7/SecureSessionImplU.h"
#include "q7/TrustedImpl.h"

#include <gtest/gtest.h>
#include <wincrypt.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>

using namespace vorn;
using q7::CTrustedImpl;
using q7test::Bytes;
using q7test::concat;
using q7test::kId;

namespace {

// Nine characters with a space and one outside ASCII, so a digest taken over a narrowed or trimmed
// copy would differ. With the terminator it makes 20 bytes of UTF-16.
const wchar_t kPassword[] = L"Pass w\u00f6rd";
// 20 bytes, of which the PC id uses the first 14 (112 bits). The tests take seed 12 for an account
// whose PC id must differ.
const Bytes kAccountId = sdktest::pattern(20, 11);

// MD5 through the system's provider.
Bytes md5(const Bytes& data) {
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    Bytes out(16);
    DWORD n = 16;
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. If a call fails, the
    // test is marked failed and the bytes returned may still be zeros. CRYPT_VERIFYCONTEXT asks
    // for a provider without a stored key container, so none has to exist on the machine.
    EXPECT_TRUE(CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    EXPECT_TRUE(CryptCreateHash(provider, CALG_MD5, 0, 0, &hash));
    EXPECT_TRUE(CryptHashData(hash, data.data(), (DWORD)data.size(), 0));
    EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, out.data(), &n, 0));
    CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
    return out;
}

// Low byte first. The zero test comes after the two pushes, so the terminator is part of the
// result: "a" gives 61 00 00 00 and an empty string gives two zero bytes.
Bytes utf16WithTerminator(const wchar_t* text) {
    Bytes out;
    for (const wchar_t* p = text;; ++p) {
        out.push_back(static_cast<unsigned char>(*p & 0xFF));
        out.push_back(static_cast<unsigned char>(*p >> 8));
        if (*p == 0) break;
    }
    return out;
}

// The PC id from its definition: bit 7k + j of the account id (most
// significant bit of byte 0 first) is bit 7 - j of output byte k.
Bytes referencePcId(const Bytes& account) {
    Bytes out(16, 0);
    // 112 bits are 14 input bytes of 8 or 16 output bytes of 7. Bit 7, the lowest of account byte
    // 0, lands in out[1] as 0x80; bit 8, the highest of account byte 1, lands in out[1] as 0x40.
    // The lowest bit of an output byte stays 0.
    for (unsigned bit = 0; bit < 112; ++bit)
        if (account[bit / 8] & (0x80 >> (bit % 8))) out[bit / 7] |= static_cast<unsigned char>(0x80 >> (bit % 7));
    return out;
}

std::wstring hexOf(const Bytes& bytes) {
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring out;
    for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

// Looks for the bytes as one unbroken run of hex digits, all lower case or all upper case. A dump
// with separators between the bytes would not be found.
bool logHolds(const Bytes& secret) {
    const std::wstring lower = hexOf(secret);
    std::wstring upper = lower;
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
    return qh::test::LogCapture::instance().contains(lower) || qh::test::LogCapture::instance().contains(upper);
}

// Fixture that collects the byte strings which must stay out of the log and checks them once the
// test body is done. A test that obtains a new secret, such as a trusted-host id, has to add it to
// m_secrets itself.
class TrustedHostTest : public q7test::Q7ServiceTest {
protected:
    void SetUp() override {
        q7test::Q7ServiceTest::SetUp();
        qh::test::SecretLog::instance();
        // The expected secrets come from the helpers above and not from the SDK, so a wrong SDK
        // digest or PC id cannot hide itself here. The password is listed both as UTF-16 with its
        // terminator and in the form textBytes gives.
        m_secrets = {md5(utf16WithTerminator(kPassword)), utf16WithTerminator(kPassword), referencePcId(kAccountId),
                     qh::test::SecretLog::textBytes(kPassword)};
    }
    // With every level logged, no trusted-host id, PC id, digest or password
    // of the test reached the SDK's log file.
    void TearDown() override {
        const qh::test::SecretLog& log = qh::test::SecretLog::instance();
        // An empty log would let the checks below pass without proving anything.
        EXPECT_GT(log.size(), 0u);
        for (const Bytes& secret : m_secrets) EXPECT_FALSE(log.holds(secret));
        q7test::Q7ServiceTest::TearDown();
    }
    // Domain 0 with the mount point of its letter.
    CDomainAddress letterAddress() const {
        CDomainAddress address = q7test::addressOf(0);
        const std::wstring root = std::wstring(1, m_sim->letter(kId, 0)) + L":\\";
        // Copies the three characters of the root, such as "E:\", without a terminator; the next
        // line adds it at index 3.
        std::copy(root.begin(), root.end(), address.mountPoint);
        address.mountPoint[root.size()] = 0;
        return address;
    }
    // Ends the drive's not-ready window after a pulse (it counts medium commands).
    void settle(CUFDImpl* d) {
        // The ASSERTs in this helper end the helper and not the calling test, so after a failure
        // here the test still runs on.
        CDeviceHandle handle(d);
        ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
        int ready = CSDKUtils::UNIT_NOT_READY;
        // Starts from UNIT_NOT_READY so that at least one poll is made, and gives up after 50. The
        // polls themselves are what brings the window to its end.
        for (int i = 0; i < 50 && ready != CSDKUtils::UNIT_READY; ++i) ready = CSDKUtils::PollForUnitReady(handle);
        ASSERT_EQ(ready, CSDKUtils::UNIT_READY);
    }
    // Filled in SetUp, extended by the tests and read in TearDown.
    std::vector<Bytes> m_secrets;
    // Makes the drive, then a private area whose stored digest is the system's MD5 of kPassword;
    // createDeviceId can therefore succeed only if the SDK computes the same digest. The log is
    // cleared last, so sent() starts with the test's own commands.
    std::unique_ptr<CUFDImpl> drive(bool withSession = true, bool withArea = true) {
        std::unique_ptr<CUFDImpl> d = smartDrive(kId, withSession);
        if (withArea) configureArea(md5(utf16WithTerminator(kPassword)));
        m_sim->clearLog(kId);
        return d;
    }
    q7::CSecureSessionServiceImpl* session(CUFDImpl* d) {
        return service<q7::CSecureSessionServiceImpl>(d, q7::CSecureSessionServiceImpl::SERVICE_TYPE);
    }
    CTrustedImpl* trusted(CUFDImpl* d) { return service<CTrustedImpl>(d, CTrustedImpl::SERVICE_TYPE); }
    // Sends a command of its own, so call it after the checks on sent(). The word holds the failed
    // command in its upper 16 bits and the error number in the lower ones: 0xC20001 is error 1 of
    // command 0xC2.
    unsigned long lastError(CUFDImpl* d) {
        CDeviceHandle handle(d);
        CQ7_AUX_GetErrorCode_Cmd command;
        EXPECT_TRUE(executePrivateCommand(handle, command));
        return command.getErrorCode();
    }
};

TEST(PasswordDigest, IsMd5OfTheUtf16BytesWithTheTerminator) {
    EXPECT_EQ(utf16WithTerminator(L"a"), (Bytes{0x61, 0, 0, 0}));
    // The empty password is a valid input and hashes two zero bytes; a null pointer, tested below,
    // is refused.
    for (const wchar_t* password : {L"a", L"", kPassword}) {
        CPasswordDigest digest(password);
        EXPECT_EQ(digest.getStatus(), kStatusOk);
        EXPECT_EQ(Bytes(digest.getDigest(), digest.getDigest() + 16), md5(utf16WithTerminator(password)));
    }
    CPasswordDigest none(nullptr);
    EXPECT_EQ(none.getStatus(), kStatusWrongParameters);
}

TEST(TrustedPcId, SevenBitsOfTheAccountIdPerByte) {
    // The expansion is plain bit work, so a service without a drive is enough.
    CTrustedImpl service(1, nullptr);
    // The 0x55 filling shows that the output bytes are overwritten and not merely ORed into: a
    // leftover bit 0 would turn the expected 0xFE into 0xFF.
    Bytes pcId(16, 0x55);
    ASSERT_EQ(service.expandPCID(pcId.data(), Bytes(14, 0xFF).data()), kStatusOk);
    EXPECT_EQ(pcId, Bytes(16, 0xFE));
    Bytes first(14, 0);
    // A single bit at the very start pins the bit order: it must come out as 0x80 in byte 0 with
    // the other 15 bytes zero.
    first[0] = 0x80;
    ASSERT_EQ(service.expandPCID(pcId.data(), first.data()), kStatusOk);
    Bytes expected(16, 0);
    expected[0] = 0x80;
    EXPECT_EQ(pcId, expected);
    // Uneven patterns catch shifts that the all-ones and single-bit inputs would miss. The
    // accounts have 20 bytes here, and the last 6 do not influence the reference.
    for (unsigned seed = 1; seed < 6; ++seed) {
        const Bytes account = sdktest::pattern(20, seed);
        ASSERT_EQ(service.expandPCID(pcId.data(), account.data()), kStatusOk);
        EXPECT_EQ(pcId, referencePcId(account)) << seed;
    }
    EXPECT_EQ(service.expandPCID(nullptr, first.data()), kStatusWrongParameters);
    EXPECT_EQ(service.expandPCID(pcId.data(), nullptr), kStatusWrongParameters);
}

TEST_F(TrustedHostTest, RegisteredForTheListedTypes) {
    auto d = drive();
    EXPECT_NE(trusted(d.get()), nullptr);
    EXPECT_NE(service<q7::CConfigServiceImpl>(d.get(), q7::CConfigServiceImpl::SERVICE_TYPE), nullptr);
    sim::ServiceTable table;
    // This table lists type 4 alone, the configuration service, so asking for the trusted host
    // must give null.
    table.records = {q7test::serviceRecord(4, 1)};
    auto without = driveWithTable(table);
    EXPECT_EQ(trusted(without.get()), nullptr);
}

TEST_F(TrustedHostTest, TheIdIsCreatedInsideASessionAndOpensTheArea) {
    auto d = drive();
    CTrustedImpl* service = trusted(d.get());
    ASSERT_NE(service, nullptr);
    qh::test::LogCapture::instance().clear();
    // The id is 64 bytes long, and the caller supplies the buffer.
    Bytes hostId(64, 0);
    ASSERT_EQ(service->createDeviceId(q7test::addressOf(0), kPassword, kAccountId.data(), hostId.data()), kStatusOk);
    m_secrets.push_back(hostId);
    const sim::SmartState smart = smartState();
    ASSERT_EQ(smart.areas.at(0).trustedHosts.size(), 1u);
    // The id handed to the caller must be the one the drive stored, which proves that the
    // encrypted answer was decrypted correctly.
    EXPECT_EQ(hostId, smart.areas.at(0).trustedHosts[0].hostId);
    EXPECT_EQ(smart.areas.at(0).trustedHosts[0].pcId, referencePcId(kAccountId));
    // The PC id and digest travelled encrypted, the id came back encrypted,
    // and the session ended.
    const std::vector<int> opcodes = sent();
    // An ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(opcodes.empty());
    EXPECT_EQ(opcodes.back(), 0x89);
    const Bytes digest = md5(utf16WithTerminator(kPassword));
    // The plain payload would be the 16-byte PC id followed by the 16-byte digest. The drive
    // stored the right PC id above, so a difference here means encryption and not wrong data.
    EXPECT_NE(vendorRecord(kId, 0xC0).dataOut, concat(referencePcId(kAccountId), digest));
    EXPECT_NE(vendorRecord(kId, 0xC1).dataIn, hostId);
    EXPECT_EQ(session(d.get())->getState(), q7::CSecureSessionServiceImpl::STATE_CLOSED);

    // Opening with the id, inside a session of its own.
    m_sim->clearLog(kId);
    CDeviceHandle handle(d.get());
    ASSERT_EQ(service->openPrivateArea(handle, q7test::addressOf(0), kAccountId.data(), hostId.data()), kStatusOk);
    EXPECT_TRUE(m_sim->power(kId).isOpen(0));
    EXPECT_EQ(sent().back(), 0x89);
    // 16 bytes of PC id and 64 of host id. Encryption leaves the length as it is.
    EXPECT_EQ(vendorRecord(kId, 0xC2).dataOut.size(), 80u);
    EXPECT_NE(vendorRecord(kId, 0xC2).dataOut, concat(referencePcId(kAccountId), hostId));
    // Starts as false so that the true below must have been written by the call.
    bool open = false;
    EXPECT_EQ(service->isLoggedIn(q7test::addressOf(0), open), kStatusOk);
    EXPECT_TRUE(open);
    q7::CPrivateAreaParams params = {};
    ASSERT_EQ(service->getAreaInfo(q7test::addressOf(0), params), kStatusOk);
    EXPECT_EQ(params.open, 1);
    // 8192 blocks of 512 bytes, 4194304 in all. The ull suffix makes the product 64 bits wide.
    EXPECT_EQ(params.privateBytes, 8192ull * 512);
    EXPECT_EQ(params.attempts, 0u);
    // Already open: nothing is sent but the area query.
    m_sim->clearLog(kId);
    EXPECT_EQ(service->openPrivateArea(handle, q7test::addressOf(0), kAccountId.data(), hostId.data()), kStatusOk);
    for (const int opcode : sent()) EXPECT_EQ(opcode, 0xA0);

    // These look for hex text in the captured log lines, in addition to the search of the log file
    // in TearDown.
    EXPECT_FALSE(logHolds(hostId));
    EXPECT_FALSE(logHolds(digest));
    EXPECT_FALSE(logHolds(referencePcId(kAccountId)));
}

TEST_F(TrustedHostTest, WithoutSessionServiceTheCommandsTravelPlainly) {
    auto d = drive(false);
    CTrustedImpl* service = trusted(d.get());
    ASSERT_NE(service, nullptr);
    Bytes hostId(64, 0);
    ASSERT_EQ(service->createDeviceId(q7test::addressOf(0), kPassword, kAccountId.data(), hostId.data()), kStatusOk);
    // The counterpart of the session test: the same two payloads are compared for equality, which
    // also fixes their order, PC id first and digest second.
    EXPECT_EQ(vendorRecord(kId, 0xC0).dataOut, concat(referencePcId(kAccountId), md5(utf16WithTerminator(kPassword))));
    EXPECT_EQ(vendorRecord(kId, 0xC1).dataIn, hostId);
    CDeviceHandle handle(d.get());
    EXPECT_EQ(service->openPrivateArea(handle, q7test::addressOf(0), kAccountId.data(), hostId.data()), kStatusOk);
    EXPECT_TRUE(m_sim->power(kId).isOpen(0));
}

TEST_F(TrustedHostTest, AnotherPcIdOrAWrongPasswordIsRefusedAndCounted) {
    auto d = drive();
    CTrustedImpl* service = trusted(d.get());
    ASSERT_NE(service, nullptr);
    Bytes hostId(64, 0);
    ASSERT_EQ(service->createDeviceId(q7test::addressOf(0), kPassword, kAccountId.data(), hostId.data()), kStatusOk);

    CDeviceHandle handle(d.get());
    // Another account with a valid host id: the drive must tie the id to the PC id it was created
    // for.
    const Bytes otherAccount = sdktest::pattern(20, 12);
    EXPECT_EQ(service->openPrivateArea(handle, q7test::addressOf(0), otherAccount.data(), hostId.data()),
              kStatusCommunicationFailure);
    EXPECT_FALSE(m_sim->power(kId).isOpen(0));
    // The session is closed after a refusal too. The 0xC2 error read below is still in the
    // register, so closing did not overwrite it.
    EXPECT_EQ(sent().back(), 0x89);
    EXPECT_EQ(smartState().areas.at(0).attempts, 1u);
    EXPECT_EQ(lastError(d.get()), 0xC20001u);

    Bytes other(64, 0);
    EXPECT_EQ(service->createDeviceId(q7test::addressOf(0), L"wrong", kAccountId.data(), other.data()),
              kStatusCommunicationFailure);
    // A refused open and a refused creation share one counter: the open made it 1, the wrong
    // password makes it 2.
    EXPECT_EQ(smartState().areas.at(0).attempts, 2u);
    EXPECT_EQ(lastError(d.get()), 0xC00001u);
    // On failure the caller's buffer keeps its zeros.
    EXPECT_EQ(other, Bytes(64, 0));
    // The right pair still opens, and clears the count.
    EXPECT_EQ(service->openPrivateArea(handle, q7test::addressOf(0), kAccountId.data(), hostId.data()), kStatusOk);
    EXPECT_EQ(smartState().areas.at(0).attempts, 0u);
}

TEST_F(TrustedHostTest, RefusalsBeforeAnyTrustedHostCommand) {
    // A session service but no private area, so domain 0 passes the address checks and fails on
    // its configuration.
    auto d = drive(true, false);
    CTrustedImpl* service = trusted(d.get());
    ASSERT_NE(service, nullptr);
    Bytes hostId(64, 0);
    // The null cases use a domain that has no area either, yet expect kStatusWrongParameters: the
    // pointers are judged before the configuration. Domain 1 exists but has the wrong type, while
    // 2 and 0xFF name no domain.
    struct Case {
        unsigned char domain;
        const wchar_t* password;
        const unsigned char* account;
        unsigned char* out;
        STATUS expected;
    } cases[] = {
        {0, nullptr, kAccountId.data(), hostId.data(), kStatusWrongParameters},
        {0, kPassword, nullptr, hostId.data(), kStatusWrongParameters},
        {0, kPassword, kAccountId.data(), nullptr, kStatusWrongParameters},
        {0, kPassword, kAccountId.data(), hostId.data(), kStatusConfigurationError},  // no private area
        {1, kPassword, kAccountId.data(), hostId.data(), kStatusDomainTypeNotSupported},
        {2, kPassword, kAccountId.data(), hostId.data(), kStatusIllegalDomainAddress},
        {0xFF, kPassword, kAccountId.data(), hostId.data(), kStatusIllegalDomainAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "domain " << int(c.domain) << " expected " << c.expected);
        // Cleared per case so that the opcodes checked below belong to this call alone.
        m_sim->clearLog(kId);
        EXPECT_EQ(service->createDeviceId(q7test::addressOf(c.domain), c.password, c.account, c.out), c.expected);
        // Configuration queries (0x00 for the configuration service's
        // fields) and the area query only.
        for (const int opcode : sent()) EXPECT_TRUE(opcode == 0x21 || opcode == 0x00 || opcode == 0xA0) << opcode;
    }
    CDeviceHandle handle(d.get());
    EXPECT_EQ(service->openPrivateArea(handle, q7test::addressOf(0), kAccountId.data(), hostId.data()),
              kStatusConfigurationError);
    // No private area: the login is refused.
    m_sim->clearLog(kId);
    EXPECT_EQ(service->login(letterAddress(), kAccountId.data(), hostId.data(), false), kStatusConfigurationError);
    for (const int opcode : sent()) EXPECT_TRUE(opcode == 0x21 || opcode == 0x00 || opcode == 0xA0) << opcode;
    // These addresses carry no mount point and the area is still missing, yet the null pointer
    // decides the result.
    EXPECT_EQ(service->login(q7test::addressOf(0), nullptr, hostId.data(), false), kStatusWrongParameters);
    EXPECT_EQ(service->login(q7test::addressOf(0), kAccountId.data(), nullptr, false), kStatusWrongParameters);
}

TEST_F(TrustedHostTest, TheTrustedLoginOpensTheAreaWithoutThePassword) {
    auto d = drive();
    CTrustedImpl* service = trusted(d.get());
    ASSERT_NE(service, nullptr);
    Bytes hostId(64, 0);
    ASSERT_EQ(service->createDeviceId(q7test::addressOf(0), kPassword, kAccountId.data(), hostId.data()), kStatusOk);
    m_secrets.push_back(hostId);
    // Each round logs out at its end, so the second one also starts from a closed area.
    for (bool lock : {false, true}) {
        SCOPED_TRACE(lock ? "with the lock" : "without the lock");
        // The pulse of the previous login or logout may have left the drive not ready, and this
        // login needs a ready one.
        settle(d.get());
        m_sim->clearLog(kId);
        ASSERT_EQ(service->login(letterAddress(), kAccountId.data(), hostId.data(), lock), kStatusOk);
        EXPECT_TRUE(m_sim->power(kId).isOpen(0));
        const std::vector<int> ops = sent();
        // 0xA4 is the open that takes a password; the trusted login has to do with 0xC2 alone.
        EXPECT_EQ(std::count(ops.begin(), ops.end(), 0xA4), 0);  // no password
        const auto open = std::find(ops.begin(), ops.end(), 0xC2);
        ASSERT_NE(open, ops.end());
        // The search starts at the 0xC2 found above, so a pulse sent before the open would not
        // count.
        EXPECT_NE(std::find(open, ops.end(), 0x100), ops.end());  // the pulse after the open
        bool locked = false;
        for (const sim::LogRecord& r : m_sim->log(kId)) locked = locked || r.op == "lock";
        // Holds in both directions: a lock when asked for, and no lock record otherwise.
        EXPECT_EQ(locked, lock);

        // Open already: nothing is sent but the queries.
        m_sim->clearLog(kId);
        EXPECT_EQ(service->login(letterAddress(), kAccountId.data(), hostId.data(), lock), kStatusOk);
        for (const int opcode : sent()) EXPECT_TRUE(opcode == 0x21 || opcode == 0x00 || opcode == 0xA0) << opcode;

        CDeviceHandle handle(d.get());
        ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
        // Logout works on an open handle supplied by the caller, hence the open just before.
        ASSERT_EQ(service->logout(handle, q7test::addressOf(0)), kStatusOk);
        EXPECT_FALSE(m_sim->power(kId).isOpen(0));
    }

    // Another PC id: refused, counted, the area stays closed.
    const Bytes otherAccount = sdktest::pattern(20, 12);
    // The SDK derives this PC id too, so it must stay out of the log as well.
    m_secrets.push_back(referencePcId(otherAccount));
    settle(d.get());
    EXPECT_EQ(service->login(letterAddress(), otherAccount.data(), hostId.data(), false), kStatusCommunicationFailure);
    EXPECT_FALSE(m_sim->power(kId).isOpen(0));
    EXPECT_EQ(smartState().areas.at(0).attempts, 1u);
    unsigned long attempts = 0;
    // The attempt count as the SDK reports it must agree with the simulated drive's own state.
    ASSERT_EQ(service->getCurNOA(q7test::addressOf(0), attempts), kStatusOk);
    EXPECT_EQ(attempts, 1u);
    // A refused lock: 202 before any trusted-host command.
    sim::Fault refuse;
    // Fails the volume lock with access denied. The login that follows uses the right account and
    // id, so the lock is the one thing that can refuse it.
    refuse.match = "volume:lock";
    refuse.action = sim::FaultAction::Transport;
    refuse.error = ERROR_ACCESS_DENIED;
    ASSERT_TRUE(m_sim->addFault(kId, refuse));
    m_sim->clearLog(kId);
    EXPECT_EQ(service->login(letterAddress(), kAccountId.data(), hostId.data(), true), kStatusDeviceLockFailure);
    // Removed at once, so that the fault cannot touch anything after this call.
    m_sim->clearFaults(kId);
    const std::vector<int> refused = sent();
    EXPECT_EQ(std::count(refused.begin(), refused.end(), 0xC2), 0);
    EXPECT_FALSE(m_sim->power(kId).isOpen(0));
}

}  // namespace
