// Host account id (digest and folding of a given text, the host's own id) and
// the trust-token file of a drive (name, folder, write, read, delete, serial
// numbers that cannot be file names).

#include "AccountID.h"
#include "SHWinShell.h"
#include "TrustToken.h"
#include "UserDataReader.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "../device_config/DebugOutputCapture.h"

namespace {

using Id = std::array<BYTE, CAccountID::ACCOUNT_ID_LENGTH>;

struct IdCase {
    const wchar_t* text;
    Id expected;  // SHA-1 of the UTF-16LE bytes (openssl dgst -sha1), folded
};

// The first two rows are also used by index in the test of differing texts, so they must stay in
// front.
const IdCase kIdCases[] = {
    {L"/alice/QH-HOST/1234567890l/00-11-22-33-44-55",
     {0x7B, 0x2D, 0x0B, 0x9F, 0x9D, 0x93, 0x6F, 0xC5, 0x92, 0x0E, 0x69, 0x0F, 0x3A, 0xC8}},
    // Differs from the text above only in its last character.
    {L"/alice/QH-HOST/1234567890l/00-11-22-33-44-66",
     {0xDC, 0xCA, 0x30, 0x97, 0x7E, 0x1D, 0xC3, 0xC7, 0xA1, 0x33, 0xE2, 0x9D, 0x5A, 0xB1}},
    {L"CORP.EXAMPLE/b\u00e9atrice/\u4e3b\u673a/42l",
     {0x64, 0x78, 0x0E, 0x25, 0x7C, 0x78, 0x8C, 0x80, 0xA1, 0x37, 0x4F, 0xEC, 0xD7, 0x1B}},
    {L"x", {0x19, 0x26, 0x2A, 0xEF, 0xFF, 0x63, 0x51, 0x5E, 0x03, 0x3C, 0xF8, 0xC4, 0x8A, 0x1C}},
};

class AccountIdOfText : public testing::TestWithParam<IdCase> {};

// The comparison takes in the whole array, so both the digest and the way it is folded into the
// shorter id must match the table.
TEST_P(AccountIdOfText, IsTheFoldedDigestOfEveryByte) {
    Id id{};
    ASSERT_TRUE(CAccountID::ComputeID(GetParam().text, id.data()));
    EXPECT_EQ(GetParam().expected, id);
}

INSTANTIATE_TEST_SUITE_P(Texts, AccountIdOfText, testing::ValuesIn(kIdCases));

// These two texts share everything up to their last two characters. An id computed from only the
// front part of the text would come out the same for both.
TEST(AccountId, TextsDifferingInTheirSecondHalfGetDifferentIds) {
    Id first{}, second{};
    ASSERT_TRUE(CAccountID::ComputeID(kIdCases[0].text, first.data()));
    ASSERT_TRUE(CAccountID::ComputeID(kIdCases[1].text, second.data()));
    EXPECT_NE(first, second);
}

TEST(AccountId, HostIdIsStableAndItsTraceHoldsNoIdentity) {
    // Created before the account object, so that the lines traced while the id is generated are
    // captured.
    qh::test::DebugOutputCapture capture;
    CAccountID account;
    const CString text = account.GatherAccountInfo();
    // A stand-alone prefix has no domain.
    ASSERT_FALSE(text.IsEmpty());
    EXPECT_EQ(L'/', text[0]);

    const BYTE* id = account.GetAccountID();
    ASSERT_NE(nullptr, id);
    // The bytes are copied out so that later comparisons do not depend on the object's own buffer.
    Id stored{};
    std::copy(id, id + stored.size(), stored.begin());
    EXPECT_EQ(id, account.GetAccountID());  // kept, not generated again

    // Ties the two ways together: hashing the gathered text directly must give the id that the
    // object generated by itself.
    Id direct{};
    ASSERT_TRUE(CAccountID::ComputeID(text, direct.data()));
    EXPECT_EQ(direct, stored);

    // A second object has no id kept from the first, so equal bytes show that the id depends on
    // the host and not on the instance.
    CAccountID other;
    const BYTE* otherId = other.GetAccountID();
    ASSERT_NE(nullptr, otherId);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), otherId));

    // Neither the user nor the computer shows in the trace, only the text's length.
    wchar_t user[257] = {};
    DWORD size = 257;
    ASSERT_TRUE(::GetUserNameW(user, &size));
    wchar_t computer[16] = {};
    size = 16;
    ASSERT_TRUE(::GetComputerNameW(computer, &size));
    ASSERT_TRUE(capture.Installed());
    const std::wstring& traced = capture.Text();
    // The two lines that must be present come first: they prove that the capture worked. On an
    // empty capture the searches for absent text would pass without showing anything.
    EXPECT_NE(std::wstring::npos, traced.find(L"GenerateAccountID"));
    EXPECT_NE(std::wstring::npos, traced.find(L"account ID generated"));
    EXPECT_EQ(std::wstring::npos, traced.find(user));
    EXPECT_EQ(std::wstring::npos, traced.find(computer));
    EXPECT_EQ(std::wstring::npos, traced.find((LPCWSTR)text));
}

