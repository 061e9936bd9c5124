// The smart drive's CD service against the simulated drive (a data domain 0
// and a CD domain 1 of 4096 sectors): the service record, the owner's lock,
// the unlock inside the CD-owner session, image burns plain and locked, and
// the images refused before anything is written.

#include "Q7ServiceTestSupport.h"

#include "CallbackProxy.h"
#include "q7/CDServiceImpl.h"
#include "q7/SecureSessionImplU.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace vorn;
using q7::CCDServiceImpl;
using q7test::Bytes;
using q7test::kId;

namespace {

// Calls the CD service through its public methods and compares the result with two other
// witnesses: the simulator's command log and the simulated drive's own state and image file. The
// fixture builds the drive object, hands out the service and the CD domain's address, and reads
// the log back as opcodes or records. The log is cleared after preparation steps, so that a count
// covers just the calls under test. The lock flag lives in the simulated drive, so the order of
// lock, unlock and burn within a test decides the expected status.
const unsigned char kCd = 1;

// Keeps the percentages in order of arrival, so a test compares the whole sequence and notices a
// repeated or missing report.
class Progress : public CProgressCallback {
public:
    void onProgress(unsigned short percent) override { reports.push_back(percent); }
    std::vector<unsigned short> reports;
};

class CDServiceTest : public q7test::Q7ServiceTest {
protected:
    std::unique_ptr<CUFDImpl> drive(bool withSession = true) {
        std::unique_ptr<CUFDImpl> d = smartDrive(kId, withSession);
        // The CD domain's letter belongs to the drive as well.
        const wchar_t cdLetter = m_sim->letter(kId, 1);
        EXPECT_NE(cdLetter, 0);
        // Letters form a bit mask with A at bit 0: a CD letter E adds 1 << 4 = 0x10. OR-ing keeps
        // the data domain's letter.
        d->setDriveLetters(d->driveLetters() | (1u << (cdLetter - L'A')));
        // Commands sent while the object was built must not count in a test's checks.
        m_sim->clearLog(kId);
        return d;
    }
    long countOf(int opcode) {
        const std::vector<int> ops = sent();
        return (long)std::count(ops.begin(), ops.end(), opcode);
    }
    CCDServiceImpl* cd(CUFDImpl* d) { return service<CCDServiceImpl>(d, CCDServiceImpl::SERVICE_TYPE); }
    CDomainAddress cdAddress() {
        CDomainAddress address = q7test::addressOf(kCd);
        // Four characters with the terminating zero, so the mount point is a complete root path.
        const wchar_t root[] = {m_sim->letter(kId, 1), L':', L'\\', 0};
        std::copy(root, root + 4, address.mountPoint);
        return address;
    }
    // Reads the flag from the simulator's state instead of asking the service, so a wrong status
    // from the service cannot hide the real lock state.
    bool domainLocked() {
        sim::DriveState state;
        EXPECT_TRUE(m_sim->state(kId, state));
        return (state.domains[kCd].flags & CCDServiceImpl::LOCKED_FLAG) != 0;
    }
    // The offset counts from the start of the drive's image file, so a position in the CD domain
    // needs cdOffset() added. Bytes that a short read does not deliver stay zero.
    Bytes imageAt(uint64_t offset, size_t length) {
        std::ifstream in(m_sim->imagePath(kId).c_str(), std::ios::binary);
        in.seekg(std::streamoff(offset));
        Bytes out(length);
        in.read(reinterpret_cast<char*>(out.data()), std::streamsize(length));
        return out;
    }
    uint64_t cdOffset() {
        sim::DriveState state;
        EXPECT_TRUE(m_sim->state(kId, state));
        return state.domainOffset(kCd);
    }
    // Picks out command 0x42, which carries the image blocks, so the size of the result is the
    // number of block writes.
    std::vector<sim::LogRecord> writes() {
        std::vector<sim::LogRecord> out;
        for (const sim::LogRecord& r : vendorRecords(kId))
            if (sstest::vendorOpcodeOf(r) == 0x42) out.push_back(r);
        return out;
    }
    // The block number lies in bytes 4 to 7 of the command, highest byte first: 0, 0, 0, 1 is
    // block 1.
    static unsigned long blockOf(const sim::LogRecord& r) {
        return (unsigned long)(r.cdb[4] << 24 | r.cdb[5] << 16 | r.cdb[6] << 8 | r.cdb[7]);
    }
    const Bytes m_modulus = sdktest::pattern(64, 3);
    const Bytes m_exponent = sstest::q7HostExponent();
};

TEST_F(CDServiceTest, RecordIsTheTwelveBytesOfTheServiceFields) {
    std::unique_ptr<CUFDImpl> d = drive();
    ASSERT_NE(cd(d.get()), nullptr);
    unsigned char record[12] = {};
    ASSERT_EQ(cd(d.get())->isAvailable(record), kStatusOk);
    EXPECT_EQ(Bytes(record, record + 12), (Bytes{1, 0, 0, 8, 0, 0, 'Q', 'H', 'C', 'D', 0, 0}));

    sim::ServiceTable table = sim::defaultServiceTable();
    // Cuts the record from twelve bytes to ten: isAvailable has to refuse the length instead of
    // returning a partly filled record.
    for (sim::ServiceRecord& r : table.records)
        if (r.type == 6) r.fields.resize(10);
    std::unique_ptr<CUFDImpl> other = driveWithTable(table);
    ASSERT_NE(cd(other.get()), nullptr);
    EXPECT_EQ(cd(other.get())->isAvailable(record), kStatusWrongReplyLength);
}

TEST_F(CDServiceTest, DomainsAndSizeOfTheCdDomain) {
    std::unique_ptr<CUFDImpl> d = drive();
    CDomainCfgList list;
    ASSERT_EQ(cd(d.get())->getDomains(list), kStatusOk);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.at(0).getType(), 3u);
    EXPECT_EQ(list.at(0).getDrive(), kCd);
    // Named by the CD volume's mount point.
    EXPECT_EQ(std::wstring(list.at(0).getName()), std::wstring(cdAddress().mountPoint));
    unsigned long long bytes = 1;
    ASSERT_EQ(cd(d.get())->getSize(cdAddress(), bytes), kStatusOk);
    EXPECT_EQ(bytes, 4096ull * 512);
    // Domain 0 holds data, not a CD. The refusal also overwrites the 2097152 left by the call
    // before, so a caller cannot go on with an old size.
    EXPECT_EQ(cd(d.get())->getSize(q7test::addressOf(0), bytes), kStatusDomainTypeNotSupported);
    EXPECT_EQ(bytes, 0u);
}

