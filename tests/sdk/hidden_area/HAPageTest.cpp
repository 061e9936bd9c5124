// Page images and the index page: the page factory, the bounds of the data
// area, which page command each page goes through, and the index page byte
// for byte.

#include "HAIndex.h"
#include "HAPage.h"
#include "HAPageMgr.h"

#include "../common/LogCapture.h"
#include "HATestDrive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using qh::test::Bytes;
using qh::test::HATestDrive;
using qh::test::LogCapture;
using qh::test::PageOp;
using vorn::CHAIndex;
using vorn::CHAIndexPage;
using vorn::CHAPage;
using vorn::CHAPageMgr;

// Compares page objects and the index with exact 512-byte images, and checks which drive command
// each read or flush uses. An image is a 4-byte kind word and a 508-byte data area; for the index,
// that area holds an 8-byte header and entries of 10 bytes. The first fixture creates pages
// directly through the factory, outside the manager's cache. The second lays a blank index on page
// 0 and works through the manager's index, which reads that page when it is first needed.
Bytes imageOf(const CHAPage& page) {
    return Bytes(page.getImage(), page.getImage() + CHAPage::PAGE_SIZE);
}

class HAPageTest : public testing::Test {
protected:
    // The log is shared by all tests, so it is emptied here to keep earlier messages from
    // satisfying a contains() check.
    HAPageTest() : mgr(drive.drive.get()) { LogCapture::instance().clear(); }
    HATestDrive drive;
    CHAPageMgr mgr;
};

TEST_F(HAPageTest, FactoryGivesDataPagesIndexPagesOrNothing) {
    struct Case {
        unsigned short page;
        unsigned int kind;
        bool index;
    } cases[] = {{1, 0, false}, {2, 1, false}, {7, 2, false}, {0, 0, true}, {0, 2, true}, {0, 3, true}, {9, 3, true}};
    for (const Case& c : cases) {
        // The factory hands out a plain pointer that the caller has to delete.
        std::unique_ptr<CHAPage> page(CHAPage::create(&mgr, c.page, c.kind));
        ASSERT_NE(nullptr, page) << c.page << "/" << c.kind;
        // Page 0 gives an index page for each kind listed, and kind 3 gives one even on page 9.
        // The other cases must be data pages, which the next check confirms.
        EXPECT_EQ(c.index, dynamic_cast<CHAIndexPage*>(page.get()) != nullptr) << c.page << "/" << c.kind;
        EXPECT_EQ(c.index, dynamic_cast<vorn::CHADataPage*>(page.get()) == nullptr);
        EXPECT_EQ(c.page, page->getPageNumber());
    }
    // Kind 4 on a data page matches neither class, so the result is null together with a logged
    // assertion.
    EXPECT_EQ(nullptr, CHAPage::create(&mgr, 4, 4));
    EXPECT_TRUE(LogCapture::instance().contains(L"vex_assert --- [false] (HAPage.cpp:"));
}

TEST_F(HAPageTest, NothingIsCopiedBeyondTheDataArea) {
    std::unique_ptr<CHAPage> page(CHAPage::create(&mgr, 3, 2));
    Bytes source(600, 0xAB);
    // 600 bytes are offered and 508 copied. The call still returns 0, so the logged assertion is
    // the only sign that the data was cut.
    EXPECT_EQ(0, page->setData(2, source.data(), 600, false));
    EXPECT_TRUE(LogCapture::instance().contains(L"vex_assert --- [data_size <= data_area_size()] (HAPage.cpp:"));
    Bytes image = imageOf(*page);
    EXPECT_EQ(2u, qh::test::get32(image.data()));
    EXPECT_EQ(Bytes(508, 0xAB), Bytes(image.begin() + 4, image.end()));

    page->clear(false);
    const unsigned char ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    unsigned char* area = page->writeAt(ten, 10, 500);
    // The result is the start of the data area and not the address written to.
    EXPECT_EQ(page->getImage() + 4, area);
    EXPECT_TRUE(LogCapture::instance().contains(L"vex_assert --- [size + wOffset <= data_area_size()]"));
    image = imageOf(*page);
    // Offset 500 leaves 508 - 500 = 8 bytes, which are bytes 504 to 511 of the image. The last two
    // source bytes are dropped.
    EXPECT_EQ(Bytes(ten, ten + 8), Bytes(image.begin() + 504, image.end()));  // 8 bytes fit

    EXPECT_EQ(page->getImage() + 4 + 507, page->dataAt(507));
    // 507 is the last valid offset. One further gives null, so a caller must check the result
    // before using it.
    EXPECT_EQ(nullptr, page->dataAt(508));
    EXPECT_TRUE(LogCapture::instance().contains(L"vex_assert --- [wOffset < data_area_size()]"));
}

