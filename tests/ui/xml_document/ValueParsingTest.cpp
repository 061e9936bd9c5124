// The conversions of document values, as tables.
#include <gtest/gtest.h>

#include <afxwin.h>

#include "UTTextParts.h"
#include "UTXMLPropertiesReader.h"

namespace {

// A COLORREF holds red in its lowest byte, so 255,0,0 is 0x000000FF. Channels keep their low eight
// bits: 256 gives 0, 257 gives 1 and -1 gives 255. A missing or empty part gives 0xFFFFFFFF, while
// letters merely read as 0.
TEST(ValueParsing, Colours) {
    struct {
        const wchar_t* text;
        COLORREF expected;
    } cases[] = {
        {L"0,255,0", 0x0000FF00},
        {L"255,0,0", 0x000000FF},
        {L"0,0,255", 0x00FF0000},
        {L"236,242,236", RGB(236, 242, 236)},
        {L"256,0,0", 0},
        {L"257,-1,512", RGB(1, 255, 0)},
        {L"5", 0xFFFFFFFF},
        {L"1,,2", 0xFFFFFFFF},
        {L"1,2", 0xFFFFFFFF},
        {L"1,2,", 0xFFFFFFFF},
        {L",1,2", 0xFFFFFFFF},
        {L"10,20,30,40", RGB(10, 20, 30)},
        {L"a,b,c", 0},
        {L"1x,2y,3z", RGB(1, 2, 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, CUTXMLPropertiesReader::ToColor(c.text)) << c.text;
}

TEST(ValueParsing, IntegersAndFlags) {
    struct {
        const wchar_t* text;
        int expected;
    } ints[] = {{L"42", 42}, {L"  42", 42}, {L"-7", -7}, {L"+7", 7}, {L"l", 0}, {L"12ab", 12}, {L"", 0}, {L"0x10", 0}};
    for (const auto& c : ints) EXPECT_EQ(c.expected, CUTXMLPropertiesReader::ToInt(c.text)) << c.text;
    struct {
        const wchar_t* text;
        // Flags do not go by the number: "01" is false and " 0" is true, which fits a look at the
        // first character alone.
        BOOL expected;
    } bools[] = {{L"1", TRUE}, {L"0", FALSE}, {L"01", FALSE}, {L"word", TRUE}, {L"false", TRUE}, {L" 0", TRUE}};
    for (const auto& c : bools) EXPECT_EQ(c.expected, CUTXMLPropertiesReader::ToBool(c.text)) << c.text;
    EXPECT_EQ(-5L, CUTXMLPropertiesReader::ToLong(L"-5px"));
    // An unsigned long has 32 bits on Windows, so -5 wraps to 4294967296 - 5.
    EXPECT_EQ(4294967291ul, CUTXMLPropertiesReader::ToULong(L"-5"));
    EXPECT_EQ(0x10C80A80ul, CUTXMLPropertiesReader::ToULong(L"281545344"));
}

TEST(ValueParsing, SplittingIntoParts) {
    auto parts = UTSplitParts(L"Tahoma,-11,0,0,0", 5);
    ASSERT_EQ(5u, parts.size());
    EXPECT_STREQ(L"Tahoma", parts[0]);
    EXPECT_STREQ(L"-11", parts[1]);
    EXPECT_STREQ(L"0", parts[4]);
    parts = UTSplitParts(L"a,b,c,d,e,f", 5);
    EXPECT_STREQ(L"e,f", parts[4]);  // extra parts stay in the last one
    // With too few parts the first text stays in front and the rest goes to the last place, so the
    // places between them are empty.
    parts = UTSplitParts(L"a,b", 5);
    EXPECT_STREQ(L"a", parts[0]);
    EXPECT_TRUE(parts[1].IsEmpty());
    EXPECT_STREQ(L"b", parts[4]);
    // A comma at the very start does not split: the whole text, comma included, lands in the last
    // part.
    parts = UTSplitParts(L",a,b", 3);
    EXPECT_TRUE(parts[0].IsEmpty());
    EXPECT_STREQ(L",a,b", parts[2]);
}

}  // namespace
