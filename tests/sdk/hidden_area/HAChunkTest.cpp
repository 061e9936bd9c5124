// Chunks over the data pages: where entries land, how rewrites move or stay,
// freeing and reuse of free space, the free list, a full store, joining free
// chunks and chains that a damaged store holds.

#include "HAChunk.h"
#include "HAIniEntry.h"
#include "HAPageCursor.h"
#include "HAPageMgr.h"

#include "../common/LogCapture.h"
#include "HAChainWalk.h"
#include "HATestDrive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using qh::test::Bytes;
using qh::test::ChainLink;
using qh::test::HATestDrive;
using qh::test::LogCapture;
using qh::test::PageOp;
using vorn::CHAChunk;
using vorn::CHAChunkMgr;
using vorn::CHAEmptyChunk;
using vorn::CHAIniBinEntry;
using vorn::CHAIniEntry;
using vorn::CHAIniIntEntry;
using vorn::CHAIniStrEntry;
using vorn::CHAPageMgr;
using vorn::TOwnedPtr;

// Runs the chunk manager against a drive held in memory and checks the outcome in the raw page
// bytes. store() searches for the entry, writes it over the match or into free space, clears the
// chunk manager and commits the page manager; chain() then walks the drive's pages without using
// the classes under test. open() replaces both managers, so a search after it has to read the
// drive again. Tests that call writeChunk() or a chunk's write() themselves must commit through
// mgr before the raw bytes change.
const unsigned int kKind = 2;
const unsigned int kEmpty = CHAChunk::HA_CHUNKID_EMPTY;
const unsigned int kIni = CHAChunk::HA_CHUNKID_INI;
// Page 0 is left out, and each remaining page gives 508 bytes after its first four: 30 * 508 =
// 15240. The expected chains give their last free chunk as kRest less the position where it
// starts.
const unsigned int kRest = 30 * 508;  // free bytes of a blank 31-page store

class HAChunkTest : public testing::Test {
protected:
    // The page count includes page 0, so 31 gives 30 data pages. The store has to be formatted
    // before open(), which loads it.
    explicit HAChunkTest(unsigned int pages = 31) : drive(pages) {
        LogCapture::instance().clear();
        qh::test::formatBlank(drive.state);
        open();
    }
    // A fresh transaction: nothing cached.
    void open() {
        // The chunk manager was built on the raw mgr pointer, so it has to go before that page
        // manager is replaced.
        chunks.reset();
        mgr.reset(new CHAPageMgr(drive.drive.get()));
        mgr->load();
        chunks.reset(new CHAChunkMgr(mgr.get()));
    }
    vorn::STATUS store(CHAChunk& entry) {
        // The result may be null: writeChunk() then looks for free space, while a match makes the
        // call a rewrite of that entry.
        TOwnedPtr<CHAChunk> found = chunks->findChunk(entry, kIni, kKind);
        const vorn::STATUS status = chunks->writeChunk(found.get(), entry, kKind);
        // Clearing comes before the status check, so a failed write does not leave its free list
        // to the next search either. A failed write is not committed.
        chunks->clear();
        if (status != 0) return status;
        return mgr->commit();
    }
    // Holds only for stores without reserved pages; a test that reserves some has to pass them to
    // walkChain() itself, or their bytes would be read as part of the chain.
    std::vector<ChainLink> chain() { return qh::test::walkChain(drive.state); }
    unsigned int freeBytes() const { return (drive.state.pageCount - 1) * 508; }

    // The order of these three members matters: destruction runs in reverse, so the chunk manager
    // goes before the page manager it points to, and the drive goes last.
    HATestDrive drive;
    std::unique_ptr<CHAPageMgr> mgr;
    std::unique_ptr<CHAChunkMgr> chunks;
};

