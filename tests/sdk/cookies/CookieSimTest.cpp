// The cookie service on simulated drives: registration by version, set, get
// and remove of every value kind, the free space, a full store, a store of
// another version, the dumps, a blank format, two processes writing at once,
// the classic family's page access under its own lock, and the pages a write
// touches.

#include "CookieSimSupport.h"
#include "HASimSupport.h"
#include "LogCapture.h"
#include "SimTestSupport.h"
#include "TestSupport.h"
#include "q7/CookieImplQ7.h"

#include "sim/Bus.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cookietest::PageTraffic;
using vorn::CCookieImpl;
using vorn::CUFDImpl;
using vorn::STATUS;
typedef std::vector<unsigned char> Bytes;

// Data bytes of one page: the 512 bytes of a page image less the 4 in front of them.
const unsigned int kDataArea = 508;

// Gives blocks that can be told apart. The factor 31 is odd, so the values repeat only after 256
// bytes, and the seed shifts the start: seed 1 begins with 10, 41, 72.
Bytes pattern(size_t length, unsigned int seed) {
    Bytes out(length);
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>((i * 31 + seed * 7 + 3) & 0xFF);
    return out;
}

// Bytes an entry takes in the store: header, value type, texts with their
// terminators, the value.
unsigned long long entrySize(const std::string& section, const std::string& key, unsigned int valueBytes) {
    // For "S", "K" and an integer this is 4 + 1 + 2 + 2 + 4 = 13. A text passes its length with
    // the terminator, so "abc" counts 4. A binary value takes 4 bytes more than its block.
    return 4 + 1 + section.size() + 1 + key.size() + 1 + valueBytes;
}

// Opens the file in binary mode so that line ends arrive exactly as they were written. A file that
// cannot be opened gives an empty result, which then fails the comparison.
Bytes readWholeFile(const std::wstring& path) {
    Bytes out;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) return out;
    unsigned char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.insert(out.end(), buffer, buffer + got);
    std::fclose(file);
    return out;
}

// Shared set-up of the cookie tests. plug() leaves the new drive's serial in m_serial and drive()
// uses it, so a test with several drives must build each drive object before it plugs the next
// drive.
class CookieSimTest : public simtest::SimTest {
protected:
    wchar_t plug(const wchar_t* id, uint16_t version, uint16_t pages) {
        const wchar_t letter = cookietest::plugSmart(*m_sim, id, version, pages, m_serial);
        EXPECT_NE(0, letter) << id;
        return letter;
    }
    std::unique_ptr<CUFDImpl> drive(const wchar_t* id) {
        return cookietest::smartDrive(m_sim->letter(id, 0), m_serial);
    }
    // Every page image of the drive's store.
    std::vector<Bytes> pages(const wchar_t* id, uint16_t count) {
        // The images come straight from the simulator and not through the service under test, so
        // comparing them before and after an operation shows what really changed on the drive.
        std::vector<Bytes> out(count);
        for (uint16_t p = 0; p < count; ++p) m_sim->readPage(id, p, out[p]);
        return out;
    }
    PageTraffic traffic(const wchar_t* id) { return cookietest::pageTraffic(m_sim->log(id)); }
    std::wstring tempFile(const wchar_t* name) {
        // The folder is made on first use, so tests that write no files create none and TearDown
        // has nothing to delete.
        if (m_folder.empty()) m_folder = simtest::makeTempFolder(L"qhcookie");
        return m_folder + L"\\" + name;
    }
    void TearDown() override {
        if (!m_folder.empty()) simtest::deleteTree(m_folder);
        simtest::SimTest::TearDown();
    }

    std::wstring m_serial;
    std::wstring m_folder;
};