TEST_F(HAPageTest, DataPageHeaderWithoutFlushMarksItDirtyAndWithFlushWritesIt) {
    std::unique_ptr<CHAPage> page(CHAPage::create(&mgr, 5, 2));
    EXPECT_EQ(0, page->setHeader(2, false));
    // The mark is kept by the manager under the page number, although this page object is not in
    // its cache.
    EXPECT_EQ(std::set<unsigned short>{5}, mgr.getDirtyPages());
    EXPECT_TRUE(drive.state.calls.empty());
    EXPECT_EQ(0, page->setHeader(2, true));
    ASSERT_EQ(1u, drive.state.calls.size());
    EXPECT_EQ(PageOp::Write, drive.state.calls[0].op);
    EXPECT_EQ(imageOf(*page), drive.state.pages[5]);

    // The index page uses the base form: no dirty mark.
    std::unique_ptr<CHAPage> index(CHAPage::create(&mgr, 0, 3));
    mgr.clearCache();
    // Whoever changes an index page without a flush has to see to the dirty mark separately, as
    // setEntry() without a flush does for page 0.
    EXPECT_EQ(0, index->setHeader(3, false));
    EXPECT_TRUE(mgr.getDirtyPages().empty());
}

TEST_F(HAPageTest, ReadsAndWritesGoThroughTheIndexOrTheDataCommands) {
    struct Case {
        unsigned short page;
        unsigned int kind;
        PageOp read;
        unsigned int kindWord;  // kind word when flushed
        PageOp write;
    } cases[] = {
        {0, 3, PageOp::ReadIndex, 3, PageOp::WriteIndex}, {0, 2, PageOp::Read, 2, PageOp::WriteIndex},
        {4, 2, PageOp::Read, 2, PageOp::Write},           {4, 3, PageOp::Read, 3, PageOp::WriteIndex},
        {6, 0, PageOp::Read, 0, PageOp::Write},
    };
    for (const Case& c : cases) {
        // Starts the record afresh, so calls[0] is this case's read and calls[1] its flush.
        drive.state.clearCalls();
        // The kind word comes in with the read, so the image has to carry the one the flush is
        // expected to see.
        drive.state.pages[c.page] = qh::test::dataImage(c.kindWord);
        drive.state.pages[c.page][100] = 0x5A;
        std::unique_ptr<CHAPage> page(CHAPage::create(&mgr, c.page, c.kind));
        EXPECT_EQ(0, page->read(c.kind));
        ASSERT_EQ(1u, drive.state.calls.size());
        // The index read command needs both page 0 and kind 3; one of them alone gives an ordinary
        // read. The flush is wider: page 0 or kind 3 is enough for the index write.
        EXPECT_EQ(c.read, drive.state.calls[0].op) << c.page << "/" << c.kind;
        EXPECT_EQ(c.kind, drive.state.calls[0].kind);
        EXPECT_EQ(drive.state.pages[c.page], imageOf(*page));
        EXPECT_EQ(0, page->flush());
        EXPECT_EQ(c.write, drive.state.calls[1].op) << c.page << "/" << c.kind;
    }
    EXPECT_TRUE(LogCapture::instance().contains(L"CHAPage::read - page 4, result 1"));
    EXPECT_TRUE(LogCapture::instance().contains(L"CHAPage::flush - page 6, result 1"));
}

TEST_F(HAPageTest, FailedCommandsGive200AndLeaveTheImage) {
    drive.state.failReads.insert(8);
    drive.state.failWrites.insert(8);
    std::unique_ptr<CHAPage> page(CHAPage::create(&mgr, 8, 2));
    // No flush here, so the page that refuses writes is not touched before the checks below.
    page->setData(2, "kept", 4, false);
    EXPECT_EQ(200, page->read(2));
    // A failed read must not overwrite the image with partial or empty data.
    EXPECT_EQ(0, std::memcmp(page->getImage() + 4, "kept", 4));
    EXPECT_EQ(200, page->flush());
    EXPECT_TRUE(LogCapture::instance().contains(L"CHAPage::read - page 8, result 0"));
    EXPECT_TRUE(LogCapture::instance().contains(L"CHAPage::flush - page 8, result 0"));
}

