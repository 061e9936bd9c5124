// The hidden-area store on simulated drives of both families: the page
// access of each family, the page count and the supported version, the
// version probe, the blank builds (the classic 31-page version 2, the smart
// drive's protected version-3 index), the failures of page writes, the page
// passwords and their setting, and entries written by one process and read
// by another after the drive was plugged in again.

#include "DeviceHandle.h"
#include "HABuilder.h"
#include "HAIndex.h"
#include "HAPageMgr.h"
#include "HASimSupport.h"
#include "HAUtils.h"
#include "HAUtilsQ7.h"
#include "HAWrongVersionException.h"
#include "PrivateExec.h"
#include "Q7HACommands.h"
#include "SdkSimSupport.h"
#include "SimTestSupport.h"

#include "TestSupport.h"
#include "sim/Bus.h"
#include "sim/PageStore.h"
#include "sim/Pnp.h"
#include "sim/ServiceTable.h"
#include "sim/SmartState.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using vorn::CHABuilder;
using vorn::CHAPageMgr;
using vorn::CHAUtils;
using vorn::CHAUtilsQ7;
using vorn::CUFDImpl;
typedef std::vector<unsigned char> Bytes;

const wchar_t kSdkKey[] = L"SOFTWARE\\VORN\\SDK";
const wchar_t kReadSetting[] = L"HiddenAreaReadPassword";
const wchar_t kWriteSetting[] = L"HiddenAreaWritePassword";
// The passwords expected when no usable setting exists. Comparisons take 7 bytes, which leaves out
// the terminating null.
const char kReadPassword[] = "KXTRAMB";
const char kWritePassword[] = "ZOLFEVQ";

// One page command as the drive received it; kind only for the page reads
// that carry one.
struct PageCommand {
    int opcode;
    int page;
    unsigned long kind;
    bool operator==(const PageCommand& o) const { return opcode == o.opcode && page == o.page && kind == o.kind; }
};

std::ostream& operator<<(std::ostream& os, const PageCommand& c) {
    return os << std::hex << "{0x" << c.opcode << std::dec << ", " << c.page << ", " << c.kind << "}";
}

// 0x130 writes and 0x131 reads a classic page. On the smart drive 0x60 writes, 0x61 reads, 0x62
// and 0x63 do the same with a password, 0x64 sets the write password and 0x65 the read password.
bool isPageOpcode(int opcode) {
    return opcode == 0x130 || opcode == 0x131 || (opcode >= 0x60 && opcode <= 0x65);
}

// Little-endian: the bytes 02 00 00 00 give 2. The top byte is cast before its shift, because
// shifting it as an int could reach the sign bit.
uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A page image is 512 bytes: the kind in the first four, little-endian, and 508 bytes of content,
// zero here.
Bytes dataPage(uint32_t kind) {
    Bytes image(512, 0);
    put32(image.data(), kind);
    return image;
}

// An index page is a page of kind 3 with the magic in bytes 4 to 7. The version lands in byte 9,
// the sixth byte of the head copied to offset 4.
Bytes indexPage(unsigned char version) {
    Bytes image = dataPage(3);
    const unsigned char head[] = {'A', 'H', 'A', '3', 0, version, 0, 0};
    std::memcpy(image.data() + 4, head, sizeof head);
    return image;
}

// A data page that starts the chain with one empty chunk of the length.
Bytes firstChunkPage(uint32_t kind, uint32_t length) {
    Bytes image = dataPage(kind);
    // The chunk header follows the kind, its flag bit and length in one word: length 15240
    // (0x3B88) is stored as 0x10003B88.
    put32(image.data() + 4, 0x10000000u | length);
    return image;
}

