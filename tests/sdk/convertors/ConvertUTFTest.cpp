// UTF-16 <-> UTF-8: the strict and lenient rules, the positions left behind,
// and agreement with the system's CP_UTF8 conversion on well-formed text.

#include "ConvertUTF.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>
#include <vector>

using namespace vorn;

namespace {

// What one conversion left behind: its result code, the bytes written and the number of UTF-16
// units read. The last two come from how far the converter moved its pointers.
struct Utf8Run {
    ConversionResult result;
    std::string bytes;
    size_t consumed;
};

// The capacity is the limit the converter is told, and the tests lower it to force an overflow.
// The output length comes from the moved pointer and not from a terminator, so the 0xAA filler
// would show up in the bytes if the converter advanced past what it wrote.
Utf8Run toUtf8(const std::wstring& text, ConversionFlags flags, size_t capacity = 64) {
    std::vector<UTF8> target(capacity + 1, 0xAA);
    const UTF16* source = text.data();
    UTF8* out = target.data();
    // Both start pointers are passed by address and moved by the call. On an error the source
    // pointer stays at the character that could not be converted, which is what the consumed count
    // records.
    ConversionResult r = convertUtf16ToUtf8(&source, text.data() + text.size(), &out, target.data() + capacity, flags);
    return {r, std::string(reinterpret_cast<char*>(target.data()), out - target.data()),
            static_cast<size_t>(source - text.data())};
}

// The counterpart for the other direction, where consumed counts bytes and the text is made of
// UTF-16 units.
struct Utf16Run {
    ConversionResult result;
    std::wstring text;
    size_t consumed;
};

Utf16Run toUtf16(const std::string& bytes, ConversionFlags flags, size_t capacity = 64) {
    std::vector<UTF16> target(capacity + 1, 0xAAAA);
    const UTF8* source = reinterpret_cast<const UTF8*>(bytes.data());
    UTF16* out = target.data();
    // The end of the input is computed from the source pointer before the call moves it;
    // afterwards the start has to be taken from the string again.
    ConversionResult r = convertUtf8ToUtf16(&source, source + bytes.size(), &out, target.data() + capacity, flags);
    return {r, std::wstring(target.data(), out),
            static_cast<size_t>(source - reinterpret_cast<const UTF8*>(bytes.data()))};
}

}  // namespace

TEST(ConvertUtf16ToUtf8, Cases) {
    // The inputs sit on both sides of each change in length: 0x7F takes one byte and 0x80 two,
    // 0x7FF two and 0x800 three. The pair D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600
    // and takes four bytes for two units read. Some literals are split before the b because a
    // hexadecimal escape would otherwise take it as another digit.
    const struct {
        std::wstring input;
        ConversionFlags flags;
        ConversionResult result;
        std::string bytes;
        size_t consumed;
    } cases[] = {
        {L"", strictConversion, conversionOK, "", 0},
        {L"A", strictConversion, conversionOK, "A", 1},
        {L"\x007F\x0080", strictConversion, conversionOK, "\x7F\xC2\x80", 2},
        {L"\x07FF\x0800", strictConversion, conversionOK, "\xDF\xBF\xE0\xA0\x80", 2},
        {L"\xFFFF", strictConversion, conversionOK, "\xEF\xBF\xBF", 1},
        {L"\xD83D\xDE00", strictConversion, conversionOK, "\xF0\x9F\x98\x80", 2},
        {L"\xDBFF\xDFFF", strictConversion, conversionOK, "\xF4\x8F\xBF\xBF", 2},
        // A high surrogate that ends the input is encoded in both modes.
        {L"a\xD800", strictConversion, conversionOK, "a\xED\xA0\x80", 2},
        {L"a\xD800", lenientConversion, conversionOK, "a\xED\xA0\x80", 2},
        // Followed by something else: illegal in strict mode, left at the surrogate.
        {L"a\xD800"
         L"b",
         strictConversion, sourceIllegal, "a", 1},
        {L"a\xD800"
         L"b",
         lenientConversion, conversionOK,
         "a\xED\xA0\x80"
         "b",
         3},
        // A lone low surrogate.
        {L"\xDC00", strictConversion, sourceIllegal, "", 0},
        {L"\xDC00", lenientConversion, conversionOK, "\xED\xB0\x80", 1},
    };
    for (const auto& c : cases) {
        Utf8Run run = toUtf8(c.input, c.flags);
        EXPECT_EQ(c.result, run.result) << testing::PrintToString(c.bytes);
        EXPECT_EQ(c.bytes, run.bytes);
        EXPECT_EQ(c.consumed, run.consumed);
    }
}