// Versions 0 and 1 get the first variant, 2 and 3 the second, and 4 gets no service at all, so a
// drive of an unknown version ends up without cookies.
TEST_F(CookieSimTest, RegistrationGivesTheVariantOfTheDiscoveredVersion) {
    struct Case {
        const wchar_t* id;
        uint16_t version;
        int variant;  // 1, 2, or 0 for none
    } cases[] = {{L"v0", 0, 1}, {L"v1", 1, 1}, {L"v2", 2, 2}, {L"v3", 3, 2}, {L"v4", 4, 0}};
    for (const Case& c : cases) {
        plug(c.id, c.version, 16);
        std::unique_ptr<CUFDImpl> device = drive(c.id);
        CCookieImpl* service = cookietest::cookies(*device);
        if (c.variant == 0) {
            EXPECT_EQ(nullptr, service) << c.version;
            continue;
        }
        ASSERT_NE(nullptr, service) << c.version;
        EXPECT_EQ(c.variant == 1, dynamic_cast<q7::CCookieImplQ7V1*>(service) != nullptr) << c.version;
        EXPECT_EQ(c.variant == 2, dynamic_cast<q7::CCookieImplQ7V2*>(service) != nullptr) << c.version;
        EXPECT_EQ("Service ID = 0x8", service->getName());
        EXPECT_EQ(L"__Q7_SDK_HIDDEN_AREA_LOCK__", service->getLockPrefix());
        // Starts at a value that no case uses, so that an untouched variable cannot pass for
        // version 0.
        unsigned short version = 99;
        EXPECT_EQ(0, service->getServiceVersion(version));
        EXPECT_EQ(c.version, version);
        // Every registered version keeps cookies alike; only the store's own
        // version follows the drive's (3 for version 3, else 2).
        EXPECT_EQ(0, service->setString("General", "Colour", "green")) << c.version;
        char text[16] = {};
        unsigned long length = sizeof text;
        EXPECT_EQ(0, service->getString("General", "Colour", text, length)) << c.version;
        EXPECT_STREQ("green", text);
        Bytes index;
        ASSERT_TRUE(m_sim->readPage(c.id, 0, index));
        // Byte 9 of the index page's image holds the store's own version.
        EXPECT_EQ(c.version == 3 ? 3 : 2, index[9]) << c.version;
    }
}

TEST_F(CookieSimTest, EveryKindIsSetReadAndRemoved) {
    plug(L"kinds", 2, 64);
    std::unique_ptr<CUFDImpl> device = drive(L"kinds");
    CCookieImpl* service = cookietest::cookies(*device);
    ASSERT_NE(nullptr, service);

    ASSERT_EQ(0, service->setString("General", "Name", "green"));
    char text[8] = {};
    // Exactly enough: five letters and the terminator. The length is the buffer size on the way in
    // and the stored size on the way out.
    unsigned long length = 6;
    EXPECT_EQ(0, service->getString("General", "Name", text, length));
    EXPECT_STREQ("green", text);
    EXPECT_EQ(6u, length);
    char shortBuffer[5] = {'x', 'x', 'x', 'x', 'x'};
    length = 5;
    // One byte too few gives 500 and the size needed, and the buffer stays as it was, with no
    // partial text.
    EXPECT_EQ(500, service->getString("General", "Name", shortBuffer, length));
    EXPECT_EQ(6u, length);
    EXPECT_EQ('x', shortBuffer[0]);
    length = 100;
    // A null buffer asks for the size alone, whatever length is passed in.
    EXPECT_EQ(500, service->getString("General", "Name", nullptr, length));
    EXPECT_EQ(6u, length);

    ASSERT_EQ(0, service->setInt("General", "Count", 7));
    // Setting an existing key replaces its value, so the read below must give -9 and not 7.
    ASSERT_EQ(0, service->setInt("General", "Count", -9));
    int value = 0;
    EXPECT_EQ(0, service->getInt("General", "Count", value));
    EXPECT_EQ(-9, value);
    EXPECT_EQ(401, service->getInt("General", "Name", value));  // a text, not an integer

    const Bytes block = pattern(100, 1);
    ASSERT_EQ(0, service->setBinary("General", "Blob", block.data(), static_cast<unsigned long>(block.size())));
    Bytes read(100, 0);
    length = 100;
    EXPECT_EQ(0, service->getBinary("General", "Blob", read.data(), length));
    EXPECT_EQ(block, read);
    // A block has no terminator, so 100 bytes are exactly enough and 99 are refused.
    length = 99;
    EXPECT_EQ(500, service->getBinary("General", "Blob", read.data(), length));
    EXPECT_EQ(100u, length);
    // A block of a new size replaces the old one.
    const Bytes longer = pattern(300, 2);
    ASSERT_EQ(0, service->setBinary("General", "Blob", longer.data(), static_cast<unsigned long>(longer.size())));
    read.assign(300, 0);
    length = 300;
    EXPECT_EQ(0, service->getBinary("General", "Blob", read.data(), length));
    EXPECT_EQ(longer, read);
    // A null pointer is accepted when the length is 0. With length 1 it is refused with 100, as
    // the test of missing arguments shows.
    ASSERT_EQ(0, service->setBinary("General", "Empty", nullptr, 0));
    length = 4;
    EXPECT_EQ(0, service->getBinary("General", "Empty", read.data(), length));
    EXPECT_EQ(0u, length);

    // An integer under the text's key stays beside it; remove takes both.
    ASSERT_EQ(0, service->setInt("General", "Name", 5));
    EXPECT_EQ(0, service->getInt("General", "Name", value));
    EXPECT_EQ(5, value);
    length = sizeof text;
    EXPECT_EQ(0, service->getString("General", "Name", text, length));
    EXPECT_STREQ("green", text);
    EXPECT_EQ(0, service->remove("General", "Name"));
    EXPECT_EQ(401, service->getInt("General", "Name", value));
    length = sizeof text;
    EXPECT_EQ(401, service->getString("General", "Name", text, length));
    // The first call removed both entries, so a second one finds nothing and says so with 401.
    EXPECT_EQ(401, service->remove("General", "Name"));
    // Keys and sections are compared byte for byte.
    EXPECT_EQ(401, service->getInt("general", "Count", value));
    EXPECT_EQ(401, service->getInt("General", "count", value));

    // An entry of another section must survive the removal of the whole "General" section.
    ASSERT_EQ(0, service->setInt("Other", "Count", 3));
    EXPECT_EQ(0, service->removeSection("General"));
    EXPECT_EQ(401, service->getInt("General", "Count", value));
    length = 300;
    EXPECT_EQ(401, service->getBinary("General", "Blob", read.data(), length));
    EXPECT_EQ(401, service->removeSection("General"));
    EXPECT_EQ(401, service->removeSection("Nothing"));
    EXPECT_EQ(0, service->getInt("Other", "Count", value));
    EXPECT_EQ(3, value);

    // What was written is read by a new drive object after a re-plug.
    ASSERT_TRUE(m_sim->unplug(L"kinds"));
    ASSERT_TRUE(m_sim->plug(L"kinds"));
    // The service belongs to the drive object, so the old pointer is dead once the object is
    // replaced and has to be fetched again.
    device = drive(L"kinds");
    service = cookietest::cookies(*device);
    ASSERT_NE(nullptr, service);
    value = 0;
    EXPECT_EQ(0, service->getInt("Other", "Count", value));
    EXPECT_EQ(3, value);
}

