// Indexed chunks: a chunk that fills a reserved page, placed at the start of
// a free chunk or after the rest of a page, on a free index entry first, and
// found through the index; the encrypted-token chunk, which has no page
// access.

#include "HAChunk.h"
#include "HAIndex.h"
#include "HAIniEntry.h"
#include "HAPage.h"
#include "HAPageCursor.h"
#include "HAPageMgr.h"

#include "../common/LogCapture.h"
#include "HAChainWalk.h"
#include "HATestDrive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using qh::test::Bytes;
using qh::test::ChainLink;
using qh::test::HATestDrive;
using qh::test::LogCapture;
using vorn::CHAChunk;
using vorn::CHAChunkMgr;
using vorn::CHAPage;
using vorn::CHAPageMgr;
using vorn::STATUS;
using vorn::TOwnedPtr;

// Stores chunks that own a whole reserved page and compares the raw pages of a test drive with
// images built by hand. The fixture formats a blank store, open() replaces both managers so that
// later reads start from the drive, and storeIndexed() writes a chunk and commits. PageChunk
// supplies a 508-byte payload whose fill byte shows which write reached a page. The tests look at
// the index on page 0, the reserved page and, where space is taken, the chain of remaining chunks.
// The last two use the token chunk instead of PageChunk.
const unsigned int kKind = 2;
const unsigned int kIndexed = CHAChunkMgr::KIND_INDEXED;
const unsigned int kEmpty = CHAChunk::HA_CHUNKID_EMPTY;
const unsigned int kIni = CHAChunk::HA_CHUNKID_INI;

// An indexed chunk whose page holds 508 payload bytes.
class PageChunk : public vorn::CHAActiveChunk {
public:
    // One value fills the whole payload, so a chunk built from an id alone holds zeros until a
    // page is read into it.
    explicit PageChunk(unsigned int id = 0, unsigned char fill = 0) : m_id(id) {
        std::memset(m_payload, fill, sizeof(m_payload));
    }
    // Works through the cursor, while writeIndexed goes to a page directly. Without a cursor there
    // is nowhere to write, hence 200.
    STATUS write(bool flush) override {
        if (!m_cursor) return 200;
        m_cursor->setSize(sizeof(m_payload));
        unsigned char* bytes = m_cursor->data();
        if (bytes == nullptr) return 200;
        std::memcpy(bytes, m_payload, sizeof(m_payload));
        return flush ? m_cursor->put() : 0;
    }
    bool load() override { return true; }
    CHAChunk* create() const override { return new PageChunk; }
    unsigned int getSize() const override { return sizeof(m_payload); }
    // The base part is copied from any chunk, the id and payload only from another PageChunk. The
    // pointer form of dynamic_cast gives null for other classes, so they leave both fields as they
    // were.
    void assign(const CHAChunk& other) override {
        CHAChunk::assign(other);
        if (const PageChunk* chunk = dynamic_cast<const PageChunk*>(&other)) {
            m_id = chunk->m_id;
            std::memcpy(m_payload, chunk->m_payload, sizeof(m_payload));
        }
    }
    // Reads from data offset 0, which lies behind the 4-byte kind word. The copy covers the whole
    // 508-byte data area, so a larger m_payload would run past the image.
    STATUS readIndexed(CHAPageMgr* manager, unsigned short page) override {
        CHAPage* image = manager->getPage(page, manager->getDataPageKind());
        if (image == nullptr) return 200;
        std::memcpy(m_payload, image->dataAt(0), sizeof(m_payload));
        return 0;
    }
    // The status of setData is passed on, so a page that cannot be written is seen by the caller
    // when flush is set.
    STATUS writeIndexed(CHAPageMgr* manager, unsigned short page, bool flush) override {
        CHAPage* image = manager->getPage(page, manager->getDataPageKind());
        if (image == nullptr) return 200;
        return image->setData(manager->getDataPageKind(), m_payload, sizeof(m_payload), flush);
    }
    unsigned int getId() const override { return m_id; }
    // One byte can stand for the payload because the tests use uniform fills; pageOf() covers all
    // 508 bytes.
    unsigned char fill() const { return m_payload[0]; }

private:
    unsigned int m_id;
    unsigned char m_payload[508];
};