TEST_F(HAChunkTest, BlankStoreTakesAnEntryAtPageOneOffsetZero) {
    CHAIniIntEntry entry("s", "k", 7);
    EXPECT_EQ(13u, entry.getSize());  // 4 + 1 + 2 + 2 + 4
    drive.state.clearCalls();
    ASSERT_EQ(0, store(entry));
    const Bytes expected = qh::test::iniBytes(1, "s", "k", qh::test::intValue(7));
    // Written out by hand so that the helper iniBytes() is checked too. The header is
    // little-endian 0x2000000D: type 2 in the top four bits, length 13 in the other 28. After it
    // come the value type, the two terminated names and the number in four bytes.
    const unsigned char head[13] = {0x0D, 0, 0, 0x20, 1, 's', 0, 'k', 0, 7, 0, 0, 0};
    EXPECT_EQ(Bytes(head, head + 13), expected);
    EXPECT_EQ(expected, qh::test::takeBytes(drive.state, 1, 0, 13));
    // What is left of the blank chunk gets a new header right behind the entry, with length 15240
    // - 13 = 15227.
    EXPECT_EQ(qh::test::emptyChunkBytes(freeBytes() - 13), qh::test::takeBytes(drive.state, 1, 13, 4));
    EXPECT_EQ((std::vector<ChainLink>{{0, kIni, 13}, {13, kEmpty, freeBytes() - 13}}), chain());
    // Only the changed page reached the drive.
    EXPECT_EQ(1u, drive.state.count(PageOp::Write));
    EXPECT_EQ(1u, drive.state.count(PageOp::Write, 1));
    EXPECT_EQ(0u, drive.state.count(PageOp::WriteIndex));
}

TEST_F(HAChunkTest, EntriesOfTheThreeValueTypesSurviveANewTransaction) {
    const unsigned char blob[6] = {0, 1, 2, 0xFD, 0xFE, 0xFF};
    const std::string text = "caf\xC3\xA9 \xE2\x82\xAC";  // UTF-8, stored byte for byte
    CHAIniIntEntry number("General", "Count", -5);
    CHAIniStrEntry hint("Password", "Hint", text.c_str());
    CHAIniBinEntry data("General", "Blob", blob, sizeof(blob));
    ASSERT_EQ(0, store(number));
    ASSERT_EQ(0, store(hint));
    ASSERT_EQ(0, store(data));

    const Bytes numberBytes = qh::test::iniBytes(1, "General", "Count", qh::test::intValue(-5));
    const Bytes hintBytes = qh::test::iniBytes(2, "Password", "Hint", qh::test::textValue(text));
    const Bytes dataBytes = qh::test::iniBytes(3, "General", "Blob", qh::test::binaryValue(Bytes(blob, blob + 6)));
    Bytes all = numberBytes;
    all.insert(all.end(), hintBytes.begin(), hintBytes.end());
    all.insert(all.end(), dataBytes.begin(), dataBytes.end());
    EXPECT_EQ(all, qh::test::takeBytes(drive.state, 1, 0, static_cast<unsigned int>(all.size())));

    open();
    // The prototype's value plays no part in the match: 0 here finds the stored -5. Section, key
    // and value type decide.
    CHAIniIntEntry numberProto("General", "Count", 0);
    TOwnedPtr<CHAChunk> found = chunks->findChunk(numberProto, kIni, kKind);
    ASSERT_TRUE(found);
    EXPECT_EQ(-5, dynamic_cast<CHAIniIntEntry&>(*found).getValue());
    EXPECT_EQ(numberBytes.size(), found->getLength());

    CHAIniStrEntry hintProto("Password", "Hint", nullptr);
    found = chunks->findChunk(hintProto, kIni, kKind);
    ASSERT_TRUE(found);
    EXPECT_EQ(text, dynamic_cast<CHAIniStrEntry&>(*found).getValue());
    EXPECT_STREQ("Password", dynamic_cast<CHAIniEntry&>(*found).getSection());
    EXPECT_EQ(1, found->getCursor()->getPage());
    // The second entry starts where the first ends: 4 + 1 + 8 + 6 + 4 = 23, counting the
    // terminators of "General" and "Count".
    EXPECT_EQ(numberBytes.size(), found->getCursor()->getOffset());

    CHAIniBinEntry dataProto("General", "Blob", nullptr, 0);
    found = chunks->findChunk(dataProto, kIni, kKind);
    ASSERT_TRUE(found);
    auto& binary = dynamic_cast<CHAIniBinEntry&>(*found);
    ASSERT_EQ(6u, binary.getValueLength());
    EXPECT_EQ(Bytes(blob, blob + 6), Bytes(binary.getValue(), binary.getValue() + 6));

    // Same section and key, another value type: not this entry.
    CHAIniStrEntry wrongType("General", "Count", nullptr);
    EXPECT_FALSE(chunks->findChunk(wrongType, kIni, kKind));
    CHAIniIntEntry otherKey("General", "count", 0);  // keys compare byte for byte
    EXPECT_FALSE(chunks->findChunk(otherKey, kIni, kKind));
}