TEST_F(CookieSimTest, MissingArgumentsAreRefused) {
    plug(L"args", 2, 16);
    std::unique_ptr<CUFDImpl> device = drive(L"args");
    CCookieImpl* service = cookietest::cookies(*device);
    ASSERT_NE(nullptr, service);
    int value = 0;
    char text[4];
    unsigned long length = sizeof text;
    const unsigned char byte = 1;
    // Each call lacks exactly one thing and has to return 100. For the binary value that is the
    // block: null with a length of 1.
    const STATUS results[] = {
        service->setString(nullptr, "k", "v"),
        service->setString("s", nullptr, "v"),
        service->setString("s", "k", nullptr),
        service->setInt(nullptr, "k", 1),
        service->setInt("s", nullptr, 1),
        service->setBinary("s", "k", nullptr, 1),
        service->setBinary(nullptr, "k", &byte, 1),
        service->getString(nullptr, "k", text, length),
        service->getInt("s", nullptr, value),
        service->getBinary(nullptr, "k", nullptr, length),
        service->remove("s", nullptr),
        service->removeSection(nullptr),
    };
    for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i) EXPECT_EQ(100, results[i]) << i;
    // Nothing reached the drive's pages.
    EXPECT_TRUE(traffic(L"args").commands.empty());
}

TEST_F(CookieSimTest, FreeSpaceFollowsTheEntries) {
    plug(L"free", 2, 64);
    std::unique_ptr<CUFDImpl> device = drive(L"free");
    CCookieImpl* service = cookietest::cookies(*device);
    ASSERT_NE(nullptr, service);
    unsigned long long bytes = 0;
    ASSERT_EQ(0, service->getFreeSpace(bytes));  // the first transaction builds the store
    // One of the 64 pages is the index, which leaves 63 * 508 = 32004 bytes. The two entries below
    // take 13 bytes each, so 31978 remain until they are removed.
    EXPECT_EQ(63u * kDataArea, bytes);
    ASSERT_EQ(0, service->setInt("S", "K", 1));
    ASSERT_EQ(0, service->setString("S", "T", "abc"));
    ASSERT_EQ(0, service->getFreeSpace(bytes));
    EXPECT_EQ(63u * kDataArea - entrySize("S", "K", 4) - entrySize("S", "T", 4), bytes);
    // The blanked entries join the free space around them again.
    ASSERT_EQ(0, service->removeSection("S"));
    ASSERT_EQ(0, service->getFreeSpace(bytes));
    EXPECT_EQ(63u * kDataArea, bytes);
}

