// The deposit service's layout change against simulated classic drives R7
// ("4.300") and R8 ("5.000") in configuration types 1 and 2: a 40 % private
// area created and formatted (the areas are left as image files for the
// native check with fsck.fat and mtools), removed, the refusals before
// anything is written, one report per operation, and the asynchronous forms.

#include "CallbackProxy.h"
#include "CookieImpl.h"
#include "DepositConfig.h"
#include "DeviceHandle.h"
#include "SessionTestSupport.h"
#include "StatusCallback.h"
#include "TestSupport.h"
#include "vex/DepositImpl.h"

#include "sim/Engine.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using sstest::Bytes;

// Changes the layout of simulated drives through CDepositImpl and checks it by the returned
// status, the callbacks, the drive's log and state, and its image file. In DepositConfigureTest
// plug has to run first, as it sets m_drive and m_deposit and prepares the hidden area for the
// hint. Reports and Progress collect what the service calls back, also from another thread.
// leaveForNativeCheck copies a formatted area into a file of its own. DepositSizesTest asks just
// for sizes and compares them with the numbers worked out in its comments.
struct DriveCase {
    const char* firmware;
    uint32_t type;
};

// Gives the name of the test case and the stem of its image files, so it holds letters and digits
// only: firmware 4.300 with type 1 becomes R7Type1.
std::string caseName(const DriveCase& c) {
    return std::string(c.firmware[0] == '4' ? "R7" : "R8") + "Type" + std::to_string(c.type);
}

class Progress : public vorn::CProgressCallback {
public:
    void onProgress(unsigned short percent) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_values.push_back(percent);
    }
    // Returns a copy made under the lock, so a test can walk through the values without holding
    // it.
    std::vector<unsigned short> values() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_values;
    }

private:
    std::mutex m_lock;
    std::vector<unsigned short> m_values;
};

class Reports : public vorn::CStatusCallback {
public:
    // The event is reset by hand and starts unset. Once signalled it stays so, and a wait that
    // begins after the report returns at once.
    Reports() : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Reports() override { CloseHandle(m_event); }
    void onDone(vorn::STATUS value) override { record(value, L"", true); }
    void onError(vorn::STATUS value, const wchar_t* message) override {
        // A null message becomes an empty text, because assigning a null pointer to a wstring is
        // undefined.
        record(value, message != nullptr ? message : L"", false);
    }
    // The limit is two minutes. A report that never comes gives false and a failed test, not an
    // endless wait.
    bool wait() const { return WaitForSingleObject(m_event, 120000) == WAIT_OBJECT_0; }

    std::atomic<int> count{0};
    std::atomic<vorn::STATUS> status{-1};
    std::atomic<bool> done{false};
    // Not atomic, unlike its neighbours: read it only after a synchronous call has returned or
    // wait has succeeded.
    std::wstring text;

private:
    // The values are stored before the counter rises and the event is set, so whoever wakes from
    // wait sees a complete report. A second report would overwrite them, but the count of 2 would
    // show it.
    void record(vorn::STATUS value, const wchar_t* message, bool isDone) {
        text = message;
        status = value;
        done = isDone;
        ++count;
        SetEvent(m_event);
    }
    HANDLE m_event;
};

// A configuration of a type the classic drive does not take.
class CDepositConfigFixed : public vorn::CDepositConfig {
public:
    CDepositConfigFixed() : vorn::CDepositConfig(L"FIXED") { storeSize(1 << 20); }
};

// Joins four bytes, lowest first: 00 08 00 00 gives 2048. The top byte is widened to unsigned
// before the shift, since a value from 0x80 up would not fit a signed int. The caller makes sure
// that at + 3 lies within the bytes.
uint32_t le32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

