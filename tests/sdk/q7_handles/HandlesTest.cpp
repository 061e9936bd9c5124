// The smart drive's public service handles on a simulated smart drive: each
// operation reaches the registered service with its options turned into
// flags, an empty handle or a service the drive does not list gives 501 with
// nothing touched, copies share one service, cookie names are converted to
// UTF-8 before anything is sent.

#include "Q7ServiceTestSupport.h"

#include "CookieImpl.h"
#include "PasswordDigest.h"
#include "StatusCallback.h"
#include "q7/CD.h"
#include "q7/ConfigService.h"
#include "q7/Cookie.h"
#include "q7/PrivateArea.h"
#include "q7/Utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace vorn;
using q7test::Bytes;
using q7test::kId;

namespace {

const wchar_t kPassword[] = L"Geheim 1";
const Bytes kAccountId = sdktest::pattern(20, 7);

// The 16 bytes are copied, since the digest object they belong to ends with this function.
Bytes digestOf(const wchar_t* password) {
    CPasswordDigest digest(password);
    return Bytes(digest.getDigest(), digest.getDigest() + 16);
}

class HandlesTest : public q7test::Q7ServiceTest {
protected:
    // The simulator is given the private area directly: 8192 sectors, ten login attempts and the
    // digest of kPassword. The log is cleared last, so a test finds only the commands of its own
    // calls in it.
    std::unique_ptr<CUFDImpl> drive(bool withArea = true) {
        std::unique_ptr<CUFDImpl> d = smartDrive(kId);
        if (withArea) configureArea(digestOf(kPassword), 8192, 10);
        m_sim->clearLog(kId);
        return d;
    }
    // Domain 0 named by its letter, as the application names it.
    CDomainAddress dataDomain() const {
        // The index is left unknown, so the service has to find the domain by its letter.
        CDomainAddress a = q7test::addressOf(CDomainAddress::UNKNOWN_INDEX);
        a.mountPoint[0] = m_sim->letter(kId, 0);
        a.mountPoint[1] = L':';
        a.mountPoint[2] = L'\\';
        return a;
    }
    // Covers the records since the log was last cleared; each comparison adds 0 or 1.
    int count(const char* op) const {
        int n = 0;
        for (const sim::LogRecord& r : m_sim->log(kId)) n += r.op == op;
        return n;
    }
    sim::DriveState driveState() const {
        sim::DriveState s;
        // EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns one.
        EXPECT_TRUE(m_sim->state(kId, s));
        return s;
    }
    // A blank hidden area for the cookies.
    void blankCookies(CUFDImpl* d) {
        // The assertions leave only this helper, not the test. Clearing the log afterwards keeps
        // the traffic of the formatting out of later counts.
        CCookieImpl* c = service<CCookieImpl>(d, 8);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->format(true), kStatusOk);
        m_sim->clearLog(kId);
    }
};

TEST_F(HandlesTest, EmptyHandlesGive501AndTouchNothing) {
    CDomainAddress address = q7test::addressOf(0);
    // The outputs start with values that a stray write would change; they are compared again after
    // the calls.
    bool flag = true;
    unsigned long count = 77;
    unsigned long long a = 5, b = 6;
    int value = 9;
    wchar_t hint[40] = L"x";
    unsigned long length = 40;
    unsigned char id[64] = {1};
    q7::CPrivateAreaParams params = {};
    params.attempts = 3;
    CDomainCfgList list;

    // Built without a drive, so they have no service to pass a call on to.
    q7::CPrivateArea area;
    q7::CTrusted trusted;
    q7::CCookie cookie;
    q7::CUtils utils;
    q7::CCD cd;
    q7::CConfigService config;
    const STATUS results[] = {
        area.getAreaParameters(address, params),
        area.login(address, kPassword, 0),
        area.logout(address, 0),
        area.getHint(address, hint, length),
        area.setHint(address, L"h"),
        area.getAreaSizes(address, a, b),
        area.getMinSize(a),
        area.isLoggedIn(address, flag),
        area.isSecured(address, flag),
        area.changePassword(address, kPassword, L"new", L"h"),
        area.getFixFormatSize(address, 1 << 20, b),
        area.getCurNOA(address, count),
        area.getMaxNOA(count),
        trusted.createDeviceId(address, kPassword, kAccountId.data(), id),
        trusted.login(address, kAccountId.data(), id, 0),
        trusted.isSecured(address, flag),
        cookie.write(L"Brimsel", L"Lang", 1),
        cookie.read(L"Brimsel", L"Lang", value),
        utils.isWriteProtected(address, flag),
        utils.configureWriteProtection(address, true, 0),
        utils.reconnect(),
        cd.getDomains(list),
        config.getDomains(list),
    };
    // The number printed on a failure is the position in the list above, from 0: 1 is area.login
    // and 13 is trusted.createDeviceId.
    for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i) EXPECT_EQ(results[i], kStatusNotSupported) << i;
    EXPECT_TRUE(flag);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(a, 5u);
    EXPECT_EQ(b, 6u);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(length, 40u);
    EXPECT_EQ(std::wstring(hint), L"x");
    EXPECT_EQ(id[0], 1);
    EXPECT_EQ(params.attempts, 3u);
    EXPECT_EQ(list.size(), 0u);
    unsigned short version = 0;
    // The version needs the service and fails like the rest, while the type is known to the handle
    // itself and is answered even when it is empty.
    EXPECT_EQ(area.getServiceVersion(version), kStatusNotSupported);
    EXPECT_EQ(area.getServiceType(), 12);
    EXPECT_EQ(trusted.getServiceType(), 14);
    EXPECT_EQ(cookie.getServiceType(), 8);
    EXPECT_EQ(utils.getServiceType(), 20);
    EXPECT_EQ(cd.getServiceType(), 6);
    EXPECT_EQ(config.getServiceType(), 4);
}

