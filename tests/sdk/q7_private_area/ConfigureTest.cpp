// Configuring the smart drive's private area against the simulated drive:
// half of the data domain made private, both areas formatted with their
// labels (the areas are cut from the drive's image into QH_Q7_PA_IMAGES for
// the native check with fsck.fat and mtools), progress rising to 100 and one
// report, the hint stored; the private files behind the password; wrong
// passwords counted; the area removed and a whole-domain area made public;
// the refusals, each reported once.

#include "Q7ServiceTestSupport.h"

#include "CookieImpl.h"
#include "DepositConfig.h"
#include "DeviceHandle.h"
#include "LogHandler.h"
#include "OwnedPtr.h"
#include "PasswordDigest.h"
#include "SDKUtils.h"
#include "SecretLog.h"
#include "StatusCallback.h"
#include "TestSupport.h"
#include "q7/PrivateAreaImpl.h"
#include "q7/UtilsImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace vorn;
using q7::CPrivateAreaImpl;
using q7test::Bytes;
using q7test::kId;

namespace {

// Kept to ASCII: TearDown builds the UTF-16 form with a zero high byte, so another character would
// make its scan look for the wrong bytes.
const wchar_t kPassword[] = L"Tor zum Garten";

class Progress : public CProgressCallback {
public:
    void onProgress(unsigned short percent) override { values.push_back(percent); }
    // Equal neighbours pass, and so does an empty list, so a test that needs progress must also
    // check that values arrived.
    bool rising() const { return std::is_sorted(values.begin(), values.end()); }
    std::vector<unsigned short> values;
};

// Counts both kinds of report apart, because status keeps just the latest value and would hide a
// second report.
class Report : public CStatusCallback {
public:
    void onDone(STATUS value) override {
        status = value;
        ++done;
    }
    void onError(STATUS value, const wchar_t* message) override {
        status = value;
        // A std::wstring must not be assigned from a null pointer, hence the empty text.
        text = message != nullptr ? message : L"";
        ++errors;
    }
    int done = 0;
    int errors = 0;
    STATUS status = -1;
    std::wstring text;
};

std::wstring imagesFolder() {
    return qh::test::unixToDos(qh::test::env(L"QH_Q7_PA_IMAGES"));
}

// Prepares the output folder before the first test runs; without the variable the setup fails here
// instead of in each saveArea.
class ImagesEnvironment : public testing::Environment {
public:
    void SetUp() override {
        const std::wstring folder = imagesFolder();
        ASSERT_FALSE(folder.empty()) << "QH_Q7_PA_IMAGES is not set";
        // The result goes unchecked because the call also fails when the folder is already there.
        CreateDirectoryW(folder.c_str(), nullptr);
        // Emptied here since saveArea appends; entries of an earlier run would otherwise stay in
        // the list.
        std::ofstream((folder + L"\\manifest.txt").c_str(), std::ios::trunc).close();
    }
};

// Registered during static initialisation, before the tests start. GoogleTest takes ownership of
// the object and deletes it, so nothing here may.
testing::Environment* const g_images = testing::AddGlobalTestEnvironment(new ImagesEnvironment);

class ConfigureTest : public q7test::Q7ServiceTest {
protected:
    void SetUp() override {
        q7test::Q7ServiceTest::SetUp();
        qh::test::SecretLog::instance();
    }
    // With every level logged, the log holds neither the password nor its
    // digest (each password this program uses, in all their forms).
    void TearDown() override {
        const qh::test::SecretLog& log = qh::test::SecretLog::instance();
        // An empty log would let all the checks for absence below pass without proving anything.
        EXPECT_GT(log.size(), 0u);
        // A test that uses a further password has to add it to this list, or its traces are not
        // looked for.
        for (const wchar_t* password : {kPassword, L"Tor zum Hof", L"falsch"}) {
            const CPasswordDigest digest(password);
            const std::wstring text(password);
            Bytes utf16;
            // Low byte first, as Windows keeps wchar_t in memory: 'T' becomes 54 00.
            for (wchar_t c : text) utf16.insert(utf16.end(), {static_cast<unsigned char>(c), 0});
            EXPECT_FALSE(log.holds(qh::test::SecretLog::textBytes(text)));
            EXPECT_FALSE(log.holds(utf16));
            EXPECT_FALSE(log.holds(Bytes(digest.getDigest(), digest.getDigest() + 16)));
        }
        q7test::Q7ServiceTest::TearDown();
    }
    // Gives a drive whose cookie store is freshly formatted, since configure keeps the hint there
    // and storedHint reads it back. The log is cleared last, so that count() does not see the
    // commands of this preparation.
    std::unique_ptr<CUFDImpl> drive() {
        std::unique_ptr<CUFDImpl> d = smartDrive(kId);
        CCookieImpl* c = cookies(d.get());
        EXPECT_NE(c, nullptr);
        if (c != nullptr) {
            EXPECT_EQ(c->format(true), kStatusOk);
        }
        m_sim->clearLog(kId);
        return d;
    }
    CPrivateAreaImpl* area(CUFDImpl* d) { return service<CPrivateAreaImpl>(d, CPrivateAreaImpl::SERVICE_TYPE); }
    CCookieImpl* cookies(CUFDImpl* d) { return service<CCookieImpl>(d, 8); }
    std::wstring root() const { return std::wstring(1, m_sim->letter(kId, 0)) + L":\\"; }
    // Takes the address of domain 0 and puts in the root the simulator really mounted, such as
    // "E:\". std::copy brings no terminator along, so it is written separately.
    CDomainAddress address() const {
        CDomainAddress a = q7test::addressOf(0);
        const std::wstring r = root();
        std::copy(r.begin(), r.end(), a.mountPoint);
        a.mountPoint[r.size()] = 0;
        return a;
    }
    // Returns a copy of the present state. A value kept from before an operation does not follow
    // it, so the tests call this again after each change.
    sim::Domain domain() const {
        sim::DriveState state;
        EXPECT_TRUE(m_sim->state(kId, state));
        return state.domains.at(0);
    }
    // Runs configure with the fixed password, hint and labels; the tests vary the size and the
    // three switches. The size is in bytes while the simulator counts sectors of 512. The hint has
    // a non-ASCII letter so that its conversion to UTF-8 shows up in storedHint.
    STATUS configure(CUFDImpl* d, unsigned long long bytes, Progress& progress, Report& report, bool lock = false,
                     bool force = false, bool format = true) {
        CPrivateAreaConfig config;
        config.setPassword(kPassword);
        config.setHint(L"rote T\u00fcr");
        config.setSize(bytes);
        config.setPrivateLabel("PRIVATE");
        config.setPublicLabel("PUBLIC");
        return area(d)->configure(address(), config, &progress, &report, lock, force, format);
    }
    std::string storedHint(CUFDImpl* d) {
        char buffer[200] = {};
        unsigned long length = sizeof buffer;
        return cookies(d)->getString("SDK_PA_API_HINT_SECTION", "SDK_PA_API_HINT_ENTRY_0", buffer, length) == kStatusOk
                   ? buffer
                   : "<none>";
    }
    // An empty result means a mounted volume without a label; a volume that cannot be read gives
    // "<no volume>" instead.
    std::wstring label() const {
        wchar_t name[MAX_PATH] = {};
        return GetVolumeInformationW(root().c_str(), name, MAX_PATH, nullptr, nullptr, nullptr, nullptr, 0)
                   ? name
                   : L"<no volume>";
    }
    // Counts since the last clearLog, so a test clears the log right before the operation it
    // measures.
    int count(int opcode) const {
        const std::vector<int> ops = sent();
        return static_cast<int>(std::count(ops.begin(), ops.end(), opcode));
    }
    // Copies `length` bytes of the image from `offset` into <images>/<name>.img,
    // leaving holes for zero blocks, and lists it with its expected label.
    void saveArea(const wchar_t* name, uint64_t offset, uint64_t length, const char* expectedLabel) {
        const std::wstring folder = imagesFolder();
        // Sharing for writing is needed as well, or the open would fail while another handle has
        // the image open for writing.
        HANDLE in = CreateFileW(m_sim->imagePath(kId).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(in, INVALID_HANDLE_VALUE);
        HANDLE out = CreateFileW((folder + L"\\" + name + L".img").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                 nullptr);
        ASSERT_NE(out, INVALID_HANDLE_VALUE);
        std::vector<char> block(1 << 16);
        // Whole blocks are read even at the end, so the last one may reach beyond the area. With a
        // length of 100000, the blocks start at 0 and 65536 and the second may write up to 131072;
        // SetEndOfFile below cuts the file back to 100000.
        for (uint64_t done = 0; done < length; done += block.size()) {
            LARGE_INTEGER at;
            at.QuadPart = static_cast<LONGLONG>(offset + done);
            DWORD read = 0;
            ASSERT_TRUE(SetFilePointerEx(in, at, nullptr, FILE_BEGIN));
            ASSERT_TRUE(ReadFile(in, block.data(), static_cast<DWORD>(block.size()), &read, nullptr));
            // The image file may end before the area does; what is missing counts as zeros.
            if (read == 0) break;
            if (std::all_of(block.begin(), block.begin() + read, [](char c) { return c == 0; })) continue;
            // The copy starts at 0, so the position is now relative to the area and no longer
            // includes offset.
            at.QuadPart = static_cast<LONGLONG>(done);
            DWORD written = 0;
            ASSERT_TRUE(SetFilePointerEx(out, at, nullptr, FILE_BEGIN));
            ASSERT_TRUE(WriteFile(out, block.data(), read, &written, nullptr));
        }
        // Fixes the exact length in both directions: it cuts off what the last block brought too
        // much, and extends the file when trailing zero blocks were skipped.
        LARGE_INTEGER end;
        end.QuadPart = static_cast<LONGLONG>(length);
        ASSERT_TRUE(SetFilePointerEx(out, end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(out));
        CloseHandle(out);
        CloseHandle(in);
        std::ofstream manifest((folder + L"\\manifest.txt").c_str(), std::ios::app);
        // One line per image, name and label parted by a tab; "-" stands for no label so that the
        // second field is never empty.
        manifest << sim::toUtf8(name) << '\t' << (expectedLabel[0] != 0 ? expectedLabel : "-") << '\n';
    }
    // The private area lies at the end of the domain, directly behind the public one. With 1000
    // sectors, 400 of them private, the public image has 307200 bytes and the private one starts
    // there with 204800.
    void saveAreas(const wchar_t* prefix) {
        sim::DriveState state;
        ASSERT_TRUE(m_sim->state(kId, state));
        const sim::Domain& d = state.domains.at(0);
        // Widened before the multiplication, since the byte count of a large area does not fit
        // into 32 bits.
        const uint64_t start = state.domainOffset(0), publicBytes = uint64_t(d.sectors - d.privateSectors) * 512;
        saveArea((std::wstring(prefix) + L"-public").c_str(), start, publicBytes, "PUBLIC");
        saveArea((std::wstring(prefix) + L"-private").c_str(), start + publicBytes, uint64_t(d.privateSectors) * 512,
                 "PRIVATE");
    }
    bool fileThere(const std::wstring& name) const {
        return GetFileAttributesW((root() + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // Creates an empty file and closes it at once, so that no open handle stays on the volume when
    // the tests switch between the areas.
    void createFile(const std::wstring& name) {
        HANDLE f = CreateFileW((root() + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        CloseHandle(f);
    }
    // The drive's not-ready window after a pulse counts medium commands:
    // polled to its end, as the time until the next operation ends it.
    void settle(CUFDImpl* d) {
        CDeviceHandle handle(d);
        ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
        // Starts as not ready so that the loop polls at least once; after 50 polls the assertion
        // below fails instead of waiting forever.
        int ready = CSDKUtils::UNIT_NOT_READY;
        for (int i = 0; i < 50 && ready != CSDKUtils::UNIT_READY; ++i) ready = CSDKUtils::PollForUnitReady(handle);
        ASSERT_EQ(ready, CSDKUtils::UNIT_READY);
    }
    // Fetches the text for the drive's last error, which tells apart causes that share one status,
    // such as a wrong password behind kStatusCommunicationFailure.
    std::wstring lastErrorText(CUFDImpl* d) {
        q7::CUtilsImpl utilities(1, d);
        wchar_t text[128] = {};
        unsigned long length = 128;
        EXPECT_EQ(utilities.getLastErrorText(text, length), kStatusOk);
        return text;
    }
};

// Proves that the scan in TearDown can find something: holds() must recognise bytes logged as
// plain characters, as lower-case hex and as spaced upper-case hex. Otherwise its negative answers
// would mean nothing.
TEST(SecretLogScan, FindsASecretInEachForm) {
    const qh::test::SecretLog& log = qh::test::SecretLog::instance();
    // Bytes of this run only (the log keeps what earlier repetitions wrote).
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Time and process id seed a simple generator, which gives each run its own three probes.
    unsigned long long x = static_cast<unsigned long long>(now.QuadPart) ^ (GetCurrentProcessId() * 2654435761ull);
    Bytes raw, hex, spaced;
    for (Bytes* bytes : {&raw, &hex, &spaced}) {
        for (int i = 0; i < 6; ++i) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            // The values run from 0x80 to 0xFE, outside ASCII, so ordinary log text cannot match
            // the raw probe by chance.
            bytes->push_back(static_cast<unsigned char>(0x80 + (x >> 33) % 0x7F));
        }
    }
    // Checked before logging, so that the hits at the end can come only from the two lines written
    // in between.
    for (const Bytes* bytes : {&raw, &hex, &spaced}) EXPECT_FALSE(log.holds(*bytes));
    std::wstring rawText(raw.begin(), raw.end()), hexText, spacedText;
    static const wchar_t lower[] = L"0123456789abcdef", upper[] = L"0123456789ABCDEF";
    // The byte 0xA7 becomes "a7" here and "A7 " in the spaced form.
    for (unsigned char b : hex) hexText += {lower[b >> 4], lower[b & 15]};
    for (unsigned char b : spaced) spacedText += {upper[b >> 4], upper[b & 15], L' '};
    VEX_LOG_DEBUG("probe %s", rawText.c_str());
    VEX_LOG_DEBUG("probe %s and %s", hexText.c_str(), spacedText.c_str());
    for (const Bytes* bytes : {&raw, &hex, &spaced}) EXPECT_TRUE(log.holds(*bytes));
}

TEST_F(ConfigureTest, HalfTheDomainBecomesAPrivateAreaAndBothAreasAreFormatted) {
    std::unique_ptr<CUFDImpl> d = drive();
    ASSERT_NE(area(d.get()), nullptr);
    const uint32_t total = domain().sectors;
    // The second pass runs on the same drive and thus also covers configuring over an existing
    // private area.
    for (bool lock : {false, true}) {
        SCOPED_TRACE(lock ? "with the lock" : "without the lock");
        Progress progress;
        Report report;
        // The waiting comes before clearLog, so that its polls are not among the counted commands.
        settle(d.get());
        m_sim->clearLog(kId);
        // Half the bytes is half the sectors: 1000 sectors give 256000 bytes, or 500 private
        // sectors. The cast comes first because 16777216 sectors times 512 already wraps in 32
        // bits.
        ASSERT_EQ(configure(d.get(), uint64_t(total) * 512 / 2, progress, report, lock), kStatusOk);
        EXPECT_EQ(report.done, 1);
        EXPECT_EQ(report.errors, 0);
        EXPECT_EQ(report.status, kStatusOk);
        ASSERT_FALSE(progress.values.empty());
        EXPECT_TRUE(progress.rising());
        EXPECT_EQ(progress.values.back(), 100);
        // Both formats reported into their shares: values below and above the half.
        EXPECT_TRUE(std::any_of(progress.values.begin(), progress.values.end(), [](int p) { return p > 0 && p < 50; }));
        EXPECT_TRUE(
            std::any_of(progress.values.begin(), progress.values.end(), [](int p) { return p > 50 && p < 100; }));
        EXPECT_EQ(domain().privateSectors, total / 2);
        // Exactly one of each, also in the second pass, where an area was already there.
        EXPECT_EQ(count(0xA2), 1);
        EXPECT_EQ(count(0xA4), 1);
        EXPECT_EQ(count(0xA5), 1);
        EXPECT_EQ(storedHint(d.get()), "rote T\xc3\xbcr");
        // The area must be closed again after its format; the label then read is that of the
        // public side.
        EXPECT_FALSE(m_sim->power(kId).isOpen(0));
        EXPECT_EQ(label(), L"PUBLIC");
    }
    // Saved before any file is created below, so the images show the areas just as the formats
    // left them.
    saveAreas(L"half");

    // The private files are behind the password.
    createFile(L"public.txt");
    // Both areas appear under the same drive letter, one at a time: after the login the label
    // changes and public.txt is out of sight, and the logout reverses that.
    ASSERT_EQ(area(d.get())->login(address(), kPassword, false), kStatusOk);
    EXPECT_EQ(label(), L"PRIVATE");
    EXPECT_FALSE(fileThere(L"public.txt"));
    createFile(L"private.txt");
    ASSERT_EQ(area(d.get())->logout(address(), false), kStatusOk);
    EXPECT_EQ(label(), L"PUBLIC");
    EXPECT_TRUE(fileThere(L"public.txt"));
    EXPECT_FALSE(fileThere(L"private.txt"));

    // A wrong password: refused and counted, the drive names it.
    EXPECT_EQ(area(d.get())->login(address(), L"Tor zum Hof", false), kStatusCommunicationFailure);
    unsigned long attempts = 0;
    ASSERT_EQ(area(d.get())->getCurNOA(address(), attempts), kStatusOk);
    EXPECT_EQ(attempts, 1u);
    // The text still names the failed login although getCurNOA ran in between.
    EXPECT_EQ(lastErrorText(d.get()), L"Command: PRA__Open Error code: WRONG_PSWD");
    EXPECT_FALSE(m_sim->power(kId).isOpen(0));

    // A correct password sets the count of failed attempts back to 0, and private.txt has survived
    // the logout.
    ASSERT_EQ(area(d.get())->login(address(), kPassword, true), kStatusOk);
    EXPECT_TRUE(fileThere(L"private.txt"));
    ASSERT_EQ(area(d.get())->getCurNOA(address(), attempts), kStatusOk);
    EXPECT_EQ(attempts, 0u);
    ASSERT_EQ(area(d.get())->logout(address(), true), kStatusOk);
}

TEST_F(ConfigureTest, RemovedAreaLeavesTheWholeDomainPublicAndAWholeAreaIsMadePublic) {
    std::unique_ptr<CUFDImpl> d = drive();
    const uint32_t total = domain().sectors;
    Progress progress;
    Report report;
    // A quarter, so that the private size differs from the 0 and the whole domain checked later.
    ASSERT_EQ(configure(d.get(), uint64_t(total) * 512 / 4, progress, report), kStatusOk);
    ASSERT_EQ(domain().privateSectors, total / 4);
    settle(d.get());

    // Removal as the domain changes run it: on their handle, reporting only a failure.
    TOwnedPtr<CDeviceHandle> handle(new CDeviceHandle(d.get()));
    ASSERT_NE(handle->openDrive(address().mountPoint), INVALID_HANDLE_VALUE);
    Progress removal;
    Report removed;
    // From here on only the removal is counted; the configure above is left out.
    m_sim->clearLog(kId);
    ASSERT_EQ(area(d.get())->removePrivateArea(handle, address(), &removal, &removed, false, true), kStatusOk);
    // Given up before the volume is read again through its drive letter.
    handle.reset();
    // Success stays silent here, unlike configure, which ends with one onDone.
    EXPECT_EQ(removed.errors + removed.done, 0);
    EXPECT_TRUE(removal.rising());
    EXPECT_EQ(domain().privateSectors, 0u);
    EXPECT_EQ(count(0xA4), 0);  // nothing private to format
    EXPECT_EQ(smartState().areas.count(0), 0u);
    // Empty, not "<no volume>": the domain is mounted, but the removal was given no label.
    EXPECT_EQ(label(), L"");
    {
        sim::DriveState state;
        ASSERT_TRUE(m_sim->state(kId, state));
        saveArea(L"removed", state.domainOffset(0), uint64_t(total) * 512, "");
    }

    // The whole domain private without a format of its own, then public again.
    Progress whole;
    Report wholeReport;
    settle(d.get());
    // With all sectors private there is no public part left, yet the operation still has to report
    // once and store the hint.
    ASSERT_EQ(configure(d.get(), uint64_t(total) * 512, whole, wholeReport), kStatusOk);
    EXPECT_EQ(wholeReport.done, 1);
    EXPECT_EQ(domain().privateSectors, total);
    EXPECT_EQ(storedHint(d.get()), "rote T\xc3\xbcr");
    // A wrong password must change nothing; only the right one below turns the sectors public, and
    // it takes the stored hint away too.
    EXPECT_EQ(area(d.get())->makePublic(address(), L"falsch", false), kStatusCommunicationFailure);
    EXPECT_EQ(domain().privateSectors, total);
    ASSERT_EQ(area(d.get())->makePublic(address(), kPassword, false), kStatusOk);
    EXPECT_EQ(domain().privateSectors, 0u);
    EXPECT_EQ(storedHint(d.get()), "<none>");
}

TEST_F(ConfigureTest, AFailedEntryForThePrivateFormatGives203) {
    std::unique_ptr<CUFDImpl> d = drive();
    const uint32_t total = domain().sectors;
    // Refuses the first 0xA4 and no later one. That command comes after the area is set up and the
    // public side formatted, so the failure hits configure halfway.
    sim::Fault refuse;
    refuse.match = "vendor:0xA4";
    refuse.key = 0x05;
    refuse.asc = 0x24;
    refuse.remaining = 1;
    ASSERT_TRUE(m_sim->addFault(kId, refuse));
    Progress progress;
    Report report;
    EXPECT_EQ(configure(d.get(), uint64_t(total) * 512 / 2, progress, report), kStatusFormatFailure);
    m_sim->clearFaults(kId);
    // The failure arrives through onError alone; a following onDone would count as a second
    // report.
    EXPECT_EQ(report.errors, 1);
    EXPECT_EQ(report.done, 0);
    EXPECT_EQ(report.status, kStatusFormatFailure);
    // The area exists, the public side was formatted, no hint was stored.
    EXPECT_EQ(domain().privateSectors, total / 2);
    EXPECT_EQ(label(), L"PUBLIC");
    EXPECT_EQ(storedHint(d.get()), "<none>");
}

TEST_F(ConfigureTest, RefusalsAreReportedOnceWithNothingConfigured) {
    std::unique_ptr<CUFDImpl> d = drive();
    const uint32_t total = domain().sectors;
    const CPasswordDigest digest(kPassword);
    // An area of 8192 sectors exists beforehand, so "nothing configured" can be seen as this size
    // staying put. It carries the digest of kPassword, which the login of the last case needs.
    configureArea(Bytes(digest.getDigest(), digest.getDigest() + 16), 8192);
    struct Case {
        const char* name;
        unsigned long long bytes;
        bool lock;
        STATUS expected;
    };
    // The order matters: "area open" comes last because its login is not undone, and the part
    // after the loop builds on the open area. In the first case 2^32 sectors are one more than 32
    // bits can count; total * 256 bytes is half the domain.
    const Case cases[] = {
        {"more than 32 bits of sectors", (1ull << 32) * 512, false, kStatusWrongParameters},
        {"volumes not locked", uint64_t(total) * 256, true, kStatusDeviceLockFailure},
        {"write-protected", uint64_t(total) * 256, false, kStatusWriteProtected},
        {"area open", uint64_t(total) * 256, false, kStatusWrongState},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        if (name == "volumes not locked") {
            // Takes effect because this case also asks configure to lock the volumes.
            sim::Fault refuse;
            refuse.match = "volume:lock";
            refuse.action = sim::FaultAction::Transport;
            refuse.error = ERROR_ACCESS_DENIED;
            ASSERT_TRUE(m_sim->addFault(kId, refuse));
        }
        if (name == "write-protected") {
            sim::DriveState state;
            ASSERT_TRUE(m_sim->state(kId, state));
            // The state is a copy, so the bit reaches the drive only through setState. It is
            // cleared again after the case, as the later ones would otherwise meet the write
            // protection first.
            state.domains[0].flags |= 1;
            ASSERT_TRUE(m_sim->setState(kId, state));
        }
        if (name == "area open") {
            ASSERT_EQ(area(d.get())->login(address(), kPassword, false), kStatusOk);
            settle(d.get());
        }
        // Follows the preparation of the case, so the login and the polls are not in the log that
        // count() reads.
        m_sim->clearLog(kId);
        Progress progress;
        Report report;
        EXPECT_EQ(configure(d.get(), c.bytes, progress, report, c.lock), c.expected);
        EXPECT_EQ(report.errors, 1);
        EXPECT_EQ(report.done, 0);
        EXPECT_EQ(report.status, c.expected);
        // The refusal must come before 0xA2 is sent, which a successful configure sends once.
        EXPECT_EQ(count(0xA2), 0);
        EXPECT_EQ(domain().privateSectors, 8192u);
        m_sim->clearFaults(kId);
        if (name == "write-protected") {
            sim::DriveState state;
            ASSERT_TRUE(m_sim->state(kId, state));
            state.domains[0].flags &= ~1;
            ASSERT_TRUE(m_sim->setState(kId, state));
        }
    }
    // With force the open area is closed first and then reconfigured.
    ASSERT_TRUE(m_sim->power(kId).isOpen(0));
    Progress progress;
    Report report;
    // The lock is off and force is on, the one difference from the "area open" case that was
    // refused.
    ASSERT_EQ(configure(d.get(), uint64_t(total) * 256, progress, report, false, true), kStatusOk);
    EXPECT_EQ(report.done, 1);
    EXPECT_EQ(domain().privateSectors, total / 2);
    EXPECT_FALSE(m_sim->power(kId).isOpen(0));
}

}  // namespace
