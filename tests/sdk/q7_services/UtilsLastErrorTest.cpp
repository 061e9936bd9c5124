// The utilities service's last error: the drive's register read with 0x102,
// its detail bytes and buffer lengths, and the readable text from the two
// fixed name tables.

#include "Q7ServiceTestSupport.h"

#include "DeviceHandle.h"
#include "PrivateExec.h"
#include "Q7CECommands.h"
#include "q7/UtilsImpl.h"

#include <gtest/gtest.h>

#include <string>

using namespace vorn;
using q7::CUtilsImpl;
using q7test::Bytes;
using q7test::kId;

namespace {

// The upper 16 bits of a code choose the command name, and the error name depends on both halves:
// number 1 is NOT_IN_SEQUENCE for 0x84 but ILLEGAL_SERVICE_TYPE for 0x00. A command can be known
// while its error is not, as in 0x00A40008.
TEST(UtilsNames, CommandAndErrorNamesFromTheTables) {
    struct Case {
        unsigned long code;
        const wchar_t* command;
        const wchar_t* error;
    } cases[] = {
        {0x00840001, L"SS__RSA_Verify_Device_Public_Key", L"NOT_IN_SEQUENCE"},
        {0x01030001, L"Unknown", L"UNKNOWN"},
        {0x00A40002, L"PRA__Open", L"WRONG_PSWD"},
        {0x00A40008, L"PRA__Open", L"UNKNOWN"},
        {0x00000000, L"SD__Query_Service_CMD", L"NO_ERROR"},
        {0x00000001, L"SD__Query_Service_CMD", L"ILLEGAL_SERVICE_TYPE"},
        {0x00260004, L"CFG__Domain_Set_Flags", L"DOMAIN_TYPE_NOT_SUPPORTED"},
        {0x00690002, L"HA__Clear_Page_Passwords", L"PAGE_NOT_PSWD_PROTECTED"},
        {0x00670008, L"HA__Remove_Write_Password", L"PAGE_UNPROTECTED"},
        {0x00C20001, L"TH__Open_Private_Area", L"INCORRECT_TH_ID_OR_PC_ID"},
        {0x00E10001, L"CE__3DES_Get_Encrypt_Decrypt_Data", L"3DES_OUT_OF_SEQUENCE"},
        {0x01230001, L"Unknown", L"UNKNOWN"},
        {0x01020000, L"AUX__Get_Error_Code", L"UNKNOWN"},
        {0x00270001, L"Unknown", L"UNKNOWN"},
    };
    // The names come from fixed tables, so no drive is needed.
    CUtilsImpl utils(1, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        // commandName takes the command half already shifted down, while getCommandName below
        // takes the whole code.
        EXPECT_EQ(std::wstring(CUtilsImpl::commandName(static_cast<unsigned short>(c.code >> 16))), c.command);
        EXPECT_EQ(std::wstring(CUtilsImpl::errorName(c.code)), c.error);
        // Appended to what the string holds.
        std::wstring text = L">";
        utils.getCommandName(c.code, text);
        utils.getErrorName(c.code, text);
        EXPECT_EQ(text, std::wstring(L">Command: ") + c.command + L" Error code: " + c.error);
    }
}

class UtilsLastErrorTest : public q7test::Q7ServiceTest {
protected:
    // Reading a 3DES result that the drive does not hold fails the command.
    void provokeError(CUFDImpl* d) {
        CDeviceHandle handle(d);
        CQ7_CE_3DES_GetEncrypedDecryptedData_Cmd read(8);
        EXPECT_FALSE(executePrivateCommand(handle, read));
    }
};

TEST_F(UtilsLastErrorTest, TheDrivesErrorWordAndItsDetails) {
    auto d = smartDrive(kId);
    CUtilsImpl utils(1, d.get());
    // 99 is a value the drive would not report here, so the zero expected below must have been
    // written by the call.
    unsigned long code = 99, length = 0;
    // A null buffer is allowed: the call succeeds and gives the error word and the needed length.
    ASSERT_EQ(utils.getLastError(code, length, nullptr), kStatusOk);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(length, 508u);
    provokeError(d.get());

    Bytes small(100, 0xAA), whole(508, 0xAA);
    // A short buffer is no failure here: the status stays OK and the length comes back as 508. A
    // caller must compare lengths to know whether the details were copied. getLastErrorText
    // reports kStatusBufferTooSmall instead.
    length = 100;
    ASSERT_EQ(utils.getLastError(code, length, small.data()), kStatusOk);
    EXPECT_EQ(code, 0xE10001u);
    EXPECT_EQ(length, 508u);
    EXPECT_EQ(small, Bytes(100, 0xAA));  // nothing copied
    length = 508;
    ASSERT_EQ(utils.getLastError(code, length, whole.data()), kStatusOk);
    EXPECT_EQ(whole, Bytes(508, 0));
    // Three calls, three reads of the register, with the provoked 0xE1 after the first. The calls
    // without a usable buffer send the command too.
    EXPECT_EQ(sent(), (std::vector<int>{0x102, 0xE1, 0x102, 0x102}));
    const sim::LogRecord last = vendorRecords(kId).back();
    // 512 bytes are transferred, 4 more than the 508 detail bytes handed to the caller.
    EXPECT_EQ(last.dataLength, 512u);

    CUtilsImpl unbound(1, nullptr);
    EXPECT_EQ(unbound.getLastError(code, length, nullptr), kStatusCommunicationFailure);
}

TEST_F(UtilsLastErrorTest, TheTextAndTheLengthItNeeds) {
    auto d = smartDrive(kId);
    CUtilsImpl utils(1, d.get());
    provokeError(d.get());
    const std::wstring expected = L"Command: CE__3DES_Get_Encrypt_Decrypt_Data Error code: 3DES_OUT_OF_SEQUENCE";
    unsigned long length = 0;
    // Asking with a null buffer gives the length in characters, terminator included. Reading does
    // not clear the register, so the later calls still find the same error.
    EXPECT_EQ(utils.getLastErrorText(nullptr, length), kStatusBufferTooSmall);
    EXPECT_EQ(length, expected.size() + 1);
    // The '#' filling makes a partial write, or a write past the end, visible.
    std::wstring buffer(expected.size() + 8, L'#');
    // One character short: room for the text but not for its terminator. The call must refuse and
    // leave the buffer untouched.
    length = static_cast<unsigned long>(expected.size());
    EXPECT_EQ(utils.getLastErrorText(&buffer[0], length), kStatusBufferTooSmall);
    EXPECT_EQ(length, expected.size() + 1);
    EXPECT_EQ(buffer, std::wstring(expected.size() + 8, L'#'));
    length = static_cast<unsigned long>(expected.size() + 1);
    ASSERT_EQ(utils.getLastErrorText(&buffer[0], length), kStatusOk);
    EXPECT_EQ(std::wstring(buffer.c_str()), expected);
    // Index size() holds the terminator, so this is the first character beyond the stated length.
    EXPECT_EQ(buffer[expected.size() + 1], L'#');

    CUtilsImpl unbound(1, nullptr);
    EXPECT_EQ(unbound.getLastErrorText(&buffer[0], length), kStatusCommunicationFailure);
}

}  // namespace
