// Every smart-drive vendor command: operation code, direction, data length,
// parameter bytes and outgoing data, byte for byte.

#include "CommandExpect.h"
#include "Q7AUXCommands.h"
#include "Q7CDCommands.h"
#include "Q7CECommands.h"
#include "Q7CfgCommands.h"
#include "Q7HACommands.h"
#include "Q7PACommands.h"
#include "Q7PSSCommands.h"
#include "Q7SCSICommand.h"
#include "Q7SDCommands.h"
#include "Q7THCommands.h"

#include "../common/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vorn;
using namespace qh::test;

namespace {

// Returns a factory rather than a finished command, so construction happens when a test calls it
// and any assertion logged by the constructor can be counted at that moment. The arguments are
// captured by value with their deduced types: a pointer is copied but not what it points at, so
// the arrays behind it must outlive the factory.
template <typename T, typename... Args>
std::function<std::unique_ptr<CPrivateCommand>()> make(Args... args) {
    return [=] { return std::unique_ptr<CPrivateCommand>(new T(args...)); };
}

// Casts to these names in the tables settle the types that make deduces, since a bare 3 would be
// carried as an int.
typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned long u32;

// Each row gives a name, a factory, the operation code, the direction, the data length, the
// parameter bytes and the expected data. In these rows direction 0 carries bytes to the drive, 1
// brings a reply back and 2 has no data, so its length is 0.
TEST(SmartCatalogue, EveryCommandFramesItsBytes) {
    // The inputs start from different seeds, so a command that swapped modulus and exponent, or
    // the old and new digest, would not match its row.
    const Bytes modulus = pattern(64, 0x40);
    const Bytes exponent = pattern(64, 0x90);
    const Bytes block64 = pattern(64, 0x11);
    const Bytes digest = pattern(16, 0xD0);
    const Bytes newDigest = pattern(16, 0xE0);
    const Bytes pcId = pattern(16, 0x70);
    const Bytes hostId = pattern(64, 0x20);
    const Bytes page = pattern(512, 0x03);
    // Seven characters without a terminator: after the two-byte page number they fill the nine
    // parameter bytes exactly, 2 + 7 = 9.
    const Bytes pagePassword = {'S', 'e', 'c', 'r', 'e', 't', '7'};
    const Bytes key = pattern(24, 0xA0);
    // 488 is what a 512-byte block leaves after the 24-byte key, so the largest 3DES row uses all
    // of it and the 40-byte rows only the first 16 bytes.
    const Bytes input = pattern(488, 0x01);
    // Three domain records of eight bytes; with the count byte in front, the set-configuration
    // block is 1 + 3 * 8 = 25 bytes.
    const Bytes records = pattern(24, 0x31);
    // One record in wire order: type 2, unit 255, then flags and sector count with the low byte
    // first, which gives 02 FF 09 00 56 34 12 00.
    const Bytes record = cat({{2, 255}, le16(0x0009), le32(0x00123456)});
    const Bytes removal = {0, 1, 0};
    // Not const, because the read-page command takes this memory as its destination. The 0x61 row
    // therefore expects this pattern and not zeros: building the command must leave the caller's
    // bytes alone.
    Bytes readPage = pattern(512, 0x55);

    // The commands take raw pointers, so the vectors above must stay alive and unresized until the
    // loop below has built every row.
    const u8* mod = modulus.data();
    const u8* exp = exponent.data();
    const u8* b64 = block64.data();
    const u8* dg = digest.data();
    const u8* dg2 = newDigest.data();
    const u8* pc = pcId.data();
    const u8* host = hostId.data();
    const u8* img = page.data();
    const u8* pwd = pagePassword.data();
    u8* readBuf = readPage.data();

    // Byte order differs by command. The CD write sends block and count high byte first, so block
    // 258 (0x102) becomes 00 00 01 02, while sector, size and page numbers go low byte first.
    // Change-type sends three bytes of its last argument: 0x00ABCDEF becomes EF CD AB. The two
    // derived 0x8B commands take no access type and supply 3 and 2 themselves. Replies expect
    // zeros, since a command's own block starts cleared. The 0x21 block has room for the count
    // byte and four records, 1 + 4 * 8 = 33.
    const CommandCase cases[] = {
        // Auxiliary, sector and CD.
        {"0x100 ready pulse", make<CQ7_AUX_ReadyNotReadyPulse_Cmd>((u8)3), 0x100, 2, 0, {3}, {}},
        {"0x101 detach/attach",
         make<CQ7AUXDetachAttachCmd>(80ul, 40000ul, 1ul),
         0x101,
         0,
         12,
         {},
         cat({le32(80), le32(40000), le32(1)}),
         1},
        {"0x102 error code", make<CQ7_AUX_GetErrorCode_Cmd>(), 0x102, 1, 512, {}, zeros(512)},
        {"0x103 firmware version", make<CQ7_AUX_GetFwVersion_Cmd>(), 0x103, 1, 24, {}, zeros(24)},
        {"0x6A sector write", make<CQ7_WriteSectorHID_Cmd>(0x0A0B0C0Dul, (u8)2), 0x6A, 0, 512,
         cat({{2}, le32(0x0A0B0C0D)}), zeros(512)},
        {"0x40 CD lock", make<CQ7CDLockCmd>((u8)1, mod, exp), 0x40, 0, 128, {1}, cat({modulus, exponent})},
        {"0x41 CD unlock", make<CQ7CDUnlockCmd>((u8)1), 0x41, 2, 0, {1}, {}},
        {"0x42 CD write, block 258",
         make<CQ7CDWriteBuffer>((u8)1, 258ul, 1ul),
         0x42,
         0,
         2048,
         {1, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x01},
         zeros(2048)},
        {"0x42 CD write, 3 blocks", make<CQ7CDWriteBuffer>((u8)0, 0x01020304ul, 3ul), 0x42, 0, 3 * 2048,
         cat({{0}, be32(0x01020304), be32(3)}), zeros(3 * 2048)},
        // Secure session.
        {"0x81 device public key", make<CQ7PSSRSAGetDevicePublicKeyCmd>(), 0x81, 1, 128, {}, zeros(128)},
        {"0x82 host public key",
         make<CQ7PSSRSASetHostPublicKeyCmd>(mod, exp),
         0x82,
         0,
         128,
         {},
         cat({modulus, exponent})},
        {"0x83 host challenge", make<CQ7PSSRSASetHostRandomChallengeCmd>(b64), 0x83, 0, 64, {}, block64},
        {"0x84 drive's answer", make<CQ7PSSRSAVerifyDevicePublicKeyCmd>(), 0x84, 1, 64, {}, zeros(64)},
        {"0x85 drive's challenge", make<CQ7PSSRSAGetDeviceRandomChallengeCmd>(), 0x85, 1, 64, {}, zeros(64)},
        {"0x86 host's answer", make<CQ7PSSRSAVerifyHostPublicKeyCmd>(b64), 0x86, 0, 64, {}, block64},
        {"0x87 host secret", make<CQ7PSSRSASetHostSecretNumberCmd>(b64), 0x87, 0, 64, {}, block64},
        {"0x88 drive secret", make<CQ7PSSRSAGetDeviceSecretNumberCmd>(), 0x88, 1, 64, {}, zeros(64)},
        {"0x89 end session", make<CQ7PSSTerminateSecureSessionCmd>(), 0x89, 2, 0, {}, {}},
        {"0x8A session type", make<CQ7PSSGetSecureSessionTypeCmd>(), 0x8A, 1, 4, {}, zeros(4)},
        {"0x8B secure access",
         make<CPSSStartSecureSessionCmd>((u8)4, 0x01020304ul),
         0x8B,
         2,
         0,
         cat({{4}, le32(0x01020304)}),
         {}},
        {"0x8B private area", make<CQ7PSSStartPrivateAreaSecureSessionCmd>((u8)1), 0x8B, 2, 0, cat({{1}, le32(3)}), {}},
        {"0x8B CD owners", make<CQ7PSSStartCDOwnersSecureSessionCmd>((u8)2), 0x8B, 2, 0, cat({{2}, le32(2)}), {}},
        // Private area.
        {"0xA0 area parameters", make<CQ7_PRA_GetAreaParameters_Cmd>((u8)1), 0xA0, 1, 16, {1}, zeros(16)},
        {"0xA1 boundaries", make<CQ7_PRA_GetConfigurationBoundaries_Cmd>((u8)1), 0xA1, 1, 4, {1}, zeros(4)},
        {"0xA2 configure",
         make<CQ7_PRA_ConfigPrivateArea_Cmd>((u8)1, 0x00200000ul, dg),
         0xA2,
         0,
         20,
         {1},
         cat({le32(0x00200000), digest})},
        {"0xA3 closest size", make<CQ7_PRA_CalcClosestValidSize_Cmd>((u8)1, 0x00ABCDEFul, (u8)1), 0xA3, 1, 4,
         cat({{1}, le32(0x00ABCDEF), {1}}), zeros(4)},
        {"0xA4 open", make<CQ7_PRA_Open_Cmd>((u8)1, dg), 0xA4, 0, 16, {1}, digest},
        {"0xA5 close", make<CQ7_PRA_Close_Cmd>((u8)1), 0xA5, 2, 0, {1}, {}},
        {"0xA6 change password",
         make<CQ7_PRA_ChangePassword_Cmd>((u8)1, dg, dg2),
         0xA6,
         0,
         32,
         {1},
         cat({digest, newDigest})},
        {"0xA7 make public", make<CMakeSecuredDiskPublic>((u8)1, dg), 0xA7, 0, 16, {1}, digest},
        // Domain configuration.
        {"0x20 valid domain size", make<CQ7CfgCalcValidDomainSizeCmd>((u8)3, 0x00010000ul, (u8)1), 0x20, 1, 4,
         cat({{3}, le32(0x00010000), {1}}), zeros(4)},
        {"0x21 configuration, 4 records", make<CQ7CfgGetDeviceCfgCmd>((u8)4), 0x21, 1, 33, {}, zeros(33)},
        {"0x22 set configuration",
         make<CQ7CfgSetDeviceCfgCmd>((u8)3, records.data()),
         0x22,
         0,
         25,
         {},
         cat({{3}, records})},
        {"0x23 add domain", make<CQ7CfgDomainAddCmd>(record.data()), 0x23, 0, 8, {}, record},
        {"0x24 remove domain", make<CQ7CfgDomainRemoveCmd>(removal.data(), 3ul), 0x24, 0, 3, {}, removal},
        {"0x25 change type",
         make<CQ7CfgDomainChangeTypeCmd>((u8)2, (u8)4, 0x00ABCDEFul),
         0x25,
         0,
         5,
         {},
         {2, 4, 0xEF, 0xCD, 0xAB}},
        {"0x26 set flags", make<CQ7CfgDomainSetFlagsCmd>((u8)1, (u16)0xFFF5), 0x26, 0, 3, {}, {1, 0xF5, 0xFF}},
        // Hidden area.
        {"0x60 write page", make<CQ7HAWritePageCmd>((u16)0x0102, img), 0x60, 0, 512, le16(0x0102), page},
        {"0x61 read page", make<CQ7HAReadPageCmd>((u16)0x0102, 0xA1B2C3D4ul, readBuf), 0x61, 1, 512,
         cat({le16(0x0102), le32(0xA1B2C3D4)}), readPage},
        {"0x62 write protected page", make<CQ7HAWriteProtectedPageCmd>((u16)7, pwd, img), 0x62, 0, 512,
         cat({le16(7), pagePassword}), page},
        {"0x63 read protected page", make<CQ7HAReadProtectedPageCmd>((u16)7, pwd), 0x63, 1, 512,
         cat({le16(7), pagePassword}), zeros(512)},
        {"0x64 set write password",
         make<CQ7HASetWritePasswordCmd>((u16)0x0203, pwd),
         0x64,
         2,
         0,
         cat({le16(0x0203), pagePassword}),
         {}},
        {"0x65 set read password",
         make<CQ7HASetReadPasswordCmd>((u16)0x0203, pwd),
         0x65,
         2,
         0,
         cat({le16(0x0203), pagePassword}),
         {}},
        // Crypto engine.
        {"0xE0 3DES encrypt, 16 bytes", make<CQ7_CE_3DESEncryptData_Cmd>((u16)40, key.data(), input.data()), 0xE0, 0,
         40, le16(40), cat({key, Bytes(input.begin(), input.begin() + 16)})},
        {"0xE0 3DES encrypt, 488 bytes", make<CQ7_CE_3DESEncryptData_Cmd>((u16)512, key.data(), input.data()), 0xE0, 0,
         512, le16(512), cat({key, input})},
        {"0x123 3DES decrypt", make<CQ7_CE_3DESDecryptData_Cmd>((u16)40, key.data(), input.data()), 0x123, 0, 40,
         le16(40), cat({key, Bytes(input.begin(), input.begin() + 16)})},
        {"0xE1 3DES result", make<CQ7_CE_3DES_GetEncrypedDecryptedData_Cmd>((u16)16), 0xE1, 1, 16, le16(16), zeros(16)},
        {"0xE2 random number", make<CQ7_CE_GenerateRandomNumber_Cmd>(), 0xE2, 1, 64, {}, zeros(64)},
        // Trusted host.
        {"0xC0 create trusted-host id",
         make<CQ7_TH_CreateTrustedHostID_Cmd>((u8)1, pc, dg),
         0xC0,
         0,
         32,
         {1},
         cat({pcId, digest})},
        {"0xC1 trusted-host id", make<CQ7_TH_GetTrustedHostID_Cmd>((u8)1), 0xC1, 1, 64, {1}, zeros(64)},
        {"0xC2 open from trusted host",
         make<CQ7_TH_OpenPrivateArea_Cmd>((u8)1, pc, host),
         0xC2,
         0,
         80,
         {1},
         cat({pcId, hostId})},
    };
    // Nine is the number of parameter bytes a smart command carries; a row lists just the leading
    // ones that its constructor sets.
    for (const CommandCase& c : cases) expectCommand(c, 9);
}

// The parameters are a two-byte type, a four-byte length and one more byte, low byte first: 0xBEEF
// goes out as EF BE and 0x0304 as 04 03 00 00. The same length also sizes the reply block, here
// 772 bytes, so the two must agree.
TEST(SmartCatalogue, ServiceQueryParameters) {
    const CommandCase cases[] = {
        {"all services, extended", make<CQ7_SD_QueryService_Cmd>((unsigned short)3, 10ul, (unsigned char)1), 0x00, 1,
         10, cat({le16(3), le32(10), {1}}), zeros(10)},
        {"version, short", make<CQ7_SD_QueryService_Cmd>((unsigned short)3, 6ul, (unsigned char)0), 0x00, 1, 6,
         cat({le16(3), le32(6), {0}}), zeros(6)},
        {"another type and length", make<CQ7_SD_QueryService_Cmd>((unsigned short)0xBEEF, 0x0304ul, (unsigned char)1),
         0x00, 1, 0x304, cat({le16(0xBEEF), le32(0x0304), {1}}), zeros(0x304)},
    };
    for (const CommandCase& c : cases) expectCommand(c, 9);
}

// One block has two views here. A call through CQ7PrivateCommand gives the part singled out by the
// command, while the qualified CPrivateCommand call gives everything that is transferred. Mixing
// them up would either drop the size from the transfer or treat it as part of the digest.
TEST(SmartCatalogue, ConfigureEncryptsOnlyTheDigest) {
    const Bytes digest = pattern(16, 0xD0);
    CQ7_PRA_ConfigPrivateArea_Cmd command(1, 4096, digest.data());
    const CQ7PrivateCommand& asSmart = command;
    // A fatal check, because the next expectation does pointer arithmetic on this address.
    ASSERT_NE(command.CPrivateCommand::getData(), nullptr);
    // The four-byte size comes first, so the digest starts at offset 4 and takes the remaining 20
    // - 4 = 16 bytes.
    EXPECT_EQ(asSmart.getData(), command.CPrivateCommand::getData() + 4);
    EXPECT_EQ(asSmart.getDataLength(), 16u);
    EXPECT_EQ(Bytes(asSmart.getData(), asSmart.getData() + asSmart.getDataLength()), digest);
    // The whole block still travels: 20 bytes, the size in clear first.
    EXPECT_EQ(command.CPrivateCommand::getDataLength(), 20u);

    // Every other command designates its whole block.
    CQ7_PRA_Open_Cmd open(1, digest.data());
    const CQ7PrivateCommand& other = open;
    EXPECT_EQ(other.getData(), open.CPrivateCommand::getData());
    EXPECT_EQ(other.getDataLength(), 16u);
}

// A long transfer can reuse one command object: the setters rewrite the address bytes in place and
// must leave the other parameters as they were.
TEST(SmartCatalogue, SectorAndBlockAddressesMoveOn) {
    CQ7_WriteSectorHID_Cmd sector(10, 2);
    // The leading 2 from the constructor has to survive; the four bytes after it become EF BE AD
    // DE.
    sector.setSector(0xDEADBEEF);
    EXPECT_EQ(paramsOf(sector), padTo(cat({{2}, le32(0xDEADBEEF)}), 9));
    Bytes data = pattern(512, 0x44);
    // After attaching, the command points straight at the caller's memory and does not own it, so
    // the buffer must outlive the command's use of it.
    sector.attachData(data.data(), 512);
    EXPECT_EQ(sector.getData(), data.data());
    EXPECT_FALSE(sector.ownsData());

    CQ7CDWriteBuffer cd(5, 0, 1);
    // Just the four address bytes change, from 0 to 00 00 01 02; the 5 before them and the block
    // count of 1 after them stay.
    cd.setLba(258);
    EXPECT_EQ(paramsOf(cd), Bytes({5, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x01}));
}

// The general command keeps whatever type it is given, while the two derived ones fix theirs, to
// the same 3 and 2 that their 0x8B parameter bytes carry.
TEST(SmartCatalogue, SecureAccessTypeIsKept) {
    EXPECT_EQ(CPSSStartSecureSessionCmd(0, 7).getType(), 7u);
    EXPECT_EQ(CQ7PSSStartPrivateAreaSecureSessionCmd(0).getType(), 3u);
    EXPECT_EQ(CQ7PSSStartCDOwnersSecureSessionCmd(0).getType(), 2u);
}

// The 3DES block is the 24-byte key followed by the input, and the length argument covers both. A
// length that leaves no room for input is reported through the log, yet construction goes on with
// as much as fits.
TEST(SmartCatalogue, TripleDesLengthRules) {
    LogCapture& log = LogCapture::instance();
    const Bytes key = pattern(24, 0xA0);
    const Bytes input = pattern(16, 0x01);
    const std::wstring lengthAssertion = L"vex_assert --- [dataLength > Q7_CE_3DESEncryptDecryptData_KeyLength]";

    // The log is a shared instance, so it is emptied before each construction; otherwise earlier
    // reports would spoil the exact count of 1.
    log.clear();
    // The rule is strictly greater: 24 > 24 is false, so a length equal to the key is reported
    // although the key fits whole.
    CQ7_CE_3DESEncryptData_Cmd exact(24, key.data(), input.data());
    EXPECT_EQ(log.count(lengthAssertion), 1);
    EXPECT_EQ(dataOf(exact), key);

    // Shorter than the key: the key is cut to the block, nothing more is copied.
    log.clear();
    CQ7_CE_3DESDecryptData_Cmd shorter(10, key.data(), input.data());
    EXPECT_EQ(log.count(lengthAssertion), 1);
    EXPECT_EQ(dataOf(shorter), Bytes(key.begin(), key.begin() + 10));

    log.clear();
    // Length 0 breaks two rules, the length check and the transfer check, and leaves the command
    // without a data block, hence the null pointer.
    CQ7_CE_3DESEncryptData_Cmd empty(0, key.data(), input.data());
    EXPECT_EQ(log.count(lengthAssertion), 1);
    EXPECT_EQ(log.count(L"vex_assert --- [this->Transfer()] (Q7CECommands"), 1);
    EXPECT_EQ(empty.getData(), nullptr);

    log.clear();
    // A missing key does not shift the input: its 24 bytes stay zero and the 16 input bytes still
    // start at offset 24.
    CQ7_CE_3DESEncryptData_Cmd noKey(40, nullptr, input.data());
    EXPECT_EQ(log.count(L"vex_assert --- [pKey]"), 1);
    EXPECT_EQ(dataOf(noKey), cat({zeros(24), input}));
    // The log is not cleared in between; the two reports name different arguments, so each can
    // still be counted separately.
    CQ7_CE_3DESEncryptData_Cmd noInput(40, key.data(), nullptr);
    EXPECT_EQ(log.count(L"vex_assert --- [pData]"), 1);
    EXPECT_EQ(dataOf(noInput), cat({key, zeros(16)}));
}

// A null pointer must not stop construction. It gives one report, its field stays zero, and the
// fields around it are still filled at their usual offsets.
TEST(SmartCatalogue, NullArgumentsAreReportedAndLeaveZeros) {
    LogCapture& log = LogCapture::instance();
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CPrivateCommand>()> make;
        // The start of the report after its common prefix. Where the same expression occurs in
        // more than one source, such as [pPassword], the file name is included to tell them apart.
        const wchar_t* assertion;
        Bytes data;
    };
    const Bytes some = pattern(64, 0x10);
    // Digests and ids take 16 bytes from the pointer, so rows that pass the 64-byte source to them
    // expect just its first 16.
    const Bytes some16(some.begin(), some.begin() + 16);
    const unsigned char* s = some.data();
    // A typed null is needed: make would deduce int from a plain 0, and an int variable does not
    // convert to a pointer.
    const unsigned char* none = nullptr;
    // For example, the configure row keeps its size, 10 00 00 00, ahead of 16 zeros, and the
    // records row keeps its count byte 2 ahead of 2 * 8 = 16 zeros.
    const Case cases[] = {
        {"CD lock modulus", make<CQ7CDLockCmd>((u8)0, none, s), L"[publicKeyModulus != NULL] (Q7CDCommands",
         cat({zeros(64), some})},
        {"CD lock exponent", make<CQ7CDLockCmd>((u8)0, s, none), L"[publicKeyExponent!= NULL] (Q7CDCommands",
         cat({some, zeros(64)})},
        {"host modulus", make<CQ7PSSRSASetHostPublicKeyCmd>(none, s), L"[hostKeyModulus != NULL] (Q7PSSCommands",
         cat({zeros(64), some})},
        {"host exponent", make<CQ7PSSRSASetHostPublicKeyCmd>(s, none), L"[hostKeyExponent != NULL] (Q7PSSCommands",
         cat({some, zeros(64)})},
        {"host challenge", make<CQ7PSSRSASetHostRandomChallengeCmd>(none), L"[hostRandomChallenge != NULL]", zeros(64)},
        {"host answer", make<CQ7PSSRSAVerifyHostPublicKeyCmd>(none), L"[pDeviceRandomChallenge != NULL]", zeros(64)},
        {"host secret", make<CQ7PSSRSASetHostSecretNumberCmd>(none), L"[pHostSecureNumber != NULL]", zeros(64)},
        {"configure digest", make<CQ7_PRA_ConfigPrivateArea_Cmd>((u8)0, 0x10ul, none),
         L"[pPassword != NULL] (Q7PACommands", cat({le32(0x10), zeros(16)})},
        {"open digest", make<CQ7_PRA_Open_Cmd>((u8)0, none), L"[pPassword] (Q7PACommands", zeros(16)},
        {"old digest", make<CQ7_PRA_ChangePassword_Cmd>((u8)0, none, s), L"[pOldPassword]", cat({zeros(16), some16})},
        {"new digest", make<CQ7_PRA_ChangePassword_Cmd>((u8)0, s, none), L"[pNewPassword]", cat({some16, zeros(16)})},
        {"make public", make<CMakeSecuredDiskPublic>((u8)0, none), L"[pData] (Q7PACommands", zeros(16)},
        {"records", make<CQ7CfgSetDeviceCfgCmd>((u8)2, none), L"[dataBuffer] (Q7CfgCommands", cat({{2}, zeros(16)})},
        {"page image", make<CQ7HAWritePageCmd>((u16)1, none), L"[pPageContent != NULL] (Q7HACommands", zeros(512)},
        {"PC id", make<CQ7_TH_CreateTrustedHostID_Cmd>((u8)0, none, s), L"[pPC_ID] (Q7THCommands",
         cat({zeros(16), some16})},
        {"trusted-host digest", make<CQ7_TH_CreateTrustedHostID_Cmd>((u8)0, s, none), L"[pPassword] (Q7THCommands",
         cat({some16, zeros(16)})},
        {"trusted-host id", make<CQ7_TH_OpenPrivateArea_Cmd>((u8)0, s, none), L"[pTrustedHostID]",
         cat({some16, zeros(64)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the factory call, because the report is written while the command is
        // being constructed.
        log.clear();
        std::unique_ptr<CPrivateCommand> command = c.make();
        EXPECT_EQ(log.count(std::wstring(L"vex_assert --- ") + c.assertion), 1);
        EXPECT_EQ(dataOf(*command), c.data);
    }
}

// Reading a page fills the caller's memory directly, whereas writing one works from a private
// copy, so the two commands differ in who owns the block.
TEST(SmartCatalogue, CallerPageBufferIsNotOwned) {
    Bytes buffer = pattern(512, 0x66);
    // A separate copy, to show that neither building nor destroying the read command alters the
    // caller's bytes.
    const Bytes before = buffer;
    {
        // The inner scope ends the command's life before the comparison, so the effect of its
        // destructor is covered as well.
        CQ7HAReadPageCmd read(1, 2, buffer.data());
        EXPECT_FALSE(read.ownsData());
        EXPECT_EQ(read.getData(), buffer.data());
    }
    EXPECT_EQ(buffer, before);
    // The write copies the image into its own block.
    CQ7HAWritePageCmd write(1, buffer.data());
    EXPECT_TRUE(write.ownsData());
    EXPECT_NE(write.getData(), buffer.data());
}

TEST(SmartCatalogue, SmartBlockCarriesNineParameterBytes) {
    // What the SCSI executor does with a command: the family's 12-byte block
    // over the command's own data, all nine parameter bytes copied.
    CQ7_PRA_CalcClosestValidSize_Cmd command(0x07, 0x11223344, 1);
    // The qualified calls hand over the whole block. The narrower view that a smart command may
    // give of its data would shorten the transfer.
    CQ7SCSICommand block(command.CPrivateCommand::getData(), command.CPrivateCommand::getDataLength(),
                         command.getOpcode(), command.getDirection(), command.getByte());
    ASSERT_TRUE(block.setParams(command.getParams(), command.getParamsSize()));
    // Three leading bytes, with the operation code 0xA3 second, and then nine parameters make
    // twelve. The size 0x11223344 appears as 44 33 22 11, and the unused parameters at the end are
    // zero.
    EXPECT_EQ(Bytes(block.getCdb(), block.getCdb() + block.getCdbSize()),
              Bytes({0xFF, 0xA3, 0x00, 0x07, 0x44, 0x33, 0x22, 0x11, 0x01, 0x00, 0x00, 0x00}));
    // The block refers to the command's own memory and holds no copy, so the command has to
    // outlive it.
    EXPECT_EQ(block.getData(), command.CPrivateCommand::getData());
}

}  // namespace
