// The page manager: lazy reads and the page cache, dirty pages and commit,
// page spans over reserved pages, and the version check of load.

#include "HAIndex.h"
#include "HAPage.h"
#include "HAPageMgr.h"
#include "HAWrongVersionException.h"

#include "../common/LogCapture.h"
#include "HATestDrive.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using qh::test::Bytes;
using qh::test::HATestDrive;
using qh::test::LogCapture;
using qh::test::PageOp;
using vorn::CHAPage;
using vorn::CHAPageMgr;

// Drives the page manager on a test drive that records each page command, so the tests can check
// what was read or written and in which order. Pages come in through getPage(), are marked dirty
// by setHeader() without a flush, and go out through flush() or commit(); commit also takes care
// of the index on page 0. The later tests build their own drive and look at load(), which accepts
// a store, rebuilds it or throws the version it found. Page numbers run from 0 to 30 unless a test
// sets another count.
class HAPageMgrTest : public testing::Test {
protected:
    HAPageMgrTest() : mgr(drive.drive.get()) {
        LogCapture::instance().clear();
        // Formatting after the manager has been built is fine, because its constructor reads
        // nothing from the drive.
        qh::test::formatBlank(drive.state);
    }
    // Must stay ahead of mgr, which is initialised from it and has to be destroyed before it.
    HATestDrive drive;
    CHAPageMgr mgr;
};

TEST_F(HAPageMgrTest, ConstructorAsksTheTraitsForThePageAccessAndReadsNothing) {
    EXPECT_EQ(1, drive.traits.created);
    EXPECT_NE(nullptr, mgr.getHAUtils());
    EXPECT_NE(nullptr, mgr.getIndex());
    EXPECT_FALSE(mgr.getDeviceHandle().isOpen());
    EXPECT_EQ(drive.drive.get(), mgr.getDeviceHandle().drive());
    // Holds even though the fixture has formatted the store: formatting fills the state directly
    // and issues no page command.
    EXPECT_TRUE(drive.state.calls.empty());
}

TEST_F(HAPageMgrTest, PagesAreReadOnceAndKeptUntilTheCacheIsCleared) {
    CHAPage* page = mgr.getPage(5, 2);
    ASSERT_NE(nullptr, page);
    EXPECT_EQ(page, mgr.getPage(5, 2));
    EXPECT_EQ(page, mgr.getCachedPage(5));
    EXPECT_EQ(1u, drive.state.count(PageOp::Read, 5));
    EXPECT_EQ(2u, drive.state.calls[0].kind);

    // The pointer obtained above is not used after this point, since the cache gives up its pages.
    mgr.clearCache();
    EXPECT_EQ(nullptr, mgr.getCachedPage(5));
    ASSERT_NE(nullptr, mgr.getPage(5, 2));
    EXPECT_EQ(2u, drive.state.count(PageOp::Read, 5));
    // The page count is asked once.
    EXPECT_EQ(1, drive.state.pageCountQueries);
}

TEST_F(HAPageMgrTest, PagePastTheCountIsNotRead) {
    // With 31 pages the highest number is 30, so 31 is the first one refused.
    EXPECT_EQ(nullptr, mgr.getPage(31, 2));
    EXPECT_EQ(nullptr, mgr.getPage(400, 2));
    EXPECT_TRUE(drive.state.calls.empty());
    EXPECT_NE(nullptr, mgr.getPage(30, 2));
}

TEST_F(HAPageMgrTest, FailedReadIsNotCachedAndIsTriedAgain) {
    drive.state.failReads.insert(7);
    EXPECT_EQ(nullptr, mgr.getPage(7, 2));
    EXPECT_EQ(nullptr, mgr.getCachedPage(7));
    // The failed read left nothing behind, so the next call goes to the drive again, which makes
    // two reads in all.
    drive.state.failReads.clear();
    EXPECT_NE(nullptr, mgr.getPage(7, 2));
    EXPECT_EQ(2u, drive.state.count(PageOp::Read, 7));
}

