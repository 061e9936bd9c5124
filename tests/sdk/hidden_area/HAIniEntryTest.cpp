// Ini entries: sizes and bytes of the three value types, parsing of bytes
// laid by hand, the value's address, equality with undefined value types and
// absent sections or keys, copies that take the cursor over.

#include "HAChunk.h"
#include "HAIniEntry.h"
#include "HAPageCursor.h"
#include "HAPageMgr.h"

#include "HATestDrive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using qh::test::Bytes;
using qh::test::HATestDrive;
using vorn::CHAChunk;
using vorn::CHAChunkMgr;
using vorn::CHAIniBinEntry;
using vorn::CHAIniEntry;
using vorn::CHAIniIntEntry;
using vorn::CHAIniStrEntry;
using vorn::CHAPageMgr;
using vorn::TOwnedPtr;

// Checks ini entries both as plain objects and as bytes on a test drive. The plain tests cover
// defaults, sizes and equality. The fixture tests lay bytes at the start of page 1 or place an
// entry there, then go through readChunk() and load() or write() and compare fields or raw bytes.
// An entry is a 4-byte header, a value type byte, section and key each ended by a 0 byte, and the
// value, and most expected numbers follow from that layout.
TEST(HAIniEntry, DefaultsAndSizes) {
    CHAIniEntry plain;
    CHAIniIntEntry number;
    CHAIniStrEntry text;
    CHAIniBinEntry binary;
    EXPECT_EQ(0, plain.getValueType());
    EXPECT_EQ(1, number.getValueType());
    EXPECT_EQ(2, text.getValueType());
    EXPECT_EQ(3, binary.getValueType());
    for (CHAIniEntry* entry : std::initializer_list<CHAIniEntry*>{&plain, &number, &text, &binary}) {
        // The subclasses differ in value type only; the chunk type is the same for all four.
        EXPECT_EQ(static_cast<unsigned int>(CHAChunk::HA_CHUNKID_INI), entry->getType());
        EXPECT_EQ(nullptr, entry->getSection());
        EXPECT_EQ(nullptr, entry->getKey());
        EXPECT_EQ(nullptr, entry->getCursor());
    }
    EXPECT_EQ(0, number.getValue());
    EXPECT_EQ(nullptr, text.getValue());
    EXPECT_EQ(0u, binary.getValueLength());

    const unsigned char five[5] = {1, 2, 3, 4, 5};
    struct Case {
        // A reference keeps the derived class, so getSize() counts its value. The temporaries in
        // the braces live as long as the array, because the array is initialised as an aggregate.
        const CHAIniEntry& entry;
        unsigned int size;
    } cases[] = {
        {CHAIniIntEntry("s", "k", 1), 13},
        {CHAIniStrEntry("ab", "cd", "xyz"), 15},
        {CHAIniStrEntry("ab", "cd", ""), 12},
        {CHAIniStrEntry("ab", "cd", nullptr), 12},
        {CHAIniBinEntry("s", "k", five, 5), 18},
        {CHAIniBinEntry("s", "k", nullptr, 9), 13},
        {CHAIniIntEntry("s", nullptr, 1), 12},
        {CHAIniEntry("s", "k"), 9},
        {CHAIniEntry(), 7},
    };
    // For example "ab", "cd", "xyz" gives 4 + 1 + 3 + 3 + 4 = 15. An absent string still costs its
    // end byte, so the empty entry has 4 + 1 + 1 + 1 = 7. A binary value adds a 4-byte length, and
    // a null pointer counts as no bytes whatever length is passed, hence 13.
    for (const Case& c : cases) EXPECT_EQ(c.size, c.entry.getSize()) << c.size;
}

class HAIniBytesTest : public testing::Test {
protected:
    HAIniBytesTest() {
        qh::test::formatBlank(drive.state);
        mgr.reset(new CHAPageMgr(drive.drive.get()));
        chunks.reset(new CHAChunkMgr(mgr.get()));
    }
    // Lays the bytes at (1, 0) and reads them with the prototype's class.
    TOwnedPtr<CHAChunk> layAndLoad(const Bytes& bytes, CHAChunk& prototype) {
        qh::test::layBytes(drive.state, 1, 0, bytes);
        // Page 1 may still be cached from an earlier call, and the bytes just laid on the drive
        // would then go unseen.
        mgr->clearCache();
        // With a length of 0 the chunk goes by the length in the header on the page, 17 for the
        // first entry tested below.
        TOwnedPtr<CHAChunk> chunk = chunks->readChunk(prototype, 1, 0, 0);
        // A chunk that cannot be read and one that does not parse both come back empty, so callers
        // cannot tell the two apart.
        if (!chunk || !chunk->load()) return TOwnedPtr<CHAChunk>();
        return chunk;
    }
    HATestDrive drive;
    std::unique_ptr<CHAPageMgr> mgr;
    std::unique_ptr<CHAChunkMgr> chunks;
};

