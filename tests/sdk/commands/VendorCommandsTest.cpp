// The few vendor commands the SDK's runtime sends itself: their framing
// fields and reply accessors.

#include "DepositVEXCommands.h"
#include "Q7Commands.h"
#include "VEXCommands.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vorn;

namespace {

// Stores the value least significant byte first, whatever the host's order: 131072, or 0x20000,
// becomes 00 00 02 00.
void putLe32(unsigned char* p, unsigned long v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

TEST(VendorCommandsTest, FramingFields) {
    struct Case {
        const char* name;
        // A reference, so commands of different classes fit one table without being sliced. They
        // are declared before the table and have to outlive it.
        const CPrivateCommand& command;
        unsigned short opcode;
        unsigned long length;
        unsigned long params;
    };
    CVEXGetDepositParamsCommand deposit;
    CVEXGetParamsCommand params;
    CVEXGetConfigurationCommand configuration;
    CQ7_AUX_GetFwVersion_Cmd firmware;
    // Asks for three records. The expected length of 25 is one count byte and three records of 8
    // bytes.
    CQ7CfgGetDeviceCfgCmd domains(3);
    const Case cases[] = {
        {"0x40", deposit, 0x40, 20, 7},    {"0x100", params, 0x100, 40, 7}, {"0x360", configuration, 0x360, 32, 7},
        {"0x103", firmware, 0x103, 24, 9}, {"0x21", domains, 0x21, 25, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.command.getOpcode(), c.opcode);
        EXPECT_EQ(c.command.getDirection(), 1);
        EXPECT_EQ(c.command.getDataLength(), c.length);
        EXPECT_EQ(c.command.getParamsSize(), c.params);
        EXPECT_EQ(c.command.getByte(), 255);
        EXPECT_EQ(c.command.getFlag(), 0);
    }
}

TEST(VendorCommandsTest, DepositParameterWords) {
    CVEXGetDepositParamsCommand deposit;
    // The three parameters are the words at bytes 4, 8 and 12; the word at byte 0 belongs to none
    // of them.
    putLe32(deposit.getData() + 4, 131072);
    putLe32(deposit.getData() + 8, 4096);
    putLe32(deposit.getData() + 12, 1);
    EXPECT_EQ(deposit.getParam1(), 131072u);
    EXPECT_EQ(deposit.getParam2(), 4096u);
    EXPECT_EQ(deposit.getParam3(), 1u);
}

TEST(VendorCommandsTest, ConfigurationReply) {
    CVEXGetConfigurationCommand configuration;
    unsigned char* d = configuration.getData();
    putLe32(d, 2);
    d[5] = 1;
    d[6] = 0;
    putLe32(d + 16, 0);
    putLe32(d + 28, 11);
    EXPECT_EQ(configuration.getType(), 2u);
    // Byte 5 arrives as the low byte of this value, and the mask limits the check to it.
    EXPECT_EQ(configuration.getWord1High() & 0xFF, 1u);
    EXPECT_EQ(configuration.getByte6(), 0);
    EXPECT_TRUE(configuration.isWord4Zero());
    EXPECT_EQ(configuration.getWord7(), 11u);
    // Word 4 lies at byte 4 * 4 = 16. Any value but zero there has to turn the answer to false.
    putLe32(d + 16, 1);
    EXPECT_FALSE(configuration.isWord4Zero());
}

TEST(VendorCommandsTest, ParametersCarryTheSerialFromByte24) {
    CVEXGetParamsCommand params;
    // The 16 bytes from 24 on fill the 40-byte reply to its end, so no terminator follows and the
    // block is compared by length.
    std::memcpy(params.getData() + 24, "VX00000000000042", 16);
    EXPECT_EQ(std::memcmp(params.getBlock24(), "VX00000000000042", 16), 0);
}

TEST(VendorCommandsTest, SmartFirmwareVersionText) {
    CQ7_AUX_GetFwVersion_Cmd firmware;
    std::memcpy(firmware.getData(), "3.10", 4);
    EXPECT_EQ(firmware.getVersion(), CVersion(L"3.10"));
    // The first eight bytes are "4.70E123", and the result still equals 4.70E, so the digits
    // behind the letter do not affect the comparison.
    std::memcpy(firmware.getData(), "4.70E123XYZ", 11);  // only bytes 0 to 7 count
    EXPECT_EQ(firmware.getVersion(), CVersion(L"4.70E"));
}

TEST(VendorCommandsTest, SmartDomainRecords) {
    CQ7CfgGetDeviceCfgCmd one(1);
    // The drive may report more domains than the buffer has records for. getDomain() is bounded by
    // the number asked for, so index 1 gives null although the count is 3.
    one.getData()[0] = 3;  // three domains, one record asked for
    EXPECT_EQ(one.getDomainCount(), 3);
    EXPECT_EQ(one.getDomain(0), one.getData() + 1);
    EXPECT_EQ(one.getDomain(1), nullptr);
}

}  // namespace