TEST_F(CDServiceTest, DomainsNeedTheConfigurationService) {
    sim::ServiceTable table = sim::defaultServiceTable();
    // Takes out the configuration service's record, type 4. remove_if moves the kept records
    // forward and erase cuts off the rest.
    table.records.erase(std::remove_if(table.records.begin(), table.records.end(),
                                       [](const sim::ServiceRecord& r) { return r.type == 4; }),
                        table.records.end());
    std::unique_ptr<CUFDImpl> d = driveWithTable(table);
    ASSERT_NE(cd(d.get()), nullptr);
    CDomainCfgList list;
    m_sim->clearLog(kId);
    EXPECT_EQ(cd(d.get())->getDomains(list), kStatusErrorOccured);
    EXPECT_TRUE(sent().empty());
}

TEST_F(CDServiceTest, LockThenLockedAgainAndArgumentsRefused) {
    std::unique_ptr<CUFDImpl> d = drive();
    const Bytes zero(64, 0);
    // A missing modulus and an exponent of nothing but zeros are turned down before command 0x40
    // goes out, so the domain is still unlocked for the real lock below.
    EXPECT_EQ(cd(d.get())->lock(cdAddress(), nullptr, m_exponent.data()), kStatusWrongParameters);
    EXPECT_EQ(cd(d.get())->lock(cdAddress(), m_modulus.data(), zero.data()), kStatusWrongParameters);
    EXPECT_EQ(countOf(0x40), 0);

    EXPECT_EQ(cd(d.get())->lock(cdAddress(), m_modulus.data(), m_exponent.data()), kStatusOk);
    EXPECT_TRUE(domainLocked());
    // The key travelled plainly.
    const sim::LogRecord lock = vendorRecord(kId, 0x40);
    EXPECT_EQ(Bytes(lock.dataOut.begin(), lock.dataOut.begin() + 64), m_modulus);
    EXPECT_EQ(cd(d.get())->lock(cdAddress(), m_modulus.data(), m_exponent.data()), kStatusWrongState);
}