TEST_F(HAChunkTest, FindingNothingCollectsTheEmptyChunksPassed) {
    CHAIniIntEntry proto("none", "none", 0);
    EXPECT_FALSE(chunks->findChunk(proto, kIni, kKind));
    // A blank store is a single free chunk whose header lies at the start of page 1, so one
    // element of 15240 bytes is collected.
    ASSERT_EQ(1u, chunks->getFreeList().size());
    EXPECT_EQ(freeBytes(), chunks->getFreeList().front()->getLength());
    EXPECT_EQ(1, chunks->getFreeList().front()->getCursor()->getPage());
    chunks->clear();
    EXPECT_TRUE(chunks->getFreeList().empty());
    // Pages are read as the walk reaches them: the index and the page of the
    // one header, never the pages the free chunk runs over.
    for (const auto& call : drive.state.calls) EXPECT_LE(call.page, 1) << "read of page " << call.page;
}

TEST_F(HAChunkTest, HeadersThatStraddleTwoPages) {
    // A 506-byte entry leaves the next header on bytes 506-507 of page 1 and
    // 0-1 of page 2.
    const std::string text(506 - (4 + 1 + 2 + 2 + 1), 't');
    CHAIniStrEntry first("s", "k", text.c_str());
    ASSERT_EQ(506u, first.getSize());
    ASSERT_EQ(0, store(first));
    EXPECT_EQ(qh::test::emptyChunkBytes(kRest - 506), qh::test::takeBytes(drive.state, 1, 506, 4));
    // The four bytes ahead of page 2's data area still hold the page number. The second half of
    // the split header has to go behind them, not over them.
    EXPECT_EQ(2u, qh::test::get32(drive.state.pages[2].data()));

    open();
    CHAIniIntEntry second("t", "k", 0x01020304);
    // The search inside store() must first put together the header split over the two pages, or it
    // would find no free chunk to use.
    ASSERT_EQ(0, store(second));
    EXPECT_EQ(qh::test::iniBytes(1, "t", "k", qh::test::intValue(0x01020304)),
              qh::test::takeBytes(drive.state, 1, 506, 13));
    // The new entry has 2 bytes on page 1 and 11 on page 2, so the next header is at 506 + 13 =
    // 519, which is offset 11 of page 2.
    EXPECT_EQ((std::vector<ChainLink>{{0, kIni, 506}, {506, kIni, 13}, {519, kEmpty, kRest - 519}}), chain());
    open();
    TOwnedPtr<CHAChunk> found = chunks->findChunk(second, kIni, kKind);
    ASSERT_TRUE(found);
    EXPECT_EQ(0x01020304, dynamic_cast<CHAIniIntEntry&>(*found).getValue());
}

struct RewriteCase {
    const char* name;
    int delta;  // change of the entry's size
    std::vector<ChainLink> expected;
};

class HAChunkRewriteTest : public HAChunkTest, public testing::WithParamInterface<RewriteCase> {};