Bytes pageOf(unsigned char fill) {
    Bytes page = qh::test::dataImage(kKind);
    std::memset(page.data() + 4, fill, 508);
    return page;
}

class HAIndexedChunkTest : public testing::Test {
protected:
    HAIndexedChunkTest() {
        LogCapture::instance().clear();
        qh::test::formatBlank(drive.state);
        open();
    }
    // The chunk manager is built on a raw pointer to the page manager, so it is dropped before
    // that one is replaced and built again last.
    void open() {
        chunks.reset();
        mgr.reset(new CHAPageMgr(drive.drive.get()));
        mgr->load();
        chunks.reset(new CHAChunkMgr(mgr.get()));
    }
    // Stops before the commit when the chunk could not be placed, so the status is that of the
    // first step that failed.
    STATUS storeIndexed(CHAChunk& chunk) {
        const STATUS status = chunks->writeChunk(nullptr, chunk, kIndexed);
        if (status != 0) return status;
        return mgr->commit();
    }
    // Declaration order matters: members are destroyed in reverse, so the chunk manager goes
    // first, then the page manager, then the drive they work on.
    HATestDrive drive;
    std::unique_ptr<CHAPageMgr> mgr;
    std::unique_ptr<CHAChunkMgr> chunks;
};

TEST_F(HAIndexedChunkTest, PlacedAtTheStartOfAFreeChunk) {
    PageChunk chunk(0xA1, 0x3C);
    ASSERT_EQ(0, storeIndexed(chunk));
    EXPECT_EQ(qh::test::indexImage(2, {qh::test::entry(1, 0xA1)}), drive.state.pages[0]);
    EXPECT_EQ(pageOf(0x3C), drive.state.pages[1]);
    // The chain now starts on page 2 with what is left.
    EXPECT_EQ((std::vector<ChainLink>{{0, kEmpty, 29 * 508}}), qh::test::walkChain(drive.state, {1}));
    // 15240 is 30 * 508, the data areas of pages 1 to 30, which one free chunk covered before the
    // split.
    EXPECT_TRUE(LogCapture::instance().contains(L"prefix 508 postfix 0 size 15240"));

    open();
    // The prototype's own fill is 0, so the 0x3C found below must have come from the page.
    PageChunk wanted(0xA1);
    TOwnedPtr<CHAChunk> found = chunks->findChunk(wanted, 0, kIndexed);
    ASSERT_TRUE(found);
    EXPECT_EQ(0x3C, dynamic_cast<PageChunk&>(*found).fill());
    PageChunk unknown(0xB2);
    EXPECT_FALSE(chunks->findChunk(unknown, 0, kIndexed));
    // Entries go on after the reserved page.
    vorn::CHAIniIntEntry entry("s", "k", 1);
    ASSERT_EQ(0, chunks->writeChunk(nullptr, entry, kKind));
    ASSERT_EQ(0, mgr->commit());
    // 13 bytes: 4 of header, 1 of value type, 2 each for "s" and "k" with their ends, 4 of
    // integer.
    EXPECT_EQ(qh::test::iniBytes(1, "s", "k", qh::test::intValue(1)), qh::test::takeBytes(drive.state, 2, 0, 13));
    EXPECT_EQ(pageOf(0x3C), drive.state.pages[1]);
}

