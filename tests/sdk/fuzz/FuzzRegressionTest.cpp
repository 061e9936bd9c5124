// Replies the fuzz program found faults with, each at the end of committed
// memory before a no-access page: a read past the reply faults the test.

#include "FuzzCore.h"
#include "SmartDrive.h"

#include "HAUtilsQ7.h"
#include "Q7Commands.h"
#include "VEXCommands.h"
#include "VendorDeviceTraitsQ7.h"

#include <gtest/gtest.h>

namespace {

using fuzz::Bytes;
using fuzz::GuardedBytes;

TEST(FuzzRegressionTest, ConfigurationCountOfAnEmptyReplyIsZero) {
    GuardedBytes empty(Bytes{});
    vorn::CQ7CfgGetDeviceCfgCmd command(1);
    command.attachData(empty.data(), 0);
    EXPECT_EQ(0, command.getDomainCount());
    EXPECT_EQ(nullptr, command.getDomain(0));
    EXPECT_EQ(nullptr, command.getHeader());
}

TEST(FuzzRegressionTest, DomainRecordsPastAShortReplyAreAbsent) {
    struct Row {
        Bytes reply;
        unsigned int index;
        bool present;
    };
    const Row rows[] = {
        {Bytes{2, 1, 0, 0, 0, 0, 0, 0, 0}, 0, true},   // one whole record of the two counted
        {Bytes{2, 1, 0, 0, 0, 0, 0, 0, 0}, 1, false},  // the second is not in the reply
        {Bytes{1, 1, 0, 0, 0}, 0, false},              // a record cut short
        {Bytes{3}, 0, false},                          // a count alone
    };
    for (const Row& row : rows) {
        GuardedBytes reply(row.reply);
        vorn::CQ7CfgGetDeviceCfgCmd command(4);
        command.attachData(reply.data(), static_cast<unsigned long>(reply.size()));
        const unsigned char* record = command.getDomain(row.index);
        EXPECT_EQ(row.present, record != nullptr) << row.reply.size() << " bytes, record " << row.index;
        if (record != nullptr) {
            EXPECT_EQ(1, record[0]);
        }
    }
}

TEST(FuzzRegressionTest, FirmwareTextEndsWithAShortReply) {
    const Bytes text = {'2', '.', '1'};  // no terminator, and no room for one
    GuardedBytes reply(text);
    vorn::CQ7_AUX_GetFwVersion_Cmd command;
    command.attachData(reply.data(), static_cast<unsigned long>(reply.size()));
    EXPECT_EQ(vorn::CVersion(L"2.1").toString(), command.getVersion().toString());
}

TEST(FuzzRegressionTest, ClassicConfigurationByteSixOfAShortReplyIsZero) {
    const Bytes rows[] = {Bytes(6, 0xFF), Bytes{}, Bytes(7, 0x01)};
    const unsigned char expected[] = {0, 0, 0x01};
    for (int i = 0; i < 3; ++i) {
        GuardedBytes reply(rows[i]);
        vorn::CVEXGetConfigurationCommand command;
        command.attachData(reply.data(), static_cast<unsigned long>(reply.size()));
        EXPECT_EQ(expected[i], command.getByte6()) << rows[i].size() << " bytes";
    }
}

// A cookie record whose length alternates between two values from one length
// query to the next.
class UnsettledCookie : public fuzz::SmartDrive {
public:
    explicit UnsettledCookie(fuzz::Prng& rng) : SmartDrive(rng) {
        extended = fuzz::discoveryTable(true);
        shortForm = fuzz::discoveryTable(false);
        failingRequest = 0;
    }
    fuzz::ScsiReply answer(const unsigned char* cdb, unsigned long length) override {
        const unsigned int opcode = cdb[1] | (cdb[2] << 8);
        const unsigned int type = cdb[3] | (cdb[4] << 8);
        if (opcode != 0x00 || type != 8) return SmartDrive::answer(cdb, length);
        if (length == 6) ++probes;
        Bytes record = {8, 0, 2, 0, 0, 0, 31, 0, 0};
        fuzz::put16(record, 4, probes % 2 == 1 ? 7 : 9);  // one field, then three
        fuzz::ScsiReply reply;
        reply.data = fuzz::prefix(record, length);
        return reply;
    }
    unsigned int probes = 0;
};

TEST(FuzzRegressionTest, CookieFieldsWhoseLengthNeverSettlesGiveNoPageCount) {
    fuzz::Prng rng(1);
    UnsettledCookie drive(rng);
    fuzz::DeviceScope scope(drive);
    vorn::CVendorDeviceTraitsQ7 traits;
    vorn::CUFDImpl device(fuzz::fuzzParams(&traits));
    vorn::CHAUtilsQ7 utils;
    EXPECT_EQ(0u, utils.getPageCount(&device));
    EXPECT_GE(drive.probes, 2u);
}

}  // namespace