TEST_F(HAPageMgrTest, FlushWritesOnlyTheDirtyPagesInAscendingOrder) {
    EXPECT_EQ(0, mgr.flush());  // nothing dirty: nothing written
    // Page 0 is in the cache after this commit. That is why the commit further down issues three
    // data writes and no index command.
    EXPECT_EQ(0, mgr.commit());
    // The pages are changed out of order on purpose. The dirty pages are kept in a std::set, which
    // hands them out as 3, 6, 9.
    for (unsigned short n : {9, 3, 6}) {
        CHAPage* page = mgr.getPage(n, 2);
        page->writeAt("x", 1, 10);
        // Marks the page dirty; the kind word stays 2.
        page->setHeader(2, false);
    }
    mgr.getPage(4, 2);  // read, not changed
    drive.state.clearCalls();
    EXPECT_EQ(0, mgr.commit());
    ASSERT_EQ(3u, drive.state.calls.size());
    EXPECT_EQ(3, drive.state.calls[0].page);
    EXPECT_EQ(6, drive.state.calls[1].page);
    EXPECT_EQ(9, drive.state.calls[2].page);
    for (const auto& call : drive.state.calls) EXPECT_EQ(PageOp::Write, call.op);
    // Data offset 10 lies behind the 4-byte kind word of the image.
    EXPECT_EQ('x', drive.state.pages[6][4 + 10]);
    EXPECT_TRUE(mgr.getDirtyPages().empty());
    EXPECT_NE(nullptr, mgr.getCachedPage(6));  // pages stay cached
}

TEST_F(HAPageMgrTest, FlushReportsTheLastFailureAndEmptiesTheDirtySet) {
    for (unsigned short n : {2, 3, 4}) mgr.getPage(n, 2)->setHeader(2, false);
    // Pages 2 and 3 fail and page 4 succeeds, so a later success must not hide an earlier failure.
    drive.state.failWrites = {2, 3};
    EXPECT_EQ(200, mgr.flush());
    EXPECT_EQ(3u, drive.state.count(PageOp::Write));  // every dirty page tried
    // Failed pages are dropped from the set as well. Another flush would not try them again unless
    // they are marked dirty anew.
    EXPECT_TRUE(mgr.getDirtyPages().empty());
}

TEST_F(HAPageMgrTest, DirtyPageWithoutCachedPageIsReportedAndSkipped) {
    // Marks a page that was never read, so there is no image to write. The flush logs this and
    // still returns 0.
    mgr.markDirty(12);
    EXPECT_EQ(0, mgr.flush());
    EXPECT_TRUE(LogCapture::instance().contains(L"vex_assert --- [m_pages[*iter]] (HAPageMgr.cpp:"));
    EXPECT_EQ(0u, drive.state.count(PageOp::Write));
}

TEST_F(HAPageMgrTest, CommitWritesTheIndexFirstWhenPageZeroIsNotCached) {
    // The index on the drive holds an entry; commit keeps it.
    drive.state.pages[0] = qh::test::indexImage(2, {qh::test::entry(30, 0x1234)});
    mgr.getPage(2, 2)->setHeader(2, false);
    drive.state.clearCalls();
    EXPECT_EQ(0, mgr.commit());
    ASSERT_EQ(3u, drive.state.calls.size());
    // The index is read before it is written, so the entry already on the drive survives. The data
    // page follows last.
    EXPECT_EQ(PageOp::ReadIndex, drive.state.calls[0].op);
    EXPECT_EQ(PageOp::WriteIndex, drive.state.calls[1].op);
    EXPECT_EQ(PageOp::Write, drive.state.calls[2].op);
    EXPECT_EQ(qh::test::indexImage(2, {qh::test::entry(30, 0x1234)}), drive.state.pages[0]);

    // A page 0 without the magic is written as a blank index.
    mgr.clearCache();
    drive.state.pages[0] = qh::test::dataImage(2);
    mgr.getPage(2, 2)->setHeader(2, false);
    EXPECT_EQ(0, mgr.commit());
    EXPECT_EQ(qh::test::indexImage(2), drive.state.pages[0]);
}