// An entry keeps its place if its size is unchanged or shrinks by at least 4, because the leftover
// needs a 4-byte header of its own. Otherwise it moves to other free space and its old place
// becomes a free chunk. Shrinking 30 to 26 leaves 4 and stays; shrinking to 27 would leave 3, so
// the entry moves to position 43.
TEST_P(HAChunkRewriteTest, RewriteStaysOrMoves) {
    const RewriteCase& c = GetParam();
    const std::string before(20, 'a');  // entry size 4 + 1 + 2 + 2 + 21 = 30
    CHAIniStrEntry first("A", "k", before.c_str());
    CHAIniIntEntry second("B", "k", 1);  // 13 bytes
    ASSERT_EQ(0, store(first));
    ASSERT_EQ(0, store(second));

    const std::string after(static_cast<size_t>(20 + c.delta), 'b');
    CHAIniStrEntry replacement("A", "k", after.c_str());
    ASSERT_EQ(0, store(replacement));
    EXPECT_EQ(c.expected, chain()) << c.name;

    open();
    CHAIniStrEntry proto("A", "k", nullptr);
    TOwnedPtr<CHAChunk> found = chunks->findChunk(proto, kIni, kKind);
    ASSERT_TRUE(found);
    EXPECT_EQ(after, dynamic_cast<CHAIniStrEntry&>(*found).getValue());
    // The neighbour at position 30 must survive both outcomes, a leftover header written just
    // before it and a new entry written just after it.
    CHAIniIntEntry other("B", "k", 0);
    EXPECT_TRUE(chunks->findChunk(other, kIni, kKind));
}

// Positions add up along each list. In "grows" the freed 30 bytes and the 13 of the neighbour put
// the moved entry at 43, and its 31 bytes put the free rest at 74.
INSTANTIATE_TEST_SUITE_P(
    Sizes, HAChunkRewriteTest,
    testing::Values(
        RewriteCase{"same", 0, {{0, kIni, 30}, {30, kIni, 13}, {43, kEmpty, kRest - 43}}},
        RewriteCase{"grows", 1, {{0, kEmpty, 30}, {30, kIni, 13}, {43, kIni, 31}, {74, kEmpty, kRest - 74}}},
        RewriteCase{"shrinks1", -1, {{0, kEmpty, 30}, {30, kIni, 13}, {43, kIni, 29}, {72, kEmpty, kRest - 72}}},
        RewriteCase{"shrinks3", -3, {{0, kEmpty, 30}, {30, kIni, 13}, {43, kIni, 27}, {70, kEmpty, kRest - 70}}},
        RewriteCase{"shrinks4", -4, {{0, kIni, 26}, {26, kEmpty, 4}, {30, kIni, 13}, {43, kEmpty, kRest - 43}}},
        RewriteCase{"shrinks10", -10, {{0, kIni, 20}, {20, kEmpty, 10}, {30, kIni, 13}, {43, kEmpty, kRest - 43}}}),
    [](const testing::TestParamInfo<RewriteCase>& info) { return std::string(info.param.name); });

TEST_F(HAChunkTest, FreedEntryBecomesRoomForTheNextOne) {
    CHAIniIntEntry a("a", "1", 1), b("b", "1", 2);
    ASSERT_EQ(0, store(a));
    ASSERT_EQ(0, store(b));
    TOwnedPtr<CHAChunk> found = chunks->findChunk(a, kIni, kKind);
    ASSERT_TRUE(found);
    // The copy takes over the place of the found entry as well as its size, so write() turns that
    // entry's own header into a free one.
    CHAEmptyChunk freed(*found);
    EXPECT_EQ(13u, freed.getSize());   // wanted size: the entry's size
    EXPECT_EQ(0, freed.write(false));  // written with flush whatever the argument
    // The change is only in the cached pages so far; the drive sees it after commit().
    EXPECT_FALSE(mgr->getDirtyPages().empty());
    chunks->clear();
    ASSERT_EQ(0, mgr->commit());
    EXPECT_EQ((std::vector<ChainLink>{{0, kEmpty, 13}, {13, kIni, 13}, {26, kEmpty, kRest - 26}}), chain());

    open();
    EXPECT_FALSE(chunks->findChunk(a, kIni, kKind));
    CHAIniIntEntry c("c", "1", 3);  // same size: the freed place
    // The hole is exactly 13 bytes, so it is filled without a leftover and the chain keeps its
    // three links.
    ASSERT_EQ(0, store(c));
    EXPECT_EQ((std::vector<ChainLink>{{0, kIni, 13}, {13, kIni, 13}, {26, kEmpty, kRest - 26}}), chain());
    EXPECT_EQ(qh::test::iniBytes(1, "c", "1", qh::test::intValue(3)), qh::test::takeBytes(drive.state, 1, 0, 13));
}

