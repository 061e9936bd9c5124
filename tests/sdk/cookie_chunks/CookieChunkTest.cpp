/*
 * Checks the chunk layer of the cookie store directly, without a cookie service. Entries go
 * through CHAChunkMgr and CHAPageMgr onto a test drive, and the tests then compare the drive's raw
 * bytes and its chunk chain with images built by separate helpers. Each operation starts from
 * freshly loaded managers, so what it finds must have been committed before. Reading a value takes
 * a fixed order: find the chunk, build a typed view on it, load the view, then ask for the value.
 * The last tests need no drive and check the chunk objects alone.
 */
#include "HAChunk.h"
#include "HAIniEntry.h"
#include "HAPageMgr.h"

#include "HAChainWalk.h"
#include "HATestDrive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using qh::test::Bytes;
using qh::test::ChainLink;
using vorn::CHAChunk;
using vorn::CHAChunkMgr;
using vorn::CHAEmptyChunk;
using vorn::CHAIniBinEntry;
using vorn::CHAIniEntry;
using vorn::CHAIniIntEntry;
using vorn::CHAIniStrEntry;
using vorn::CHAPageMgr;
using vorn::TOwnedPtr;

const unsigned int kKind = 2;
const unsigned int kEmpty = CHAChunk::HA_CHUNKID_EMPTY;
const unsigned int kIni = CHAChunk::HA_CHUNKID_INI;
// Bytes that the chunk chain covers, entries and free space together: 30 * 508 = 15240. The free
// chunk at the end of a chain is this total less the chunks before it.
const unsigned int kRest = 30 * 508;

// One cookie operation after another over a blank store, each in a fresh
// transaction the way the cookie services run them.
class CookieChunkTest : public testing::Test {
protected:
    CookieChunkTest() {
        // The blank store has to be in place before open(), which loads it.
        qh::test::formatBlank(drive.state);
        open();
    }
    void open() {
        // The chunk manager was built on the old page manager's pointer, so it goes before that
        // manager is replaced. The new one is created only after the pages are loaded.
        chunks.reset();
        mgr.reset(new CHAPageMgr(drive.drive.get()));
        mgr->load();
        chunks.reset(new CHAChunkMgr(mgr.get()));
    }
    // Runs one whole set operation. The search uses the entry itself as the pattern; when nothing
    // matches, writeChunk gets a null pointer and the entry is new. A failed write returns its
    // status without a commit, so its changes do not go through commit().
    vorn::STATUS store(CHAChunk& entry) {
        open();
        TOwnedPtr<CHAChunk> found = chunks->findChunk(entry, kIni, kKind);
        const vorn::STATUS status = chunks->writeChunk(found.get(), entry, kKind);
        chunks->clear();
        return status != 0 ? status : mgr->commit();
    }
    std::vector<ChainLink> chain() { return qh::test::walkChain(drive.state); }
    // Turns a position in the chunk chain into a page and an offset. Chunk data starts on page 1
    // and each page carries 508 bytes of it, so position 600 is page 2, offset 92.
    Bytes at(unsigned int position, unsigned int length) {
        return qh::test::takeBytes(drive.state, static_cast<unsigned short>(1 + position / 508), position % 508,
                                   length);
    }

    // Members are destroyed in reverse order, so the chunk manager goes first, then the page
    // manager it points to, and the drive last. Reordering them would leave a manager pointing at
    // something already gone.
    qh::test::HATestDrive drive;
    std::unique_ptr<CHAPageMgr> mgr;
    std::unique_ptr<CHAChunkMgr> chunks;
};