// Widens byte by byte, which is right for ASCII text such as the firmware versions used here.
std::wstring widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// Removes the password settings when the test ends.
struct PasswordSettings {
    // Clearing at the start as well keeps a setting left by an interrupted run from changing the
    // passwords of this test.
    PasswordSettings() { clear(); }
    ~PasswordSettings() { clear(); }
    static void clear() {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kSdkKey, kReadSetting);
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kSdkKey, kWriteSetting);
    }
    // The registry wants the size in bytes with the terminating null, so a 7-character password is
    // stored as 16 bytes. The type is a parameter so that a test can store a value of the wrong
    // type.
    static bool set(const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
        return RegSetKeyValueW(HKEY_CURRENT_USER, kSdkKey, name, type, text.c_str(),
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
};

class HASimTest : public simtest::SimTest {
protected:
    // Overwrites m_serial, so a test with several drives has to create the drive record of one
    // before it plugs the next.
    wchar_t plugClassic(const wchar_t* id, const char* firmware) {
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, id);
        driveDef.state.identity.firmware = firmware;
        driveDef.state.attentionAtAttach = false;
        m_serial = widen(driveDef.state.identity.serial);
        return plugNew(driveDef);
    }
    // A smart drive whose cookie service has the version and page count.
    wchar_t plugSmart(const wchar_t* id, uint16_t cookieVersion, uint16_t pages) {
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, id);
        driveDef.state.attentionAtAttach = false;
        m_serial = widen(driveDef.state.identity.serial);
        const wchar_t letter = plugNew(driveDef);
        sim::ServiceTable table = sim::defaultServiceTable();
        // The record of type 8 is the cookie service. Its fields are the page count, low byte
        // first, and one extra byte: 300 pages become 2C 01 00. The table is saved after the plug,
        // so the drive record has to be created after this method returns.
        for (sim::ServiceRecord& r : table.records)
            if (r.type == 8) {
                r.version = cookieVersion;
                r.fields = {static_cast<uint8_t>(pages), static_cast<uint8_t>(pages >> 8), 0};
            }
        EXPECT_TRUE(sim::saveServiceTable(m_sim->folder(id), table));
        return letter;
    }
    // Empty when the drive shows no HID interface, which the caller has to check before it passes
    // the path on.
    std::wstring hidPath(const wchar_t* id) {
        for (const sim::DevInterface& i : sim::driveInterfaces(m_root, id, sim::windowsFlavour()))
            if (_wcsicmp(i.classGuid.c_str(), sim::kGuidHid) == 0) return i.path;
        return std::wstring();
    }
    // The drive may come back under another letter, so callers ask the simulation for it again. A
    // failed assertion here ends only this helper, not the test that called it.
    void replug(const wchar_t* id) {
        ASSERT_TRUE(m_sim->unplug(id));
        ASSERT_TRUE(m_sim->plug(id));
    }
    // Rebuilds the page commands from the logged SCSI command blocks, in order, refused ones
    // included. Commands sent over HID are logged under another name and do not show up here.
    std::vector<PageCommand> pageCommands(const wchar_t* id) {
        std::vector<PageCommand> out;
        for (const sim::LogRecord& r : m_sim->log(id)) {
            // The length check also covers the reads below, which go up to byte 8.
            if (r.op != "scsi" || r.cdb.size() < 12 || r.cdb[0] != 0xFF) continue;
            const int opcode = r.cdb[1] | (r.cdb[2] << 8);
            if (!isPageOpcode(opcode)) continue;
            const bool withKind = opcode == 0x131 || opcode == 0x61;
            // Opcode, page and kind are little-endian: FF 31 01 01 00 02 00 00 00 becomes {0x131,
            // 1, 2}. For the other opcodes the kind is set to 0, so that bytes with another
            // meaning cannot upset a comparison.
            out.push_back(PageCommand{opcode, r.cdb[3] | (r.cdb[4] << 8), withKind ? le32(&r.cdb[5]) : 0});
        }
        return out;
    }
    // Reads the page from the simulation's side: it needs no password and leaves no page command
    // in the log, so it can be used before the log is compared.
    Bytes page(const wchar_t* id, uint16_t number) {
        Bytes image;
        EXPECT_TRUE(m_sim->readPage(id, number, image)) << number;
        return image;
    }
    // The drive's page store for the native reader, when the run asks for it.
    void keepPages(const wchar_t* id, const wchar_t* name) {
        const std::wstring unixDir = qh::test::env(L"QH_HA_PAGES_DIR");
        if (unixDir.empty()) return;
        const std::wstring dir = qh::test::unixToDos(unixDir);
        // The result is ignored because the directory may exist already; the copy then replaces an
        // older file of the same name.
        CreateDirectoryW(dir.c_str(), nullptr);
        EXPECT_TRUE(CopyFileW(m_sim->pagesPath(id).c_str(), (dir + L"\\" + name).c_str(), FALSE)) << name;
    }
    // The smart drive's last-error register.
    uint32_t lastError(const wchar_t* id) {
        sim::SmartState state;
        sim::loadSmartState(m_sim->folder(id), state);
        return state.lastError;
    }
    // A count of -1 keeps the fault active for the rest of the test, however often the command is
    // repeated.
    bool addFault(const wchar_t* id, const char* match, int count) {
        sim::Fault f;
        f.match = match;
        f.remaining = count;
        return m_sim->addFault(id, f);
    }
    // A page command of the smart drive run directly.
    bool run(CUFDImpl& drive, vorn::CPrivateCommand& command) {
        vorn::CDeviceHandle handle(&drive);
        handle.open(0, -1);
        return vorn::executePrivateCommand(handle, command);
    }
    int childRun(const std::wstring& args) {
        qh::test::ChildProcess child(qh::test::quote(qh::test::besideProgram(L"HAChild.exe")) + L" " + args);
        // -1 keeps a child that never started apart from the exit code 0 that the tests expect.
        if (!child.started()) return -1;
        return static_cast<int>(child.wait(60000));
    }

    // Serial of the drive plugged last; the drive records and the child's command line both take
    // it from here.
    std::wstring m_serial;
};