class DepositConfigureTest : public sstest::SessionTest, public testing::WithParamInterface<DriveCase> {
protected:
    void plug() {
        m_drive = classicDrive(m_id.c_str(), GetParam().firmware, GetParam().type);
        ASSERT_TRUE(m_drive);
        m_drive->setStatus(vorn::kStatusOk);
        ASSERT_TRUE(sdktest::families().vex.registerAPIs(m_drive.get()));
        m_deposit = dynamic_cast<vex::CDepositImpl*>(m_drive->getService("Deposit API"));
        ASSERT_NE(m_deposit, nullptr);
        auto* cookies = dynamic_cast<vorn::CCookieImpl*>(m_drive->getService("Cookie API"));
        ASSERT_NE(cookies, nullptr);
        ASSERT_EQ(cookies->format(true), vorn::kStatusOk);  // a blank hidden area for the hint
    }
    // Type 1 takes other paths in these tests: the password block is not sent in clear, the
    // private area covers the whole disk, and a plain remove is refused.
    bool secure() const { return GetParam().type == 1; }
    int count(int opcode) {
        int n = 0;
        for (int op : vendorOpcodes(m_id.c_str())) n += op == opcode;
        return n;
    }
    // Returns a copy of the first data domain as it is now, so it has to be called again after a
    // layout change. The offset is in bytes and stays untouched when no such domain exists, which
    // is why callers start it at 0.
    sim::Domain dataDomain(uint64_t& offset) {
        sim::DriveState s;
        EXPECT_TRUE(m_sim->state(m_id, s));
        for (size_t i = 0; i < s.domains.size(); ++i)
            if (s.domains[i].type == sim::kDomainData) {
                offset = s.domainOffset(i);
                return s.domains[i];
            }
        ADD_FAILURE() << "no data domain";
        return sim::Domain();
    }
    vorn::STATUS configure(vorn::CDepositConfig& config, Reports& reports, Progress* progress = nullptr,
                           unsigned char unmount = 1) {
        return m_deposit->configure(&config, progress, &reports, unmount);
    }
    bool loggedIn() {
        bool open = false;
        EXPECT_EQ(m_deposit->isLoggedIn(open), vorn::kStatusOk);
        return open;
    }
    // The area [offset, offset + sectors) of the image as its own sparse image
    // file, with its manifest line for the native check.
    void leaveForNativeCheck(const std::string& name, uint64_t offset, uint32_t sectors, const char* label) {
        // The area must start with a partition table sector, recognised by 55 AA in its last two
        // bytes.
        const Bytes mbr = simtest::readFileBytes(m_sim->imagePath(m_id), offset, 512);
        ASSERT_EQ(mbr.size(), 512u);
        ASSERT_EQ(mbr[510], 0x55);
        ASSERT_EQ(mbr[511], 0xAA);
        // The first partition entry begins at byte 446; its start sector is at +8 and its sector
        // count at +12, both relative to the area and not to the disk.
        const uint32_t start = le32(mbr, 446 + 8), size = le32(mbr, 446 + 12);
        ASSERT_GT(size, 0u);
        // The sum is formed in 64 bits, so a damaged entry with huge values cannot wrap around and
        // pass.
        EXPECT_LE(uint64_t(start) + size, sectors) << name << ": the partition lies within the area";
        const Bytes boot = simtest::readFileBytes(m_sim->imagePath(m_id), offset + uint64_t(start) * 512, 512);
        const bool fat32 = std::string(boot.begin() + 82, boot.begin() + 90) == "FAT32   ";
        // FAT32 has its type text at byte 82 of the boot sector, FAT12 and FAT16 have theirs at
        // byte 54. What matches neither FAT32 nor FAT12 counts as 16 bits.
        const int bits = fat32 ? 32 : std::string(boot.begin() + 54, boot.begin() + 62) == "FAT12   " ? 12 : 16;

        const std::wstring unixDir = qh::test::env(L"QH_VEX_DEPOSIT_IMAGES");
        ASSERT_FALSE(unixDir.empty());
        const std::wstring folder = qh::test::unixToDos(unixDir);
        for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1))
            CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
        CreateDirectoryW(folder.c_str(), nullptr);
        const std::wstring path = folder + L"\\" + std::wstring(name.begin(), name.end()) + L".img";
        HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(out, INVALID_HANDLE_VALUE);
        const size_t chunk = 1 << 16;
        for (uint64_t at = 0; at < uint64_t(sectors) * 512; at += chunk) {
            const Bytes data = simtest::readFileBytes(m_sim->imagePath(m_id), offset + at, chunk);
            bool zero = true;
            for (unsigned char c : data) zero = zero && c == 0;
            // A chunk of zeros is skipped, so only the used parts of a large area are written.
            if (zero) continue;
            LARGE_INTEGER to;
            to.QuadPart = LONGLONG(at);
            DWORD written = 0;
            // Each write sets its position anew, because skipped chunks do not advance the file
            // pointer.
            ASSERT_TRUE(SetFilePointerEx(out, to, nullptr, FILE_BEGIN));
            ASSERT_TRUE(WriteFile(out, data.data(), DWORD(data.size()), &written, nullptr));
        }
        LARGE_INTEGER end;
        // The length must be set explicitly: zeros at the end were never written, and the last
        // chunk of 64 KiB may reach beyond an area that is not a multiple of it. Setting the end
        // extends the file in one case and cuts it in the other.
        end.QuadPart = LONGLONG(sectors) * 512;
        ASSERT_TRUE(SetFilePointerEx(out, end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(out));
        CloseHandle(out);
        // One line per image: a line of an earlier run of the same case is replaced.
        const std::string manifestPath = std::string(folder.begin(), folder.end()) + "\\manifest.txt";
        std::vector<std::string> lines;
        {
            // The block closes the input before the same file is opened below and emptied.
            std::ifstream in(manifestPath);
            // The tab belongs to the comparison, so a case whose name merely begins with this one
            // keeps its line.
            for (std::string line; std::getline(in, line);)
                if (!line.empty() && line.compare(0, name.size() + 1, name + "\t") != 0) lines.push_back(line);
        }
        std::ostringstream entry;
        // The int conversions print the bytes as numbers; without them the stream would write raw
        // characters. The order is name, 0, start, size, partition type, boot flag, FAT bits,
        // sectors per cluster and label.
        entry << name << "\t0\t" << start << "\t" << size << "\t" << int(mbr[446 + 4]) << "\t" << int(mbr[446]) << "\t"
              << bits << "\t" << int(boot[13]) << "\t" << label;
        lines.push_back(entry.str());
        std::ofstream manifest(manifestPath, std::ios::trunc);
        for (const std::string& line : lines) manifest << line << "\n";
    }

    std::wstring m_id = L"cfg";
    std::unique_ptr<vorn::CUFDImpl> m_drive;
    vex::CDepositImpl* m_deposit = nullptr;
};