// 16 pages leave 15 * 508 = 7620 bytes for entries, and the first entry takes 17 of them, so 7603
// are free.
TEST_F(CookieSimTest, AFullStoreGives400AndCommitsNothing) {
    plug(L"full", 2, 16);
    std::unique_ptr<CUFDImpl> device = drive(L"full");
    CCookieImpl* service = cookietest::cookies(*device);
    ASSERT_NE(nullptr, service);
    ASSERT_EQ(0, service->setInt("S", "First", 1));
    unsigned long long bytes = 0;
    ASSERT_EQ(0, service->getFreeSpace(bytes));
    ASSERT_EQ(15u * kDataArea - entrySize("S", "First", 4), bytes);

    const std::vector<Bytes> before = pages(L"full", 16);
    // The block alone is as large as the free space, so nothing is left for the entry's header and
    // names.
    const Bytes tooLarge = pattern(static_cast<size_t>(bytes), 3);
    EXPECT_EQ(400, service->setBinary("S", "Big", tooLarge.data(), static_cast<unsigned long>(tooLarge.size())));
    // The refused write must leave every page as it was, the index included.
    EXPECT_EQ(before, pages(L"full", 16));
    int value = 0;
    EXPECT_EQ(0, service->getInt("S", "First", value));

    // A block that takes the free space exactly fills the store.
    const unsigned int exact = static_cast<unsigned int>(bytes - entrySize("S", "Big", 4));
    const Bytes fitting = pattern(exact, 4);
    ASSERT_EQ(0, service->setBinary("S", "Big", fitting.data(), exact));
    EXPECT_EQ(200, service->getFreeSpace(bytes));  // no free chunk at all
    const std::vector<Bytes> filled = pages(L"full", 16);
    EXPECT_EQ(400, service->setInt("S", "Second", 2));
    // Refusing the small integer must not disturb the full store either.
    EXPECT_EQ(filled, pages(L"full", 16));
    Bytes read(exact);
    unsigned long length = exact;
    EXPECT_EQ(0, service->getBinary("S", "Big", read.data(), length));
    EXPECT_EQ(fitting, read);
}

TEST_F(CookieSimTest, AStoreOfANewerVersionGives403WithoutTouchingTheDrive) {
    plug(L"newer", 3, 64);
    {
        // The inner scope ends this drive object before the record changes; the one built later
        // has to discover the new version by itself.
        std::unique_ptr<CUFDImpl> device = drive(L"newer");
        ASSERT_EQ(0, cookietest::cookies(*device)->setInt("S", "K", 1));
    }
    // The drive now reports a cookie service that knows version 2 only.
    ASSERT_TRUE(cookietest::setCookieRecord(*m_sim, L"newer", 2, 64));
    std::unique_ptr<CUFDImpl> device = drive(L"newer");
    CCookieImpl* service = cookietest::cookies(*device);
    ASSERT_NE(nullptr, service);
    const std::vector<Bytes> before = pages(L"newer", 64);
    // Cleared after the images were taken, so the log holds only the refused calls.
    ASSERT_TRUE(m_sim->clearLog(L"newer"));
    int value = 0;
    char text[8];
    unsigned long length = sizeof text;
    unsigned long long bytes = 0;
    std::wostringstream pageText;
    // Reading, writing, removing, measuring and dumping all have to stop at the version check;
    // none may work on a layout it does not know.
    const STATUS results[] = {
        service->setInt("S", "K", 2),       service->setString("S", "T", "x"),
        service->getInt("S", "K", value),   service->getString("S", "T", text, length),
        service->remove("S", "K"),          service->removeSection("S"),
        service->getFreeSpace(bytes),       service->dump(tempFile(L"dump.txt").c_str(), false),
        service->dumpPages(pageText, true),
    };
    for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i) EXPECT_EQ(403, results[i]) << i;
    EXPECT_EQ(before, pages(L"newer", 64));
    // Reads are allowed, since the version is found by reading the index page. Writes are not.
    for (const cookietest::PageCommand& c : traffic(L"newer").commands) EXPECT_FALSE(c.isWrite()) << c.opcode;
    EXPECT_TRUE(pageText.str().empty());

    // A store whose index page cannot be read has no version: 200.
    sim::Fault fault;
    // 0x63 is one of the page read commands. The fault has to stay active for both calls below,
    // one that reads and one that writes.
    fault.match = "vendor:0x63";
    fault.remaining = -1;
    ASSERT_TRUE(m_sim->addFault(L"newer", fault));
    EXPECT_EQ(200, service->getInt("S", "K", value));
    EXPECT_EQ(200, service->setInt("S", "K", 2));
}