// A serial number of this process's own, so that test programs running at the
// same time in the prefix never share a token file.
std::wstring ownSerial(const wchar_t* tag) {
    // Process 412 with the tag "rw" gives "TT412-rw". Letters, digits and the hyphen are all
    // accepted in a serial number.
    return std::wstring(L"TT") + std::to_wstring(::GetCurrentProcessId()) + L"-" + tag;
}

// Returns an empty vector when the file cannot be opened, so a missing file and an empty one look
// alike to the caller.
std::vector<BYTE> fileBytes(const CString& path) {
    std::vector<BYTE> bytes;
    HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    BYTE buffer[512];
    DWORD read = 0;
    // A successful read of zero bytes marks the end of the file, so files longer than the buffer
    // are collected in pieces.
    while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        bytes.insert(bytes.end(), buffer, buffer + read);
    ::CloseHandle(file);
    return bytes;
}

// CREATE_ALWAYS cuts an existing file to nothing first, so writing 10 bytes over a file of 100
// leaves exactly 10.
void writeBytes(const CString& path, const std::vector<BYTE>& bytes) {
    HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ::CloseHandle(file);
}

class TokenFile : public testing::Test {
protected:
    // The path stays empty in a test that never calls use(), and then there is nothing to delete.
    void TearDown() override {
        if (!m_path.IsEmpty()) ::DeleteFileW(m_path);
    }
    // The serial number must be set before the path is built, because the file name comes from it.
    // Deleting the file at the end clears what an earlier process with the same id may have left,
    // so each test starts without a token.
    void use(const wchar_t* tag) {
        m_serial = ownSerial(tag);
        ASSERT_TRUE(m_token.SetSerialNumber(m_serial.c_str()));
        m_path = m_token.GetTrustFileDirectory() + L"\\" + m_token.GetTrustFileName();
        ::DeleteFileW(m_path);
    }

    CTrustToken m_token;
    std::wstring m_serial;
    CString m_path;
};

TEST_F(TokenFile, NameAndFolderFollowSerialAndInstallFolder) {
    // Sets a fixed serial number directly instead of calling use(), since only names are compared
    // here and no token file is touched.
    ASSERT_TRUE(m_token.SetSerialNumber(L"123ABC"));
    EXPECT_STREQ(L"123ABC.trd", m_token.GetTrustFileName());
    const CString expected = CSHWinShell::GetSpecialFolder(CSIDL_APPDATA) + L"\\Quillhaven";
    EXPECT_STREQ(L"Quillhaven", CUserDataReader::Instance()->GetInstallFolderName());
    EXPECT_STREQ(expected, m_token.GetTrustFileDirectory());
}

TEST_F(TokenFile, WriteReadAndDelete) {
    use(L"rw");
    EXPECT_FALSE(m_token.TrustTokenExist());
    EXPECT_FALSE(m_token.DeleteTrustToken());  // never trusted

    BYTE token[CTrustToken::TRUST_TOKEN_SIZE];
    // Multiplying by the odd number 7 gives each position its own value (0xA5, 0xA2, 0xAB and so
    // on), so a shifted or swapped byte would be noticed.
    for (int i = 0; i < CTrustToken::TRUST_TOKEN_SIZE; ++i) token[i] = static_cast<BYTE>(0xA5 ^ (i * 7));
    ASSERT_TRUE(m_token.SetTrustToken(token));
    EXPECT_TRUE(m_token.TrustTokenExist());
    EXPECT_EQ(std::vector<BYTE>(token, token + sizeof(token)), fileBytes(m_path));

    // A second token replaces the first.
    token[0] ^= 0xFF;
    // Only the first byte differs now, 0x5A instead of 0xA5. Comparing the whole file also shows
    // that the second write replaced the first and was not appended to it.
    ASSERT_TRUE(m_token.SetTrustToken(token));
    EXPECT_EQ(std::vector<BYTE>(token, token + sizeof(token)), fileBytes(m_path));

    BYTE read[CTrustToken::TRUST_TOKEN_SIZE] = {};
    ASSERT_TRUE(m_token.GetTrustToken(read));
    EXPECT_EQ(0, memcmp(token, read, sizeof(token)));

    EXPECT_TRUE(m_token.DeleteTrustToken());
    EXPECT_FALSE(m_token.TrustTokenExist());
    EXPECT_FALSE(m_token.GetTrustToken(read));
    EXPECT_FALSE(m_token.SetTrustToken(nullptr));
    EXPECT_FALSE(m_token.GetTrustToken(nullptr));
}