// No drive is needed, as only the created type, the data page kind and the classic version are
// asked for. The cast tells the families apart, and the third family gets no page access at all.
TEST_F(HASimTest, FamiliesCreateTheirPageAccess) {
    std::unique_ptr<CHAUtils> classic(sdktest::families().vex.createHAUtils(nullptr));
    std::unique_ptr<CHAUtils> smart(sdktest::families().q7.createHAUtils(nullptr));
    std::unique_ptr<CHAUtils> other(sdktest::families().any.createHAUtils(nullptr));
    ASSERT_NE(nullptr, classic);
    EXPECT_EQ(nullptr, dynamic_cast<CHAUtilsQ7*>(classic.get()));
    EXPECT_EQ(2u, classic->getDataPageKind());
    EXPECT_EQ(2, classic->getVersion(nullptr));
    ASSERT_NE(nullptr, dynamic_cast<CHAUtilsQ7*>(smart.get()));
    EXPECT_EQ(0u, smart->getDataPageKind());
    EXPECT_EQ(nullptr, other);
}

TEST_F(HASimTest, ClassicPageCountFollowsTheFirmware) {
    struct Case {
        const wchar_t* id;
        const char* firmware;
        unsigned int pages;
    } cases[] = {{L"fw272", "2.72", 15}, {L"fw35", "3.5", 31}, {L"fw4300", "4.300", 250}};
    for (const Case& c : cases) {
        const wchar_t letter = plugClassic(c.id, c.firmware);
        ASSERT_NE(0, letter);
        std::unique_ptr<CUFDImpl> drive = hasim::classicDrive(letter, m_serial, widen(c.firmware).c_str());
        CHAUtils utils;
        EXPECT_EQ(c.pages, utils.getPageCount(drive.get())) << c.firmware;
        // The drive keeps the same number of pages.
        vorn::CDeviceHandle handle(drive.get());
        ASSERT_NE(INVALID_HANDLE_VALUE, handle.open(0, -1));
        const Bytes image = dataPage(2);
        // Pages count from 0: with firmware 3.5 page 30 is the last one written and page 31 is
        // refused. This ties the count computed from the firmware to the limit the drive itself
        // enforces.
        EXPECT_TRUE(utils.writePage(handle, image.data(), static_cast<unsigned short>(c.pages - 1))) << c.firmware;
        EXPECT_FALSE(utils.writePage(handle, image.data(), static_cast<unsigned short>(c.pages))) << c.firmware;
        EXPECT_EQ(image, page(c.id, static_cast<uint16_t>(c.pages - 1)));
    }
}