TEST(HAEmptyChunk, MatchesTheWantedSizeOrLeavesRoomForAHeader) {
    // A free chunk fits if the difference is 0 or at least 4, the size of the header that the
    // leftover needs. For 20 wanted bytes, 24 leaves 4 and fits, 21 and 23 leave 1 and 3 and do
    // not, and 19 is too short.
    struct Case {
        unsigned int length;
        unsigned int wanted;
        bool matches;
    } cases[] = {{20, 20, true},  {24, 20, true},  {500, 20, true}, {21, 20, false},
                 {23, 20, false}, {19, 20, false}, {0, 0, true},    {3, 0, false}};
    for (const Case& c : cases) {
        CHAEmptyChunk chunk;
        chunk.setLength(c.length);
        CHAEmptyChunk wanted;
        wanted.setWantedSize(c.wanted);
        EXPECT_EQ(c.matches, chunk.matches(wanted)) << c.length << " for " << c.wanted;
    }
    // Another type never matches.
    CHAEmptyChunk chunk;
    // The length equals the size of the entry below, so only the type can make the match fail.
    chunk.setLength(13);
    CHAIniIntEntry entry("s", "k", 0);
    EXPECT_FALSE(chunk.matches(entry));
    // Default and copied empty chunks.
    CHAEmptyChunk fresh;
    EXPECT_EQ(kEmpty, fresh.getType());
    EXPECT_EQ(0u, fresh.getLength());
    EXPECT_EQ(nullptr, fresh.getCursor());
    EXPECT_EQ(0u, fresh.getSize());
    // An entry that was never stored can be copied as well: the type becomes empty and the wanted
    // size is the entry's 4 + 1 + 2 + 2 + 4 = 13.
    CHAEmptyChunk fromEntry(entry);
    EXPECT_EQ(kEmpty, fromEntry.getType());
    EXPECT_EQ(13u, fromEntry.getSize());
}

TEST_F(HAChunkTest, FreeListIsUsedOnceForEachPlace) {
    // [A 13][free 13][B 13][free rest]
    CHAIniIntEntry a("a", "1", 1), x("x", "1", 0), b("b", "1", 2);
    ASSERT_EQ(0, store(a));
    ASSERT_EQ(0, store(x));
    ASSERT_EQ(0, store(b));
    TOwnedPtr<CHAChunk> found = chunks->findChunk(x, kIni, kKind);
    CHAEmptyChunk(*found).write(true);
    chunks->clear();
    ASSERT_EQ(0, mgr->commit());

    open();
    CHAIniIntEntry missing("none", "1", 0);
    EXPECT_FALSE(chunks->findChunk(missing, kIni, kKind));
    EXPECT_FALSE(chunks->findChunk(missing, kIni, kKind));  // a second search meets the same chunks
    // The two are the hole at 13 and the rest at 39. Without a check for chunks already listed,
    // the second search would make it four, and one place could be handed out twice.
    EXPECT_EQ(2u, chunks->getFreeList().size());

    CHAIniIntEntry c("c", "1", 3), d("d", "1", 4);
    // A null place makes writeChunk() choose from the free list that the searches above collected.
    // There is no clear() between the two writes, so the second depends on the first having taken
    // its hole off the list.
    ASSERT_EQ(0, chunks->writeChunk(nullptr, c, kKind));  // the 13-byte hole
    ASSERT_EQ(0, chunks->writeChunk(nullptr, d, kKind));  // not the same hole again
    // The list is empty although free space remains from position 52 on: the shortened rest was
    // not put back into it.
    EXPECT_TRUE(chunks->getFreeList().empty());
    ASSERT_EQ(0, mgr->commit());
    EXPECT_EQ((std::vector<ChainLink>{
                  {0, kIni, 13}, {13, kIni, 13}, {26, kIni, 13}, {39, kIni, 13}, {52, kEmpty, kRest - 52}}),
              chain());
    chunks->clear();
    open();
    for (CHAIniIntEntry* entry : {&a, &b, &c, &d}) EXPECT_TRUE(chunks->findChunk(*entry, kIni, kKind));
}