TEST_F(HandlesTest, AServiceTheDriveDoesNotListGives501) {
    sim::ServiceTable table;
    // Types 4, 12 and 20 are listed, so the CD (6), cookie (8) and trusted (14) handles find no
    // service.
    table.records = {q7test::serviceRecord(4, 1), q7test::serviceRecord(12, 1), q7test::serviceRecord(20, 1)};
    std::unique_ptr<CUFDImpl> d = driveWithTable(table);
    m_sim->clearLog(kId);
    CDomainCfgList list;
    q7::CCD cd(d.get());
    EXPECT_EQ(cd.getImpl(), nullptr);
    EXPECT_EQ(cd.getDomains(list), kStatusNotSupported);
    int value = 0;
    EXPECT_EQ(q7::CCookie(d.get()).read(L"Brimsel", L"Lang", value), kStatusNotSupported);
    bool flag = false;
    EXPECT_EQ(q7::CTrusted(d.get()).isSecured(q7test::addressOf(0), flag), kStatusNotSupported);
    // Checked before the listed service is asked, since its own commands would fill the log.
    EXPECT_TRUE(sent().empty());
    // The listed ones answer.
    EXPECT_EQ(q7::CConfigService(d.get()).getDomains(list), kStatusOk);
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(HandlesTest, DomainsOfTheDriveAndOfItsCd) {
    std::unique_ptr<CUFDImpl> d = drive(false);
    CUFD handle(d.get());
    CDomainCfgList all, cds;
    ASSERT_EQ(q7::CConfigService(handle).getDomains(all), kStatusOk);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at(0).getType(), 2u);
    EXPECT_EQ(all.at(0).getName()[0], m_sim->letter(kId, 0));
    EXPECT_EQ(all.at(1).getType(), 3u);
    // The same drive seen more narrowly: the configuration service lists both domains, the CD
    // service only the one of type 3.
    ASSERT_EQ(q7::CCD(handle).getDomains(cds), kStatusOk);
    ASSERT_EQ(cds.size(), 1u);
    EXPECT_EQ(cds.at(0).getType(), 3u);
}