TEST_F(HASimTest, ClassicBlankVersionTwoOnThirtyOnePages) {
    const wchar_t letter = plugClassic(L"classic", "3.5");
    std::unique_ptr<CUFDImpl> drive = hasim::classicDrive(letter, m_serial, L"3.5");
    // From here on the log holds only the commands of this page manager, which are compared one by
    // one below.
    ASSERT_TRUE(m_sim->clearLog(L"classic"));
    {
        CHAPageMgr mgr(drive.get());
        ASSERT_NE(INVALID_HANDLE_VALUE, mgr.getDeviceHandle().open(0, -1));
        // A blank drive holds pages of kind 0: probed as version 1 and built.
        EXPECT_EQ(1, CHABuilder::getVersion(mgr));
        // Loading probes again, finds version 1 and builds the store, which is why the expected
        // commands start with two probes.
        ASSERT_NO_THROW(mgr.load());
        EXPECT_EQ(2, CHABuilder::getVersion(mgr));
    }
    EXPECT_EQ(indexPage(2), page(L"classic", 0));
    // The first chunk spans the content of all data pages: 30 pages of 508 bytes are 15240.
    EXPECT_EQ(firstChunkPage(2, 15240), page(L"classic", 1));
    for (uint16_t p = 2; p < 31; ++p) EXPECT_EQ(dataPage(2), page(L"classic", p)) << p;
    Bytes unused;
    EXPECT_FALSE(m_sim->readPage(L"classic", 31, unused));

    // Each probe: the index read, refused for the kind, then a data read.
    std::vector<PageCommand> expected = {{0x131, 0, 3}, {0x131, 0, 0}, {0x131, 0, 3}, {0x131, 0, 0}};
    // The build first writes all 31 pages as data pages, page 0 too, and only then turns page 0
    // into the index. With the four probe reads before and the six commands after, 41 commands are
    // expected.
    for (int p = 0; p < 31; ++p) expected.push_back({0x130, p, 0});
    const std::vector<PageCommand> rest = {
        {0x130, 0, 0},                 // page 0 as an index page
        {0x131, 0, 3},                 // the index read and written
        {0x130, 0, 0}, {0x131, 1, 2},  // the first chunk read, its page committed
        {0x130, 1, 0}, {0x131, 0, 3},  // the probe after the build
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(expected, pageCommands(L"classic"));
    keepPages(L"classic", L"classic31.bin");
}

TEST_F(HASimTest, ProbeOfAStoreWithoutMagicAndOfARefusingDrive) {
    const wchar_t letter = plugClassic(L"probe", "4.70");
    std::unique_ptr<CUFDImpl> drive = hasim::classicDrive(letter, m_serial, L"4.70");
    CHAPageMgr mgr(drive.get());
    ASSERT_NE(INVALID_HANDLE_VALUE, mgr.getDeviceHandle().open(0, -1));
    // An index-kind page 0 without the magic.
    const Bytes noMagic = dataPage(3);
    // The page is written past the builder, so the probe's index read succeeds and only the magic
    // check can fail. The answer is version 1, the same as for a blank drive.
    ASSERT_TRUE(mgr.getHAUtils()->writePage(mgr.getDeviceHandle(), noMagic.data(), 0));
    EXPECT_EQ(1, CHABuilder::getVersion(mgr));
    ASSERT_TRUE(addFault(L"probe", "vendor:0x131", -1));
    // With both reads refused the probe cannot tell a blank drive from a used one and answers 0.
    // Loading then throws and does not build over the unknown content.
    EXPECT_EQ(0, CHABuilder::getVersion(mgr));
    EXPECT_THROW(mgr.load(), vorn::CHAWrongVersionException);
}

TEST_F(HASimTest, ClassicBuildFailures) {
    // Every page write refused: given up after the fifth page.
    const wchar_t letter = plugClassic(L"refuses", "3.5");
    std::unique_ptr<CUFDImpl> drive = hasim::classicDrive(letter, m_serial, L"3.5");
    ASSERT_TRUE(addFault(L"refuses", "vendor:0x130", -1));
    ASSERT_TRUE(m_sim->clearLog(L"refuses"));
    {
        CHAPageMgr mgr(drive.get());
        ASSERT_NE(INVALID_HANDLE_VALUE, mgr.getDeviceHandle().open(0, -1));
        // Exactly one command for each of pages 0 to 4 shows that a refused write is not retried
        // before the build gives up.
        EXPECT_EQ(104, CHABuilder::buildBlankHA(2, mgr));
    }
    const std::vector<PageCommand> five = {{0x130, 0, 0}, {0x130, 1, 0}, {0x130, 2, 0}, {0x130, 3, 0}, {0x130, 4, 0}};
    EXPECT_EQ(five, pageCommands(L"refuses"));

    // One refused page: the rest of the store is built, and the build says
    // it is incomplete although the commit succeeded.
    const wchar_t other = plugClassic(L"once", "3.5");
    std::unique_ptr<CUFDImpl> second = hasim::classicDrive(other, m_serial, L"3.5");
    ASSERT_TRUE(m_sim->clearLog(L"once"));
    sim::Fault once;
    once.match = "vendor:0x130";
    ASSERT_TRUE(m_sim->addFault(L"once", once));
    {
        CHAPageMgr mgr(second.get());
        ASSERT_NE(INVALID_HANDLE_VALUE, mgr.getDeviceHandle().open(0, -1));
        // The fault hits the first write, page 0 as a data page. The later index write fills page
        // 0 anyway, so the pages end up as after a full build, yet the refusal is still reported
        // as 402.
        EXPECT_EQ(402, CHABuilder::buildBlankHA(2, mgr));
    }
    EXPECT_EQ(indexPage(2), page(L"once", 0));
    EXPECT_EQ(firstChunkPage(2, 15240), page(L"once", 1));
    // 31 page writes, page 0 as index, its read and write, the chunk's page
    // read and committed.
    EXPECT_EQ(36u, pageCommands(L"once").size());
}

TEST_F(HASimTest, SmartVersionThreeProtectsTheIndexPage) {
    // Without this guard a password setting of the current user would replace the default
    // passwords compared below.
    PasswordSettings settings;
    const wchar_t letter = plugSmart(L"smart", 3, 64);
    std::unique_ptr<CUFDImpl> drive = hasim::smartDrive(letter, m_serial);
    CHAUtilsQ7 utils;
    EXPECT_EQ(64u, utils.getPageCount(drive.get()));
    EXPECT_EQ(3, utils.getVersion(drive.get()));

    // The first transaction finds a blank drive and builds version 3.
    ASSERT_TRUE(m_sim->clearLog(L"smart"));
    // The build is a side effect of loading inside the transaction, and the entry goes into the
    // fresh store in the same call.
    ASSERT_EQ(0, hasim::storeText(*drive, "General", "Hint", "green"));
    std::vector<PageCommand> got = pageCommands(L"smart");
    const std::vector<PageCommand> build = {
        {0x63, 0, 0},                              // the probe: no password yet, a blank page without magic
        {0x63, 0, 0},                              // the build's look at the index's entries
        {0x64, 0, 0}, {0x65, 0, 0}, {0x62, 0, 0},  // passwords, then the protected write
        {0x63, 0, 0}, {0x62, 0, 0},                // the index read and written
        {0x61, 1, 0}, {0x60, 1, 0},                // the first chunk
    };
    // Only the start of the log is compared, since the commands that store the entry follow the
    // build. The size check keeps the iterator range below within the log.
    ASSERT_GE(got.size(), build.size());
    EXPECT_EQ(build, std::vector<PageCommand>(got.begin(), got.begin() + build.size()));
    std::string text;
    ASSERT_EQ(0, hasim::fetchText(*drive, "General", "Hint", text));
    EXPECT_EQ("green", text);

    // The drive keeps the passwords the build gave its index page.
    const sim::PageStore store = sim::loadPageStore(m_sim->folder(L"smart"));
    // Has to hold before the lookups of page 0 below, which would throw if the page were not
    // stored.
    ASSERT_EQ(1u, store.pages.count(0));
    EXPECT_EQ(Bytes(kReadPassword, kReadPassword + 7), store.pages.at(0).readPassword);
    EXPECT_EQ(Bytes(kWritePassword, kWritePassword + 7), store.pages.at(0).writePassword);
    EXPECT_EQ(indexPage(3), page(L"smart", 0));
    keepPages(L"smart", L"smart64v3.bin");

    // Page 0 is read only through its password.
    Bytes image(512, 0);
    // The kind is right, so the refusal comes from the read password alone.
    vorn::CQ7HAReadPageCmd plain(0, 3, image.data());
    EXPECT_FALSE(run(*drive, plain));
    EXPECT_EQ(0x610004u, lastError(L"smart"));
    const unsigned char wrong[7] = {'W', 'R', 'O', 'N', 'G', 'P', 'W'};
    vorn::CQ7HAReadProtectedPageCmd guessed(0, wrong);
    EXPECT_FALSE(run(*drive, guessed));
    EXPECT_EQ(0x630002u, lastError(L"smart"));
    // A wrong password is counted on the page, and the next right one sets the count back to 0.
    EXPECT_EQ(1u, sim::loadPageStore(m_sim->folder(L"smart")).pages.at(0).failedAttempts);
    vorn::CQ7HAReadProtectedPageCmd right(0, reinterpret_cast<const unsigned char*>(kReadPassword));
    ASSERT_TRUE(run(*drive, right));
    EXPECT_EQ(indexPage(3), Bytes(right.getData(), right.getData() + 512));
    EXPECT_EQ(0u, sim::loadPageStore(m_sim->folder(L"smart")).pages.at(0).failedAttempts);
    const Bytes blank = dataPage(3);
    // The write password guards against the plain write command too; bit 2 of 0x60 reports it.
    vorn::CQ7HAWritePageCmd overwrite(0, blank.data());
    EXPECT_FALSE(run(*drive, overwrite));
    EXPECT_EQ(0x600002u, lastError(L"smart"));

    // A rebuild finds the passwords set and writes the index with them.
    ASSERT_TRUE(m_sim->clearLog(L"smart"));
    {
        CHAPageMgr mgr(drive.get());
        ASSERT_NE(INVALID_HANDLE_VALUE, mgr.getDeviceHandle().open(0, -1));
        EXPECT_EQ(0, CHABuilder::buildBlankHA(3, mgr));
    }
    got = pageCommands(L"smart");
    ASSERT_GE(got.size(), 2u);
    // The entry count is read first because a build may replace only an index that names no pages.
    EXPECT_EQ((PageCommand{0x63, 0, 0}), got[0]);  // the entry count of the index
    EXPECT_EQ((PageCommand{0x64, 0, 0}), got[1]);  // refused: no 0x65 follows
    EXPECT_EQ((PageCommand{0x63, 0, 0}), got[2]);
    EXPECT_EQ(indexPage(3), page(L"smart", 0));
    // The chunk chain starts afresh; the old entry's bytes are left behind it.
    const Bytes first = firstChunkPage(0, 63 * 508);
    const Bytes now = page(L"smart", 1);
    // Eight bytes cover the page kind and the chunk header. Comparing more would fail on the old
    // entry's bytes.
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 8), Bytes(now.begin(), now.begin() + 8));
    EXPECT_EQ(401, hasim::fetchText(*drive, "General", "Hint", text));

    // Over an index that names a page, the build changes nothing.
    {
        CHAPageMgr mgr(drive.get());
        ASSERT_NE(INVALID_HANDLE_VALUE, mgr.getDeviceHandle().open(0, -1));
        mgr.load();
        // One used entry is enough to block a rebuild. The page is saved for comparison after this
        // call, so it already contains the entry.
        ASSERT_EQ(0, mgr.getIndex()->setEntry(5, 0x42, true));
        const Bytes before = page(L"smart", 0);
        ASSERT_TRUE(m_sim->clearLog(L"smart"));
        EXPECT_EQ(403, CHABuilder::buildBlankHA(3, mgr));
        EXPECT_EQ(before, page(L"smart", 0));
        // Protected reads alone mean that the build stopped at the entry check, before any
        // password or page write.
        for (const PageCommand& c : pageCommands(L"smart")) EXPECT_EQ(0x63, c.opcode) << c;
    }
}