TEST_F(HAPageTest, FreshIndexIsMagicVersionAndZeroCount) {
    for (int version : {2, 3}) {
        HATestDrive other(31, 0, version);
        CHAPageMgr manager(other.drive.get());
        CHAIndex index(&manager);
        EXPECT_EQ(0, index.writeBlank());
        ASSERT_EQ(1u, other.state.count(PageOp::WriteIndex, 0));
        // "AHA3", 0, the version, count 0, then 500 zero bytes; kind word 3.
        Bytes expected(512, 0);
        // Written out by hand, so the comparison with indexImage() below also proves the helper
        // that the other index tests rely on.
        const unsigned char head[12] = {3, 0, 0, 0, 'A', 'H', 'A', '3', 0, static_cast<unsigned char>(version), 0, 0};
        std::memcpy(expected.data(), head, sizeof(head));
        EXPECT_EQ(expected, other.state.pages[0]);
        EXPECT_EQ(qh::test::indexImage(version), other.state.pages[0]);
        EXPECT_EQ(nullptr, manager.getCachedPage(0));  // written through a page object of its own
    }
}

class HAIndexTest : public testing::Test {
protected:
    HAIndexTest() : mgr(drive.drive.get()) {
        LogCapture::instance().clear();
        // The index is read on first use, so a test that needs another image has to lay it before
        // its first call to index().
        drive.state.pages[0] = qh::test::indexImage(2);
    }
    CHAIndex& index() { return *mgr.getIndex(); }
    HATestDrive drive;
    CHAPageMgr mgr;
};

TEST_F(HAIndexTest, SixteenEntriesSerialiseInAppendOrder) {
    std::vector<qh::test::IndexEntry> expected;
    for (unsigned short i = 0; i < 16; ++i) {
        const unsigned short page = static_cast<unsigned short>(30 - i);
        // Multiples of one pattern give 16 different keys whose four bytes differ, so a wrong byte
        // order would show. The largest, 0x10203040, still fits in 32 bits.
        const std::uint32_t key = 0x01020304u * (i + 1);
        // Only the last call flushes, and that one write has to carry all 16 entries.
        EXPECT_EQ(0, index().setEntry(page, key, i == 15));
        expected.push_back(qh::test::entry(page, key));
    }
    // 8 header bytes and 16 x 10 entry bytes; the rest stays zero.
    EXPECT_EQ(qh::test::indexImage(2, expected), drive.state.pages[0]);
    EXPECT_EQ(16u, index().getEntryCount());
    EXPECT_EQ(30, index().lookup(0x01020304u));
    EXPECT_EQ(15, index().lookup(0x01020304u * 16));
    EXPECT_EQ(0, index().lookup(0x77));
    EXPECT_FALSE(LogCapture::instance().contains(L"m_entries.size() <= 16"));

    // A seventeenth entry is reported and still recorded.
    index().setEntry(31, 0x99, false);
    EXPECT_TRUE(LogCapture::instance().contains(L"vex_assert --- [m_entries.size() <= 16] (HAIndex.cpp:"));
    EXPECT_EQ(17u, index().getEntryCount());
}

TEST_F(HAIndexTest, WithoutFlushPageZeroJoinsTheDirtyPages) {
    EXPECT_EQ(0, index().setEntry(12, 0xABCD, false));
    EXPECT_EQ(std::set<unsigned short>{0}, mgr.getDirtyPages());
    // The entry exists in memory alone until the commit writes page 0.
    EXPECT_EQ(0u, drive.state.count(PageOp::WriteIndex));
    EXPECT_EQ(0, mgr.commit());
    EXPECT_EQ(qh::test::indexImage(2, {qh::test::entry(12, 0xABCD)}), drive.state.pages[0]);
}