TEST_P(DepositConfigureTest, FortyPercentAreaIsCreatedFormattedAndOpensWithItsPassword) {
    plug();
    unsigned long long publicSize = 0, privateSize = 0;
    ASSERT_EQ(m_deposit->getSizes(publicSize, privateSize), vorn::kStatusOk);
    // The sum serves as the total, whichever way the disk is divided at the start.
    const unsigned long long total = publicSize + privateSize;
    unsigned long long size = 0;
    // The service rounds to what the drive can hold, so the test accepts a band around 40 % here.
    // The exact rounding is tested in DepositSizesTest.
    ASSERT_EQ(m_deposit->getClosestSize(total * 40 / 100, size), vorn::kStatusOk);
    EXPECT_GT(size, total * 35 / 100);
    EXPECT_LT(size, total * 45 / 100);

    vorn::CDepositConfigRemovable config;
    config.setSize(size);
    config.setPassword(L"secret");
    config.setHint(L"the usual one");
    config.setPrivateLabel("PRIVATE");
    config.setPublicLabel("PUBLIC");
    Progress progress;
    Reports reports;
    m_sim->clearLog(m_id);
    ASSERT_EQ(configure(config, reports, &progress), vorn::kStatusOk);
    EXPECT_EQ(reports.count.load(), 1);
    EXPECT_TRUE(reports.done.load());
    EXPECT_EQ(reports.status.load(), vorn::kStatusOk);
    const std::vector<unsigned short> steps = progress.values();
    ASSERT_FALSE(steps.empty());
    // Progress may repeat a value but not fall back, even where one format ends and the next
    // begins.
    for (size_t i = 1; i < steps.size(); ++i) ASSERT_LE(steps[i - 1], steps[i]) << "at " << i;
    EXPECT_EQ(steps.back(), 100);
    // In type 2 two formats share the scale: the private one fills it up to 49 and the public one
    // the rest to 100. The remove test relies on the same split when it expects nothing below 50.
    if (!secure()) {
        EXPECT_NE(std::find(steps.begin(), steps.end(), 49), steps.end()) << "the private format ends at 49";
    }

    // In type 1 the configure and switch blocks travel inside a session, in
    // type 2 in clear.
    const sim::LogRecord configureRecord = vendorRecord(m_id.c_str(), 0x41);
    // The password travels in a fixed block of 16 bytes: the six of the word and ten zeros.
    Bytes block(16, 0);
    std::memcpy(block.data(), "secret", 6);
    // The password block follows the first four bytes of the command's data, at bytes 4 to 19.
    const Bytes sentBlock(configureRecord.dataOut.begin() + 4, configureRecord.dataOut.begin() + 20);
    if (secure())
        EXPECT_NE(sentBlock, block);
    else
        EXPECT_EQ(sentBlock, block);
    EXPECT_EQ(count(0x352) > 0, secure());

    wchar_t hint[40] = {};
    ASSERT_EQ(m_deposit->getHint(hint), vorn::kStatusOk);
    EXPECT_STREQ(hint, L"the usual one");
    bool present = false;
    ASSERT_EQ(m_deposit->exists(present), vorn::kStatusOk);
    EXPECT_TRUE(present);
    // Creating the area does not open it; that takes enterSafePartition below.
    EXPECT_FALSE(loggedIn());
    ASSERT_EQ(m_deposit->getSizes(publicSize, privateSize), vorn::kStatusOk);
    // In type 1 the private area is the whole disk whatever size was asked for. In type 2 it is
    // exactly the size that getClosestSize promised.
    EXPECT_EQ(privateSize, secure() ? total : size);

    // The private area from the end of the data domain, the public one from its start.
    uint64_t offset = 0;
    // Read after the change, because privateSectors now describes the new layout.
    const sim::Domain d = dataDomain(offset);
    const std::string name = caseName(GetParam());
    // Of 131072 sectors with 52736 private ones, for instance, the private area would start at
    // sector 78336.
    leaveForNativeCheck(name + "_private", offset + uint64_t(d.sectors - d.privateSectors) * 512, d.privateSectors,
                        "PRIVATE");
    if (!secure()) leaveForNativeCheck(name + "_public", offset, d.sectors - d.privateSectors, "PUBLIC");

    ASSERT_EQ(m_deposit->enterSafePartition(L"secret", true), vorn::kStatusOk);
    EXPECT_TRUE(loggedIn());
    sim::LunInfo lun;
    uint32_t generation = 0;
    ASSERT_TRUE(sim::queryLun(m_sim->folder(m_id), 0, generation, lun));
    // While logged in, the host sees the private area as the disk itself, so the block count of
    // unit 0 must match the private size.
    EXPECT_EQ(lun.blocks * 512ull, privateSize);
    ASSERT_EQ(m_deposit->exitSafePartition(true), vorn::kStatusOk);
    EXPECT_FALSE(loggedIn());
}