TEST_F(HASimTest, PagePasswordsComeFromTheSettingsWhenWellFormed) {
    PasswordSettings settings;
    // A setting counts only as a plain string of exactly 7 printable ASCII characters; space and ~
    // are allowed. One that is too short, too long, not ASCII or of another type gives the whole
    // default, with no cutting or padding. The literal with the accented letter is split because
    // the E and F after it would otherwise be read as more hex digits of the escape.
    struct Case {
        const wchar_t* setting;
        DWORD type;
        const char* used;
    } cases[] = {
        {L"ABCDEFG", REG_SZ, "ABCDEFG"},
        {L"a b~c!d", REG_SZ, "a b~c!d"},
        {L"ABCDEF", REG_SZ, kReadPassword},
        {L"ABCDEFGH", REG_SZ, kReadPassword},
        {L"ABC\x00e9"
         L"EFG",
         REG_SZ, kReadPassword},
        {L"ABCDEFG", REG_EXPAND_SZ, kReadPassword},
    };
    for (const Case& c : cases) {
        // Each case overwrites the value and type of the one before, so nothing has to be cleared
        // in between.
        ASSERT_TRUE(PasswordSettings::set(kReadSetting, c.setting, c.type));
        unsigned char password[7] = {};
        CHAUtilsQ7::getReadPassword(password);
        EXPECT_EQ(0, std::memcmp(c.used, password, 7)) << static_cast<const void*>(c.setting);
    }
    PasswordSettings::clear();
    unsigned char password[7] = {};
    CHAUtilsQ7::getReadPassword(password);
    EXPECT_EQ(0, std::memcmp(kReadPassword, password, 7));
    CHAUtilsQ7::getWritePassword(password);
    EXPECT_EQ(0, std::memcmp(kWritePassword, password, 7));
    // The write password has its own setting and is changed here while the read setting stays
    // cleared.
    ASSERT_TRUE(PasswordSettings::set(kWriteSetting, L"QQQQQQQ"));
    CHAUtilsQ7::getWritePassword(password);
    EXPECT_EQ(0, std::memcmp("QQQQQQQ", password, 7));
}