class HASmallStoreTest : public HAChunkTest {
protected:
    HASmallStoreTest() : HAChunkTest(3) {}  // two data pages: 1016 bytes
};

TEST_F(HASmallStoreTest, FullStoreAnswers400AndKeepsWhatItHolds) {
    // 100-byte entries: ten fit (the tenth leaves 16 bytes), the eleventh does not.
    std::vector<std::string> keys;
    const std::string value(100 - (4 + 1 + 2 + 3 + 1), 'v');
    vorn::STATUS status = 0;
    int stored = 0;
    // The loop ends at the first status other than 0, so status keeps the answer of the store that
    // failed.
    for (int i = 0; i < 12 && status == 0; ++i) {
        keys.push_back(std::string("k") + static_cast<char>('a' + i));
        CHAIniStrEntry entry("s", keys.back().c_str(), value.c_str());
        ASSERT_EQ(100u, entry.getSize());
        status = store(entry);
        if (status == 0) ++stored;
    }
    // Ten entries take 1000 of the 1016 bytes, and the 16 left cannot hold another 100. The answer
    // for a store without room is 400.
    EXPECT_EQ(400, status);
    EXPECT_EQ(10, stored);
    EXPECT_EQ((ChainLink{1000, kEmpty, 16}), chain().back());
    // An entry that fits the remaining 16 bytes exactly still goes in.
    CHAIniIntEntry small("s", "abcd", 1);
    ASSERT_EQ(16u, small.getSize());
    EXPECT_EQ(0, store(small));

    open();
    for (int i = 0; i < 10; ++i) {
        CHAIniStrEntry proto("s", keys[i].c_str(), nullptr);
        EXPECT_TRUE(chunks->findChunk(proto, kIni, kKind)) << keys[i];
    }
}

TEST_F(HASmallStoreTest, NoRoomWithAnUnreadableIndexIsACommunicationFailure) {
    // Each entry takes 4 + 1 + 2 + 2 + 901 = 910 of the 1016 bytes, so a second one cannot fit.
    const std::string value(900, 'v');
    CHAIniStrEntry big("s", "k", value.c_str());
    ASSERT_EQ(0, store(big));
    drive.state.failIndexRead = true;  // the pages stay cached; a fresh index read fails
    CHAIniStrEntry another("s", "j", value.c_str());
    // The answer "no room" depends on the index being readable: a failed read gives 200, and the
    // same call gives 400 once the read works again.
    EXPECT_EQ(200, chunks->writeChunk(nullptr, another, kKind));
    drive.state.failIndexRead = false;
    EXPECT_EQ(400, chunks->writeChunk(nullptr, another, kKind));
}