TEST_F(HandlesTest, PrivateAreaQueriesMatchTheDrive) {
    std::unique_ptr<CUFDImpl> d = drive();
    q7::CPrivateArea area(d.get());
    ASSERT_NE(area.getImpl(), nullptr);
    // The service reached without the handle, as a second answer to compare with.
    q7::CPrivateAreaImpl* impl = service<q7::CPrivateAreaImpl>(d.get(), 12);
    const CDomainAddress address = dataDomain();
    // Both start as the opposite of what is expected, so an output that is never set is noticed.
    bool secured = false, open = true;
    ASSERT_EQ(area.isSecured(address, secured), kStatusOk);
    EXPECT_TRUE(secured);
    ASSERT_EQ(area.isLoggedIn(address, open), kStatusOk);
    EXPECT_FALSE(open);
    q7::CPrivateAreaParams params = {};
    ASSERT_EQ(area.getAreaParameters(address, params), kStatusOk);
    // 8192 * 512 = 4194304 bytes, the area that drive() configured.
    EXPECT_EQ(params.privateBytes, 8192ull * 512);
    unsigned long long publicBytes = 0, privateBytes = 0;
    ASSERT_EQ(area.getAreaSizes(address, publicBytes, privateBytes), kStatusOk);
    EXPECT_EQ(privateBytes, params.privateBytes);
    EXPECT_EQ(publicBytes, params.publicBytes);
    // The two areas share the domain without a gap: together they are its full size.
    EXPECT_EQ(publicBytes + privateBytes, uint64_t(driveState().domains.at(0).sectors) * 512);

    // The two start out different, so they cannot agree merely because neither was set.
    unsigned long long minimum = 0, expectedMinimum = 1;
    ASSERT_EQ(area.getMinSize(minimum), kStatusOk);
    // The handle takes no address here while the service does; the handle's answer has to be the
    // one for domain 0.
    ASSERT_EQ(impl->getMinSize(q7test::addressOf(0), expectedMinimum), kStatusOk);
    EXPECT_EQ(minimum, expectedMinimum);
    EXPECT_GT(minimum, 0u);
    unsigned long long fixed = 0, expectedFixed = 1;
    // 3000000 bytes are 5859.375 sectors, so the size cannot be used as it is. The handle has to
    // pass on the value the service rounds it to.
    ASSERT_EQ(area.getFixFormatSize(address, 3000000, fixed), kStatusOk);
    ASSERT_EQ(impl->getClosestValidSize(q7test::addressOf(0), 3000000, expectedFixed), kStatusOk);
    EXPECT_EQ(fixed, expectedFixed);

    // A wrong password counts; the copy sees the same drive.
    const q7::CPrivateArea copy(area);
    EXPECT_EQ(copy.getImpl(), area.getImpl());
    EXPECT_NE(area.login(address, L"wrong", q7::CPrivateArea::OPTION_NO_LOCK), kStatusOk);
    unsigned long current = 0, maximum = 0;
    // The failed login went through the first handle and the count is read through a copy of its
    // copy, so 1 shows that they reach the same drive.
    ASSERT_EQ(q7::CPrivateArea(copy).getCurNOA(address, current), kStatusOk);
    EXPECT_EQ(current, 1u);
    ASSERT_EQ(area.getMaxNOA(maximum), kStatusOk);
    EXPECT_EQ(maximum, 10u);
}

TEST_F(HandlesTest, LoginAndLogoutLockTheVolumesUnlessOptionBitZero) {
    std::unique_ptr<CUFDImpl> d = drive();
    q7::CPrivateArea area(d.get());
    const CDomainAddress address = dataDomain();
    // With 0 the volumes are locked and with 1 they are not; the area opens and closes either way.
    // The log is cleared before each call, so a lock taken for the login is not counted for the
    // logout.
    for (unsigned long options : {0ul, 1ul}) {
        SCOPED_TRACE(options);
        m_sim->clearLog(kId);
        ASSERT_EQ(area.login(address, kPassword, options), kStatusOk);
        EXPECT_TRUE(m_sim->power(kId).isOpen(0));
        EXPECT_EQ(count("lock") > 0, options == 0);
        m_sim->clearLog(kId);
        ASSERT_EQ(area.logout(address, options), kStatusOk);
        EXPECT_FALSE(m_sim->power(kId).isOpen(0));
        EXPECT_EQ(count("lock") > 0, options == 0);
    }
}

TEST_F(HandlesTest, HintAndPasswordChange) {
    std::unique_ptr<CUFDImpl> d = drive();
    blankCookies(d.get());
    q7::CPrivateArea area(d.get());
    const CDomainAddress address = dataDomain();
    ASSERT_EQ(area.setHint(address, L"Katze"), kStatusOk);
    wchar_t hint[40] = {};
    unsigned long length = 40;
    ASSERT_EQ(area.getHint(address, hint, length), kStatusOk);
    EXPECT_EQ(std::wstring(hint), L"Katze");
    // A hint of 33 characters is too long and is refused.
    EXPECT_EQ(area.setHint(address, std::wstring(33, L'h').c_str()), kStatusWrongParameters);

    ASSERT_EQ(area.changePassword(address, kPassword, L"Neu 2", L"Hund"), kStatusOk);
    // The length is passed by reference, so it is set to the size of the buffer again before the
    // second read.
    length = 40;
    ASSERT_EQ(area.getHint(address, hint, length), kStatusOk);
    EXPECT_EQ(std::wstring(hint), L"Hund");
    // The old password must fail before the new one is tried, which shows that it was replaced and
    // not just joined by another.
    EXPECT_NE(area.login(address, kPassword, q7::CPrivateArea::OPTION_NO_LOCK), kStatusOk);
    EXPECT_EQ(area.login(address, L"Neu 2", q7::CPrivateArea::OPTION_NO_LOCK), kStatusOk);
    EXPECT_TRUE(m_sim->power(kId).isOpen(0));
}