TEST_F(HASimTest, AChangedPasswordSettingLocksTheStoreUntilItIsChangedBack) {
    PasswordSettings settings;
    const wchar_t letter = plugSmart(L"locked", 3, 64);
    std::unique_ptr<CUFDImpl> drive = hasim::smartDrive(letter, m_serial);
    ASSERT_EQ(0, hasim::storeText(*drive, "General", "Hint", "red"));
    sim::PageStore store = sim::loadPageStore(m_sim->folder(L"locked"));
    // The limit is set after the store was built, so the attempts counted against it are those
    // made below.
    store.maxAttempts = 3;
    ASSERT_TRUE(sim::savePageStore(m_sim->folder(L"locked"), store));

    ASSERT_TRUE(PasswordSettings::set(kReadSetting, L"OTHERPW"));
    std::string text;
    // With the wrong password the index cannot be read, the probe ends with version 0 and the
    // transaction reports 200. The store itself is untouched, as the next fetch shows.
    EXPECT_EQ(200, hasim::fetchText(*drive, "General", "Hint", text));
    PasswordSettings::clear();
    // This fetch uses the right password and so also resets the count; the three attempts below
    // start from 0.
    ASSERT_EQ(0, hasim::fetchText(*drive, "General", "Hint", text));
    EXPECT_EQ("red", text);

    // Three wrong passwords in a row: the page refuses the right one too.
    ASSERT_TRUE(PasswordSettings::set(kReadSetting, L"OTHERPW"));
    for (int i = 0; i < 3; ++i) {
        Bytes image(512, 0);
        vorn::CHAUtilsQ7 utils;
        vorn::CDeviceHandle handle(drive.get());
        handle.open(0, -1);
        // Reading the index page directly makes one attempt per pass, whereas a whole transaction
        // could make more.
        EXPECT_FALSE(utils.readIndexPage(handle, image.data(), 3, 0));
    }
    PasswordSettings::clear();
    Bytes image(512, 0);
    vorn::CDeviceHandle handle(drive.get());
    handle.open(0, -1);
    EXPECT_FALSE(CHAUtilsQ7().readIndexPage(handle, image.data(), 3, 0));
    // Bit 0x10 stands for the locked page, unlike bit 2 for a wrong password, so the right
    // password was refused because of the count.
    EXPECT_EQ(0x630010u, lastError(L"locked"));
    EXPECT_EQ(200, hasim::fetchText(*drive, "General", "Hint", text));
}