TEST_F(CookieSimTest, DumpWritesEveryEntryAsText) {
    plug(L"dump", 2, 64);
    std::unique_ptr<CUFDImpl> device = drive(L"dump");
    CCookieImpl* service = cookietest::cookies(*device);
    ASSERT_NE(nullptr, service);
    // The dump's limit counts the terminator: 4096 letters need 4097 bytes and are replaced by a
    // notice, while the 4095 letters of "Almost" need exactly 4096 and are written in full.
    const std::string longText(4096, 'L');
    const unsigned char block[] = {0x01, 0x00, 'A', 'B'};
    ASSERT_EQ(0, service->setInt("S", "Count", -7));
    ASSERT_EQ(0, service->setString("S", "Name", "green"));
    ASSERT_EQ(0, service->setBinary("B", "Blob", block, sizeof block));
    ASSERT_EQ(0, service->setString("S", "Long", longText.c_str()));
    ASSERT_EQ(0, service->setString("S", "Almost", std::string(4095, 'a').c_str()));
    unsigned long long bytes = 0;
    ASSERT_EQ(0, service->getFreeSpace(bytes));

    // Entries appear in the order they were set, and each repeats its section with the value type,
    // so "S" comes up several times. An integer or text line ends with CR LF, a binary one with a
    // bare LF.
    const std::string head =
        "[S (int)]\r\nCount = -7\r\n"
        "[S (string)]\r\nName = green\r\n"
        "[B (binary)]\r\nBlob = ";
    const std::string tail =
        "[S (string)]\r\nLong = string larger then 4096 bytes\r\n[S (string)]\r\nAlmost = " + std::string(4095, 'a') +
        "\r\nHidden area free space = " + std::to_string(bytes) + " bytes.\r\n";
    const std::wstring plain = tempFile(L"k\u00e4se.txt");  // a path outside the ANSI range of some code pages
    // Without the flag a binary value is only mentioned; with it the block's raw bytes go into the
    // file, zero byte included.
    ASSERT_EQ(0, service->dump(plain.c_str(), false));
    const Bytes got = readWholeFile(plain);
    EXPECT_EQ(head + "binary here - no dump\n" + tail, std::string(got.begin(), got.end()));
    const std::wstring binary = tempFile(L"binary.txt");
    ASSERT_EQ(0, service->dump(binary.c_str(), true));
    const Bytes withBlock = readWholeFile(binary);
    EXPECT_EQ(head + std::string(reinterpret_cast<const char*>(block), sizeof block) + "\n" + tail,
              std::string(withBlock.begin(), withBlock.end()));

    ASSERT_TRUE(m_sim->clearLog(L"dump"));
    // Too short a name, no name and a missing folder are refused with 100 before any page of the
    // drive is read.
    EXPECT_EQ(100, service->dump(L"a", false));
    EXPECT_EQ(100, service->dump(nullptr, false));
    EXPECT_EQ(100, service->dump(tempFile(L"missing\\dump.txt").c_str(), false));
    EXPECT_EQ(100, service->dumpPages(L"b", true));
    EXPECT_TRUE(traffic(L"dump").commands.empty());
    // The refused one-letter name must not leave an empty file behind.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"a"));
}

