// Every classic-family vendor command: operation code, direction, data length,
// parameter bytes and outgoing data, byte for byte.

#include "CDVEXCommands.h"
#include "CommandExpect.h"
#include "CryptoVEXCommands.h"
#include "DepositVEXCommands.h"
#include "HiddenPageVEXCommands.h"
#include "ReconnectVEXCommands.h"
#include "SessionVEXCommands.h"
#include "TwinVEXCommands.h"
#include "VEXCommands.h"

#include "../common/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vorn;
using namespace qh::test;

namespace {

// Checks classic-family commands without a device: each test builds a command object, reads back
// its framing fields and data block, and compares them with bytes put together by the helpers of
// CommandExpect.h. The large table holds factories rather than commands, so expectCommand builds
// each command inside its own trace scope and destroys it before the next row. The later tests
// cover what one construction can't show: caller-supplied buffers, setters called afterwards,
// lengths that depend on the firmware version, and arguments that are refused. Assertions are
// counted through one shared LogCapture instance, so it has to be cleared before the call being
// measured.
template <typename T, typename... Args>
std::function<std::unique_ptr<CPrivateCommand>()> make(Args... args) {
    // Captures by value, which copies a pointer argument but not the bytes behind it. The blocks
    // passed to make must therefore outlive the call of the returned function.
    return [=] { return std::unique_ptr<CPrivateCommand>(new T(args...)); };
}

TEST(ClassicCatalogue, EveryCommandFramesItsBytes) {
    // Different seeds make a swapped pointer visible: the old password is 0x30 to 0x3F and the new
    // one 0x60 to 0x6F, so exchanging them in the 0x4B row changes the expected bytes.
    const Bytes password = pattern(16, 0x30);
    const Bytes newPassword = pattern(16, 0x60);
    const Bytes block64 = pattern(64, 0x80);
    const Bytes pcId = pattern(16, 0xA0);
    const Bytes header = pattern(24, 0xC0);
    Bytes challenge = pattern(64, 0x10);
    // The 0x103 row expects 63 pattern bytes and then a 0, so copying all 64 would bring this
    // value into the block and fail.
    challenge[63] = 0xEE;  // beyond the 63 bytes the command takes
    // A 512-byte pattern repeats after 256 bytes; with seed 0x05 it passes through 0x00 at byte
    // 251.
    Bytes sector = pattern(512, 0x05);
    Bytes writePage = pattern(512, 0x07);
    Bytes readPage = pattern(512, 0x09);

    // Raw pointers are what the factories capture. They stay valid because none of the vectors is
    // resized after this point.
    const unsigned char* pw = password.data();
    const unsigned char* pw2 = newPassword.data();
    const unsigned char* b64 = block64.data();
    const unsigned char* id = pcId.data();
    const unsigned char* ch = challenge.data();
    const unsigned char* hdr = header.data();
    // A typed null, so make deduces the same argument type for a missing block as for a real one.
    const unsigned char* none = nullptr;
    // This buffer and readBuf are writable because their commands receive data into them. The
    // 0x305 and 0x131 rows expect the caller's pattern as data rather than zeros, since these
    // commands work directly on the caller's buffer.
    unsigned char* sectorBuf = sector.data();
    const unsigned char* writeBuf = writePage.data();
    unsigned char* readBuf = readPage.data();

    // Columns follow CommandCase: name, factory, operation code, direction, data length,
    // parameters, data and an optional last value compared with getFlag. Direction 1 rows mostly
    // expect zeros because no reply has arrived yet. Some arguments don't appear as passed: the
    // 0x4B row gives lengths 3 and 12 but both length words hold 16, and the 0x304 rows carry 14
    // identifier bytes followed by two zeros. Lengths add up from the parts, as in 0x41 with 4 +
    // 16 + 12 = 32.
    const CommandCase cases[] = {
        {"0x40 deposit parameters", make<CVEXGetDepositParamsCommand>(), 0x40, 1, 20, {}, zeros(20)},
        {"0x41 configure",
         make<CVEXDepositConfigureCommand>(0x01020304ul, pw),
         0x41,
         0,
         32,
         {},
         cat({le32(0x01020304), password, zeros(12)})},
        {"0x41 configure, size 0, no password",
         make<CVEXDepositConfigureCommand>(0ul, none),
         0x41,
         0,
         32,
         {},
         zeros(32)},
        {"0x42 switch", make<CVEXDepositSwitchCommand>(pw), 0x42, 0, 16, {}, password},
        {"0x42 switch, no password", make<CVEXDepositSwitchCommand>(none), 0x42, 0, 16, {}, zeros(16)},
        {"0x43 pulse", make<CVEXNotRdyRdyPulseCommand>(), 0x43, 0, 0, {}, {}},
        {"0x48 detach/attach",
         make<CVEXUsbDetachAttachCommand>(40ul, 40000ul, 1ul),
         0x48,
         0,
         12,
         {},
         cat({le32(40), le32(40000), le32(1)}),
         1},
        {"0x4A fixed configuration", make<CVEXGetCurrFixConfigCommand>(), 0x4A, 1, 16, {}, zeros(16)},
        {"0x4B change password, 3 and 12 characters",
         make<CVEXChngDepositPasswordCommand>(3ul, pw, 12ul, pw2),
         0x4B,
         0,
         48,
         {},
         cat({le32(16), password, le32(16), newPassword, zeros(8)})},
        {"0x100 parameters", make<CVEXGetParamsCommand>(), 0x100, 1, 40, {}, zeros(40)},
        {"0x306 HID stop and swap",
         make<CVEXHidStopAndSwapCommand>(40ul, 4000ul),
         0x306,
         0,
         8,
         {},
         cat({le32(40), le32(4000)}),
         1},
        {"0x361 set configuration",
         make<CVEXSetConfigurationCommand>(3ul, 0x11223344ul),
         0x361,
         0,
         8,
         {},
         cat({le32(3), le32(0x11223344)})},
        {"0x360 configuration", make<CVEXGetConfigurationCommand>(), 0x360, 1, 32, {}, zeros(32)},
        {"0x350 set vendor key", make<CVEXSetVendorKeyCommand>(b64), 0x350, 0, 64, {}, block64},
        {"0x351 clear vendor key", make<CVEXClearVendorKeyCommand>(), 0x351, 0, 0, {}, {}},
        {"0x400 device key", make<CVEXGetDeviceK2KeyCommand>(), 0x400, 1, 16, {}, zeros(16)},
        {"0x410 device info", make<CVexGetDeviceInfoCommand>(), 0x410, 1, 12, {}, zeros(12)},
        {"0x413 geometry", make<CVEXGetDeviceGeometryCommand>(), 0x413, 1, 28, {}, zeros(28)},
        {"0x414 valid deposit size", make<CVEXCalcValidDepositSizeCommand>(0x00ABCDEFul, (unsigned char)1), 0x414, 1, 4,
         cat({le32(0x00ABCDEF), {1}}), zeros(4)},
        {"0x415 valid CD size", make<CVEXCalcValidCdSizeCommand>(0x80000102ul, (unsigned char)1), 0x415, 1, 8,
         cat({le32(0x80000102), {1}}), zeros(8)},
        {"0x422 next attempt delay", make<CVEXGetNextNoaDelayCommand>(), 0x422, 1, 4, {}, zeros(4)},
        {"0x101 public key", make<CVEXGetPublicKeyCommand>(), 0x101, 1, 64, {}, zeros(64)},
        {"0x102 host public key", make<CVEXVerifyWebPublicKeyCommand>(b64), 0x102, 0, 64, {}, block64},
        {"0x103 host challenge",
         make<CVEXSetRandomChallengeCommand>(ch),
         0x103,
         0,
         64,
         {},
         cat({Bytes(challenge.begin(), challenge.begin() + 63), {0}})},
        {"0x104 drive's answer", make<CVEXGetWebRandomChallengeCommand>(), 0x104, 1, 64, {}, zeros(64)},
        {"0x105 drive's challenge", make<CVEXGenRandomChallengeCommand>(), 0x105, 1, 64, {}, zeros(64)},
        {"0x106 host's answer", make<CVEXVerifyRandomChallengeCommand>(b64), 0x106, 0, 64, {}, block64},
        {"0x107 host secret", make<CVEXSetRandomNumberCommand>(b64), 0x107, 0, 64, {}, block64},
        {"0x108 drive secret", make<CVEXGetVexRandomNumberCommand>(), 0x108, 1, 64, {}, zeros(64)},
        {"0x109 end session", make<CVEXTerminateEncSessionCommand>(), 0x109, 0, 0, {}, {}},
        {"0x110 encryption-token session", make<CVEXInitSecSessionEncTokCommand>(), 0x110, 0, 0, {}, {}},
        {"0xBB8 vendor session", make<CVEXInitVendorSecSessionCommand>(), 0xBB8, 0, 0, {}, {}},
        {"0x352 random-twins session", make<CVEXInitRndTwinsSecSessionCommand>(), 0x352, 0, 0, {}, {}},
        {"0x300 user password", make<CVEXSetUserPasswordCommand>(id, pw), 0x300, 0, 32, {}, cat({pcId, password})},
        {"0x303 twin id", make<CVEXGetTwinIdCommand>(), 0x303, 1, 64, {}, zeros(64)},
        {"0x304 verify twin id",
         make<CVEXVerifyTwinIdCommand>(id, b64),
         0x304,
         0,
         80,
         {},
         cat({Bytes(pcId.begin(), pcId.begin() + 14), zeros(2), block64})},
        {"0x304 verify twin id, no identifier",
         make<CVEXVerifyTwinIdCommand>(none, b64),
         0x304,
         0,
         80,
         {},
         cat({zeros(16), block64})},
        {"0x304 verify twin id, no twin id",
         make<CVEXVerifyTwinIdCommand>(id, none),
         0x304,
         0,
         80,
         {},
         cat({Bytes(pcId.begin(), pcId.begin() + 14), zeros(66)})},
        {"0x305 trusted sector", make<CVEXTrustedSectorRdCommand>(0x01020304ul, sectorBuf), 0x305, 1, 512,
         le32(0x01020304), sector},
        {"0x307 random number", make<CVEXGenRandomNumberCommand>(), 0x307, 1, 64, {}, zeros(64)},
        {"0x130 write hidden page", make<CVEXWriteHiddenPageCommand>((unsigned short)0x1234, writeBuf), 0x130, 0, 512,
         le16(0x1234), writePage},
        {"0x131 read hidden page", make<CVEXReadHiddenPageCommand>((unsigned short)0x1234, 0x55667788ul, readBuf),
         0x131, 1, 512, cat({le16(0x1234), le32(0x55667788)}), readPage},
        {"0x114 hardware configuration", make<vex::CVEXGetHwConfigCommand>(), 0x114, 1, 8, {}, zeros(8)},
        {"0x116 encryption token", make<vex::CVEXEncryptionTokenCommand>((unsigned short)2, (unsigned short)100, hdr),
         0x116, 0, 536, cat({le16(2), le16(100)}), cat({header, zeros(512)})},
        {"0x117 read encryption token", make<vex::CVEXReadEncryptionTokenCommand>((unsigned short)100), 0x117, 1, 512,
         le16(100), zeros(512)},
    };
    // Seven is the parameter size expected of this family, so shorter lists are padded with zeros:
    // le16(0x1234) is compared as 34 12 00 00 00 00 00. A failed ASSERT inside expectCommand
    // leaves only that row, and the loop goes on.
    for (const CommandCase& c : cases) expectCommand(c, 7);
}

// All three commands share one buffer, and the inner block destroys them before the final
// comparison, so writes made by constructors, accessors or destructors would all show.
TEST(ClassicCatalogue, CallerBuffersAreUsedNotOwnedNorFreed) {
    Bytes buffer = pattern(512, 0x21);
    // Copied before any command exists; a later copy could already contain a change and hide it.
    const Bytes before = buffer;
    {
        CVEXTrustedSectorRdCommand sector(0, buffer.data());
        CVEXWriteHiddenPageCommand write(1, buffer.data());
        CVEXReadHiddenPageCommand read(2, 3, buffer.data());
        // The casts give the braced list a single element type; three unrelated pointer types
        // would not let the compiler deduce one.
        for (const CPrivateCommand* c : {static_cast<CPrivateCommand*>(&sector), static_cast<CPrivateCommand*>(&write),
                                         static_cast<CPrivateCommand*>(&read)}) {
            EXPECT_FALSE(c->ownsData());
            // Compares addresses, not contents: a private copy with equal bytes would still fail.
            EXPECT_EQ(c->getData(), buffer.data());
        }
    }
    EXPECT_EQ(buffer, before);  // destroyed commands left the caller's bytes alone
}

// One command can be reused for many sectors, because setParamsAndData replaces the sector
// parameter and the buffer together while the length stays 512.
TEST(ClassicCatalogue, TrustedSectorReadMovesToAnotherSectorAndBuffer) {
    // Both buffers hold only zeros, so the pointer check below is what tells them apart.
    Bytes first(512, 0), second(512, 0);
    CVEXTrustedSectorRdCommand command(0, first.data());
    command.setParamsAndData(0x3F, second.data());
    EXPECT_EQ(paramsOf(command), padTo(le32(0x3F), 7));
    EXPECT_EQ(command.getData(), second.data());
    EXPECT_EQ(command.getDataLength(), 512u);
    EXPECT_FALSE(command.ownsData());
}

TEST(ClassicCatalogue, PasswordCommandsShrinkBelowFirmware43) {
    const Bytes password = pattern(16, 0x41);
    struct Case {
        const wchar_t* firmware;
        unsigned long configureLength;
        unsigned long changeLength;
    };
    const Case cases[] = {
        {L"4.3", 32, 48},  {L"4.30", 32, 48}, {L"4.3A", 32, 48}, {L"4.70E", 32, 48}, {L"5.0", 32, 48},
        {L"4.29", 20, 40}, {L"4.2", 20, 40},  {L"3.10", 20, 40}, {L"2.01", 20, 40},
    };
    for (const Case& c : cases) {
        // Narrows character by character, which is enough because the version strings are plain
        // ASCII.
        SCOPED_TRACE(testing::Message() << "firmware " << std::string(c.firmware, c.firmware + wcslen(c.firmware)));
        // New commands for each row, so a length set for one version can't carry over to the next.
        CVEXDepositConfigureCommand configure(7, password.data());
        configure.adjustForFirmware(CVersion(c.firmware));
        EXPECT_EQ(configure.getDataLength(), c.configureLength);
        // The long form is built once and cut to the row's length. At 20 bytes it ends just after
        // the password (4 + 16), so shortening drops only the 12 trailing zeros.
        const Bytes configureData = cat({le32(7), password, zeros(12)});
        EXPECT_EQ(dataOf(configure), Bytes(configureData.begin(), configureData.begin() + c.configureLength));

        CVEXChngDepositPasswordCommand change(5, password.data(), 5, password.data());
        change.adjustForFirmware(CVersion(c.firmware));
        EXPECT_EQ(change.getDataLength(), c.changeLength);
        // The two length words and two passwords take 4 + 16 + 4 + 16 = 40 bytes, so the short
        // form loses only the last 8 zeros. The length words hold 16 although 5 was passed.
        const Bytes full = cat({le32(16), password, le32(16), password, zeros(8)});
        EXPECT_EQ(dataOf(change), Bytes(full.begin(), full.begin() + c.changeLength));
    }
}

// A bad argument is logged but doesn't stop the command from being built. Length 0 with a block
// present is accepted, 16 is the largest accepted length, and a missing block is reported whatever
// its length.
TEST(ClassicCatalogue, ChangePasswordChecksItsArguments) {
    LogCapture& log = LogCapture::instance();
    // Holds the text of the checked condition, so rewording that condition or renaming its
    // variables means updating this string. It stops inside the file name, leaving out whatever
    // comes after.
    const std::wstring assertion =
        L"vex_assert --- [pPrevPassword && pNewPassword && dwPrevPasswordActualSize <= VexDepositPasswordSizeCns && "
        L"dwNewPasswordActualSize <= VexDepositPasswordSizeCns] (DepositVEXCommands";
    const Bytes password = pattern(16, 0x50);
    struct Case {
        const char* name;
        unsigned long oldLength;
        bool oldGiven;
        unsigned long newLength;
        bool newGiven;
        bool asserts;
    };
    const Case cases[] = {
        {"both 16", 16, true, 16, true, false},    {"empty passwords", 0, true, 0, true, false},
        {"old too long", 17, true, 3, true, true}, {"new too long", 3, true, 100, true, true},
        {"no old block", 3, false, 3, true, true}, {"no new block", 3, true, 3, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, otherwise assertions from earlier rows would be counted again.
        log.clear();
        CVEXChngDepositPasswordCommand command(c.oldLength, c.oldGiven ? password.data() : nullptr, c.newLength,
                                               c.newGiven ? password.data() : nullptr);
        EXPECT_EQ(log.count(assertion), c.asserts ? 1 : 0);
        // The expected block is independent of the lengths passed: even with 17 or 100, exactly 16
        // password bytes are copied and the length word stays 16. A missing block leaves zeros in
        // its place.
        EXPECT_EQ(dataOf(command), cat({le32(16), c.oldGiven ? password : zeros(16), le32(16),
                                        c.newGiven ? password : zeros(16), zeros(8)}));
    }
}

// Models a read-modify-write: the write command starts as a full copy of the reply, so words the
// caller doesn't touch go back as they came.
TEST(ClassicCatalogue, FixedConfigurationWriteCopiesTheReadAndChangesOnlyUnitWords) {
    CVEXGetCurrFixConfigCommand read;
    const Bytes reply = pattern(16, 0x11);
    // Puts a reply into the read command's block by hand, in place of a transfer.
    std::memcpy(read.getData(), reply.data(), reply.size());

    CVEXSetVexFixConfigCommand untouched(read);
    EXPECT_EQ(untouched.getOpcode(), 0x49);
    EXPECT_EQ(untouched.getDirection(), 0);
    EXPECT_EQ(dataOf(untouched), reply);

    CVEXSetVexFixConfigCommand write(read);
    // Unit words start at byte 8 and are little-endian, so bit 1 of unit 0 lies in byte 8. The
    // pattern has 0x19 there, which becomes 0x1B.
    write.setLunWord(0, read.getLunWord(0) | 2);
    write.setLunWord(1, 0xCAFEF00D);
    Bytes expected = reply;
    expected[8] |= 2;
    const Bytes unit1 = le32(0xCAFEF00D);
    // Unit 1 takes bytes 12 to 15, here 0D F0 FE CA.
    std::copy(unit1.begin(), unit1.end(), expected.begin() + 12);
    EXPECT_EQ(dataOf(write), expected);
    EXPECT_EQ(dataOf(read), reply);  // the read command is not changed

    LogCapture::instance().clear();
    // Unit 2 would need bytes 16 to 19 of a 16-byte block; the call must leave the data unchanged
    // and log one assertion.
    write.setLunWord(2, 0xFFFFFFFF);  // no third unit in the block
    EXPECT_EQ(dataOf(write), expected);
    EXPECT_EQ(LogCapture::instance().count(L"vex_assert --- [inBlock]"), 1);
}

// The data block is a 24-byte header followed by up to 512 token bytes, and its length follows the
// size of the chunk last accepted.
TEST(ClassicCatalogue, EncryptionTokenChunks) {
    const Bytes header = pattern(24, 0x01);
    const Bytes chunk = pattern(512, 0x40);
    vex::CVEXEncryptionTokenCommand command(1, 512, header.data());
    EXPECT_EQ(command.getDataLength(), 536u);

    // The chunk size goes in two places: this call sets the parameters, and setTokenData sets the
    // data length to 24 + 100 = 124.
    command.setParam2x16(3, 100);
    EXPECT_TRUE(command.setTokenData(chunk.data(), 100));
    EXPECT_EQ(command.getDataLength(), 124u);
    EXPECT_EQ(paramsOf(command), padTo(cat({le16(3), le16(100)}), 7));
    EXPECT_EQ(dataOf(command), cat({header, Bytes(chunk.begin(), chunk.begin() + 100)}));

    // A later full chunk is still bounded by the 536-byte block, not by 124.
    EXPECT_TRUE(command.setTokenData(chunk.data(), 512));
    EXPECT_EQ(command.getDataLength(), 536u);
    EXPECT_EQ(dataOf(command), cat({header, chunk}));

    LogCapture& log = LogCapture::instance();
    // 513 is one byte more than the block has room for. 0xFFFFFFF0 checks the sum: where unsigned
    // long has 32 bits, adding 24 wraps to 8, which would pass a careless bound.
    for (unsigned long n : {513ul, 0xFFFFFFF0ul}) {
        SCOPED_TRACE(n);
        log.clear();
        // Sets a known length of 24 + 8 = 32 first, so the check below proves that the refused
        // call left it alone.
        EXPECT_TRUE(command.setTokenData(chunk.data(), 8));
        EXPECT_FALSE(command.setTokenData(chunk.data(), n));
        EXPECT_EQ(command.getDataLength(), 32u);
        EXPECT_EQ(log.count(L"vex_assert --- [fResult] (CryptoVEXCommands"), 1);
    }

    vex::CVEXReadEncryptionTokenCommand read(512);
    // Changes the parameter only; the reply block keeps its full 512 bytes even when 100 is asked
    // for.
    read.setParam16(100);
    EXPECT_EQ(paramsOf(read), padTo(le16(100), 7));
    EXPECT_EQ(read.getDataLength(), 512u);
}

// CommandCase has no column for a command descriptor block, so this command is checked field by
// field.
TEST(ClassicCatalogue, RawCdTrackWrite) {
    CSCSIWriteCDTrackCommand command;
    EXPECT_EQ(command.getCdbSize(), 10u);
    EXPECT_EQ(Bytes(command.getCdb(), command.getCdb() + 10), cat({{0xAA}, zeros(9)}));
    EXPECT_EQ(command.getDataLength(), 2352u);
    EXPECT_EQ(command.getDirection(), 0);
    EXPECT_EQ(command.getUnitByte(), 0);
    // Fatal on purpose: the next line builds a range from this pointer and would read through
    // null.
    ASSERT_NE(command.getData(), nullptr);
    EXPECT_EQ(Bytes(command.getData(), command.getData() + 2352), zeros(2352));
}

}  // namespace