TEST_F(HASimTest, SmartPageCountAndVersionFromTheCookieService) {
    struct Case {
        const wchar_t* id;
        uint16_t version;
        uint16_t pages;
        int supported;
    } cases[] = {{L"v0", 0, 16, 2}, {L"v2", 2, 64, 2}, {L"v3", 3, 300, 3}, {L"v4", 4, 64, 0}};
    // Service versions 0 and 2 both support store version 2, version 3 supports 3, and version 4
    // gives 0. The 300 pages of one case need both bytes of the count.
    for (const Case& c : cases) {
        const wchar_t letter = plugSmart(c.id, c.version, c.pages);
        std::unique_ptr<CUFDImpl> drive = hasim::smartDrive(letter, m_serial);
        CHAUtilsQ7 utils;
        // A version above 3 registers no cookie service: no pages.
        EXPECT_EQ(c.version > 3 ? 0u : c.pages, utils.getPageCount(drive.get())) << c.version;
        EXPECT_EQ(c.supported, utils.getVersion(drive.get())) << c.version;
    }
    // Without a cookie service: no pages, no version, and loading throws.
    const wchar_t letter = plugSmart(L"none", 2, 64);
    sim::ServiceTable table = sim::defaultServiceTable();
    std::vector<sim::ServiceRecord> kept;
    for (const sim::ServiceRecord& r : table.records)
        if (r.type != 8) kept.push_back(r);
    // Replaces the table that plugSmart saved, before the drive record is created, so the drive
    // never reports the cookie service to it.
    table.records = kept;
    ASSERT_TRUE(sim::saveServiceTable(m_sim->folder(L"none"), table));
    std::unique_ptr<CUFDImpl> drive = hasim::smartDrive(letter, m_serial);
    CHAUtilsQ7 utils;
    EXPECT_EQ(0u, utils.getPageCount(drive.get()));
    EXPECT_EQ(0, utils.getVersion(drive.get()));
    std::string text;
    EXPECT_NE(0, hasim::fetchText(*drive, "General", "Hint", text));
}

// The page count needs two bytes; the third is optional and reads as 0 when it is not there, and
// longer fields are accepted with the rest ignored. 2C 01 gives 0x012C = 300. With fewer than two
// bytes the query fails with 210 and the count stays 0.
TEST_F(HASimTest, CookieFieldsOfOtherLengths) {
    struct Case {
        const wchar_t* id;
        Bytes fields;
        vorn::STATUS status;
        unsigned short pages;
        unsigned char extra;
    } cases[] = {
        {L"three", {0x40, 0x00, 0x07}, 0, 64, 7},
        {L"longer", {0x2C, 0x01, 0x09, 0xAA, 0xBB}, 0, 300, 9},
        {L"two", {0x10, 0x00}, 0, 16, 0},
        {L"one", {0x10}, 210, 0, 0},
        {L"none", {}, 210, 0, 0},
    };
    for (const Case& c : cases) {
        const wchar_t letter = plugSmart(c.id, 2, 64);
        sim::ServiceTable table = sim::defaultServiceTable();
        for (sim::ServiceRecord& r : table.records)
            if (r.type == 8) r.fields = c.fields;
        ASSERT_TRUE(sim::saveServiceTable(m_sim->folder(c.id), table));
        std::unique_ptr<CUFDImpl> drive = hasim::smartDrive(letter, m_serial);
        CHAUtilsQ7::CHASrv cookies(drive.get());
        EXPECT_EQ(c.status, cookies.queryFields()) << c.fields.size();
        EXPECT_EQ(c.pages, cookies.getPageCount()) << c.fields.size();
        EXPECT_EQ(c.extra, cookies.getExtra()) << c.fields.size();
        // The version comes from the service record, not its fields, so it holds even where the
        // query failed.
        EXPECT_EQ(2, cookies.getVersion());
    }
}