TEST_F(CookieSimTest, PageDumpsHoldEveryPage) {
    plug(L"pages", 2, 16);
    std::unique_ptr<CUFDImpl> device = drive(L"pages");
    CCookieImpl* service = cookietest::cookies(*device);
    ASSERT_NE(nullptr, service);
    ASSERT_EQ(0, service->setString("S", "Name", "green"));
    // Taken after the entry was stored, so the expected dump is built from the pages as the
    // service will find them.
    const std::vector<Bytes> images = pages(L"pages", 16);

    std::wstring expected;
    Bytes raw;
    for (int p = 0; p < 16; ++p) {
        ASSERT_EQ(512u, images[p].size()) << p;
        wchar_t item[16];
        std::swprintf(item, 16, L"page: %d", p);
        // The padding is a fixed 13 spaces, so the prefix has 20 characters for pages 0 to 9 and
        // 21 from page 10 on.
        expected += item + std::wstring(13, L' ');
        // A dump shows the data area only, so the first 4 bytes of each page image are left out.
        for (unsigned int i = 0; i < kDataArea; ++i) {
            std::swprintf(item, 16, L" 0x%02X", images[p][4 + i]);
            expected += item;
            // The first break comes after 12 values and the others after 16 more. As 508 = 12 + 31
            // * 16, the last value of a page also ends a line and the next page starts on a new
            // one.
            if (i % 16 == 11) expected += L"\r\n";
        }
        raw.insert(raw.end(), images[p].begin() + 4, images[p].end());
    }
    std::wostringstream text;
    ASSERT_EQ(0, service->dumpPages(text, true));
    EXPECT_EQ(expected, text.str());
    // 12 values on a page's first line, then lines of 16.
    const std::wstring firstLine = text.str().substr(0, text.str().find(L"\r\n"));
    EXPECT_EQ(L"page: 0" + std::wstring(13, L' '), firstLine.substr(0, 20));
    // Each value takes five characters (a space, "0x" and two digits), so the line has 20 + 60 =
    // 80, as many as a full line of 16 values.
    EXPECT_EQ(20u + 12 * 5, firstLine.size());

    const std::wstring file = tempFile(L"pages.bin");
    // The binary form is the bare data areas one after the other, 16 * 508 = 8128 bytes without
    // any page label.
    ASSERT_EQ(0, service->dumpPages(file.c_str(), false));
    EXPECT_EQ(raw, readWholeFile(file));
    const std::wstring textFile = tempFile(L"pages.txt");
    ASSERT_EQ(0, service->dumpPages(textFile.c_str(), true));
    const Bytes narrow = readWholeFile(textFile);
    // The file holds one byte per character; the expected text is pure ASCII, so narrowing it
    // character by character loses nothing.
    EXPECT_EQ(std::string(expected.begin(), expected.end()), std::string(narrow.begin(), narrow.end()));
}

TEST_F(CookieSimTest, FormatWritesABlankStore) {
    plug(L"format", 3, 32);
    std::unique_ptr<CUFDImpl> device = drive(L"format");
    CCookieImpl* service = cookietest::cookies(*device);
    ASSERT_NE(nullptr, service);
    ASSERT_EQ(0, service->setInt("S", "K", 1));
    ASSERT_EQ(0, service->setString("S", "T", "text"));
    // This form of the call builds a store of the drive's own version, so byte 9 of the index is
    // still 3 afterwards and the old entries are gone.
    ASSERT_EQ(0, service->format(true));
    Bytes index;
    ASSERT_TRUE(m_sim->readPage(L"format", 0, index));
    EXPECT_EQ(3, index[9]);
    int value = 0;
    EXPECT_EQ(401, service->getInt("S", "K", value));
    unsigned long long bytes = 0;
    ASSERT_EQ(0, service->getFreeSpace(bytes));
    // Of the 32 pages the index takes one: 31 * 508 = 15748 bytes, all free.
    EXPECT_EQ(31u * kDataArea, bytes);

    // Version 0 writes every page, and the protected index page refuses it.
    EXPECT_EQ(402, service->format(false));

    // On a version-2 store version 0 zeroes every page; the next
    // transaction builds the drive's version again.
    plug(L"zero", 2, 16);
    std::unique_ptr<CUFDImpl> other = drive(L"zero");
    service = cookietest::cookies(*other);
    ASSERT_NE(nullptr, service);
    ASSERT_EQ(0, service->setInt("S", "K", 1));
    ASSERT_EQ(0, service->format(false));
    // The whole image is zero, including the 4 bytes in front of the data area.
    for (const Bytes& image : pages(L"zero", 16)) EXPECT_EQ(Bytes(512, 0), image);
    // A mere lookup is enough to rebuild the store: it reports 401 for the lost entry, not an
    // error about the zeroed pages, and afterwards the index carries version 2 again.
    EXPECT_EQ(401, service->getInt("S", "K", value));
    ASSERT_TRUE(m_sim->readPage(L"zero", 0, index));
    EXPECT_EQ(2, index[9]);
    ASSERT_EQ(0, service->setInt("S", "K", 2));
    EXPECT_EQ(0, service->getInt("S", "K", value));
    EXPECT_EQ(2, value);
}