TEST_F(CDServiceTest, UnlockGoesThroughAnOwnerSessionTheServiceEnds) {
    std::unique_ptr<CUFDImpl> d = drive();
    EXPECT_EQ(cd(d.get())->unlock(cdAddress()), kStatusWrongState);
    ASSERT_EQ(cd(d.get())->lock(cdAddress(), m_modulus.data(), m_exponent.data()), kStatusOk);
    m_sim->clearLog(kId);
    ASSERT_EQ(cd(d.get())->unlock(cdAddress()), kStatusOk);
    EXPECT_FALSE(domainLocked());
    const std::vector<int> ops = sent();
    const auto start = std::find(ops.begin(), ops.end(), 0x8B);
    // Both searches run over one vector, so comparing the iterators compares the order: session
    // start 0x8B, then unlock 0x41. The session's end, 0x89, must be the last command.
    const auto unlock = std::find(ops.begin(), ops.end(), 0x41);
    ASSERT_NE(start, ops.end());
    ASSERT_NE(unlock, ops.end());
    EXPECT_LT(start, unlock);
    EXPECT_EQ(ops.back(), 0x89);
    EXPECT_EQ(cd(d.get())->unlock(cdAddress()), kStatusWrongState);
}

TEST_F(CDServiceTest, UnlockInsideTheCallersOwnerSessionLeavesItOpen) {
    std::unique_ptr<CUFDImpl> d = drive();
    ASSERT_EQ(cd(d.get())->lock(cdAddress(), m_modulus.data(), m_exponent.data()), kStatusOk);
    q7::CSecureSessionServiceImpl* session =
        service<q7::CSecureSessionServiceImpl>(d.get(), q7::CSecureSessionServiceImpl::SERVICE_TYPE);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->open(q7::CSecureSessionServiceImpl::STATE_CD_OWNERS, q7test::addressOf(kCd)), kStatusOk);
    // Cleared after the caller's session was opened, so that its own start does not disturb the
    // count of zero below.
    m_sim->clearLog(kId);
    ASSERT_EQ(cd(d.get())->unlock(cdAddress()), kStatusOk);
    EXPECT_FALSE(domainLocked());
    // No session of its own: neither a start nor an end.
    EXPECT_EQ(countOf(0x8B), 0);
    EXPECT_EQ(countOf(0x89), 0);
    EXPECT_EQ(countOf(0x41), 1);
    // The service leaves the session as it found it; ending it is up to the caller who opened it.
    EXPECT_EQ(session->getState(), q7::CSecureSessionServiceImpl::STATE_CD_OWNERS);
    EXPECT_EQ(session->terminate(), kStatusOk);
}

TEST_F(CDServiceTest, UnlockWithoutSessionServiceIsRefusedUnsent) {
    // Locking works without the session service, unlocking does not: the refusal comes before 0x41
    // is sent and the domain stays locked.
    std::unique_ptr<CUFDImpl> d = drive(false);
    ASSERT_EQ(cd(d.get())->lock(cdAddress(), m_modulus.data(), m_exponent.data()), kStatusOk);
    m_sim->clearLog(kId);
    EXPECT_EQ(cd(d.get())->unlock(cdAddress()), kStatusCdOwnerSessionNeeded);
    EXPECT_EQ(countOf(0x41), 0);
    EXPECT_TRUE(domainLocked());
}

TEST_F(CDServiceTest, PlainBurnWritesBlocksFromZeroWithRisingProgress) {
    std::unique_ptr<CUFDImpl> d = drive();
    // 4096 bytes are two blocks of 2048, hence two writes, block numbers 0 and 1, and reports of
    // 50 and 100 percent.
    const Bytes image = sdktest::pattern(4096, 7);
    std::string bytes(image.begin(), image.end());
    std::istringstream in(bytes);
    Progress progress;
    ASSERT_EQ(cd(d.get())->burnImage(cdAddress(), in, &progress), kStatusOk);
    EXPECT_EQ(imageAt(cdOffset(), image.size()), image);
    const std::vector<sim::LogRecord> w = writes();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(blockOf(w[0]), 0u);
    EXPECT_EQ(blockOf(w[1]), 1u);
    EXPECT_EQ(progress.reports, (std::vector<unsigned short>{50, 100}));
}