TEST_F(HASimTest, SmartPageCommandsRefusedWithTheirErrorBits) {
    const wchar_t letter = plugSmart(L"bits", 2, 16);
    std::unique_ptr<CUFDImpl> drive = hasim::smartDrive(letter, m_serial);
    Bytes image = dataPage(0);
    const unsigned char password[7] = {'P', 'A', 'S', 'S', 'W', 'O', 'R'};
    // The drive has 16 pages, 0 to 15, so page 16 is the first one refused, with bit 1.
    vorn::CQ7HAWritePageCmd pastTheEnd(16, image.data());
    EXPECT_FALSE(run(*drive, pastTheEnd));
    EXPECT_EQ(0x600001u, lastError(L"bits"));
    // Stores page 15 with kind 0, which the two reads below depend on.
    vorn::CQ7HAWritePageCmd last(15, image.data());
    EXPECT_TRUE(run(*drive, last));
    // A page read with another kind than the stored one.
    vorn::CQ7HAReadPageCmd otherKind(15, 2, image.data());
    // Bit 2 depends on the command: a kind mismatch for 0x61, a password already set for 0x64.
    EXPECT_FALSE(run(*drive, otherKind));
    EXPECT_EQ(0x610002u, lastError(L"bits"));
    vorn::CQ7HAReadPageCmd sameKind(15, 0, image.data());
    EXPECT_TRUE(run(*drive, sameKind));
    // A password is set once.
    vorn::CQ7HASetWritePasswordCmd setWrite(15, password);
    EXPECT_TRUE(run(*drive, setWrite));
    vorn::CQ7HASetWritePasswordCmd again(15, password);
    EXPECT_FALSE(run(*drive, again));
    EXPECT_EQ(0x640002u, lastError(L"bits"));
    // The second attempt to set the password changed nothing, and the first one still opens the
    // page for writing.
    vorn::CQ7HAWriteProtectedPageCmd protectedWrite(15, password, image.data());
    EXPECT_TRUE(run(*drive, protectedWrite));
    // A page without a read password is read under any.
    vorn::CQ7HAReadProtectedPageCmd anyPassword(15, password);
    // Page 15 has only a write password at this point, so a protected read is not checked against
    // anything.
    EXPECT_TRUE(run(*drive, anyPassword));
    vorn::CQ7HASetReadPasswordCmd setRead(16, password);
    EXPECT_FALSE(run(*drive, setRead));
    EXPECT_EQ(0x650001u, lastError(L"bits"));
}

TEST_F(HASimTest, ClassicEntriesWrittenByOneProcessAreReadByAnotherAfterAReplug) {
    plugClassic(L"shared", "4.70");
    std::unique_ptr<CUFDImpl> drive = hasim::classicDrive(m_sim->letter(L"shared", 0), m_serial, L"4.70");
    ASSERT_EQ(0, hasim::storeText(*drive, "Settings", "Language", "fr"));
    replug(L"shared");
    // Asked for again after the replug and handed to the child, which builds its own drive record
    // from letter, serial and firmware.
    const std::wstring letter(1, m_sim->letter(L"shared", 0));
    EXPECT_EQ(0, childRun(L"fetch-classic " + letter + L" " + m_serial + L" 4.70 Settings Language fr"));
    EXPECT_EQ(0, childRun(L"store-classic " + letter + L" " + m_serial + L" 4.70 Settings Theme dark"));
    replug(L"shared");
    // A new record is needed, as the letter in the old one may no longer be the drive's.
    drive = hasim::classicDrive(m_sim->letter(L"shared", 0), m_serial, L"4.70");
    std::string text;
    ASSERT_EQ(0, hasim::fetchText(*drive, "Settings", "Theme", text));
    EXPECT_EQ("dark", text);
    // The first entry has to survive the child's store, which loaded and committed the same
    // chunks.
    ASSERT_EQ(0, hasim::fetchText(*drive, "Settings", "Language", text));
    EXPECT_EQ("fr", text);
}

TEST_F(HASimTest, SmartEntriesCrossBetweenAnAdministratorAndALimitedUserOverHid) {
    PasswordSettings settings;
    plugSmart(L"hid", 3, 64);
    // The administrator's side works through the drive letter, and its first store builds the
    // protected index with the default passwords. The child needs the same passwords to read it.
    std::unique_ptr<CUFDImpl> drive = hasim::smartDrive(m_sim->letter(L"hid", 0), m_serial);
    ASSERT_EQ(0, hasim::storeText(*drive, "Settings", "Language", "de"));
    replug(L"hid");
    const std::wstring path = hidPath(L"hid");
    ASSERT_FALSE(path.empty());
    // Leaves only the children's commands in the log, so the HID record found below cannot come
    // from this process.
    ASSERT_TRUE(m_sim->clearLog(L"hid"));
    // The path is quoted so that it reaches the child as one argument.
    const std::wstring drivePart = qh::test::quote(path) + L" " + m_serial;
    EXPECT_EQ(0, childRun(L"fetch-hid " + drivePart + L" Settings Language de"));
    EXPECT_EQ(0, childRun(L"store-hid " + drivePart + L" Settings Theme light"));
    // The child's page commands travelled in HID reports.
    bool overHid = false;
    // Looks for 0x63, the protected index read that a load of this store needs. One such record is
    // enough to show the route.
    for (const sim::LogRecord& r : m_sim->log(L"hid"))
        if (r.op == "hid" && r.cdb.size() >= 3 && r.cdb[1] == 0x63) overHid = true;
    EXPECT_TRUE(overHid);
    replug(L"hid");
    drive = hasim::smartDrive(m_sim->letter(L"hid", 0), m_serial);
    std::string text;
    // Reads through the letter what the child wrote over HID, so both routes reach the same pages.
    ASSERT_EQ(0, hasim::fetchText(*drive, "Settings", "Theme", text));
    EXPECT_EQ("light", text);
}

}  // namespace