TEST_F(CookieSimTest, CookiesFromTwoProcessesAtOnceAreAllKept) {
    plug(L"shared", 2, 64);
    {
        std::unique_ptr<CUFDImpl> device = drive(L"shared");
        // This first transaction builds the store, so both child processes start on an existing
        // one.
        ASSERT_EQ(0, cookietest::cookies(*device)->setInt("Parent", "Ready", 1));
    }
    // From here the log holds no set-up traffic.
    ASSERT_TRUE(m_sim->clearLog(L"shared"));
    const int kCount = 12;
    const std::wstring letter(1, m_sim->letter(L"shared", 0));
    const std::wstring program = qh::test::quote(qh::test::besideProgram(L"CookieChild.exe"));
    const std::wstring common = L" " + letter + L" " + m_serial + L" ";
    // Both children run at the same time, each writing 12 integers and 12 texts under its own
    // section, so a lost update would show as a missing key.
    qh::test::ChildProcess first(program + common + L"First " + std::to_wstring(kCount));
    qh::test::ChildProcess second(program + common + L"Second " + std::to_wstring(kCount));
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(second.started());
    // A child exits with 0 only if every operation succeeded; otherwise the exit code is the first
    // failing status.
    EXPECT_EQ(0u, first.wait(120000));
    EXPECT_EQ(0u, second.wait(120000));

    ASSERT_TRUE(m_sim->unplug(L"shared"));
    ASSERT_TRUE(m_sim->plug(L"shared"));
    std::unique_ptr<CUFDImpl> device = drive(L"shared");
    CCookieImpl* service = cookietest::cookies(*device);
    ASSERT_NE(nullptr, service);
    for (const char* section : {"First", "Second"}) {
        for (int i = 0; i < kCount; ++i) {
            // Starts at -1 because key0 holds 0, which an untouched zero would imitate.
            int value = -1;
            const std::string key = "key" + std::to_string(i);
            EXPECT_EQ(0, service->getInt(section, key.c_str(), value)) << section << " " << key;
            EXPECT_EQ(i, value);
            char text[32] = {};
            unsigned long length = sizeof text;
            const std::string textKey = "text" + std::to_string(i);
            EXPECT_EQ(0, service->getString(section, textKey.c_str(), text, length)) << section << " " << textKey;
            // The child stores the section followed by the key, so "text3" in "First" holds
            // "Firsttext3".
            EXPECT_EQ(std::string(section) + textKey, text);
        }
    }
    // One transaction after the other: the drive's page commands change
    // process only where a transaction begins, with its look at the index.
    const PageTraffic log = cookietest::pageTraffic(m_sim->log(L"shared"));
    ASSERT_FALSE(log.commands.empty());
    // Compares neighbouring commands. Where the process changes, the later command has to be the
    // 0x63 read of page 0; a change at another command would mean that one process had broken into
    // the other's transaction.
    for (size_t i = 1; i < log.commands.size(); ++i) {
        if (log.commands[i].pid == log.commands[i - 1].pid) continue;
        EXPECT_EQ(0x63, log.commands[i].opcode) << i;
        EXPECT_EQ(0, log.commands[i].page) << i;
    }
}

TEST_F(CookieSimTest, ClassicPageAccessUnderTheClassicLock) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"classic");
    driveDef.state.identity.firmware = "4.70";
    driveDef.state.attentionAtAttach = false;
    const std::wstring serial(driveDef.state.identity.serial.begin(), driveDef.state.identity.serial.end());
    const wchar_t letter = plugNew(driveDef);
    std::unique_ptr<CUFDImpl> device = hasim::classicDrive(letter, serial, L"4.70");
    // The service is created by hand with its own lock name instead of being fetched from the
    // drive, so load() has to attach it to the drive before use.
    CCookieImpl service("Cookie API", 0, L"__VEX_SDK_COOKIE_IMPL_LOCK__");
    service.load(device.get());
    ASSERT_EQ(0, service.setString("Settings", "Language", "fr"));
    ASSERT_EQ(0, service.setInt("Settings", "Count", 4));
    char text[4];
    unsigned long length = sizeof text;
    EXPECT_EQ(0, service.getString("Settings", "Language", text, length));
    EXPECT_STREQ("fr", text);
    unsigned long long bytes = 0;
    ASSERT_EQ(0, service.getFreeSpace(bytes));
    // 249 * 508 = 126492 bytes, less 26 for the text entry ("fr" counts 3 with its terminator) and
    // 24 for the integer.
    EXPECT_EQ(249u * kDataArea - entrySize("Settings", "Language", 3) - entrySize("Settings", "Count", 4), bytes);
    // The classic family's page commands carried it.
    bool classicPages = false;
    // A single 0x131 command is enough to show that page writes took the classic path.
    for (const cookietest::PageCommand& c : traffic(L"classic").commands) classicPages |= c.opcode == 0x131;
    EXPECT_TRUE(classicPages);
    // A service without a drive opens nothing.
    CCookieImpl unloaded("Cookie API", 0, L"__VEX_SDK_COOKIE_IMPL_LOCK__");
    EXPECT_EQ(200, unloaded.setInt("S", "K", 1));
    EXPECT_EQ(200, unloaded.format(true));
}

