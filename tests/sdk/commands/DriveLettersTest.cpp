// Drive-letter masks and lists.

#include "MaskConvert.h"
#include "SDKUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace vorn;

namespace {

// Checks the conversion between drive letters and bit masks, where bit 0 stands for A, bit 2 for C
// and bit 25 for Z. One shared routine runs the same expectations against both mask-to-text
// converters, wrapped in a common function type, so the two must agree on output, status codes and
// lengths.
const unsigned int kC = 1u << 2;
const unsigned int kE = 1u << 4;

typedef std::function<STATUS(unsigned int, wchar_t*, unsigned int&)> Converter;

// The length is the buffer size in characters on entry and the required size on return. Each drive
// takes four characters including its terminator, plus one closing the list: 2 * 4 + 1 = 9.
void checkConverter(const Converter& convert) {
    wchar_t buffer[16];
    std::wmemset(buffer, L'#', 16);
    unsigned int length = 9;
    EXPECT_EQ(convert(kC | kE, buffer, length), 0);
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(std::wstring(buffer, 9), std::wstring(L"C:\\\0E:\\\0\0", 9));
    EXPECT_EQ(buffer[9], L'#');  // nothing beyond the given length

    std::wmemset(buffer, L'#', 16);
    // One character short: the call returns 500, reports the 9 it needs and leaves the character
    // past the given size alone.
    length = 8;
    EXPECT_EQ(convert(kC | kE, buffer, length), 500);
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(buffer[8], L'#');

    length = 1;
    EXPECT_EQ(convert(0, buffer, length), 103);
    EXPECT_EQ(buffer[0], 0);

    wchar_t all[26 * 4 + 1];
    length = 26 * 4 + 1;
    EXPECT_EQ(convert(0x03FFFFFF, all, length), 0);
    EXPECT_EQ(std::wstring(all + 25 * 4), L"Z:\\");
}

TEST(DriveLettersTest, MaskConverter) {
    CMaskConvertWin converter;
    // This converter takes the mask by address, so the lambda adapts it to the common signature.
    checkConverter([&](unsigned int mask, wchar_t* buffer, unsigned int& length) {
        return converter.convert(&mask, buffer, length);
    });
}

TEST(DriveLettersTest, DriveMaskToString) {
    checkConverter(&CSDKUtils::driveMaskToString);
}

TEST(DriveLettersTest, LetterToMask) {
    const wchar_t c = L'c', C = L'C', z = L'Z';
    EXPECT_EQ(CSDKUtils::driveLetterToMask(&c), 4u);
    EXPECT_EQ(CSDKUtils::driveLetterToMask(&C), 4u);
    EXPECT_EQ(CSDKUtils::driveLetterToMask(&z), 1u << 25);
    EXPECT_EQ(CSDKUtils::driveLetterToMask(nullptr), 0u);
}

TEST(DriveLettersTest, IsDriveLetter) {
    struct Case {
        wchar_t c;
        // The characters @ and [ sit directly before A and after Z, which catches a range check
        // that is off by one.
        bool letter;
    } cases[] = {{L'a', true}, {L'z', true}, {L'A', true}, {L'Z', true}, {L'1', false}, {L'@', false}, {L'[', false}};
    for (const Case& c : cases) {
        wchar_t out = 0;
        EXPECT_EQ(CSDKUtils::isDriveLetter(&c.c, &out), c.letter) << char(c.c);
        // The character is handed out even when it is not a letter; only a null input leaves the
        // output untouched.
        EXPECT_EQ(out, c.c);
    }
    wchar_t untouched = L'x';
    EXPECT_FALSE(CSDKUtils::isDriveLetter(nullptr, &untouched));
    EXPECT_EQ(untouched, L'x');
}

}  // namespace