TEST_F(HAIniBytesTest, HandLaidEntriesOfEachTypeParse) {
    CHAIniIntEntry intProto;
    TOwnedPtr<CHAChunk> chunk = layAndLoad(qh::test::iniBytes(1, "Sec", "Key", qh::test::intValue(-2)), intProto);
    ASSERT_TRUE(chunk);
    auto& number = dynamic_cast<CHAIniIntEntry&>(*chunk);
    EXPECT_STREQ("Sec", number.getSection());
    EXPECT_STREQ("Key", number.getKey());
    EXPECT_EQ(-2, number.getValue());
    EXPECT_EQ(1, number.getValueType());
    EXPECT_EQ(17u, number.getLength());
    // The value's address: after header, type byte, section and key.
    unsigned char* value = number.data();
    ASSERT_NE(nullptr, value);
    // 4 bytes of page kind word, then 4 of chunk header, 1 of type and 4 each for "Sec" and "Key"
    // with their ends, which makes 13.
    EXPECT_EQ(mgr->getCachedPage(1)->getImage() + 4 + 13, value);

    CHAIniStrEntry strProto;
    // Assigning here releases the previous chunk, so the reference to the integer entry is not
    // used from this point on.
    chunk = layAndLoad(qh::test::iniBytes(2, "S", "", qh::test::textValue("")), strProto);
    ASSERT_TRUE(chunk);
    EXPECT_STREQ("", dynamic_cast<CHAIniStrEntry&>(*chunk).getValue());
    EXPECT_STREQ("", dynamic_cast<CHAIniEntry&>(*chunk).getKey());

    CHAIniBinEntry binProto;
    // The 0 in the middle shows that a binary value is measured by its stored length and not by an
    // end byte.
    chunk = layAndLoad(qh::test::iniBytes(3, "S", "K", qh::test::binaryValue({9, 0, 9})), binProto);
    ASSERT_TRUE(chunk);
    auto& binary = dynamic_cast<CHAIniBinEntry&>(*chunk);
    ASSERT_EQ(3u, binary.getValueLength());
    EXPECT_EQ((Bytes{9, 0, 9}), Bytes(binary.getValue(), binary.getValue() + 3));
}

TEST_F(HAIniBytesTest, ValuesThatDoNotFitTheChunkAreRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
        unsigned int length;  // header length to claim
        CHAChunk* prototype;
    };
    CHAIniIntEntry intProto;
    CHAIniStrEntry strProto;
    CHAIniBinEntry binProto;
    // The integer needs 13 bytes and the claimed 12 leave it 3. The binary value claims 50 bytes
    // where 2 follow. A claimed length of 7 ends right after "S" and its end byte, so the key has
    // no byte at all.
    const Case cases[] = {
        {"integer cut", qh::test::iniBytes(1, "S", "K", qh::test::intValue(7)), 12, &intProto},
        {"text without end", qh::test::iniBytes(2, "S", "K", Bytes{'a', 'b', 'c'}), 0, &strProto},
        {"binary longer than the chunk", qh::test::iniBytes(3, "S", "K", Bytes{50, 0, 0, 0, 1, 2}), 0, &binProto},
        {"key without end", qh::test::iniBytes(1, "S", "", Bytes{}), 7, &intProto},
    };
    for (const Case& c : cases) {
        Bytes bytes = c.bytes;
        // Replaces the header's length without touching the bytes behind it. A length of 0 in the
        // table keeps the header that iniBytes() made.
        if (c.length != 0) qh::test::put32(bytes.data(), qh::test::chunkHeader(2, c.length));
        bytes.insert(bytes.end(), 8, 0x41);  // no 0 byte follows either
        EXPECT_FALSE(layAndLoad(bytes, *c.prototype)) << c.name;
    }
}

TEST_F(HAIniBytesTest, StoredTypeOtherThanTheClassesLeavesTheValueAlone) {
    CHAIniIntEntry intProto;
    TOwnedPtr<CHAChunk> chunk = layAndLoad(qh::test::iniBytes(2, "S", "K", qh::test::textValue("abc")), intProto);
    ASSERT_TRUE(chunk);
    auto& number = dynamic_cast<CHAIniIntEntry&>(*chunk);
    // The type byte is taken from the page, but the text is not turned into a number, so the value
    // keeps its default of 0.
    EXPECT_EQ(2, number.getValueType());
    EXPECT_EQ(0, number.getValue());
    CHAIniIntEntry wanted("S", "K", 0);
    // The loaded type is 2 and the wanted one 1, so equal section and key are not enough.
    EXPECT_FALSE(number.matches(wanted));
}

TEST_F(HAIniBytesTest, EntryOfUndefinedClassKeepsTheValueBytesItWasLoadedWith) {
    const Bytes original = qh::test::iniBytes(2, "S", "K", qh::test::textValue("hello"));
    CHAIniEntry plainProto;
    TOwnedPtr<CHAChunk> chunk = layAndLoad(original, plainProto);
    ASSERT_TRUE(chunk);
    // 4 + 1 + 2 + 2 + 6 = 15 bytes. The base class has no value of its own, so the size is right
    // only if the 6 bytes of text were kept at load.
    EXPECT_EQ(original.size(), chunk->getSize());
    EXPECT_EQ(0, chunk->write(true));
    ASSERT_EQ(0, mgr->commit());
    EXPECT_EQ(original, qh::test::takeBytes(drive.state, 1, 0, static_cast<unsigned int>(original.size())));
}