TEST_F(CookieSimTest, AWriteTouchesOnlyThePagesItChanges) {
    plug(L"touch", 2, 64);
    std::unique_ptr<CUFDImpl> device = drive(L"touch");
    CCookieImpl* service = cookietest::cookies(*device);
    ASSERT_NE(nullptr, service);
    const std::string text30(30, 't');
    const Bytes block = pattern(100, 5);
    // The three kinds alternate and take 175 bytes per round, so the 30 entries fill 1750 bytes
    // and spread over four data pages. That gives each step below pages it must leave alone.
    for (int i = 0; i < 10; ++i) {
        const std::string key = "k" + std::to_string(i);
        ASSERT_EQ(0, service->setInt("Int", key.c_str(), i));
        ASSERT_EQ(0, service->setString("Str", key.c_str(), text30.c_str()));
        ASSERT_EQ(0, service->setBinary("Bin", key.c_str(), block.data(), 100));
    }
    // Each step runs alone against a cleared log. The functions capture the locals by reference,
    // so these have to outlive the list.
    struct Step {
        const char* name;
        std::function<STATUS()> run;
        bool writes;
    };
    // One letter longer than the stored 30, so the replacement cannot reuse the old entry's exact
    // space.
    const std::string other(31, 'o');
    int value = 0;
    char textOut[64];
    unsigned long length = 0;
    const std::vector<Step> steps = {
        {"set new", [&] { return service->setBinary("Bin", "new", block.data(), 100); }, true},
        {"set same size", [&] { return service->setString("Str", "k5", std::string(30, 'u').c_str()); }, true},
        {"set new size", [&] { return service->setString("Str", "k6", other.c_str()); }, true},
        {"get", [&] { return service->getInt("Int", "k9", value); }, false},
        {"get text",
         [&] {
             // The length is overwritten by each call, so it is set again right before this one.
             length = sizeof textOut;
             return service->getString("Str", "k3", textOut, length);
         },
         false},
        {"remove", [&] { return service->remove("Bin", "k4"); }, true},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(m_sim->clearLog(L"touch"));
        ASSERT_EQ(0, step.run()) << step.name;
        const PageTraffic t = traffic(L"touch");
        EXPECT_EQ(0u, t.written.count(0)) << step.name;  // the index never changes for entries
        if (!step.writes) {
            EXPECT_EQ(0u, t.writes) << step.name;
            continue;
        }
        // An entry of up to 130 bytes, the free header it splits off and a
        // neighbour it joins lie on at most three pages; a rewrite is 63.
        EXPECT_GE(t.writes, 1u) << step.name;
        EXPECT_LE(t.written.size(), 3u) << step.name;
        // The set holds different pages and the counter holds write commands; they agree only if
        // no page was written twice.
        EXPECT_EQ(t.writes, t.written.size()) << step.name;  // each page once
    }
}

// Runs a set, a removal, a page dump, a format and a refused version, so that the messages of all
// these paths are in the captured log before it is searched.
TEST_F(CookieSimTest, TheLogHoldsNoPagePassword) {
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    log.clear();
    plug(L"secret", 3, 16);
    std::unique_ptr<CUFDImpl> device = drive(L"secret");
    CCookieImpl* service = cookietest::cookies(*device);
    ASSERT_NE(nullptr, service);
    ASSERT_EQ(0, service->setString("S", "T", "text"));
    ASSERT_EQ(0, service->remove("S", "T"));
    std::wostringstream dumped;
    ASSERT_EQ(0, service->dumpPages(dumped, true));
    ASSERT_EQ(0, service->format(true));
    // The formatted store is of version 3 while the drive now reports 2, which brings on the
    // refusal with 403 and its log line.
    ASSERT_TRUE(cookietest::setCookieRecord(*m_sim, L"secret", 2, 16));
    std::unique_ptr<CUFDImpl> older = drive(L"secret");
    int value = 0;
    EXPECT_EQ(403, cookietest::cookies(*older)->getInt("S", "K", value));
    // Full logging reached the capture: the store's merge and the version line.
    EXPECT_TRUE(log.contains(L"defrag chunk range"));
    // The searches below would also pass on an empty log; finding these messages first proves that
    // there is something to search.
    EXPECT_TRUE(log.contains(L"hidden area of version 3"));
    for (const wchar_t* secret : {L"KXTRAMB", L"ZOLFEVQ", L"4B585452414D42", L"4B 58 54 52 41 4D 42", L"5A4F4C464556",
                                  L"5A 4F 4C 46 45 56", L"4b 58 54 52", L"5a 4f 4c 46"})
        EXPECT_FALSE(log.contains(secret)) << secret;
}

}  // namespace