TEST_F(HAIndexTest, FreedEntryKeepsItsPageReservedAndIsReused) {
    index().setEntry(10, 0x11, false);
    index().setEntry(11, 0x22, false);
    // Page 0 as the target means "free": the key becomes 0 and the entry keeps page 10. Dropping
    // the entry instead would give the page back to the chain.
    EXPECT_EQ(0, index().setEntry(0, 0x11, true));  // free
    EXPECT_EQ(qh::test::indexImage(2, {qh::test::entry(10, 0), qh::test::entry(11, 0x22)}), drive.state.pages[0]);
    EXPECT_EQ(0, index().lookup(0x11));
    EXPECT_TRUE(index().isIndexedPage(10));
    // Key 0 is looked up like any other key, which is how a free entry can be found for reuse.
    EXPECT_EQ(10, index().lookup(0));  // the free entry's page

    EXPECT_EQ(0, index().setEntry(10, 0x33, true));  // same page: the free entry again
    EXPECT_EQ(qh::test::indexImage(2, {qh::test::entry(10, 0x33), qh::test::entry(11, 0x22)}), drive.state.pages[0]);
    // An existing key moves to the new page.
    index().setEntry(14, 0x22, true);
    EXPECT_EQ(qh::test::indexImage(2, {qh::test::entry(10, 0x33), qh::test::entry(14, 0x22)}), drive.state.pages[0]);
    // Page 11 was replaced in the entry and not freed, so nothing reserves it any longer.
    EXPECT_FALSE(index().isIndexedPage(11));
}

TEST_F(HAIndexTest, FreeingAnUnknownKeyRecordsNothing) {
    index().setEntry(10, 0x11, true);
    // There is nothing to free, which counts as success. Recording it would add an entry that
    // reserves page 0, the index itself.
    EXPECT_EQ(0, index().setEntry(0, 0x55, true));
    EXPECT_EQ(1u, index().getEntryCount());
    EXPECT_FALSE(index().isIndexedPage(0));
}

TEST_F(HAIndexTest, ReservedBytesReadFromTheDriveAreKept) {
    qh::test::IndexEntry old = qh::test::entry(20, 0xCAFE);
    const unsigned char reserved[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    std::memcpy(old.reserved, reserved, 4);
    drive.state.pages[0] = qh::test::indexImage(2, {old});
    // The new entry causes the whole page to be written again, so the old entry's four reserved
    // bytes have to survive reading and writing.
    index().setEntry(21, 0xF00D, true);
    EXPECT_EQ(qh::test::indexImage(2, {old, qh::test::entry(21, 0xF00D)}), drive.state.pages[0]);
    const CHAIndexPage::Header& header = index().getPage()->header();
    EXPECT_EQ(0, std::memcmp(header.magic, "AHA3", 4));
    EXPECT_EQ(0, header.terminator);
    EXPECT_EQ(2, header.version);
    EXPECT_EQ(2, header.count);
}

TEST_F(HAIndexTest, CorruptCountIsCutToTheEntriesTheDataAreaHolds) {
    Bytes image = qh::test::indexImage(2);
    // The count is at byte 6 of the index header, behind magic, terminator and version. 0xFFFF
    // claims 65535 entries.
    qh::test::put16(image.data() + 4 + 6, 0xFFFF);
    for (size_t i = 12; i < 512; ++i) image[i] = 0x01;  // every entry names page 0x0101
    drive.state.pages[0] = image;
    // The data area has 508 - 8 = 500 bytes for entries of 10 bytes, so 50 is the most that can be
    // read without leaving the page.
    EXPECT_EQ(50u, index().getEntryCount());
    EXPECT_TRUE(index().isIndexedPage(0x0101));
    EXPECT_EQ(0x0101, index().lookup(0x01010101u));
}

TEST_F(HAIndexTest, UnreadableIndexPage) {
    drive.state.failReads.insert(0);
    vorn::STATUS status = 0;
    // A lookup gives 0 for an unknown key as well; the optional status tells an unreadable index
    // from a missing entry.
    EXPECT_EQ(0, index().lookup(5, &status));
    EXPECT_EQ(200, status);
    EXPECT_EQ(200, index().load());
    EXPECT_EQ(200, index().format());
    EXPECT_EQ(200, index().setEntry(3, 4, true));
    // The setEntry() above failed before it recorded anything, so memory does not run ahead of the
    // drive.
    EXPECT_EQ(0u, index().getEntryCount());
    EXPECT_FALSE(index().isIndexedPage(3));
    EXPECT_EQ(200, mgr.readIndexPage());
    drive.state.failReads.clear();
    EXPECT_EQ(0, mgr.readIndexPage());
    EXPECT_EQ(nullptr, mgr.getCachedPage(0));  // a temporary page
}

}  // namespace