TEST_P(DepositConfigureTest, RemoveFormatsOnlyThePublicAreaAndEmptiesTheHint) {
    plug();
    vorn::CDepositConfigRemovable config;
    config.setSize(8ull << 20);
    config.setPassword(L"secret");
    config.setHint(L"h");
    Reports created;
    ASSERT_EQ(configure(config, created, nullptr, 0), vorn::kStatusOk);
    EXPECT_EQ(created.count.load(), 1);
    m_sim->clearLog(m_id);
    Reports removed;
    Progress progress;
    const vorn::STATUS status = m_deposit->remove(&progress, &removed, 1);
    EXPECT_EQ(removed.count.load(), 1);
    // Checked before the two types part, because the callback and the return value must agree for
    // a refusal as well as for a success.
    EXPECT_EQ(removed.status.load(), status);
    bool present = false;
    ASSERT_EQ(m_deposit->exists(present), vorn::kStatusOk);
    if (secure()) {
        // The whole disk is the private area: removing needs the secure-CD form.
        EXPECT_EQ(status, vorn::kStatusConfigurationError);
        // A refused remove leaves the area in place and sends no 0x41 command.
        EXPECT_TRUE(present);
        EXPECT_EQ(count(0x41), 0);
        return;
    }
    ASSERT_EQ(status, vorn::kStatusOk);
    EXPECT_TRUE(removed.done.load());
    EXPECT_FALSE(present);
    const sim::LogRecord r = vendorRecord(m_id.c_str(), 0x41);
    ASSERT_GE(r.dataOut.size(), 20u);
    // The command that carried the password on creation is sent with its first 20 bytes zero, so
    // no password is left in it.
    EXPECT_EQ(Bytes(r.dataOut.begin(), r.dataOut.begin() + 20), Bytes(20, 0));
    EXPECT_EQ(count(0x42), 0) << "no side switch";
    const std::vector<unsigned short> steps = progress.values();
    ASSERT_FALSE(steps.empty());
    EXPECT_GE(steps.front(), 50) << "no private format";
    EXPECT_EQ(steps.back(), 100);
    // Starts with a letter in it, so that a call that does not write the buffer cannot pass for an
    // empty hint.
    wchar_t hint[40] = {L'x'};
    EXPECT_EQ(m_deposit->getHint(hint), vorn::kStatusOk);
    EXPECT_STREQ(hint, L"");
    // The whole domain is one public disk again.
    uint64_t offset = 0;
    const sim::Domain d = dataDomain(offset);
    const Bytes mbr = simtest::readFileBytes(m_sim->imagePath(m_id), offset, 512);
    ASSERT_EQ(mbr.size(), 512u);
    // The partition must end with the last sector of the domain, so no space of the former private
    // area is lost.
    EXPECT_EQ(uint64_t(le32(mbr, 446 + 8)) + le32(mbr, 446 + 12), uint64_t(d.sectors));
}