TEST_F(HAChunkTest, EntryRunsOnOverPagesAndSkipsReservedOnes) {
    // This formats the store a second time, now with page 2 reserved. The managers from the
    // fixture still know the old index, so open() has to follow.
    qh::test::formatBlank(drive.state, {qh::test::entry(2, 0x51)});
    open();
    const std::string text(700, 'q');
    CHAIniStrEntry entry("long", "text", text.c_str());
    ASSERT_EQ(0, store(entry));
    const std::set<unsigned short> reserved{2};
    // The entry takes 4 + 1 + 5 + 5 + 701 = 716 bytes: 508 on page 1 and the other 208 on page 3.
    const Bytes expected = qh::test::iniBytes(2, "long", "text", qh::test::textValue(text));
    EXPECT_EQ(expected, qh::test::takeBytes(drive.state, 1, 0, static_cast<unsigned int>(expected.size()), reserved));
    EXPECT_EQ(qh::test::dataImage(2), drive.state.pages[2]);  // the reserved page is untouched
    // The reserved page drops out of the free bytes too, which leaves 29 data pages.
    const unsigned int rest = 29 * 508 - static_cast<unsigned int>(expected.size());
    EXPECT_EQ((std::vector<ChainLink>{{0, kIni, static_cast<unsigned int>(expected.size())},
                                      {static_cast<unsigned int>(expected.size()), kEmpty, rest}}),
              qh::test::walkChain(drive.state, reserved));

    open();
    CHAIniStrEntry proto("long", "text", nullptr);
    TOwnedPtr<CHAChunk> found = chunks->findChunk(proto, kIni, kKind);
    ASSERT_TRUE(found);
    EXPECT_EQ(text, dynamic_cast<CHAIniStrEntry&>(*found).getValue());
}

TEST_F(HAChunkTest, ChunkEndingAtAPageEndIsFollowedAtOffsetZeroOfTheNextPage) {
    // An entry of exactly 508 bytes fills page 1; the empty rest starts on page 2.
    const std::string text(508 - (4 + 1 + 2 + 2 + 1), 'z');
    CHAIniStrEntry entry("s", "k", text.c_str());
    ASSERT_EQ(508u, entry.getSize());
    ASSERT_EQ(0, store(entry));
    EXPECT_EQ(qh::test::emptyChunkBytes(kRest - 508), qh::test::takeBytes(drive.state, 2, 0, 4));
    open();
    CHAIniIntEntry after("t", "k", 9);
    // The walk has to step from the end of page 1 to offset 0 of page 2, as no byte of the next
    // header is on page 1.
    ASSERT_EQ(0, store(after));
    EXPECT_EQ(qh::test::iniBytes(1, "t", "k", qh::test::intValue(9)), qh::test::takeBytes(drive.state, 2, 0, 13));
}

TEST_F(HAChunkTest, NeighbouringFreeChunksAreJoined) {
    // [free 13][free 13][free 13][B 13][free rest]
    CHAIniIntEntry a("a", "1", 1), b("b", "1", 2), c("c", "1", 3), keep("k", "1", 4);
    for (CHAIniIntEntry* entry : {&a, &b, &c, &keep}) ASSERT_EQ(0, store(*entry));
    for (CHAIniIntEntry* entry : {&a, &b, &c}) {
        TOwnedPtr<CHAChunk> found = chunks->findChunk(*entry, kIni, kKind);
        ASSERT_TRUE(found);
        CHAEmptyChunk(*found).write(true);
        chunks->clear();
    }
    ASSERT_EQ(0, mgr->commit());

    open();
    CHAIniIntEntry missing("none", "1", 0);
    EXPECT_FALSE(chunks->findChunk(missing, kIni, kKind));
    // Three freed entries and the rest behind the kept one.
    ASSERT_EQ(4u, chunks->getFreeList().size());
    // The free chunks at 0, 13 and 26 are 13 bytes each. The first two each add the old length of
    // the chunk behind them and become 26; the third is followed by a used entry and stays at 13.
    chunks->defragment();
    ASSERT_EQ(0, mgr->commit());
    EXPECT_TRUE(LogCapture::instance().contains(L"defrag chunk range (1:0-1:13) size 13, with (1:13) size 13"));
    EXPECT_TRUE(LogCapture::instance().contains(L"defrag chunk range (1:13-1:26) size 13, with (1:26) size 13"));
    // Each element takes its neighbour's old length: the first covers two.
    EXPECT_EQ((std::vector<ChainLink>{{0, kEmpty, 26}, {26, kEmpty, 13}, {39, kIni, 13}, {52, kEmpty, kRest - 52}}),
              chain());
    // This header remains in the bytes, but a walk from 0 steps straight to 26 and does not meet
    // it.
    EXPECT_EQ(qh::test::emptyChunkBytes(26), qh::test::takeBytes(drive.state, 1, 13, 4));  // inside the first
    // The absorbed chunks are no longer offered.
    ASSERT_EQ(2u, chunks->getFreeList().size());
    EXPECT_EQ(26u, chunks->getFreeList().front()->getLength());

    // 22 bytes go into the joined 26, leaving a 4-byte free chunk.
    CHAIniStrEntry fits("x", "y", "0123456789ab");
    ASSERT_EQ(22u, fits.getSize());
    ASSERT_EQ(0, chunks->writeChunk(nullptr, fits, kKind));
    ASSERT_EQ(0, mgr->commit());
    EXPECT_EQ((std::vector<ChainLink>{
                  {0, kIni, 22}, {22, kEmpty, 4}, {26, kEmpty, 13}, {39, kIni, 13}, {52, kEmpty, kRest - 52}}),
              chain());
    open();
    EXPECT_TRUE(chunks->findChunk(keep, kIni, kKind));
    EXPECT_TRUE(chunks->findChunk(fits, kIni, kKind));
}

