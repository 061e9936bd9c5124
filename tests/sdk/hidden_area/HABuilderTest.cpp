// The stored-version probe, the blank build and the conversion between
// versions, over the in-memory drive.

#include "HABuilder.h"
#include "HAIndex.h"
#include "HAPageMgr.h"
#include "HAWrongVersionException.h"

#include "../common/LogCapture.h"
#include "HATestDrive.h"

#include <gtest/gtest.h>

namespace {

using qh::test::Bytes;
using qh::test::HATestDrive;
using qh::test::LogCapture;
using qh::test::PageOp;
using vorn::CHABuilder;
using vorn::CHAPageMgr;

// Page 0 decides the result. A magic read through the index gives the version stored with it, a
// page that can be read only as data or has no magic counts as version 1, and a page refused for
// every kind tried gives 0.
TEST(HABuilderProbe, StoredVersion) {
    struct Case {
        const char* name;
        Bytes page0;
        std::set<unsigned int> refusedKinds;
        bool failIndexRead;
        unsigned char version;
    } cases[] = {
        {"version 2", qh::test::indexImage(2), {}, false, 2},
        {"version 3", qh::test::indexImage(3), {}, false, 3},
        {"no magic", qh::test::dataImage(2), {}, false, 1},
        {"refused as index, read as data", qh::test::indexImage(2), {}, true, 1},
        {"readable with kind 1 only", qh::test::indexImage(2), {0}, true, 1},
        {"refused for every kind", qh::test::indexImage(2), {0, 1, 3}, true, 0},
    };
    for (const auto& c : cases) {
        HATestDrive drive(15);
        drive.state.pages[0] = c.page0;
        drive.state.refusedKinds = c.refusedKinds;
        drive.state.failIndexRead = c.failIndexRead;
        CHAPageMgr mgr(drive.drive.get());
        EXPECT_EQ(c.version, CHABuilder::getVersion(mgr)) << c.name;
    }
    // A magic without its 0 byte is no magic.
    HATestDrive drive(15);
    drive.state.pages[0] = qh::test::indexImage(2);
    // The page's first four bytes come before its content, so the magic's four characters lie at 4
    // to 7 and its end byte at 8.
    drive.state.pages[0][4 + 4] = '!';
    CHAPageMgr mgr(drive.drive.get());
    EXPECT_EQ(1, CHABuilder::getVersion(mgr));
}

TEST(HABuilderBlank, VersionTwoOnThirtyOnePages) {
    LogCapture::instance().clear();
    HATestDrive drive(31);
    // A filler that no build writes, so an untouched page stands out.
    for (auto& page : drive.state.pages) page.assign(512, 0x99);
    CHAPageMgr mgr(drive.drive.get());
    mgr.getPage(5, 2);  // cached pages are forgotten
    ASSERT_EQ(0, CHABuilder::buildBlankHA(2, mgr));
    EXPECT_EQ(qh::test::indexImage(2), drive.state.pages[0]);
    Bytes page1 = qh::test::dataImage(2);
    // Page 0 is the index, which leaves 30 pages of 508 content bytes (512 less the first four):
    // 15240. The chunk's length word follows those four bytes and carries the 0x10000000 bit.
    qh::test::put32(page1.data() + 4, 0x10000000u | 15240u);  // empty chunk of 30 x 508
    EXPECT_EQ(page1, drive.state.pages[1]);
    for (unsigned int p = 2; p < 31; ++p) EXPECT_EQ(qh::test::dataImage(2), drive.state.pages[p]) << p;
    // Every page written once as a data page, then page 0 as the index.
    for (unsigned short p = 0; p < 31; ++p) EXPECT_LE(1u, drive.state.count(PageOp::Write, p));
    EXPECT_EQ(1u, drive.state.count(PageOp::WriteIndex, 0));
    EXPECT_TRUE(LogCapture::instance().contains(L"CHABuilder::buildBlankHA - write page 30, result 1"));
    // The build used a page-I/O object of its own.
    EXPECT_EQ(2, drive.traits.created);
    // Asked through the same manager that cached a page before the build, so it must see the new
    // store.
    EXPECT_EQ(0u, mgr.getIndex()->getEntryCount());
}

TEST(HABuilderBlank, VersionZeroOnlyClearsThePages) {
    HATestDrive drive(15, 0);
    for (auto& page : drive.state.pages) page.assign(512, 0x99);
    // One bad page must not stop the wipe: the others are still cleared, and 402 reports that the
    // store is incomplete.
    drive.state.failWrites.insert(7);
    CHAPageMgr mgr(drive.drive.get());
    LogCapture::instance().clear();
    EXPECT_EQ(402, CHABuilder::buildBlankHA(0, mgr));
    for (unsigned int p = 0; p < 15; ++p) {
        if (p == 7) continue;
        EXPECT_EQ(qh::test::dataImage(0), drive.state.pages[p]) << p;
    }
    EXPECT_EQ(0u, drive.state.count(PageOp::WriteIndex));
    EXPECT_TRUE(LogCapture::instance().contains(L"CHABuilder::buildBlankHA - write page 6, result 1"));
    EXPECT_TRUE(LogCapture::instance().contains(L"CHABuilder::buildBlankHA - write page 7, result 0"));
    // The logged result is the state of the whole run, not of this page. Page 8 was written
    // correctly, yet it logs 0 because page 7 failed before it.
    EXPECT_TRUE(LogCapture::instance().contains(L"CHABuilder::buildBlankHA - write page 8, result 0"));
}

// Five failed writes end the build with 104, where a single failed page gives 402 after the
// remaining pages were tried.
TEST(HABuilderBlank, StopsAfterTheFifthPageWhenEveryWriteFails) {
    HATestDrive drive(31);
    drive.state.failAllWrites = true;
    CHAPageMgr mgr(drive.drive.get());
    LogCapture::instance().clear();
    EXPECT_EQ(104, CHABuilder::buildBlankHA(2, mgr));
    EXPECT_EQ(5u, drive.state.count(PageOp::Write));
    EXPECT_TRUE(LogCapture::instance().contains(
        L"CHABuilder::buildBlankHA - too many errors in writing pages - convert aborted"));
}

TEST(HABuilderBlank, AFailedPageLeavesTheStoreIncomplete) {
    for (int version : {1, 2}) {
        HATestDrive drive(15);
        drive.state.failWrites = {9};
        CHAPageMgr mgr(drive.drive.get());
        // The commit succeeds; the page that could not be cleared still counts.
        EXPECT_EQ(402, CHABuilder::buildBlankHA(version, mgr)) << version;
        // The empty chunk still spans all 14 pages after the index, 14 x 508 = 7112 bytes,
        // including the page that could not be cleared.
        EXPECT_EQ(qh::test::emptyChunkBytes(14 * 508), qh::test::takeBytes(drive.state, 1, 0, 4)) << version;
    }
    HATestDrive drive(15);
    drive.state.failWrites = {9};
    CHAPageMgr mgr(drive.drive.get());
    EXPECT_EQ(402, CHABuilder::buildBlankHA(2, mgr));
    // A valid index is on the drive despite the 402, so page 0 alone does not tell whether a build
    // succeeded.
    EXPECT_EQ(qh::test::indexImage(2), drive.state.pages[0]);
}

TEST(HABuilderBlank, VersionThreeOverEntriesChangesNothing) {
    HATestDrive drive(15, 0, 3);
    qh::test::formatBlank(drive.state, {qh::test::entry(3, 0x42)});
    // A copy of all pages, so that a change anywhere would be noticed. 403 is the refusal to build
    // version 3 over existing entries.
    const auto pages = drive.state.pages;
    CHAPageMgr mgr(drive.drive.get());
    EXPECT_EQ(403, CHABuilder::buildBlankHA(3, mgr));
    EXPECT_EQ(pages, drive.state.pages);
    EXPECT_EQ(0u, drive.state.count(PageOp::Write) + drive.state.count(PageOp::WriteIndex));
}

TEST(HABuilderBlank, VersionThreeWritesTheIndexAndOneChunkWithoutWipe) {
    HATestDrive drive(15, 0, 3);
    // Formatted without entries, because a version 3 build refuses a store that has some.
    qh::test::formatBlank(drive.state);
    drive.state.pages[6].assign(512, 0x99);  // no page is wiped
    CHAPageMgr mgr(drive.drive.get());
    mgr.getPage(6, 0);
    // Forgets the accesses made so far, so the counts below belong to the build alone.
    drive.state.clearCalls();
    EXPECT_EQ(0, CHABuilder::buildBlankHA(3, mgr));
    EXPECT_EQ(qh::test::indexImage(3), drive.state.pages[0]);
    Bytes page1 = qh::test::dataImage(0);
    // 14 pages after the index, 14 x 508 = 7112 bytes. The page under the chunk is a data image of
    // version 0, although the index says 3.
    qh::test::put32(page1.data() + 4, 0x10000000u | (14u * 508u));
    EXPECT_EQ(page1, drive.state.pages[1]);
    EXPECT_EQ(Bytes(512, 0x99), drive.state.pages[6]);
    // Only the index page and the chunk's page are written. The in-memory
    // page access is not the smart drive's, so no page password is set.
    EXPECT_EQ(1u, drive.state.count(PageOp::WriteIndex, 0));
    EXPECT_EQ(1u, drive.state.count(PageOp::Write));
    EXPECT_EQ(1u, drive.state.count(PageOp::Write, 1));
}

TEST(HABuilderBlank, DriveWithoutPageAccess) {
    HATestDrive drive(15);
    qh::test::HATestTraits none(nullptr);
    drive.drive->setTraits(&none);
    CHAPageMgr mgr(drive.drive.get());
    // 501 is kept for a drive that offers no page access, apart from the codes for failed reads
    // and writes.
    EXPECT_EQ(501, CHABuilder::buildBlankHA(2, mgr));
}

TEST(HABuilderBlank, UnreadableFirstChunkGives104) {
    HATestDrive drive(15);
    // The wipe only writes and gets through; the failure comes when the first chunk on page 1 has
    // to be read. The code is the same 104 as for too many failed writes.
    drive.state.failReads.insert(1);
    CHAPageMgr mgr(drive.drive.get());
    EXPECT_EQ(104, CHABuilder::buildBlankHA(2, mgr));
}

// Equal versions return 0 and change nothing, and 0 or 1 to 2 builds a blank store. The other
// pairs listed throw, and the exception carries the version converted from: 2 to 3 reports 2.
TEST(HABuilderConvert, Pairs) {
    struct Case {
        int from, to;
        int thrown;  // -1 none
        bool builds;
    } cases[] = {
        {1, 1, -1, false}, {2, 2, -1, false}, {1, 2, -1, true}, {0, 2, -1, true},
        {2, 3, 2, false},  {3, 2, 3, false},  {0, 3, 0, false}, {2, 1, 2, false},
    };
    for (const auto& c : cases) {
        HATestDrive drive(15);
        // Starts as a data page, so finding the index image afterwards proves that a build took
        // place.
        drive.state.pages[0] = qh::test::dataImage(2);
        CHAPageMgr mgr(drive.drive.get());
        // -1 means nothing was thrown; 0 would not do, since 0 to 3 throws with version 0.
        int thrown = -1;
        vorn::STATUS status = -1;
        try {
            status = CHABuilder::convert(c.from, c.to, mgr);
        } catch (const vorn::CHAWrongVersionException& e) {
            thrown = static_cast<int>(e.getVersion());
        }
        EXPECT_EQ(c.thrown, thrown) << c.from << "->" << c.to;
        if (c.thrown == -1) {
            EXPECT_EQ(0, status);
        }
        EXPECT_EQ(c.builds, drive.state.pages[0] == qh::test::indexImage(2)) << c.from << "->" << c.to;
    }
}

}  // namespace