TEST_F(HAIndexedChunkTest, PlacedAfterTheRestOfAPage) {
    vorn::CHAIniIntEntry entry("s", "k", 1);
    ASSERT_EQ(0, chunks->writeChunk(nullptr, entry, kKind));
    ASSERT_EQ(0, mgr->commit());
    open();
    // The free chunk starts at offset 13: 495 bytes stay on page 1, the
    // indexed chunk takes page 2.
    PageChunk chunk(0xC3, 0x5A);
    ASSERT_EQ(0, storeIndexed(chunk));
    EXPECT_EQ(qh::test::indexImage(2, {qh::test::entry(2, 0xC3)}), drive.state.pages[0]);
    EXPECT_EQ(pageOf(0x5A), drive.state.pages[2]);
    // Chain offsets leave the reserved page out: 13 + 495 = 508 ends page 1, and offset 508 is the
    // start of page 3. The 28 pages from there, page 1 and the reserved page make up the 30.
    EXPECT_EQ((std::vector<ChainLink>{{0, kIni, 13}, {13, kEmpty, 495}, {508, kEmpty, 28 * 508}}),
              qh::test::walkChain(drive.state, {2}));
    open();
    EXPECT_TRUE(chunks->findChunk(entry, kIni, kKind));
}

TEST_F(HAIndexedChunkTest, FreeIndexEntryIsUsedFirst) {
    // Key 0 marks an entry as free while its page 12 stays reserved. The chunk can move in there
    // without taking space from the chain, which is why the chain must be the same afterwards.
    qh::test::formatBlank(drive.state, {qh::test::entry(9, 0x11), qh::test::entry(12, 0)});
    open();
    const auto chainBefore = qh::test::walkChain(drive.state, {9, 12});
    PageChunk chunk(0xD4, 0x77);
    ASSERT_EQ(0, storeIndexed(chunk));
    EXPECT_EQ(qh::test::indexImage(2, {qh::test::entry(9, 0x11), qh::test::entry(12, 0xD4)}), drive.state.pages[0]);
    EXPECT_EQ(pageOf(0x77), drive.state.pages[12]);
    EXPECT_EQ(chainBefore, qh::test::walkChain(drive.state, {9, 12}));
}

TEST_F(HAIndexedChunkTest, KnownIdIsRewrittenOnItsPage) {
    PageChunk first(0xE5, 0x01);
    ASSERT_EQ(0, storeIndexed(first));
    open();
    PageChunk second(0xE5, 0x02);
    // The id is already in the index, so page 1 is overwritten. A second reservation would show up
    // as another entry in the index image.
    ASSERT_EQ(0, storeIndexed(second));
    EXPECT_EQ(pageOf(0x02), drive.state.pages[1]);
    EXPECT_EQ(qh::test::indexImage(2, {qh::test::entry(1, 0xE5)}), drive.state.pages[0]);
}

TEST_F(HAIndexedChunkTest, SixteenEntriesLeaveNoRoom) {
    std::vector<qh::test::IndexEntry> entries;
    // Pages 15 to 30 with keys 1 to 16. The keys start at 1 because a key of 0 would make the
    // first entry a free one.
    for (unsigned short i = 0; i < 16; ++i)
        entries.push_back(qh::test::entry(static_cast<unsigned short>(15 + i), i + 1));
    qh::test::formatBlank(drive.state, entries);
    open();
    const Bytes index = drive.state.pages[0];
    PageChunk chunk(0xF6, 0x10);
    // With 16 entries in use and none free, the chunk is refused with 400. The commit and the
    // unchanged index show that nothing was half recorded.
    EXPECT_EQ(400, chunks->writeChunk(nullptr, chunk, kIndexed));
    EXPECT_EQ(0, mgr->commit());
    EXPECT_EQ(index, drive.state.pages[0]);
}

