// The format dialog's arithmetic against exact integer results: the largest
// zone and the zone's share in whole percent, the bytes a slider position
// stands for, the height of the zone band (also at 120 dots per inch), the
// size texts and the system error texts.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>

#include "DlgFormat.h"

namespace {

const uint64_t MiB = 1ull << 20;

// total must not be below CDlgFormat::RESERVED_SIZE: the test subtracts that from it in unsigned
// arithmetic, which would wrap.
struct PercentCase {
    uint64_t total;
    uint64_t current;
};

// Exact: floor(100 * part / whole) in integers.
int exactPercent(uint64_t part, uint64_t whole) {
    // Multiplying first keeps the fraction until the one truncating division. 100 * part must fit
    // in 64 bits, which holds for the largest drive here, 2^40 bytes; whole must not be 0.
    return static_cast<int>((100 * part) / whole);
}

class Percents : public testing::TestWithParam<PercentCase> {};

TEST_P(Percents, MatchTheExactTruncatedShare) {
    const PercentCase& c = GetParam();
    EXPECT_EQ(exactPercent(c.total - CDlgFormat::RESERVED_SIZE, c.total), CDlgFormat::GetMaxPercent(c.total));
    EXPECT_EQ(exactPercent(c.current, c.total), CDlgFormat::GetPercent(c.current, c.total));
}

INSTANTIATE_TEST_SUITE_P(Drives, Percents,
                         testing::Values(PercentCase{64 * MiB, 0}, PercentCase{64 * MiB, 32 * MiB},
                                         PercentCase{64 * MiB, 64 * MiB - 3000000}, PercentCase{64 * MiB, 7 * MiB},
                                         PercentCase{1024 * MiB, 1024 * MiB - 3000000},
                                         PercentCase{1024 * MiB, 100 * MiB}, PercentCase{4000000000ull, 1000000000ull},
                                         PercentCase{1ull << 40, 1ull << 39}, PercentCase{3000000, 1000000},
                                         PercentCase{3000001, 2999999}, PercentCase{8 * MiB, 5 * MiB}));

TEST(FormatSizes, SixtyFourMebibytesLeaveNinetyFivePercent) {
    // Holding back 3000000 bytes leaves 64108864 of 67108864, or 95.53 percent, which truncates to
    // 95.
    EXPECT_EQ(95, CDlgFormat::GetMaxPercent(64 * MiB));
}

TEST(FormatSizes, NoDivisionByZeroBelowTheReserve) {
    // A total of 0 would be a zero divisor; 1 and 2999999 are smaller than the reserve, so a plain
    // unsigned subtraction would wrap to a huge share instead of giving 0.
    for (uint64_t total : {0ull, 1ull, 2999999ull}) {
        SCOPED_TRACE(total);
        EXPECT_EQ(0, CDlgFormat::GetMaxPercent(total));
    }
    EXPECT_EQ(0, CDlgFormat::GetPercent(0, 0));
    EXPECT_EQ(0, CDlgFormat::GetPercent(12345, 0));
    EXPECT_EQ(0u, CDlgFormat::GetBandHeight(50, 0, 200, 1.0));
}

TEST(FormatSizes, SliderSizeIsTheTruncatedShareOfTheTotal) {
    for (uint64_t total : {64 * MiB, 1000 * MiB + 17, 4000000000ull, 3000000ull}) {
        for (int percent : {0, 1, 33, 50, 95, 99, 100}) {
            SCOPED_TRACE(testing::Message() << total << " at " << percent);
            // For 1000 MiB + 17 bytes at 33 percent the share is 346030085.61, so exact is
            // 346030085 and the checks accept that or 346030084.
            const uint64_t exact = (static_cast<uint64_t>(percent) * total) / 100;
            const uint64_t size = CDlgFormat::GetSliderSize(percent, total);
            // The factor 0.01 is not exact in binary: one byte below is the
            // same truncation.
            EXPECT_LE(size, exact);
            // The 1 is added to size, not taken from exact, because exact is 0 at 0 percent and
            // would wrap.
            EXPECT_GE(size + 1, exact);
        }
    }
}

struct BandCase {
    int percent;
    int range;
    int height;
    unsigned expected96;  // floor(percent / range * height)
};

class Bands : public testing::TestWithParam<BandCase> {};

TEST_P(Bands, HeightAt96AndAt120DotsPerInch) {
    const BandCase& c = GetParam();
    EXPECT_EQ(c.expected96, CDlgFormat::GetBandHeight(c.percent, c.range, c.height, CDlgFormat::GetDpiFactor(96)));
    // At 120 dots per inch the band is 0.81 of the 96-dpi band (within the truncation).
    const unsigned at120 = CDlgFormat::GetBandHeight(c.percent, c.range, c.height, CDlgFormat::GetDpiFactor(120));
    // Position 53 of 107 at height 200 gives 0.81 * 10600 / 107 = 80.24, and only 80 passes both
    // bounds.
    const double exact120 = 0.81 * c.percent * c.height / c.range;
    // The tolerance covers rounding in the double product where the result is whole, as at 107 of
    // 107, where 0.81 * 200 is 162.
    EXPECT_LE(at120, exact120 + 1e-9);
    EXPECT_GT(at120 + 1.0, exact120);
}

INSTANTIATE_TEST_SUITE_P(Positions, Bands,
                         testing::Values(BandCase{0, 107, 200, 0}, BandCase{1, 107, 200, 1}, BandCase{53, 107, 200, 99},
                                         BandCase{95, 107, 200, 177}, BandCase{107, 107, 200, 200},
                                         BandCase{50, 100, 201, 100}));

TEST(FormatSizes, DpiFactorOnlyAtExactly120) {
    EXPECT_EQ(1.0, CDlgFormat::GetDpiFactor(96));
    EXPECT_EQ(0.81, CDlgFormat::GetDpiFactor(120));
    EXPECT_EQ(1.0, CDlgFormat::GetDpiFactor(119));
    EXPECT_EQ(1.0, CDlgFormat::GetDpiFactor(144));
}

TEST(FormatSizes, SizeTextsAreZeroOrTheSystemsShortForm) {
    EXPECT_STREQ(L"0", CDlgFormat::FormatSizeText(0));
    EXPECT_STREQ(L"64.0 MB", CDlgFormat::FormatSizeText(64 * MiB));
    EXPECT_STREQ(L"1.50 KB", CDlgFormat::FormatSizeText(1536));
}

TEST(FormatSizes, ErrorStringIsTheFirstLineOfTheSystemsText) {
    for (DWORD code : {static_cast<DWORD>(ERROR_FILE_NOT_FOUND), static_cast<DWORD>(ERROR_ACCESS_DENIED),
                       static_cast<DWORD>(ERROR_SHARING_VIOLATION)}) {
        SCOPED_TRACE(code);
        wchar_t full[512] = {};
        ASSERT_NE(0u, FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                     MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), full, 512, nullptr));
        const CString text = CDlgFormat::ErrorString(code);
        EXPECT_FALSE(text.IsEmpty());
        EXPECT_EQ(-1, text.Find(L'\r'));
        // wcsncmp over zero characters reports equality, so the emptiness check above is what
        // keeps an empty text from passing here.
        EXPECT_EQ(0, wcsncmp(full, text, text.GetLength()));
        // The text must stop exactly at the line end or at the end of the message; a shorter
        // prefix would also pass the comparison above.
        EXPECT_TRUE(full[text.GetLength()] == L'\r' || full[text.GetLength()] == L'\0');
    }
    // Bit 29 marks application-defined codes, so the system has no message for 0x2FFFFFFF and the
    // fallback text with the decimal code is expected.
    EXPECT_STREQ(L"FormatMessage, UNKNOWN_ERROR (805306367)", CDlgFormat::ErrorString(0x2FFFFFFF));
}

}  // namespace