TEST(ConvertUtf16ToUtf8, TargetExhaustedStopsBeforeTheCharacter) {
    // The euro sign needs three bytes and only two are left after "ab". Nothing of it may be
    // written, and the source stays on it at index 2, so a caller can go on with a new buffer.
    Utf8Run run = toUtf8(L"ab\x20AC", strictConversion, 4);
    EXPECT_EQ(targetExhausted, run.result);
    EXPECT_EQ("ab", run.bytes);
    EXPECT_EQ(2u, run.consumed);

    // With a surrogate pair, neither half may be consumed when its four bytes do not fit.
    run = toUtf8(L"\xD83D\xDE00", strictConversion, 3);
    EXPECT_EQ(targetExhausted, run.result);
    EXPECT_EQ("", run.bytes);
    EXPECT_EQ(0u, run.consumed);

    // Filling the target to its last byte is no overflow.
    run = toUtf8(L"\x20AC", strictConversion, 3);
    EXPECT_EQ(conversionOK, run.result);
}

TEST(ConvertUtf8ToUtf16, Cases) {
    // Input that merely stops too early is reported as exhausted, so a caller can add more bytes
    // and try again from the lead byte. Input that can never become valid is illegal: E0 9F BF
    // would encode a value below 0x800 in three bytes, F4 90 80 80 one above 0x10FFFF, and in C3
    // 28 the second byte is no continuation byte.
    const struct {
        std::string input;
        ConversionFlags flags;
        ConversionResult result;
        std::wstring text;
        size_t consumed;
    } cases[] = {
        {"", strictConversion, conversionOK, L"", 0},
        {"abc", strictConversion, conversionOK, L"abc", 3},
        {"\xC3\xA9\xE2\x82\xAC", strictConversion, conversionOK, L"\x00E9\x20AC", 5},
        {"\xF0\x9F\x98\x80", strictConversion, conversionOK, L"\xD83D\xDE00", 4},
        {"\xF4\x8F\xBF\xBF", strictConversion, conversionOK, L"\xDBFF\xDFFF", 4},
        // Ends in the middle of a sequence: left at its lead byte.
        {"a\xE2\x82", strictConversion, sourceExhausted, L"a", 1},
        {"a\xF0\x9F\x98", lenientConversion, sourceExhausted, L"a", 1},
        // Illegal sequences stop at their lead byte in both modes.
        {"a\x80", strictConversion, sourceIllegal, L"a", 1},
        {"a\xC1\xBF", lenientConversion, sourceIllegal, L"a", 1},
        {"\xE0\x9F\xBF", strictConversion, sourceIllegal, L"", 0},
        {"\xF0\x8F\xBF\xBF", strictConversion, sourceIllegal, L"", 0},
        {"\xF4\x90\x80\x80", strictConversion, sourceIllegal, L"", 0},
        {"\xF5\x80\x80\x80", strictConversion, sourceIllegal, L"", 0},
        {"\xF8\x88\x80\x80\x80", strictConversion, sourceIllegal, L"", 0},
        {"\xC3\x28", strictConversion, sourceIllegal, L"", 0},
        // Encoded surrogates pass the legality test: illegal only in strict mode.
        {"x\xED\xA0\x80", strictConversion, sourceIllegal, L"x", 1},
        {"x\xED\xA0\x80", lenientConversion, conversionOK, L"x\xD800", 4},
    };
    for (const auto& c : cases) {
        Utf16Run run = toUtf16(c.input, c.flags);
        EXPECT_EQ(c.result, run.result) << testing::PrintToString(c.input);
        EXPECT_EQ(c.text, run.text) << testing::PrintToString(c.input);
        EXPECT_EQ(c.consumed, run.consumed) << testing::PrintToString(c.input);
    }
}

TEST(ConvertUtf8ToUtf16, TargetExhausted) {
    // A four-byte sequence with only one target unit left.
    Utf16Run run = toUtf16("a\xF0\x9F\x98\x80", strictConversion, 2);
    // The a takes one of the two units, and the character behind it needs a pair. No half of the
    // pair is written, and the source stays at its lead byte, index 1.
    EXPECT_EQ(targetExhausted, run.result);
    EXPECT_EQ(L"a", run.text);
    EXPECT_EQ(1u, run.consumed);

    run = toUtf16("ab", strictConversion, 1);
    EXPECT_EQ(targetExhausted, run.result);
    EXPECT_EQ(L"a", run.text);
    EXPECT_EQ(1u, run.consumed);

    run = toUtf16("\xF0\x9F\x98\x80", strictConversion, 2);
    EXPECT_EQ(conversionOK, run.result);
}

