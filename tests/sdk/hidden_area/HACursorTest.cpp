// The page cursor: bytes within one page are reached in place, bytes over
// several pages are gathered past reserved pages and scattered back by put.

#include "HAPage.h"
#include "HAPageCursor.h"
#include "HAPageMgr.h"

#include "HATestDrive.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using qh::test::Bytes;
using qh::test::HATestDrive;
using qh::test::PageOp;
using vorn::CHAPageCursor;
using vorn::CHAPageMgr;

// Checks how a cursor hands out a run of bytes and brings changes back. data() gives a pointer
// into the cached page when the run fits one page, and a separate buffer otherwise; put() copies
// such a buffer back and marks the touched pages dirty. The drive changes only when the page
// manager commits. Pages 3 and 7 are reserved in the fixture, so runs have to step over them.
class HACursorTest : public testing::Test {
protected:
    HACursorTest() {
        qh::test::formatBlank(drive.state, {qh::test::entry(3, 0x10), qh::test::entry(7, 0)});
        mgr.reset(new CHAPageMgr(drive.drive.get()));
    }
    // The caller owns the cursor and has to drop it before mgr goes, as local variables in a test
    // do.
    std::unique_ptr<CHAPageCursor> cursor(unsigned short page, unsigned short offset, unsigned int size) {
        return std::unique_ptr<CHAPageCursor>(mgr->makeCursor(page, offset, size));
    }
    HATestDrive drive;
    std::unique_ptr<CHAPageMgr> mgr;
    // Must name the same pages as the entries in the constructor: the helpers that lay and take
    // raw bytes are told by this set which pages to skip.
    const std::set<unsigned short> reserved{3, 7};
};

TEST_F(HACursorTest, BytesWithinOnePageAreReachedInPlace) {
    auto at = cursor(2, 10, 20);
    unsigned char* bytes = at->data();
    ASSERT_NE(nullptr, bytes);
    // Offsets count from the data area, which starts 4 bytes into the page image.
    EXPECT_EQ(mgr->getCachedPage(2)->getImage() + 4 + 10, bytes);
    EXPECT_FALSE(at->isGathered());
    bytes[0] = 0x42;
    EXPECT_EQ(0, at->put());
    EXPECT_EQ(std::set<unsigned short>{2}, mgr->getDirtyPages());
    EXPECT_EQ(0, mgr->commit());
    EXPECT_EQ(0x42, drive.state.pages[2][4 + 10]);
    EXPECT_EQ(2u, qh::test::get32(drive.state.pages[2].data()));
}

TEST_F(HACursorTest, CursorMovesPastReservedPages) {
    auto at = cursor(3, 0, 4);
    ASSERT_NE(nullptr, at->data());
    EXPECT_EQ(4, at->getPage());
    auto free = cursor(7, 100, 4);  // a free entry's page stays reserved
    ASSERT_NE(nullptr, free->data());
    EXPECT_EQ(8, free->getPage());
}

TEST_F(HACursorTest, BytesOverSeveralPagesAreGatheredAndScatteredBack) {
    // The step of 7 repeats only after 256 bytes, so pieces joined in the wrong order or shifted
    // would show.
    Bytes pattern(600);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<unsigned char>(i * 7 + 1);
    // 8 bytes on page 2, page 3 reserved, 508 on page 4, 84 on page 5.
    qh::test::layBytes(drive.state, 2, 500, pattern, reserved);
    EXPECT_EQ(0x01, drive.state.pages[2][4 + 500]);
    EXPECT_EQ(pattern[8], drive.state.pages[4][4]);
    EXPECT_EQ(pattern[516], drive.state.pages[5][4]);

    auto at = cursor(2, 500, 600);
    unsigned char* bytes = at->data();
    ASSERT_NE(nullptr, bytes);
    EXPECT_TRUE(at->isGathered());
    EXPECT_EQ(pattern, Bytes(bytes, bytes + 600));
    EXPECT_EQ(0u, drive.state.count(PageOp::Read, 3));

    for (size_t i = 0; i < 600; ++i) bytes[i] = static_cast<unsigned char>(0xFF - i % 251);
    Bytes changed(bytes, bytes + 600);
    const Bytes page3 = drive.state.pages[3];
    EXPECT_EQ(0, at->put());
    EXPECT_EQ((std::set<unsigned short>{2, 4, 5}), mgr->getDirtyPages());
    EXPECT_EQ(0, mgr->commit());
    EXPECT_EQ(changed, qh::test::takeBytes(drive.state, 2, 500, 600, reserved));
    EXPECT_EQ(page3, drive.state.pages[3]);
}

TEST_F(HACursorTest, GatheredBufferIsReturnedAsItStandsUntilTheSizeChanges) {
    auto at = cursor(1, 400, 200);
    unsigned char* first = at->data();
    ASSERT_NE(nullptr, first);
    // Page 1 gives 508 - 400 = 108 bytes, so byte 150 of the run is offset 42 of page 2.
    const unsigned char before = first[150];
    // The page in memory changes; the gathered buffer does not follow.
    const_cast<unsigned char*>(mgr->getCachedPage(2)->getImage())[4 + 42] = 0xEE;
    EXPECT_EQ(first, at->data());
    EXPECT_EQ(before, first[150]);
    // A new size makes the next data() gather from the pages again, which brings in the changed
    // byte.
    at->setSize(201);
    unsigned char* again = at->data();
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(0xEE, again[150]);
}

TEST_F(HACursorTest, UnreachableBytesGiveNothing) {
    EXPECT_EQ(nullptr, cursor(2, 0, 0)->data());           // size 0
    EXPECT_EQ(nullptr, cursor(31, 0, 4)->data());          // past the last page
    EXPECT_EQ(nullptr, cursor(29, 0, 2000)->data());       // more than the pages hold
    EXPECT_EQ(nullptr, cursor(2, 0, 0x0FFFFFFF)->data());  // a corrupt length allocates nothing
    drive.state.failReads.insert(5);
    // 208 bytes come from page 4 and 192 from page 5, whose read fails. A partly gathered run is
    // not handed out, and put() answers 200.
    auto at = cursor(4, 300, 400);
    EXPECT_EQ(nullptr, at->data());
    EXPECT_EQ(200, at->put());
    drive.state.failReads.clear();
    // The failure is not remembered: the same cursor succeeds once the page can be read.
    EXPECT_NE(nullptr, at->data());
}

}  // namespace