TEST_F(HAIndexedChunkTest, FailuresOfThePageOrTheIndexAreReported) {
    qh::test::formatBlank(drive.state, {qh::test::entry(6, 0)});
    open();
    PageChunk chunk(0x17, 0x44);
    // When the page cannot be written, the id must stay unknown. Otherwise the index would lead to
    // a page that lacks the chunk's data.
    drive.state.failWrites.insert(6);
    EXPECT_EQ(200, chunks->writeChunk(nullptr, chunk, kIndexed));
    EXPECT_EQ(0, mgr->getIndex()->lookup(0x17));
    drive.state.failWrites = {0};  // the page goes, its index entry does not
    open();
    EXPECT_EQ(200, chunks->writeChunk(nullptr, chunk, kIndexed));
}

TEST_F(HAIndexedChunkTest, IndexedSearchOfOtherChunks) {
    qh::test::formatBlank(drive.state, {qh::test::entry(6, 0x99)});
    open();
    vorn::CHAIniIntEntry entry("s", "k", 0);
    EXPECT_EQ(0, mgr->findIndexedChunk(0x99, entry));  // a page is enough
    // 401 stands for an id the index does not hold, as opposed to the 200 below for an index that
    // cannot be read.
    EXPECT_EQ(401, mgr->findIndexedChunk(0x98, entry));
    EXPECT_EQ(501, chunks->writeChunk(nullptr, entry, kIndexed));  // no id, no page access
    // A cached index would answer without touching the drive, so the cache is dropped before page
    // 0 is made unreadable.
    mgr->clearCache();
    drive.state.failReads.insert(0);
    EXPECT_EQ(200, mgr->findIndexedChunk(0x99, entry));
}

TEST_F(HAIndexedChunkTest, EncryptedTokenChunkFillsAReservedPage) {
    vorn::CHAEncCookie cookie;
    cookie.setId(0x0BADF00D);
    unsigned char token[64];
    // Each byte differs from the others, so a shifted or shortened copy cannot pass.
    for (int i = 0; i < 64; ++i) token[i] = static_cast<unsigned char>(i);
    cookie.setToken(token);
    EXPECT_EQ(508u, cookie.getSize());
    EXPECT_EQ(0x0BADF00Du, cookie.getId());
    EXPECT_TRUE(cookie.isIndexed());

    ASSERT_EQ(0, chunks->writeChunk(nullptr, cookie, kIndexed));
    ASSERT_EQ(0, mgr->flush());
    const unsigned short page = mgr->lookupIndex(0x0BADF00D);
    // Page 0 holds the index itself, so a lookup result of 0 means that the id was not found.
    ASSERT_NE(0, page);
    const Bytes& image = drive.state.pages[page];
    ASSERT_EQ(512u, image.size());
    // The id is stored low byte first in bytes 4 to 7, behind the kind word. The token takes bytes
    // 8 to 71, and the remaining 440 bytes are zero.
    const Bytes id = {0x0D, 0xF0, 0xAD, 0x0B};
    EXPECT_EQ(id, Bytes(image.begin() + 4, image.begin() + 8));
    EXPECT_EQ(Bytes(token, token + 64), Bytes(image.begin() + 8, image.begin() + 72));
    EXPECT_EQ(Bytes(512 - 72, 0), Bytes(image.begin() + 72, image.end()));

    // Makes the search read the token back from the drive and not from a cached page.
    mgr->clearCache();
    vorn::CHAEncCookie lookup;
    lookup.setId(0x0BADF00D);
    // The search fills the prototype.
    EXPECT_TRUE(chunks->findChunk(lookup, 0, kIndexed));
    EXPECT_EQ(0, std::memcmp(lookup.getToken(), token, 64));
}

TEST_F(HAIndexedChunkTest, EncryptedTokenChunkOfAnotherIdIsNotFound) {
    // An entry for the id whose page holds no token of that id.
    qh::test::formatBlank(drive.state, {qh::test::entry(4, 0x0BADF00D)});
    open();
    vorn::CHAEncCookie cookie;
    cookie.setId(0x0BADF00D);
    // An index hit is not enough for this class: the page content has to carry the id as well.
    EXPECT_FALSE(chunks->findChunk(cookie, 0, kIndexed));
}

}  // namespace