TEST_F(CDServiceTest, LockedBurnTravelsEncryptedAndLandsPlain) {
    std::unique_ptr<CUFDImpl> d = drive();
    ASSERT_EQ(cd(d.get())->lock(cdAddress(), m_modulus.data(), m_exponent.data()), kStatusOk);
    const Bytes image = sdktest::pattern(4096, 9);
    m_sim->clearLog(kId);
    ASSERT_EQ(cd(d.get())->burnImage(cdAddress(), image.data(), (unsigned long)image.size(), nullptr), kStatusOk);
    EXPECT_EQ(imageAt(cdOffset(), image.size()), image);
    const std::vector<sim::LogRecord> w = writes();
    ASSERT_EQ(w.size(), 2u);
    // The first 64 bytes sent must differ from the image, while the image file checked above holds
    // the plain bytes: the drive side decrypts what arrives.
    const Bytes travelled(w[0].dataOut.begin(), w[0].dataOut.begin() + 64);
    EXPECT_NE(travelled, Bytes(image.begin(), image.begin() + 64));
    // One session for the whole burn, ended afterwards.
    const std::vector<int> ops = sent();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 0x8B), 1);
    EXPECT_EQ(ops.back(), 0x89);
}

TEST_F(CDServiceTest, ImagesRefusedBeforeAnythingIsWritten) {
    std::unique_ptr<CUFDImpl> d = drive();
    // 5000 bytes are two full blocks and 904 bytes over. A burn that noticed the short tail on the
    // way would already have sent two writes, which the empty list at the end rules out.
    const std::string partial(5000, 'x');
    std::istringstream five(partial);
    EXPECT_EQ(cd(d.get())->burnImage(cdAddress(), five, nullptr), kStatusWrongParameters);
    const Bytes odd(2050, 1);
    EXPECT_EQ(cd(d.get())->burnImage(cdAddress(), odd.data(), (unsigned long)odd.size(), nullptr),
              kStatusWrongParameters);
    // 2099200 bytes divide evenly by 2048, so the size alone is at fault: one block more than the
    // domain's 2097152 bytes.
    const Bytes tooLarge(4096 * 512 + 2048, 2);
    EXPECT_EQ(cd(d.get())->burnImage(cdAddress(), tooLarge.data(), (unsigned long)tooLarge.size(), nullptr),
              kStatusWrongParameters);
    std::istringstream empty("");
    EXPECT_EQ(cd(d.get())->burnImage(cdAddress(), empty, nullptr), kStatusWrongParameters);
    EXPECT_EQ(cd(d.get())->burnImage(cdAddress(), static_cast<const wchar_t*>(nullptr), nullptr),
              kStatusWrongParameters);
    EXPECT_TRUE(writes().empty());
}

TEST_F(CDServiceTest, FileBurnReadsTheWholeFilePlainAndLocked) {
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "plain");
        std::unique_ptr<CUFDImpl> d = drive();
        if (locked) ASSERT_EQ(cd(d.get())->lock(cdAddress(), m_modulus.data(), m_exponent.data()), kStatusOk);
        const Bytes image = sdktest::pattern(4096, locked ? 17 : 13);
        wchar_t path[MAX_PATH];
        // The returned path ends in a backslash, so the file name can follow directly.
        ASSERT_NE(GetTempPathW(MAX_PATH, path), 0u);
        // A name outside the ANSI code page: the file is opened by its wide name.
        std::wstring file =
            std::wstring(path) + L"qh_cd_\u00e9\u4e2d_" + std::to_wstring(GetCurrentProcessId()) + L".iso";
        // Share mode 0 bars other opens while this handle lives, so it must be closed before
        // burnImage reads the file.
        HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(out, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(out, image.data(), DWORD(image.size()), &written, nullptr));
        CloseHandle(out);
        m_sim->clearLog(kId);
        Progress progress;
        EXPECT_EQ(cd(d.get())->burnImage(cdAddress(), file.c_str(), &progress), kStatusOk);
        DeleteFileW(file.c_str());
        EXPECT_EQ(imageAt(cdOffset(), image.size()), image);
        EXPECT_EQ(writes().size(), 2u);
        EXPECT_EQ(progress.reports, (std::vector<unsigned short>{50, 100}));
        EXPECT_EQ(countOf(0x8B), locked ? 1 : 0);
        // Gone: nothing to open.
        EXPECT_EQ(cd(d.get())->burnImage(cdAddress(), file.c_str(), nullptr), kStatusWrongParameters);
        // The drive object goes before the simulated drive it talks to. Removing that drive lets
        // the next pass set it up anew under the same id.
        d.reset();
        ASSERT_TRUE(m_sim->remove(kId));
    }
}

}  // namespace