TEST(IsLegalUtf8, Sequences) {
    // The second byte's range depends on the lead byte: it starts at A0 after E0 and at 90 after
    // F0, and ends at 8F after F4. Lead bytes from 80 to C1 and from F5 up are refused altogether.
    const struct {
        std::string bytes;
        bool legal;
    } cases[] = {
        {"A", true},
        {"\x7F", true},
        {"\x80", false},
        {"\xC1\xBF", false},
        {"\xC2\x80", true},
        {"\xDF\xBF", true},
        {"\xC2\x7F", false},
        {"\xC2\xC0", false},
        {"\xE0\xA0\x80", true},
        {"\xE0\x9F\x80", false},
        {"\xED\xA0\x80", true},  // no extra test after 0xED
        {"\xEF\xBF\xBF", true},
        {"\xE1\x80\x7F", false},
        {"\xF0\x90\x80\x80", true},
        {"\xF0\x8F\x80\x80", false},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xF4\x90\x80\x80", false},
        {"\xF5\x80\x80\x80", false},
        {"\xF8\x88\x80\x80\x80", false},
        {"\xFC\x84\x80\x80\x80\x80", false},
    };
    for (const auto& c : cases) {
        // The whole string is passed as one sequence, its size being the length to judge.
        EXPECT_EQ(c.legal, isLegalUtf8(static_cast<int>(c.bytes.size()), reinterpret_cast<const UTF8*>(c.bytes.data())))
            << testing::PrintToString(c.bytes);
    }
    // A length of zero is not legal, even though the byte behind the pointer would be.
    EXPECT_FALSE(isLegalUtf8(0, reinterpret_cast<const UTF8*>("A")));
}

TEST(ConvertUtf, AgreesWithTheSystemOnWellFormedText) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(20070307);
    for (int round = 0; round < 300; ++round) {
        std::wstring text;
        int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) {
            // Each case yields characters of one encoded length, from one byte to four, so all
            // lengths get mixed within a text.
            switch (random() % 4) {
                case 0:
                    // Starts at 1, which keeps the null character out of the text.
                    text.push_back(static_cast<wchar_t>(1 + random() % 0x7F));
                    break;
                case 1:
                    // The range is 0x80 to 0x7FF, exactly the two-byte characters.
                    text.push_back(static_cast<wchar_t>(0x80 + random() % 0x780));
                    break;
                case 2: {
                    wchar_t c = static_cast<wchar_t>(0x800 + random() % (0xFFFE - 0x800));
                    // A lone surrogate is not well-formed, and strict mode would stop at a low
                    // one, so values from that range are replaced by an ordinary three-byte
                    // character.
                    if (c >= 0xD800 && c <= 0xDFFF) c = 0x4E2D;
                    text.push_back(c);
                    break;
                }
                default: {
                    // Covers 0x10000 to 0x10FFFF. Less 0x10000 that leaves 20 bits, ten for each
                    // half of the pair: 0x1F600 leaves 0xF600, whose upper bits 0x3D give D83D and
                    // whose lower bits 0x200 give DE00.
                    unsigned int v = 0x10000 + random() % 0x100000;
                    text.push_back(static_cast<wchar_t>(0xD800 + ((v - 0x10000) >> 10)));
                    text.push_back(static_cast<wchar_t>(0xDC00 + ((v - 0x10000) & 0x3FF)));
                }
            }
        }
        // The first call, without a buffer, only asks for the length, and the second fills a
        // string of that size. For an empty text the length is 0 and the expected string stays
        // empty, as the converter's output does.
        int size =
            WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
        std::string expected(size, '\0');
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &expected[0], size, nullptr,
                            nullptr);

        // At most 39 characters are drawn, which is 156 bytes of UTF-8 or 78 units of UTF-16, so
        // neither capacity can run out.
        Utf8Run forward = toUtf8(text, strictConversion, 4 * 80);
        ASSERT_EQ(conversionOK, forward.result);
        ASSERT_EQ(expected, forward.bytes);
        Utf16Run back = toUtf16(forward.bytes, strictConversion, 80);
        ASSERT_EQ(conversionOK, back.result);
        // The way back has to restore the original text, which checks the second converter against
        // the first one's input.
        ASSERT_EQ(text, back.text);
    }
}