TEST_P(DepositConfigureTest, RefusalsComeBeforeAnythingIsWrittenAndAreReportedOnce) {
    plug();
    // Valid in itself: the creation below accepts it. Where it is refused, the cause is the
    // missing callback or the state of the drive.
    vorn::CDepositConfigRemovable good;
    good.setSize(8ull << 20);
    good.setPassword(L"secret");
    CDepositConfigFixed fixed;
    vorn::CDepositConfigRemovable longPassword;
    longPassword.setSize(8ull << 20);
    // 17 characters, one more than the 16-byte password block can hold.
    longPassword.setPassword(L"12345678901234567");
    m_sim->clearLog(m_id);
    // The casts give both entries one pointer type, which the braced list needs.
    for (auto* config :
         {static_cast<vorn::CDepositConfig*>(&fixed), static_cast<vorn::CDepositConfig*>(&longPassword)}) {
        Reports reports;
        EXPECT_EQ(configure(*config, reports), vorn::kStatusWrongParameters);
        EXPECT_EQ(reports.count.load(), 1);
        EXPECT_EQ(reports.status.load(), vorn::kStatusWrongParameters);
    }
    EXPECT_EQ(count(0x41), 0);
    EXPECT_EQ(count(0x42), 0);
    {
        Reports reports;
        // Even without a configuration the refusal goes through the callback as well as the return
        // value.
        EXPECT_EQ(m_deposit->configure(nullptr, nullptr, &reports, 1), vorn::kStatusWrongParameters);
        EXPECT_EQ(reports.count.load(), 1);
    }
    // The asynchronous forms need a status callback and start nothing without one.
    EXPECT_EQ(m_deposit->configureAsync(&good, nullptr, nullptr, 1), vorn::kStatusWrongParameters);
    EXPECT_EQ(m_deposit->removeAsync(nullptr, nullptr, 1), vorn::kStatusWrongParameters);

    // Logged in: 101.
    Reports created;
    ASSERT_EQ(configure(good, created, nullptr, 0), vorn::kStatusOk);
    ASSERT_EQ(m_deposit->enterSafePartition(L"secret", false), vorn::kStatusOk);
    // Cleared after the login, because creating the area has just sent the 0x41 that must not be
    // counted here.
    m_sim->clearLog(m_id);
    {
        Reports reports;
        EXPECT_EQ(configure(good, reports), vorn::kStatusWrongState);
        EXPECT_EQ(reports.count.load(), 1);
        EXPECT_EQ(reports.status.load(), vorn::kStatusWrongState);
    }
    EXPECT_EQ(count(0x41), 0);
    // The login has to end here, or the next refusal could be due to it and not to the write
    // protection.
    ASSERT_EQ(m_deposit->exitSafePartition(false), vorn::kStatusOk);

    // Write-protected: 302.
    sim::DriveState s;
    ASSERT_TRUE(m_sim->state(m_id, s));
    // Changes the domains in the copy of the state; the drive is protected only once setState has
    // written it back.
    sim::setDataProtection(s.domains, true);
    ASSERT_TRUE(m_sim->setState(m_id, s));
    m_sim->clearLog(m_id);
    {
        Reports reports;
        EXPECT_EQ(configure(good, reports), vorn::kStatusWriteProtected);
        EXPECT_EQ(reports.count.load(), 1);
        EXPECT_EQ(reports.status.load(), vorn::kStatusWriteProtected);
    }
    EXPECT_EQ(count(0x41), 0);
}