// Keeps the latest report only. The value -1 means that none came, as a reported percentage is
// unsigned.
class Percent : public vorn::CProgressCallback {
public:
    void onProgress(unsigned short percent) override { last = percent; }
    int last = -1;
};

TEST_F(HandlesTest, ConfigureOptionsLockFormatAndForce) {
    std::unique_ptr<CUFDImpl> d = drive(false);
    blankCookies(d.get());
    q7::CPrivateArea area(d.get());
    const CDomainAddress address = dataDomain();
    CPrivateAreaConfig config;
    config.setPassword(kPassword);
    config.setHint(L"Tor");
    config.setSize(uint64_t(driveState().domains.at(0).sectors) * 512 / 2);
    config.setPublicLabel("PUBLIC");
    config.setPrivateLabel("PRIVATE");
    // Counts WRITE(10) commands, opcode 0x2A, which is how formatting shows in the log. The check
    // for an empty command has to stand before its first byte is read.
    auto writes = [this] {
        int n = 0;
        for (const sim::LogRecord& r : m_sim->log(kId)) n += r.op == "scsi" && !r.cdb.empty() && r.cdb[0] == 0x2A;
        return n;
    };
    // Options 0: the volumes locked, both areas formatted.
    Percent progress;
    ASSERT_EQ(area.configure(address, config, &progress, 0), kStatusOk);
    EXPECT_GT(count("lock"), 0);
    EXPECT_GT(writes(), 0);
    EXPECT_EQ(progress.last, 100);
    bool secured = false;
    ASSERT_EQ(area.isSecured(address, secured), kStatusOk);
    EXPECT_TRUE(secured);
    wchar_t hint[40] = {};
    unsigned long length = 40;
    ASSERT_EQ(area.getHint(address, hint, length), kStatusOk);
    EXPECT_EQ(std::wstring(hint), L"Tor");

    // Open: refused without force (101), closed first with it; no lock and no
    // format with bits 0 and 1.
    ASSERT_EQ(area.login(address, kPassword, q7::CPrivateArea::OPTION_NO_LOCK), kStatusOk);
    // A quarter instead of the half configured before, so that the final size check can tell the
    // new area from the old one.
    config.setSize(uint64_t(driveState().domains.at(0).sectors) * 512 / 4);
    const unsigned long quiet = q7::CPrivateArea::OPTION_NO_LOCK | q7::CPrivateArea::OPTION_NO_FORMAT;
    EXPECT_EQ(area.configure(address, config, nullptr, quiet), kStatusWrongState);
    // Cleared after the refused attempt, so the counts below belong to the forced call alone.
    m_sim->clearLog(kId);
    ASSERT_EQ(area.configure(address, config, nullptr, quiet | q7::CPrivateArea::OPTION_FORCE), kStatusOk);
    EXPECT_EQ(count("lock"), 0);
    EXPECT_EQ(writes(), 0);
    EXPECT_FALSE(m_sim->power(kId).isOpen(0));
    unsigned long long publicBytes = 0, privateBytes = 0;
    ASSERT_EQ(area.getAreaSizes(address, publicBytes, privateBytes), kStatusOk);
    // Only the range is checked, above zero and below the former half, which leaves room for
    // rounding of the quarter asked for.
    EXPECT_GT(privateBytes, 0u);
    EXPECT_LT(privateBytes, uint64_t(driveState().domains.at(0).sectors) * 512 / 2);
}