TEST_F(CookieChunkTest, EntriesOfEachTypeAreWrittenByteForByte) {
    const unsigned char block[] = {0x00, 0xFF, 0x10, 0x7F, 0x80};
    CHAIniIntEntry number("Settings", "Language", 1033);
    CHAIniStrEntry text("Settings", "Owner", "Ann");
    CHAIniBinEntry binary("Token", "Id", block, sizeof block);
    ASSERT_EQ(0, store(number));
    ASSERT_EQ(0, store(text));
    ASSERT_EQ(0, store(binary));

    // The first argument is the value type: 1 for an integer, 2 for text and 3 for a binary block.
    const Bytes numberBytes = qh::test::iniBytes(1, "Settings", "Language", qh::test::intValue(1033));
    const Bytes textBytes = qh::test::iniBytes(2, "Settings", "Owner", qh::test::textValue("Ann"));
    const Bytes binaryBytes =
        qh::test::iniBytes(3, "Token", "Id", qh::test::binaryValue(Bytes(block, block + sizeof block)));
    const unsigned int n1 = static_cast<unsigned int>(numberBytes.size());
    const unsigned int n2 = static_cast<unsigned int>(textBytes.size());
    const unsigned int n3 = static_cast<unsigned int>(binaryBytes.size());
    EXPECT_EQ(number.getSize(), n1);
    EXPECT_EQ(text.getSize(), n2);
    EXPECT_EQ(binary.getSize(), n3);
    // The entries lie end to end in the order they were stored, each starting where the one before
    // it ends, and one free chunk takes what is left.
    EXPECT_EQ((std::vector<ChainLink>{
                  {0, kIni, n1}, {n1, kIni, n2}, {n1 + n2, kIni, n3}, {n1 + n2 + n3, kEmpty, kRest - n1 - n2 - n3}}),
              chain());
    EXPECT_EQ(numberBytes, at(0, n1));
    EXPECT_EQ(textBytes, at(n1, n2));
    EXPECT_EQ(binaryBytes, at(n1 + n2, n3));
}

