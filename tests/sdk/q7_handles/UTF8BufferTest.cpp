// The conversion buffers: strict UTF-16 <-> UTF-8 with the terminator
// converted along, 105 for ill-formed text, 100 for none.

#include "UTF8Buffer.h"

#include <gtest/gtest.h>

#include <string>

using namespace vorn;

namespace {

// Each case checks status, text and size together: a refused text has to leave an empty string of
// size 0, not the part converted before the error, as "abc" before a lone surrogate would be. The
// size leaves the terminator out.
TEST(UTF8Buffer, ConvertsStrictlyWithTheTerminator) {
    // Some literals below are cut in two because a hex escape takes every hex digit after it:
    // "\x9f" followed directly by "e" would be read as one longer escape.
    struct Case {
        const wchar_t* text;
        STATUS status;
        std::string bytes;
    } cases[] = {
        {L"", kStatusOk, ""},
        {L"Lang", kStatusOk, "Lang"},
        {L"Gr\u00fc\u00dfe \u20ac", kStatusOk,
         "Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x82\xac"},
        {L"\xd83d\xde00", kStatusOk, "\xf0\x9f\x98\x80"},
        // An unpaired high surrogate at the end meets the terminator.
        {L"abc\xd83d", kStatusInternalError, ""},
        {L"a\xd83d"
         L"b",
         kStatusInternalError, ""},
        {L"\xde00x", kStatusInternalError, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        CUTF8Buffer buffer(c.text);
        EXPECT_EQ(buffer.getStatus(), c.status);
        EXPECT_EQ(std::string(buffer.c_str()), c.bytes);
        EXPECT_EQ(buffer.size(), c.bytes.size());
    }
    // Even without input the buffer must give a readable empty string, not a null pointer.
    CUTF8Buffer none(nullptr);
    EXPECT_EQ(none.getStatus(), kStatusWrongParameters);
    EXPECT_STREQ(none.c_str(), "");
}

TEST(UTF16Buffer, ConvertsBackAndRefusesIllFormedBytes) {
    // The refused inputs are a lead byte cut off by the terminator, a byte UTF-8 never uses, and a
    // surrogate encoded as three bytes.
    struct Case {
        const char* text;
        STATUS status;
        std::wstring units;
    } cases[] = {
        {"", kStatusOk, L""},
        {"Brimsel", kStatusOk, L"Brimsel"},
        {"Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x82\xac",
         kStatusOk, L"Gr\u00fc\u00dfe \u20ac"},
        {"\xf0\x9f\x98\x80", kStatusOk, L"\xd83d\xde00"},
        {"\xc3", kStatusInternalError, L""},
        {"a\xff"
         "b",
         kStatusInternalError, L""},
        {"\xed\xa0\xbd", kStatusInternalError, L""},  // an encoded surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CUTF16Buffer buffer(c.text);
        EXPECT_EQ(buffer.getStatus(), c.status);
        EXPECT_EQ(std::wstring(buffer.c_str()), c.units);
        EXPECT_EQ(buffer.size(), c.units.size());
    }
    CUTF16Buffer none(nullptr);
    EXPECT_EQ(none.getStatus(), kStatusWrongParameters);
}

TEST(UTF8Buffer, RoundTripOfEveryPlane) {
    std::wstring text;
    // These are the edges where the UTF-8 length changes (7F/80, 7FF/800) and the neighbours of
    // the surrogate range (D7FF, E000).
    for (wchar_t c : {L'A', L'\x7f', L'\x80', L'\x7ff', L'\x800', L'\xd7ff', L'\xe000', L'\xfffd'}) text += c;
    text += L"\xdbff\xdfff";  // U+10FFFF
    CUTF8Buffer utf8(text.c_str());
    ASSERT_EQ(utf8.getStatus(), kStatusOk);
    // One term for each character in order, 22 bytes in all; the surrogate pair counts once, as 4.
    EXPECT_EQ(utf8.size(), 1u + 1 + 2 + 2 + 3 + 3 + 3 + 3 + 4);
    CUTF16Buffer back(utf8.c_str());
    ASSERT_EQ(back.getStatus(), kStatusOk);
    EXPECT_EQ(std::wstring(back.c_str()), text);
}

}  // namespace