TEST_F(HandlesTest, TrustedHandleCreatesTheHostIdAndIsAPrivateArea) {
    std::unique_ptr<CUFDImpl> d = drive();
    q7::CTrusted trusted(d.get());
    ASSERT_NE(trusted.getImpl(), nullptr);
    const CDomainAddress address = dataDomain();
    // 64 bytes for the service to fill; the caller owns the buffer.
    Bytes hostId(64, 0);
    ASSERT_EQ(trusted.createDeviceId(address, kPassword, kAccountId.data(), hostId.data()), kStatusOk);
    const sim::SmartState smart = smartState();
    ASSERT_EQ(smart.areas.at(0).trustedHosts.size(), 1u);
    // What the caller received must equal what the drive stored for this host.
    EXPECT_EQ(hostId, smart.areas.at(0).trustedHosts[0].hostId);
    // Every private-area operation is the trusted handle's too.
    bool open = true, secured = false;
    ASSERT_EQ(trusted.isSecured(address, secured), kStatusOk);
    EXPECT_TRUE(secured);
    ASSERT_EQ(trusted.login(address, kPassword, q7::CPrivateArea::OPTION_NO_LOCK), kStatusOk);
    ASSERT_EQ(trusted.isLoggedIn(address, open), kStatusOk);
    EXPECT_TRUE(open);
    ASSERT_EQ(trusted.logout(address, q7::CPrivateArea::OPTION_NO_LOCK), kStatusOk);
    EXPECT_FALSE(m_sim->power(kId).isOpen(0));
    // A null account id is refused by the service before anything is sent.
    m_sim->clearLog(kId);
    EXPECT_EQ(trusted.createDeviceId(address, kPassword, nullptr, hostId.data()), kStatusWrongParameters);
    EXPECT_TRUE(sent().empty());
}

TEST_F(HandlesTest, CookiesByWideNames) {
    std::unique_ptr<CUFDImpl> d = drive(false);
    blankCookies(d.get());
    q7::CCookie cookie{CUFD(d.get())};
    int value = 0;
    // The blank area gives data not found, a different answer from the one for a drive without the
    // cookie service.
    EXPECT_EQ(cookie.read(L"Brimsel", L"Lang", value), kStatusDataNotFound);
    ASSERT_EQ(cookie.write(L"Brimsel", L"Lang", 0x409), kStatusOk);
    // The name has two letters outside ASCII and the value is negative, so both the conversion and
    // the sign are put to the test.
    ASSERT_EQ(cookie.write(L"Brimsel", L"Gr\u00fc\u00dfe", -3), kStatusOk);
    ASSERT_EQ(cookie.read(L"Brimsel", L"Lang", value), kStatusOk);
    EXPECT_EQ(value, 0x409);
    // Stored under the UTF-8 name, found by the service directly.
    CCookieImpl* impl = service<CCookieImpl>(d.get(), 8);
    // The two letters become C3 BC and C3 9F. The literal is split before the e, because e is a
    // hex digit and would otherwise be taken into the escape.
    ASSERT_EQ(impl->getInt("Brimsel",
                           "Gr\xc3\xbc\xc3\x9f"
                           "e",
                           value),
              kStatusOk);
    EXPECT_EQ(value, -3);

    // A name that does not convert: 105 with nothing sent.
    m_sim->clearLog(kId);
    // A value that must survive the failed read.
    value = 5;
    // A high surrogate without its low half, in the section name; the read below has a lone low
    // surrogate in the entry name. Neither has a UTF-8 form.
    EXPECT_EQ(cookie.write(L"Brim\xd800sel", L"Lang", 1), kStatusInternalError);
    EXPECT_EQ(cookie.read(L"Brimsel", L"Lang\xdc00", value), kStatusInternalError);
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(sent().empty());
    // A second drive object (another process's view) reads what was written.
    std::unique_ptr<CUFDImpl> again = makeDevice();
    // This object took no part in the writing, so the value has to come from what the drive
    // stores.
    ASSERT_EQ(q7::CCookie(again.get()).read(L"Brimsel", L"Lang", value), kStatusOk);
    EXPECT_EQ(value, 0x409);
}

TEST_F(HandlesTest, WriteProtectionOfTheDataDomain) {
    std::unique_ptr<CUFDImpl> d = drive(false);
    q7::CUtils utils(d.get());
    ASSERT_NE(utils.getImpl(), nullptr);
    const CDomainAddress address = dataDomain();
    bool on = true;
    ASSERT_EQ(utils.isWriteProtected(address, on), kStatusOk);
    EXPECT_FALSE(on);
    sim::DriveState state = driveState();
    // The bit is set in the simulator, past the SDK, so the next query gives the right answer only
    // if it asks the drive again.
    state.domains[0].flags |= 0x0001;
    ASSERT_TRUE(m_sim->setState(kId, state));
    ASSERT_EQ(q7::CUtils(utils).isWriteProtected(address, on), kStatusOk);
    EXPECT_TRUE(on);
    // Domain 1 is the CD, for which the query is refused by its type.
    EXPECT_EQ(utils.isWriteProtected(q7test::addressOf(1), on), kStatusDomainTypeNotSupported);
}

}  // namespace