// A match needs the whole section and the whole key, so "Languag" does not find "Language". A null
// key and value type 0 widen the search, and then the first fitting chunk of the chain wins.
TEST_F(CookieChunkTest, LookupEntriesMatchBySectionKeyAndValueType) {
    CHAIniIntEntry language("Settings", "Language", 7);
    CHAIniStrEntry owner("Settings", "Owner", "Bo");
    ASSERT_EQ(0, store(language));
    ASSERT_EQ(0, store(owner));

    struct Case {
        const char* section;
        const char* key;
        unsigned char valueType;
        const char* foundKey;  // null: nothing found
    } cases[] = {
        {"Settings", "Language", 0, "Language"},  // value type 0 matches any
        {"Settings", "Language", 1, "Language"},
        {"Settings", "Language", 2, nullptr},  // other value type
        {"Settings", "Owner", 2, "Owner"},
        {"Settings", nullptr, 0, "Language"},  // no key: the first entry of the section
        {"settings", "Language", 0, nullptr},  // byte for byte
        {"Settings", "Languag", 0, nullptr},
        {"Other", nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Fresh managers for each case keep one search from influencing the next.
        open();
        CHAIniEntry lookup(c.section, c.key, c.valueType);
        TOwnedPtr<CHAChunk> found = chunks->findChunk(lookup, kIni, kKind);
        if (c.foundKey == nullptr) {
            EXPECT_FALSE(found) << c.section << "/" << (c.key ? c.key : "-") << " " << int(c.valueType);
            continue;
        }
        ASSERT_TRUE(found) << c.section << "/" << (c.key ? c.key : "-") << " " << int(c.valueType);
        const CHAIniEntry* entry = dynamic_cast<const CHAIniEntry*>(found.get());
        ASSERT_NE(nullptr, entry);
        EXPECT_STREQ(c.foundKey, entry->getKey());
        EXPECT_STREQ("Settings", entry->getSection());
    }
}

TEST_F(CookieChunkTest, TypedViewsOfFoundEntriesReadTheirValues) {
    const unsigned char block[] = {1, 2, 3, 4, 5, 6};
    CHAIniIntEntry number("S", "n", -5);
    CHAIniStrEntry text("S", "t", "hello");
    CHAIniBinEntry binary("S", "b", block, sizeof block);
    ASSERT_EQ(0, store(number));
    ASSERT_EQ(0, store(text));
    ASSERT_EQ(0, store(binary));

    open();
    // The value in a lookup entry plays no part in the match: this one carries 0 and finds the
    // stored -5.
    CHAIniIntEntry numberLookup("S", "n", 0);
    TOwnedPtr<CHAChunk> found = chunks->findChunk(numberLookup, kIni, kKind);
    ASSERT_TRUE(found);
    // Header and cursor are noted before the view is built, because the view takes the cursor over
    // from the found chunk.
    const unsigned int header = found->getHeader();
    vorn::CHAPageCursor* place = found->getCursor();
    CHAIniIntEntry numberView(*found);
    EXPECT_EQ(header, numberView.getHeader());
    EXPECT_EQ(CHAIniEntry::VALUE_INT, numberView.getValueType());
    // The same place, now owned by the view.
    ASSERT_NE(nullptr, place);
    EXPECT_EQ(place, numberView.getCursor());
    // Header and value type are known as soon as the view exists; the key and the value are read
    // only after load().
    ASSERT_TRUE(numberView.load());
    EXPECT_EQ(-5, numberView.getValue());
    EXPECT_STREQ("n", numberView.getKey());

    open();
    CHAIniStrEntry textLookup("S", "t", nullptr);
    found = chunks->findChunk(textLookup, kIni, kKind);
    ASSERT_TRUE(found);
    CHAIniStrEntry textView(*found);
    ASSERT_TRUE(textView.load());
    EXPECT_STREQ("hello", textView.getValue());

    open();
    CHAIniBinEntry binaryLookup("S", "b", nullptr, 0);
    found = chunks->findChunk(binaryLookup, kIni, kKind);
    ASSERT_TRUE(found);
    CHAIniBinEntry binaryView(*found);
    ASSERT_TRUE(binaryView.load());
    ASSERT_EQ(sizeof block, binaryView.getValueLength());
    EXPECT_EQ(0, std::memcmp(block, binaryView.getValue(), sizeof block));

    // The plain view keeps what the found entry holds.
    open();
    // With value type 0 the lookup does not know what it will find; the loaded plain view reports
    // the stored type and the stored size.
    CHAIniEntry anyLookup("S", "n", 0);
    found = chunks->findChunk(anyLookup, kIni, kKind);
    ASSERT_TRUE(found);
    CHAIniEntry plainView(*found);
    ASSERT_TRUE(plainView.load());
    EXPECT_EQ(CHAIniEntry::VALUE_INT, plainView.getValueType());
    EXPECT_EQ(number.getSize(), plainView.getSize());
}

TEST_F(CookieChunkTest, BlankingAnEntryLeavesAFreeChunkOfItsSizeInItsPlace) {
    CHAIniStrEntry first("A", "one", "first value");
    CHAIniIntEntry second("A", "two", 2);
    ASSERT_EQ(0, store(first));
    ASSERT_EQ(0, store(second));
    const unsigned int n1 = first.getSize();
    const unsigned int n2 = second.getSize();
    const Bytes secondBytes = at(n1, n2);

    open();
    CHAIniEntry lookup("A", "one", 0);
    TOwnedPtr<CHAChunk> found = chunks->findChunk(lookup, kIni, kKind);
    ASSERT_TRUE(found);
    // Built on the found entry, the empty chunk takes over its place and its full length, so
    // writing it turns exactly those bytes into free space.
    CHAEmptyChunk blank(*found);
    EXPECT_EQ(kEmpty, blank.getType());
    EXPECT_EQ(n1, blank.getSize());
    EXPECT_EQ(n1, blank.getLength());
    ASSERT_EQ(0, blank.write(true));
    ASSERT_EQ(0, mgr->commit());

    // Only the four header bytes are compared; what remains of the old value behind them is not
    // checked.
    EXPECT_EQ(qh::test::emptyChunkBytes(n1), at(0, 4));
    EXPECT_EQ(secondBytes, at(n1, n2));
    // The freed chunk stays separate from the free rest because the second entry lies between
    // them.
    EXPECT_EQ((std::vector<ChainLink>{{0, kEmpty, n1}, {n1, kIni, n2}, {n1 + n2, kEmpty, kRest - n1 - n2}}), chain());

    open();
    found = chunks->findChunk(lookup, kIni, kKind);
    EXPECT_FALSE(found);
}

// create() gives a blank object of the same class and copies no contents. The typed entries get
// their value type from their class, while the plain entry, built here with type 2, yields a clone
// of undefined type. The wanted size of 100 is not carried over either.
TEST(CookieChunkObjects, ClonesAreEmptyObjectsOfTheSameClass) {
    const unsigned char block[] = {9, 9, 9};
    CHAIniIntEntry number("s", "k", 42);
    CHAIniStrEntry text("s", "k", "v");
    CHAIniBinEntry binary("s", "k", block, sizeof block);
    CHAIniEntry plain("s", "k", 2);
    CHAEmptyChunk empty;
    empty.setWantedSize(100);

    std::unique_ptr<CHAChunk> numberClone(number.create());
    auto* n = dynamic_cast<CHAIniIntEntry*>(numberClone.get());
    ASSERT_NE(nullptr, n);
    EXPECT_EQ(CHAIniEntry::VALUE_INT, n->getValueType());
    EXPECT_EQ(0, n->getValue());
    EXPECT_EQ(nullptr, n->getSection());

    std::unique_ptr<CHAChunk> textClone(text.create());
    auto* t = dynamic_cast<CHAIniStrEntry*>(textClone.get());
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(CHAIniEntry::VALUE_TEXT, t->getValueType());
    EXPECT_EQ(nullptr, t->getValue());

    std::unique_ptr<CHAChunk> binaryClone(binary.create());
    auto* b = dynamic_cast<CHAIniBinEntry*>(binaryClone.get());
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(CHAIniEntry::VALUE_BINARY, b->getValueType());
    EXPECT_EQ(nullptr, b->getValue());
    EXPECT_EQ(0u, b->getValueLength());
    EXPECT_EQ(kIni, b->getType());

    std::unique_ptr<CHAChunk> plainClone(plain.create());
    auto* p = dynamic_cast<CHAIniEntry*>(plainClone.get());
    ASSERT_NE(nullptr, p);
    // The plain entry's clone must be the base class itself and not one of the typed entries.
    EXPECT_EQ(nullptr, dynamic_cast<CHAIniIntEntry*>(plainClone.get()));
    EXPECT_EQ(CHAIniEntry::VALUE_UNDEFINED, p->getValueType());

    std::unique_ptr<CHAChunk> emptyClone(empty.create());
    auto* e = dynamic_cast<CHAEmptyChunk*>(emptyClone.get());
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(0u, e->getSize());
    EXPECT_EQ(kEmpty, e->getType());
}

// Whatever a write leaves over must be able to hold a free chunk's own 4-byte header. For a
// request of 21 bytes a free chunk of 21 fits with no rest and one of 25 leaves a bare header,
// while 22 to 24 would leave 1 to 3 bytes that no chunk could describe.
TEST(CookieChunkObjects, FreeChunkAcceptsTheExactSizeOrRoomForAFreeRest) {
    CHAIniIntEntry entry("Section", "Key", 1);
    const unsigned int n = entry.getSize();
    CHAEmptyChunk request(entry);  // what a write asks for
    ASSERT_EQ(n, request.getSize());
    struct Case {
        unsigned int length;
        bool accepted;
    } cases[] = {{n, true},     {n + 1, false},  {n + 2, false}, {n + 3, false},
                 {n + 4, true}, {n + 400, true}, {n - 1, false}};
    for (const Case& c : cases) {
        CHAEmptyChunk free;
        free.setLength(c.length);
        EXPECT_EQ(c.accepted, free.matches(request)) << c.length << " for " << n;
    }
    // An entry chunk of the right length is no free space.
    CHAEmptyChunk free;
    free.setLength(n);
    // The argument must itself be an empty chunk: the entry has the same size as the accepted
    // request and is still refused.
    EXPECT_FALSE(free.matches(entry));
}

}  // namespace
