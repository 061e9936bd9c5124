// Code-page conversions, the convertor objects and the password blocks.

#include "StringConvertor.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

using namespace vorn;

namespace {

// Takes the length explicitly so that zero bytes inside the literal survive; building a
// std::string from the bare pointer would stop at the first one. The caller must pass at least
// that many readable bytes: "abc" and 13 written zeros make the 16 of a block.
std::string bytes(const char* data, size_t length) {
    return std::string(data, length);
}

// No ANSI code page holds both Thai and Hebrew letters.
const wchar_t kNoCodePageHoldsThis[] = L"\x0E01\x05E9";

const unsigned int kBadCodePage = 12345;  // not a code page of the system

}  // namespace

TEST(StringConversion, CodePageRoundTrip) {
    // Plain ASCII letters keep their values in the ANSI code pages, so these checks hold whatever
    // the system locale is.
    EXPECT_EQ("hello", toString(L"hello", CP_ACP));
    EXPECT_EQ(L"hello", toWStringCP("hello", CP_ACP));
    // Two wide characters become five bytes: U+00E9 gives C3 A9 and U+20AC gives E2 82 AC. The
    // next check runs the same bytes back.
    EXPECT_EQ("\xC3\xA9\xE2\x82\xAC", toString(L"\x00E9\x20AC", CP_UTF8));
    EXPECT_EQ(L"\x00E9\x20AC", toWStringCP("\xC3\xA9\xE2\x82\xAC", CP_UTF8));
    EXPECT_EQ(L"ANSI", toWString("ANSI"));
    EXPECT_EQ("ANSI", ToNarrowString(L"ANSI"));
}

// The free functions have only the empty text to signal a failure, so a caller cannot tell an
// unknown code page from empty input. The convertor objects tested further down report 105 for the
// same code page.
TEST(StringConversion, ImpossibleConversionGivesEmptyText) {
    EXPECT_EQ("", toString(L"text", kBadCodePage));
    EXPECT_EQ(L"", toWStringCP("text", kBadCodePage));
    EXPECT_EQ("", toString(nullptr, CP_ACP));
    EXPECT_EQ(L"", toWStringCP(nullptr, CP_ACP));
}

TEST(StringConversion, ExactRepresentation) {
    // Empty text has no character that could be lost, so it counts as representable.
    EXPECT_TRUE(isExactlyRepresentable(L"", CP_ACP));
    EXPECT_TRUE(isExactlyRepresentable(L"Passw0rd!", CP_ACP));
    EXPECT_FALSE(isExactlyRepresentable(kNoCodePageHoldsThis, CP_ACP));
    EXPECT_TRUE(isExactlyRepresentable(kNoCodePageHoldsThis, CP_UTF8));
    EXPECT_FALSE(isExactlyRepresentable(L"x", kBadCodePage));
    // U+0100 has no place in code page 1252; the default conversion gives a
    // best-fit 'A' for it.
    EXPECT_FALSE(isExactlyRepresentable(L"\x0100", 1252));
    EXPECT_EQ("A", toString(L"\x0100", 1252));
    // U+00E9 has its own place in 1252 (byte E9) and U+0416 its own in 1251 (byte C6), so neither
    // needs a substitute.
    EXPECT_TRUE(isExactlyRepresentable(L"caf\x00E9", 1252));
    EXPECT_TRUE(isExactlyRepresentable(L"\x0416", 1251));
}

// An unknown code page gives 105 only when there is text to convert. The last case pairs empty
// input with the bad code page and still expects 0, so empty and null input are settled before the
// code page matters.
TEST(StringConvertor, WideToMultiStatus) {
    const struct {
        const wchar_t* input;
        unsigned int codePage;
        const char* result;
        STATUS status;
    } cases[] = {
        {L"", CP_ACP, "", 0},
        {nullptr, CP_ACP, "", 0},
        {L"hint text", CP_ACP, "hint text", 0},
        {L"\x00E9", CP_UTF8, "\xC3\xA9", 0},
        {L"text", kBadCodePage, "", 105},
        {L"", kBadCodePage, "", 0},
    };
    for (const auto& c : cases) {
        TStringConvertor<WideToMulti> convertor(c.input, c.codePage);
        // The string comparison fails on a null pointer, so data() has to return a real empty
        // string after a failure as well.
        EXPECT_STREQ(c.result, convertor.data());
        EXPECT_EQ(c.status, convertor.status());
        // The length counts converted bytes without the terminator: the single character U+00E9
        // gives 2 in UTF-8.
        EXPECT_EQ(std::strlen(c.result), convertor.length());
    }
}