TEST_P(DepositConfigureTest, AHintThatCannotBeStoredIsOneReportOf204AndTheLayoutStays) {
    plug();
    vorn::CDepositConfigRemovable config;
    config.setSize(8ull << 20);
    config.setPassword(L"secret");
    config.setHint(L"lost");
    sim::Fault fault;
    // Only the vendor command 0x130 is made to fail, so the steps that create the area still go
    // through.
    fault.match = "vendor:0x130";
    fault.remaining = -1;
    ASSERT_TRUE(m_sim->addFault(m_id, fault));
    Reports reports;
    EXPECT_EQ(configure(config, reports, nullptr, 0), vorn::kStatusHintFailure);
    EXPECT_EQ(reports.count.load(), 1);
    // The failure arrives through onError although the area exists. A caller that gets this status
    // must not take the layout as unchanged.
    EXPECT_FALSE(reports.done.load());
    EXPECT_EQ(reports.status.load(), vorn::kStatusHintFailure);
    EXPECT_EQ(reports.text, L"failed to set hint");
    // The fault is removed before the calls below, so they show the state the drive was left in
    // and not the fault.
    ASSERT_TRUE(m_sim->clearFaults(m_id));
    bool present = false;
    ASSERT_EQ(m_deposit->exists(present), vorn::kStatusOk);
    EXPECT_TRUE(present);
    // Opening the area proves that it was also given its password, not merely set aside.
    ASSERT_EQ(m_deposit->enterSafePartition(L"secret", false), vorn::kStatusOk);
    ASSERT_EQ(m_deposit->exitSafePartition(false), vorn::kStatusOk);
}