TEST_F(HAIniBytesTest, WriteRefusesAChunkShorterThanTheEntry) {
    CHAIniIntEntry small("S", "K", 1);
    // The chunk is given exactly the 13 bytes that the entry needs now, which leaves no room to
    // grow.
    TOwnedPtr<CHAChunk> placed = chunks->readChunk(small, 1, 0, small.getSize());
    ASSERT_TRUE(placed);
    auto& entry = dynamic_cast<CHAIniIntEntry&>(*placed);
    entry.setKey("Longer");
    // The longer key raises the size to 4 + 1 + 2 + 7 + 4 = 18, which the 13-byte chunk cannot
    // take. The refusal is not final: with the short key back, the same entry is written.
    EXPECT_EQ(100, entry.write(true));
    entry.setKey("K");
    EXPECT_EQ(0, entry.write(true));
    ASSERT_EQ(0, mgr->commit());
    EXPECT_EQ(qh::test::iniBytes(1, "S", "K", qh::test::intValue(1)), qh::test::takeBytes(drive.state, 1, 0, 13));
}

// Each pair goes through equals(), matches() and differs(), which have to agree. When both types
// are defined, an absent section equals nothing, not even another absent section.
TEST(HAIniEntry, Equality) {
    struct Side {
        unsigned char type;
        const char* section;
        const char* key;
    };
    struct Case {
        Side a, b;
        bool equal;
    } cases[] = {
        // Both value types defined: section, key and type all count.
        {{1, "s", "k"}, {1, "s", "k"}, true},
        {{1, "s", "k"}, {2, "s", "k"}, false},
        {{1, "s", "k"}, {1, "s", "K"}, false},
        {{1, "s", "k"}, {1, "t", "k"}, false},
        {{1, "s", nullptr}, {1, "s", "k"}, false},
        {{1, nullptr, "k"}, {1, nullptr, "k"}, false},
        // An undefined value type matches any type...
        {{0, "s", "k"}, {3, "s", "k"}, true},
        {{2, "s", "k"}, {0, "s", "k"}, true},
        {{0, "s", "k"}, {3, "s", "x"}, false},
        // ...with a key absent, any key of the section...
        {{0, "s", nullptr}, {2, "s", "k"}, true},
        {{0, "s", nullptr}, {2, "t", "k"}, false},
        // ...and with a section absent, any entry.
        {{0, nullptr, nullptr}, {2, "t", "k"}, true},
        {{3, "s", "k"}, {0, nullptr, "x"}, true},
    };
    for (const Case& c : cases) {
        CHAIniEntry a(c.a.section, c.a.key, c.a.type);
        CHAIniEntry b(c.b.section, c.b.key, c.b.type);
        // The types are unsigned char and would be printed as characters without the conversion to
        // int.
        EXPECT_EQ(c.equal, a.equals(b)) << int(c.a.type) << "/" << int(c.b.type);
        EXPECT_EQ(c.equal, a.matches(b));
        EXPECT_EQ(!c.equal, a.differs(b));
    }
    // Against a chunk of another kind only the types count.
    CHAIniEntry entry("s", "k", 1);
    vorn::CHAEmptyChunk empty;
    EXPECT_FALSE(entry.equals(empty));
}

TEST_F(HAIniBytesTest, CopiesAndAssignmentTakeTheCursorOver) {
    CHAIniStrEntry proto("S", "K", "v");
    TOwnedPtr<CHAChunk> placed = chunks->readChunk(proto, 1, 0, proto.getSize());
    ASSERT_TRUE(placed);
    auto& original = dynamic_cast<CHAIniStrEntry&>(*placed);
    vorn::CHAPageCursor* cursor = original.getCursor();
    ASSERT_NE(nullptr, cursor);
    EXPECT_STREQ("v", original.getValue());  // fields taken from the prototype
    // Placing the entry gives the cursor to the new chunk; the prototype stays without one.
    EXPECT_EQ(nullptr, proto.getCursor());

    CHAIniStrEntry copy(original);
    // Comparing addresses shows that the copy holds the very same cursor and not a second one for
    // the same place.
    EXPECT_EQ(cursor, copy.getCursor());
    EXPECT_STREQ("S", copy.getSection());
    EXPECT_STREQ("v", copy.getValue());
    EXPECT_EQ(original.getHeader(), copy.getHeader());

    CHAIniStrEntry target;
    // The target starts out empty and without a cursor, so all that is checked below has come
    // through assign().
    target.assign(copy);
    EXPECT_EQ(cursor, target.getCursor());
    EXPECT_EQ(copy.getLength(), target.getLength());
    EXPECT_STREQ("K", target.getKey());
    EXPECT_STREQ("v", target.getValue());
    // The last holder writes through the cursor.
    EXPECT_EQ(0, target.write(true));
}

}  // namespace