TEST(StringConvertor, MultiToWideStatus) {
    const struct {
        const char* input;
        unsigned int codePage;
        const wchar_t* result;
        STATUS status;
    } cases[] = {
        {"", CP_ACP, L"", 0},
        {nullptr, CP_ACP, L"", 0},
        {"hint", CP_ACP, L"hint", 0},
        {"\xC3\xA9", CP_UTF8, L"\x00E9", 0},
        {"text", kBadCodePage, L"", 105},
    };
    for (const auto& c : cases) {
        TStringConvertor<MultiToWide> convertor(c.input, c.codePage);
        EXPECT_STREQ(c.result, convertor.data());
        EXPECT_EQ(c.status, convertor.status());
        // Here the length counts wide characters, so the two input bytes C3 A9 give 1.
        EXPECT_EQ(std::wcslen(c.result), convertor.length());
    }
}

TEST(StringConvertor, FactoriesUseTheAnsiCodePage) {
    // The caller owns what a factory returns, hence the smart pointer around each call.
    std::unique_ptr<ICharStringConvertor> narrow(createCharStringConvertor(L"My hint"));
    ASSERT_NE(nullptr, narrow);
    EXPECT_STREQ("My hint", narrow->data());
    EXPECT_EQ(7u, narrow->length());
    EXPECT_EQ(0, narrow->status());

    std::unique_ptr<IWCharStringConvertor> wide(createWCharStringConvertor("My hint"));
    ASSERT_NE(nullptr, wide);
    EXPECT_STREQ(L"My hint", wide->data());
    EXPECT_EQ(7u, wide->length());
    EXPECT_EQ(0, wide->status());

    std::unique_ptr<ICharStringConvertor> empty(createCharStringConvertor(L""));
    ASSERT_NE(nullptr, empty);
    EXPECT_STREQ("", empty->data());
    EXPECT_EQ(0, empty->status());

    // Characters the code page lacks become its default character; the
    // convertor does not report that.
    std::unique_ptr<ICharStringConvertor> lossy(createCharStringConvertor(kNoCodePageHoldsThis));
    ASSERT_NE(nullptr, lossy);
    EXPECT_EQ(0, lossy->status());
    // The expected text comes from toString because the default character depends on the system's
    // code page and cannot be spelled out here.
    EXPECT_EQ(toString(kNoCodePageHoldsThis, CP_ACP), lossy->data());
}

