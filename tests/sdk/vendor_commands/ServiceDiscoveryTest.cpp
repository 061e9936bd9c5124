// The service-discovery query's reply: totals, the first record's version and
// specific fields, and the walk over the records, with malformed and short
// replies.

#include "CommandExpect.h"
#include "Q7SDCommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

using namespace vorn;
using namespace qh::test;

namespace {

// Feeds hand-built replies to the query's parser. The record and discoveryReply helpers lay out
// the bytes, answered puts them in a query's data block, and the tests read them back through the
// accessors or through walk. The query keeps a cursor: firstService sets it, nextService moves it
// on by the current record's length or returns false at the end, and getServiceType and
// getServiceVersion read the record under it. Later tests use damaged and short replies, where the
// walk must end and values the block doesn't hold come back as all ones or null.
typedef CQ7_SD_QueryService_Cmd Query;
typedef std::vector<std::pair<unsigned short, unsigned short>> Services;

// One record: type, version, length, the 32-bit length when bit 0 of the
// type is set, then the fields. A negative length gives the record's true one.
Bytes record(unsigned short type, unsigned short version, const Bytes& fields, unsigned long extended = 0,
             long length = -1) {
    // Bit 0 of the type adds the 4-byte length field, so type 3 has a 10-byte header and type 4 a
    // 6-byte one.
    const unsigned long header = (type & 1) ? 10 : 6;
    // Negative means "work it out", which leaves 0 free as a deliberately wrong length. Type 4
    // with four field bytes gets 6 + 4 = 10.
    if (length < 0) length = static_cast<long>(header + fields.size());
    Bytes r = cat({le16(type), le16(version), le16(length)});
    // For an even type the extended argument is dropped.
    if (type & 1) r = cat({r, le32(extended)});
    return cat({r, fields});
}

// A query of the reply's size (or of length) holding the reply.
std::unique_ptr<Query> answered(const Bytes& reply, unsigned char headerForm, unsigned long length = 0) {
    // Length 0 stands for the reply's own size, so a query without a data block can't be made here
    // and has to be constructed directly.
    std::unique_ptr<Query> q(new Query(3, length != 0 ? length : reply.size(), headerForm));
    // Copies no more than both sides hold: a longer reply is cut off, and a larger block keeps its
    // own bytes behind the reply.
    std::memcpy(q->CPrivateCommand::getData(), reply.data(), std::min<size_t>(reply.size(), q->getDataLength()));
    return q;
}

Services walk(Query& q) {
    Services found;
    q.firstService();
    // Reads before it advances, so the first record is listed even if nextService fails at once.
    // The limit of 100 turns a cursor that never moves into a failed comparison instead of an
    // endless loop.
    do {
        found.emplace_back(q.getServiceType(), q.getServiceVersion());
    } while (q.nextService() && found.size() < 100);
    return found;
}

// A discovery reply: the service-discovery record first, with the total.
Bytes discoveryReply(const Bytes& rest, unsigned short version = 0x0102) {
    // The total counts the first record too, whose header is 10 bytes because type 3 has bit 0
    // set.
    const unsigned long total = 10 + rest.size();
    return cat({record(3, version, {}, total), rest});
}

TEST(ServiceDiscovery, WalksEveryRecordOfAnExtendedReply) {
    // The records take 10, 12, 6 and 13 bytes, which makes the total 51. The 0xDEAD in type 0x0B's
    // 32-bit field must not affect the step, which uses the 16-bit length of 12.
    const Bytes rest = cat({record(4, 1, pattern(4, 0x40)), record(0x0B, 2, pattern(2, 0xB0), 0xDEAD),
                            record(12, 5, {}), record(10, 0x0300, pattern(7, 0x10))});
    const Bytes reply = discoveryReply(rest);
    std::unique_ptr<Query> q = answered(reply, Query::HEADER_EXTENDED);
    EXPECT_EQ(q->getTotalLength(), reply.size());
    EXPECT_EQ(q->getVersion(), 0x0102);
    EXPECT_EQ(walk(*q), Services({{3, 0x0102}, {4, 1}, {0x0B, 2}, {12, 5}, {10, 0x0300}}));

    // After the walk the cursor is cleared; the next read starts again.
    EXPECT_FALSE(q->nextService());
    EXPECT_EQ(q->getServiceType(), 3);
    EXPECT_TRUE(q->nextService());
    EXPECT_EQ(q->getServiceType(), 4);
}

// nextService doesn't start a walk by itself. Without a cursor it returns false, while reading a
// type or version puts the cursor on the first record, after which nextService works.
TEST(ServiceDiscovery, ReadsBeforeFirstServicePutTheCursorOnTheFirstRecord) {
    const Bytes reply = discoveryReply(record(4, 9, {}));
    std::unique_ptr<Query> q = answered(reply, Query::HEADER_EXTENDED);
    EXPECT_FALSE(q->nextService());  // no cursor yet
    EXPECT_EQ(q->getServiceVersion(), 0x0102);
    EXPECT_TRUE(q->nextService());
    EXPECT_EQ(q->getServiceVersion(), 9);
}

TEST(ServiceDiscovery, CopyKeepsItsPlaceInItsOwnReply) {
    const Bytes reply = discoveryReply(cat({record(4, 1, {}), record(6, 2, {})}));
    std::unique_ptr<Query> q = answered(reply, Query::HEADER_EXTENDED);
    q->firstService();
    ASSERT_TRUE(q->nextService());
    Query copy(*q);
    // Destroys the source before the copy is read, so a cursor copied as a plain pointer would
    // refer to freed memory; the copy's cursor must lie in its own block.
    q.reset();
    EXPECT_EQ(copy.getServiceType(), 4);
    EXPECT_TRUE(copy.nextService());
    EXPECT_EQ(copy.getServiceType(), 6);
}

// The header size comes from the record's type, not from the query's header form: all rows use the
// short form, yet odd types skip 10 bytes. The fields' length is the record length less the
// header, for example 22 - 10 = 12.
TEST(ServiceDiscovery, SpecificFieldsFollowTheHeaderOfItsSize) {
    struct Case {
        const char* name;
        Bytes reply;
        unsigned long offset;
        unsigned short length;
    };
    const Case cases[] = {
        {"type 3: 10-byte header", record(3, 1, pattern(12, 0x70), 22), 10, 12},
        {"type 12: 6-byte header", record(12, 1, pattern(12, 0x70)), 6, 12},
        {"type 5 (bit 0): 10-byte header", record(5, 1, pattern(3, 0x70), 13), 10, 3},
        {"no specific fields", record(12, 1, {}), 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Query> q = answered(c.reply, Query::HEADER_SHORT);
        EXPECT_EQ(q->getSpecificFieldsLength(), c.length);
        // Without specific fields the pointer isn't null but stands at the end of the 6-byte
        // block, giving an empty range.
        ASSERT_EQ(q->getSpecificFields(), q->CPrivateCommand::getData() + c.offset);
        EXPECT_EQ(q->getSpecificFieldsAvailable(), c.length);
        EXPECT_EQ(Bytes(q->getSpecificFields(), q->getSpecificFields() + c.length), pattern(c.length, 0x70));
    }
}

// The form passed at construction chooses the source of the total: the 32-bit field at bytes 6 to
// 9, or the first record's 16-bit length at bytes 4 and 5. A reply of zeros gives 0, which differs
// from the all-ones value for a total the block doesn't hold.
TEST(ServiceDiscovery, TotalLengthByHeaderForm) {
    struct Case {
        const char* name;
        Bytes reply;
        unsigned char form;
        unsigned long total;
    };
    const Case cases[] = {
        {"extended: bytes 6-9", cat({le16(3), le16(1), le16(10), le32(1024)}), 1, 1024},
        {"extended: 1025", cat({le16(3), le16(1), le16(10), le32(1025)}), 1, 1025},
        {"extended: all 32 bits", cat({le16(3), le16(1), le16(10), le32(0x12345678)}), 1, 0x12345678},
        {"short: bytes 4-5, never 6-9", cat({le16(3), le16(1), le16(0x0123), le32(0x12345678)}), 0, 0x0123},
        {"zero reply, extended", zeros(10), 1, 0},
        {"zero reply, short", zeros(6), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Query> q = answered(c.reply, c.form);
        EXPECT_EQ(q->getTotalLength(), c.total);
    }
}

// The walk goes on only while the next record starts below the total and its type isn't 0.
TEST(ServiceDiscovery, WalkStopsAtTypeZeroAndAtTheTotalLength) {
    struct Case {
        const char* name;
        Bytes reply;
        unsigned long length;  // query length, when larger than the reply
        Services services;
    };
    // Behind the 10-byte first record these start at bytes 10 and 16. A total of 16 therefore
    // leaves out type 6, while 17 lets it in although the record runs on to byte 22.
    const Bytes two = cat({record(4, 1, {}), record(6, 2, {})});
    // The record after the type 0 entry lies within the total, so only the terminator can stop the
    // walk before it.
    const Bytes terminated = cat({record(4, 1, {}), record(0, 7, {}), record(6, 2, {})});
    const Case cases[] = {
        {"type 0 ends the run inside the total",
         cat({record(3, 1, {}, 10 + terminated.size()), terminated}),
         0,
         {{3, 1}, {4, 1}}},
        {"next record exactly at the total", cat({record(3, 1, {}, 16), two}), 0, {{3, 1}, {4, 1}}},
        {"total inside the second record", cat({record(3, 1, {}, 17), two}), 0, {{3, 1}, {4, 1}, {6, 2}}},
        {"total before the second record", cat({record(3, 1, {}, 10), two}), 0, {{3, 1}}},
        {"zeros behind the last record", cat({record(3, 1, {}, 64), two}), 64, {{3, 1}, {4, 1}, {6, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Query> q = answered(c.reply, Query::HEADER_EXTENDED, c.length);
        EXPECT_EQ(walk(*q), c.services);
    }
}

// In each row the record under the cursor is still reported; only the step to the next one is
// refused. A record length must cover the header its type calls for, so 8 is too short for type 3
// although a 6-byte header would fit. A total of 1000 doesn't extend the walk past the data block,
// and a following record needs its whole header inside the block.
TEST(ServiceDiscovery, MalformedRepliesEndTheWalk) {
    struct Case {
        const char* name;
        Bytes reply;
        unsigned long length;
        Services services;
    };
    const Case cases[] = {
        // A record length of 0 would keep the cursor in place for ever.
        {"record length 0", cat({record(3, 1, {}, 40, 0), record(4, 1, {}), zeros(24)}), 0, {{3, 1}}},
        {"record shorter than its header", cat({record(4, 1, {}, 0, 3), record(6, 2, {})}), 0, {{4, 1}}},
        {"long header claimed, short record", cat({record(3, 1, {}, 40, 8), record(6, 2, {}), zeros(20)}), 0, {{3, 1}}},
        {"total beyond the data block", cat({record(3, 1, {}, 1000), record(4, 1, {})}), 0, {{3, 1}, {4, 1}}},
        {"next header cut by the end of the data", cat({record(3, 1, {}, 1000), {0x04, 0x00, 0x01}}), 0, {{3, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Query> q = answered(c.reply, Query::HEADER_EXTENDED, c.length);
        EXPECT_EQ(walk(*q), c.services);
    }
}

// Each value needs just the bytes up to its own end: the type 2, the version 4, the record length
// 6, and the total 6 or 10 depending on the form. Below that the answer is all ones, so it can't
// be mistaken for a zero field.
TEST(ServiceDiscovery, ShortDataBlocksReadAsAbsent) {
    struct Case {
        const char* name;
        unsigned long length;
        unsigned char form;
        unsigned long total;
        unsigned short version;
        unsigned short type;
        unsigned short fieldsLength;
        // Whether a pointer to the fields is expected; it takes the complete 10-byte header of
        // type 3.
        bool fields;
    };
    // Reply bytes, as many as the block holds: type 3, version 0x0201, record
    // length 22, total 22, fields.
    const Bytes full = record(3, 0x0201, pattern(12, 0x90), 22);
    const Case cases[] = {
        {"no data block", 0, 1, 0xFFFFFFFF, 0xFFFF, 0xFFFF, 0xFFFF, false},
        {"1 byte", 1, 0, 0xFFFFFFFF, 0xFFFF, 0xFFFF, 0xFFFF, false},
        {"3 bytes", 3, 0, 0xFFFFFFFF, 0xFFFF, 3, 0xFFFF, false},
        {"4 bytes", 4, 0, 0xFFFFFFFF, 0x0201, 3, 0xFFFF, false},
        {"6 bytes, short form", 6, 0, 22, 0x0201, 3, 12, false},
        {"6 bytes, extended form", 6, 1, 0xFFFFFFFF, 0x0201, 3, 12, false},
        {"9 bytes, extended form", 9, 1, 0xFFFFFFFF, 0x0201, 3, 12, false},
        {"10 bytes, extended form", 10, 1, 22, 0x0201, 3, 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built directly because answered would read length 0 as the full reply size.
        Query q(3, c.length, c.form);
        // The guard is for the row with length 0, where there is no block to copy into.
        if (c.length > 0) std::memcpy(q.CPrivateCommand::getData(), full.data(), c.length);
        EXPECT_EQ(q.getTotalLength(), c.total);
        EXPECT_EQ(q.getVersion(), c.version);
        EXPECT_EQ(q.getServiceType(), c.type);
        EXPECT_EQ(q.getSpecificFieldsLength(), c.fieldsLength);
        EXPECT_EQ(q.getSpecificFields() != nullptr, c.fields);
        EXPECT_EQ(q.getSpecificFieldsAvailable(), 0u);  // none of the 12 field bytes is held
        // The next record would start at byte 22, behind the end of every block in the table.
        EXPECT_FALSE(q.nextService());
    }
}

TEST(ServiceDiscovery, SpecificFieldsAvailableStopAtTheDataBlock) {
    // The first query of a service's fields asks for the 6-byte header only; a
    // reply that claims more fields than the block holds gives only those held.
    const Bytes reply = record(12, 1, pattern(30, 0x01));
    // Of the 16 bytes held, 6 are header, which leaves 10 of the 30 claimed. Code that copies
    // fields has to use the available count as its bound and not the claimed length.
    std::unique_ptr<Query> q = answered(reply, Query::HEADER_SHORT, 16);
    EXPECT_EQ(q->getSpecificFieldsLength(), 30);
    EXPECT_EQ(q->getSpecificFieldsAvailable(), 10u);
}

TEST(ServiceDiscovery, DetachedQueryAnswersAbsentValues) {
    Query q(3, 10, 1);
    // Takes the data block away from a query built with 10 bytes. The accessors must then answer
    // as for a query that never had one, without following a null pointer.
    q.attachData(nullptr, 0);
    EXPECT_EQ(q.getTotalLength(), 0xFFFFFFFFu);
    EXPECT_EQ(q.getVersion(), 0xFFFF);
    EXPECT_EQ(q.getSpecificFieldsLength(), 0xFFFF);
    EXPECT_EQ(q.getSpecificFields(), nullptr);
    EXPECT_EQ(q.getServiceType(), 0xFFFF);
    EXPECT_EQ(q.getServiceVersion(), 0xFFFF);
    EXPECT_FALSE(q.nextService());
}

}  // namespace