TEST_F(HAPageMgrTest, CommitStopsWhenTheIndexCannotBeWritten) {
    mgr.getPage(2, 2)->setHeader(2, false);
    drive.state.failReads.insert(0);
    EXPECT_EQ(200, mgr.commit());
    // Nothing was written, so the page stays dirty and a later commit can still store it. flush()
    // differs here, as it empties the set even on failure.
    EXPECT_EQ(std::set<unsigned short>{2}, mgr.getDirtyPages());
    EXPECT_EQ(0u, drive.state.count(PageOp::Write));
}

TEST_F(HAPageMgrTest, PageSpans) {
    // Pages 3 and 4 are both reserved. The entry for page 4 has key 0 and is free, yet data must
    // not run through its page either.
    drive.state.pages[0] = qh::test::indexImage(2, {qh::test::entry(3, 7), qh::test::entry(4, 0)});
    struct Case {
        unsigned short page;
        unsigned int offset;
        unsigned int length;
        std::vector<unsigned short> pages;
        unsigned int end;
    } cases[] = {
        {1, 0, 13, {1}, 13},                // within the page
        {1, 500, 8, {1, 2}, 0},             // ends at the page end: offset 0 of the next page
        {1, 500, 9, {1, 2}, 1},             //
        {2, 0, 508, {2, 5}, 0},             // reserved pages 3 and 4 are skipped
        {2, 100, 1000, {2, 5, 6}, 84},      // 408 + 508 + 84
        {30, 0, 508, {30, 31}, 0},          // past the last page: reads nothing
        {30, 500, 100, {30, 31}, 92},       // runs past the end
        {29, 0, 3000, {29, 30, 31}, 1984},  // pages run out: r (1476) plus 508
    };
    for (const Case& c : cases) {
        // Each page holds 508 bytes. From 500 on page 1, 8 bytes reach the end exactly, so the
        // span names page 2 with offset 0. From page 29, 3000 bytes less 508 for page 29 and 508
        // for page 30 leave 1984. With no page left to divide that over, the end offset exceeds a
        // single data area.
        const CHAPageMgr::PageSpan span = mgr.getPageSpan(c.page, c.offset, c.length);
        EXPECT_EQ(c.pages, span.pages) << c.page << ":" << c.offset << "+" << c.length;
        EXPECT_EQ(c.end, span.endOffset) << c.page << ":" << c.offset << "+" << c.length;
    }
}

// One store and what load() should make of it. The thrown value is the version carried by the
// exception: the stored one, or 0 if page 0 could not be read.
struct LoadCase {
    const char* name;
    int stored;  // -1 unreadable page 0, 1 no magic, else the version byte
    int supported;
    unsigned int pageCount;
    int thrown;  // -1: nothing thrown
};

class HAPageMgrLoadTest : public testing::TestWithParam<LoadCase> {};

TEST_P(HAPageMgrLoadTest, VersionCheck) {
    const LoadCase& c = GetParam();
    HATestDrive drive(31, 2, c.supported);
    qh::test::formatBlank(drive.state);
    // Set after formatting, so the store is complete and just the reported count changes.
    drive.state.pageCount = c.pageCount;
    if (c.stored == -1) {
        drive.state.failReads.insert(0);
    } else if (c.stored == 1) {
        drive.state.pages[0] = qh::test::dataImage(2);
    } else {
        // The index starts behind the 4-byte kind word with 4 bytes of magic and a terminator, so
        // the version is its byte 5.
        drive.state.pages[0][4 + 5] = static_cast<unsigned char>(c.stored);
    }
    CHAPageMgr mgr(drive.drive.get());
    int thrown = -1;
    try {
        mgr.load();
    } catch (const vorn::CHAWrongVersionException& e) {
        thrown = static_cast<int>(e.getVersion());
    }
    EXPECT_EQ(c.thrown, thrown);
}