// The block has 16 bytes whatever the password: shorter text is padded with zeros, longer text is
// cut, and null counts as empty. The cut is silent, so the 19-character password still gives
// status 0 and the same block as its first 16 characters.
TEST(PasswordConvertor, Blocks) {
    const struct {
        const wchar_t* password;
        std::string block;
    } cases[] = {
        {L"abc", bytes("abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16)},
        {L"", std::string(16, '\0')},
        {nullptr, std::string(16, '\0')},
        {L"0123456789abcdef", "0123456789abcdef"},
        {L"0123456789abcdefXYZ", "0123456789abcdef"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<ICharStringConvertor> convertor(createPasswordConvertor(c.password));
        ASSERT_NE(nullptr, convertor);
        EXPECT_EQ(0, convertor->status());
        EXPECT_EQ(16u, convertor->length());
        // All 16 bytes are compared by length, since a full block such as the one for
        // 0123456789abcdef holds no terminator. The message marks the case whose password is null.
        EXPECT_EQ(c.block, bytes(convertor->data(), 16)) << (c.password ? "" : "(null)");
    }
}

TEST(PasswordConvertor, AbcIsThreeBytesAndThirteenZeros) {
    std::unique_ptr<ICharStringConvertor> convertor(createPasswordConvertor(L"abc"));
    ASSERT_NE(nullptr, convertor);
    // Elements without an initialiser are zero, which supplies the 13 padding bytes.
    const unsigned char expected[16] = {0x61, 0x62, 0x63};
    EXPECT_EQ(0, std::memcmp(expected, convertor->data(), 16));
    EXPECT_EQ(16u, convertor->length());
}

TEST(PasswordConvertor, LoginFormConvertsWhatTheStrictFormRefuses) {
    // Unrepresentable: the login form sends the code page's lossy text, the
    // strict form refuses with 100 and leaves the block zero.
    std::unique_ptr<ICharStringConvertor> login(createPasswordConvertor(kNoCodePageHoldsThis));
    std::unique_ptr<ICharStringConvertor> strict(createStrictPasswordConvertor(kNoCodePageHoldsThis));
    ASSERT_NE(nullptr, login);
    ASSERT_NE(nullptr, strict);
    EXPECT_EQ(0, login->status());
    std::string lossy = toString(kNoCodePageHoldsThis, CP_ACP);
    // Only the lossy text's own bytes are compared; the padding behind it is left to the block
    // tests.
    EXPECT_EQ(0, std::memcmp(lossy.c_str(), login->data(), lossy.size()));
    EXPECT_EQ(100, strict->status());
    // A refusal keeps the length at 16, so only the status tells it from an accepted password.
    EXPECT_EQ(16u, strict->length());
    EXPECT_EQ(std::string(16, '\0'), bytes(strict->data(), 16));
}

// The limit lies between 16 and 17 characters: 16 fill the block exactly, and one more is refused
// with 100 and a zero block, where the other form would cut it.
TEST(PasswordConvertor, StrictForm) {
    const struct {
        const wchar_t* password;
        STATUS status;
        std::string block;
    } cases[] = {
        {L"abc", 0, bytes("abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16)},
        {L"", 0, std::string(16, '\0')},
        {L"0123456789abcdef", 0, "0123456789abcdef"},
        {L"0123456789abcdefX", 100, std::string(16, '\0')},
        {kNoCodePageHoldsThis, 100, std::string(16, '\0')},
    };
    for (const auto& c : cases) {
        std::unique_ptr<ICharStringConvertor> convertor(createStrictPasswordConvertor(c.password));
        ASSERT_NE(nullptr, convertor);
        EXPECT_EQ(c.status, convertor->status());
        EXPECT_EQ(16u, convertor->length());
        EXPECT_EQ(c.block, bytes(convertor->data(), 16));
    }
}

TEST(PasswordConvertor, TwoDifferentPasswordsNeverShareAStrictBlock) {
    // In code page 1252 the best-fit conversion maps both U+0100 and 'A' to
    // 'A'; the strict form refuses the first.
    if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP();
    // The escape ends before the first 'p', which is no hex digit, so the text is U+0100 followed
    // by "pple".
    std::unique_ptr<ICharStringConvertor> plain(createPasswordConvertor(L"\x0100pple"));
    std::unique_ptr<ICharStringConvertor> other(createPasswordConvertor(L"Apple"));
    EXPECT_EQ(bytes(other->data(), 16), bytes(plain->data(), 16));
    std::unique_ptr<ICharStringConvertor> strict(createStrictPasswordConvertor(L"\x0100pple"));
    EXPECT_EQ(100, strict->status());
    // The strict form is not limited to ASCII: U+00E9 has an exact byte in 1252, so the block is
    // four text bytes and 12 zeros.
    std::unique_ptr<ICharStringConvertor> accented(createStrictPasswordConvertor(L"caf\x00E9"));
    EXPECT_EQ(0, accented->status());
    EXPECT_EQ(bytes("caf\xE9\0\0\0\0\0\0\0\0\0\0\0\0", 16), bytes(accented->data(), 16));
}

TEST(PasswordConvertor, TemplateKeepsConvertedLength) {
    TVEXPasswordConvertor<TStringConvertor<WideToMulti>> convertor(L"0123456789abcdefXYZ");
    EXPECT_EQ(16u, convertor.length());
    // length() is the size of the block, while textLength() keeps the size of the converted text
    // before the cut, 16 + 3 = 19. Comparing the two shows that a password was too long, which the
    // status does not.
    EXPECT_EQ(19u, convertor.textLength());
    EXPECT_EQ(0, convertor.status());
}