TEST_F(TokenFile, LongFileIsReadAsItsFirst64BytesShortOneLeavesTheRest) {
    use(L"len");
    std::vector<BYTE> longer(100);
    for (size_t i = 0; i < longer.size(); ++i) longer[i] = static_cast<BYTE>(i + 1);
    writeBytes(m_path, longer);
    // Eight guard bytes follow the token. Filled with 0xEE, they reveal a read that runs too far:
    // the 65th byte of the file is 65, not 0xEE.
    BYTE read[CTrustToken::TRUST_TOKEN_SIZE + 8];
    memset(read, 0xEE, sizeof(read));
    ASSERT_TRUE(m_token.GetTrustToken(read));
    EXPECT_EQ(0, memcmp(longer.data(), read, CTrustToken::TRUST_TOKEN_SIZE));
    EXPECT_EQ(0xEE, read[CTrustToken::TRUST_TOKEN_SIZE]);  // nothing beyond 64 bytes

    writeBytes(m_path, std::vector<BYTE>(10, 0x42));
    BYTE shorter[CTrustToken::TRUST_TOKEN_SIZE] = {};
    // A file of 10 bytes still counts as a successful read. The other 54 bytes keep the zeros set
    // by the caller, so a caller that needs defined bytes must clear the buffer first.
    ASSERT_TRUE(m_token.GetTrustToken(shorter));
    for (int i = 0; i < CTrustToken::TRUST_TOKEN_SIZE; ++i) EXPECT_EQ(i < 10 ? 0x42 : 0, shorter[i]) << i;
}

struct SerialCase {
    const wchar_t* serial;
    bool accepted;
};

class SerialNumbers : public testing::TestWithParam<SerialCase> {};

// An accepted serial number is set first, so that a refused one has to clear it. If the old name
// survived, the file operations below would act on the token of KEPT1.
TEST_P(SerialNumbers, OnlyFileNameSafeSerialsAreKept) {
    CTrustToken token;
    ASSERT_TRUE(token.SetSerialNumber(L"KEPT1"));
    // Comparing with FALSE turns the BOOL into a bool, so any nonzero result counts as accepted.
    EXPECT_EQ(GetParam().accepted, token.SetSerialNumber(GetParam().serial) != FALSE);
    if (GetParam().accepted) {
        EXPECT_EQ(std::wstring(GetParam().serial) + L".trd", (LPCWSTR)token.GetTrustFileName());
    } else {
        // Refused: no name, and no file operation reaches anywhere.
        EXPECT_TRUE(token.GetTrustFileName().IsEmpty());
        BYTE bytes[CTrustToken::TRUST_TOKEN_SIZE] = {};
        EXPECT_FALSE(token.SetTrustToken(bytes));
        EXPECT_FALSE(token.GetTrustToken(bytes));
        EXPECT_FALSE(token.TrustTokenExist());
        EXPECT_FALSE(token.DeleteTrustToken());
    }
}

// Letters, digits, the hyphen and the underscore pass. The refused rows cover empty text, dots,
// both slashes, the colon, the space and letters outside ASCII.
INSTANTIATE_TEST_SUITE_P(Table, SerialNumbers,
                         testing::Values(SerialCase{L"123ABC", true}, SerialCase{L"a-b_C9", true},
                                         SerialCase{L"0123456789abcdefZ", true}, SerialCase{L"", false},
                                         SerialCase{L"..", false}, SerialCase{L"..\\x", false},
                                         SerialCase{L"A:B", false}, SerialCase{L"a/b", false},
                                         SerialCase{L"a.b", false}, SerialCase{L"a b", false},
                                         SerialCase{L"\u00e9t\u00e9", false}, SerialCase{L"C:\\x", false}));

TEST(TrustTokenTrace, NoTokenBytesAndConstructionLines) {
    qh::test::DebugOutputCapture capture;
    {
        // The inner scope ends the token's life before the trace is read, otherwise the
        // destructor's line would not be there yet.
        CTrustToken token;
        ASSERT_TRUE(token.SetSerialNumber(ownSerial(L"trace").c_str()));
        BYTE bytes[CTrustToken::TRUST_TOKEN_SIZE];
        // The bytes run from 0x51 to 0x55 and repeat, which reads as QRSTU. The searches below can
        // therefore look for them as text and as hexadecimal digits, with and without spaces.
        for (int i = 0; i < CTrustToken::TRUST_TOKEN_SIZE; ++i) bytes[i] = static_cast<BYTE>('Q' + (i % 5));
        ASSERT_TRUE(token.SetTrustToken(bytes));
        ASSERT_TRUE(token.GetTrustToken(bytes));
        EXPECT_TRUE(token.DeleteTrustToken());
    }
    const std::wstring& traced = capture.Text();
    EXPECT_NE(std::wstring::npos, traced.find(L"CTrustToken CTor"));
    EXPECT_NE(std::wstring::npos, traced.find(L"CTrustToken ~DTor"));
    EXPECT_NE(std::wstring::npos, traced.find(L"SetTrustToken - file name "));
    EXPECT_EQ(std::wstring::npos, traced.find(L"QRSTUQRSTU"));
    EXPECT_EQ(std::wstring::npos, traced.find(L"51 52 53"));
    EXPECT_EQ(std::wstring::npos, traced.find(L"515253"));
}

}  // namespace