TEST_P(DepositConfigureTest, TheAsynchronousFormWorksOnItsOwnCopyAndReportsOnce) {
    plug();
    // Lives outside the block, because the worker still calls it after configureAsync has returned
    // and the configuration is gone.
    Reports reports;
    {
        vorn::CDepositConfigRemovable config;
        config.setSize(8ull << 20);
        config.setPassword(L"secret");
        config.setHint(L"async");
        ASSERT_EQ(m_deposit->configureAsync(&config, nullptr, &reports, 0), vorn::kStatusOk);
        // The caller's object goes at once.
    }
    // Nothing may be checked before this: the return value of configureAsync only says that the
    // operation has started.
    ASSERT_TRUE(reports.wait());
    EXPECT_EQ(reports.status.load(), vorn::kStatusOk);
    EXPECT_TRUE(reports.done.load());
    wchar_t hint[40] = {};
    ASSERT_EQ(m_deposit->getHint(hint), vorn::kStatusOk);
    EXPECT_STREQ(hint, L"async");
    ASSERT_EQ(m_deposit->enterSafePartition(L"secret", false), vorn::kStatusOk);
    ASSERT_EQ(m_deposit->exitSafePartition(false), vorn::kStatusOk);
    // In type 1 a plain remove is refused, as the remove test shows, so there is nothing more to
    // run.
    if (secure()) return;
    Reports removed;
    ASSERT_EQ(m_deposit->removeAsync(nullptr, &removed, 0), vorn::kStatusOk);
    ASSERT_TRUE(removed.wait());
    EXPECT_EQ(removed.status.load(), vorn::kStatusOk);
    // Starts as true, so the answer false has to come from the call.
    bool present = true;
    ASSERT_EQ(m_deposit->exists(present), vorn::kStatusOk);
    EXPECT_FALSE(present);
    // The one report came before the thread ended: nothing follows it.
    EXPECT_EQ(removed.count.load(), 1);
}

class DepositSizesTest : public sstest::SessionTest {
protected:
    // Unlike the other fixture it prepares no hidden area and remembers no id; the tests name the
    // drive themselves when they read its log or state.
    vex::CDepositImpl* plug(const wchar_t* id, const char* firmware, uint32_t type) {
        m_drives.push_back(classicDrive(id, firmware, type));
        vorn::CUFDImpl* drive = m_drives.back().get();
        EXPECT_TRUE(drive != nullptr && sdktest::families().vex.registerAPIs(drive));
        return drive != nullptr ? dynamic_cast<vex::CDepositImpl*>(drive->getService("Deposit API")) : nullptr;
    }
    std::vector<std::unique_ptr<vorn::CUFDImpl>> m_drives;
};