// A stored version that differs from the supported one is refused in both directions: 3 under 2
// gives 3, and 2 under 3 gives 2. A store without pages or a drive with no supported version is
// refused too, even when the stored version is 2.
INSTANTIATE_TEST_SUITE_P(Load, HAPageMgrLoadTest,
                         testing::Values(LoadCase{"same", 2, 2, 31, -1}, LoadCase{"unreadable", -1, 2, 31, 0},
                                         LoadCase{"no pages", 2, 2, 0, 2}, LoadCase{"newer", 3, 2, 31, 3},
                                         LoadCase{"unknown", 9, 2, 31, 9}, LoadCase{"two to three", 2, 3, 31, 2},
                                         LoadCase{"family unknown", 2, 0, 31, 2}),
                         [](const testing::TestParamInfo<LoadCase>& info) {
                             // Test names may hold letters, digits and underscores, so spaces in
                             // the case names are replaced.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

TEST(HAPageMgrLoad, LoadParsesTheIndexAndSizesTheCache) {
    HATestDrive drive(15);
    qh::test::formatBlank(drive.state, {qh::test::entry(14, 0xBEEF)});
    CHAPageMgr mgr(drive.drive.get());
    mgr.load();
    EXPECT_NE(nullptr, mgr.getCachedPage(0));
    EXPECT_EQ(14, mgr.getIndex()->lookup(0xBEEF));
    // The drive has 15 pages, 0 to 14, so 15 is the first number past the end.
    EXPECT_EQ(nullptr, mgr.getPage(15, 2));
    // Nothing was written.
    EXPECT_EQ(0u, drive.state.count(PageOp::Write) + drive.state.count(PageOp::WriteIndex));
}

TEST(HAPageMgrLoad, StoreWithoutMagicIsRebuiltBlank) {
    HATestDrive drive(15);
    drive.state.pages[0] = qh::test::dataImage(2);
    // Each page differs from a blank store, so the comparison below fails if the rebuild leaves
    // one out.
    for (unsigned int p = 1; p < 15; ++p) drive.state.pages[p] = Bytes(512, 0x77);  // garbage
    CHAPageMgr mgr(drive.drive.get());
    mgr.load();
    HATestDrive expected(15);
    qh::test::formatBlank(expected.state);
    EXPECT_EQ(expected.state.pages, drive.state.pages);
    EXPECT_EQ(0u, mgr.getIndex()->getEntryCount());
}

TEST(HAPageMgrLoad, DriveThatHasGoneAwayIsLeftAlone) {
    HATestDrive drive(15);
    drive.state.failReads.insert(0);
    // The status makes the difference: page 0 is just as unreadable in the "unreadable" case
    // above, where load() throws version 0.
    drive.drive->setStatus(vorn::kStatusNotConnected);
    CHAPageMgr mgr(drive.drive.get());
    EXPECT_NO_THROW(mgr.load());
    EXPECT_EQ(0u, drive.state.count(PageOp::Write) + drive.state.count(PageOp::WriteIndex));
}

TEST(HAPageMgrLoad, DriveWithoutPageAccess) {
    HATestDrive drive(15);
    qh::test::HATestTraits none(nullptr);
    // The traits must be exchanged before the manager is built, because its constructor is what
    // asks them for the page access.
    drive.drive->setTraits(&none);
    CHAPageMgr mgr(drive.drive.get());
    EXPECT_EQ(nullptr, mgr.getHAUtils());
    EXPECT_EQ(nullptr, mgr.getPage(1, 2));
    EXPECT_EQ(200, mgr.readIndexPage());
    try {
        mgr.load();
        // Reached only if load() returns normally, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const vorn::CHAWrongVersionException& e) {
        EXPECT_EQ(0u, e.getVersion());
    }
}

}  // namespace