TEST_F(HAChunkTest, DamagedChainsEndTheWalk) {
    CHAIniIntEntry a("a", "1", 1);
    ASSERT_EQ(0, store(a));
    // A header of length 0 right after the entry: the walk stops there.
    qh::test::layBytes(drive.state, 1, 13, Bytes(4, 0));
    open();
    EXPECT_TRUE(chunks->findChunk(a, kIni, kKind));
    CHAIniIntEntry missing("none", "1", 0);
    EXPECT_FALSE(chunks->findChunk(missing, kIni, kKind));
    // The free space behind the damaged header can no longer be reached, so even 16 bytes find no
    // room.
    EXPECT_EQ(400, chunks->writeChunk(nullptr, missing, kKind));

    // An entry whose section is not ended within its length is not loaded;
    // the walk goes on past it.
    qh::test::formatBlank(drive.state);
    Bytes broken = qh::test::iniBytes(1, "abc", "k", qh::test::intValue(1));
    // The 8 bytes cover the header, the value type and "abc", but not the terminator, which is
    // byte 8. The next entry is laid exactly there.
    qh::test::put32(broken.data(), qh::test::chunkHeader(2, 8));  // ends inside "abc"
    qh::test::layBytes(drive.state, 1, 0, broken);
    qh::test::layBytes(drive.state, 1, 8, qh::test::iniBytes(1, "a", "1", qh::test::intValue(5)));
    qh::test::layBytes(drive.state, 1, 21, qh::test::emptyChunkBytes(kRest - 21));
    open();
    CHAIniIntEntry proto("abc", "k", 0);
    EXPECT_FALSE(chunks->findChunk(proto, kIni, kKind));
    // The search uses a only for its names and value type; the 5 comes from the bytes laid above,
    // not from the 1 that a holds.
    TOwnedPtr<CHAChunk> found = chunks->findChunk(a, kIni, kKind);
    ASSERT_TRUE(found);
    EXPECT_EQ(5, dynamic_cast<CHAIniIntEntry&>(*found).getValue());

    // A length beyond the store: nothing past it is read.
    qh::test::formatBlank(drive.state);
    // The length fits the 28 bits of the header but is far more than the 15240 bytes of the store.
    qh::test::layBytes(drive.state, 1, 0, qh::test::emptyChunkBytes(0x0FFFFFF0));
    open();
    EXPECT_FALSE(chunks->findChunk(missing, kIni, kKind));
}

}  // namespace