TEST_F(DepositSizesTest, MinimumAndClosestSizesByGeneration) {
    // 64 MiB drives with a unit of 512 sectors (256 units).
    const unsigned long long unit = 512ull * 512;
    // The sizes are in bytes, written as multiples of the unit of 262144: a minimum of 3 units is
    // 786432 bytes.
    const struct {
        const wchar_t* id;
        const char* firmware;
        unsigned long long minimum, closest40;
    } cases[] = {
        // Below 4.30: 921600 bytes are 3 units, split as 2 + 1 and the 252
        // public units fit (253 x 4 = 1012 cylinders): 3 units. 40 % are 102
        // units: 101 + 1 with 153 public ones (154 x 4 = 616).
        {L"s300", "3.00", 3 * unit, 102 * unit},
        // From 4.30 below 4.40: word 4 x 2048 bytes = 4 units, 7 units kept
        // apart on the public side: 4 and 245 fit (20, 984, and 11 + 1 x 4).
        {L"s430", "4.300", 4 * unit, 102 * unit},
        // Generation 5: the geometry's minimum of 4 units as it is, and the
        // drive's rounding up to the unit.
        {L"s500", "5.000", 4 * unit, 103 * unit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firmware);
        vex::CDepositImpl* deposit = plug(c.id, c.firmware, 3);
        ASSERT_NE(deposit, nullptr);
        unsigned long long size = 1;
        ASSERT_EQ(deposit->getMinSize(size), vorn::kStatusOk);
        EXPECT_EQ(size, c.minimum);
        // 40 % of the 256 units are 102.4. Below generation 5 the result is 102 units, while the
        // drive of generation 5 rounds up to 103.
        ASSERT_EQ(deposit->getClosestSize(131072ull * 512 * 40 / 100, size), vorn::kStatusOk);
        EXPECT_EQ(size, c.closest40);
        // 0 stays 0 with nothing sent.
        m_sim->clearLog(c.id);
        // Set to 1 again, so the 0 has to be written by the call.
        size = 1;
        EXPECT_EQ(deposit->getClosestSize(0, size), vorn::kStatusOk);
        EXPECT_EQ(size, 0u);
        EXPECT_TRUE(vendorOpcodes(c.id).empty());
    }
}

TEST_F(DepositSizesTest, ClosestSizesOfLargeDrivesAreComputedInSixtyFourBits) {
    vex::CDepositImpl* deposit = plug(L"big", "4.300", 3);
    ASSERT_NE(deposit, nullptr);
    // 8 GiB with a unit of 2048 sectors: 8192 units. 6 GiB are 6144 units,
    // whose geometry fails (6145 x 2 = 2 x 5 x 1229); 6145 fits (12292 = 28 x
    // 439), as do the 2040 public units and 6145 + 7.
    sim::DriveState s;
    // The size is changed after the service exists, so the call below has to work with what the
    // drive reports now.
    ASSERT_TRUE(m_sim->state(L"big", s));
    for (auto& d : s.domains)
        if (d.type == sim::kDomainData) d.sectors = 16777216;
    s.classic.allocationUnit = 2048;
    ASSERT_TRUE(m_sim->setState(L"big", s));
    unsigned long long size = 0;
    // 6 GiB are 6442450944 bytes, more than 32 bits hold; cut to 32 bits they would become 2 GiB.
    // The expected result, 6145 units of 1 MiB, is also beyond that limit.
    ASSERT_EQ(deposit->getClosestSizeByDiskUtils(6ull << 30, size), vorn::kStatusOk);
    EXPECT_EQ(size, 6145ull * 2048 * 512);

    // A drive that reports no unit: 200 before any division.
    vex::CDepositImpl* unitless = plug(L"nounit", "4.300", 3);
    ASSERT_NE(unitless, nullptr);
    // Reads this drive's own state into s, which still held the enlarged state of the other one.
    ASSERT_TRUE(m_sim->state(L"nounit", s));
    s.classic.allocationUnit = 0;
    ASSERT_TRUE(m_sim->setState(L"nounit", s));
    EXPECT_EQ(unitless->getClosestSizeByDiskUtils(1ull << 30, size), vorn::kStatusCommunicationFailure);
    EXPECT_EQ(unitless->getMinSize(size), vorn::kStatusCommunicationFailure);
}

// Runs each DepositConfigureTest for both firmwares in types 1 and 2, so both branches of secure()
// are taken on each. DepositSizesTest is not multiplied; it sets up its drives itself, in type 3.
INSTANTIATE_TEST_SUITE_P(ClassicDrives, DepositConfigureTest,
                         testing::Values(DriveCase{"4.300", 1}, DriveCase{"4.300", 2}, DriveCase{"5.000", 1},
                                         DriveCase{"5.000", 2}),
                         [](const testing::TestParamInfo<DriveCase>& info) { return caseName(info.param); });

}  // namespace
