// Firmware versions: parsing, text form, comparisons and generations.

#include "Version.h"

#include "../common/LogCapture.h"

#include <gtest/gtest.h>

using vorn::CVersion;

namespace {

// Checks CVersion through two tables and a few direct cases. A row of the parse table goes through
// the text constructor and comes back as number(), suffix() and toString(); a row of the
// comparison table builds two versions and runs the operators on them. The two tests that provoke
// an assertion read it from the shared LogCapture instance and clear that first, so that a match
// can come from their own call alone.
struct ParseCase {
    const wchar_t* text;
    double number;
    wchar_t suffix;
    const wchar_t* printed;
};

// Suffix 0 means that no letter was taken. Different spellings meet in one form: 4.3 and 4.30 both
// hold the number 4.3 and print as 4.300.
const ParseCase kParseCases[] = {
    {L"4.3", 4.3, 0, L"4.300"},
    {L"4.30", 4.3, 0, L"4.300"},
    {L"4.70E", 4.7, L'E', L"4.700E"},
    {L"6.509", 6.509, 0, L"6.509"},
    {L"5.0", 5.0, 0, L"5.000"},
    {L"1.11", 1.11, 0, L"1.110"},
    {L"", 0.0, 0, L"0.000"},
    {L"V4", 0.0, L'V', L"0.000V"},
    {L"4.3a", 4.3, L'a', L"4.300a"},
    {L"4.3-b", 4.3, 0, L"4.300"},  // only a letter right behind the digits counts
    {L"4.3 E", 4.3, 0, L"4.300"},
    {L"4.3.1", 4.3, 0, L"4.300"},  // the stream stops at the second dot
    {L"10", 10.0, 0, L"10000"},    // no '.' for a text longer than one character
    {L"7", 7.0, 0, L"7.000"},
    {L".", 0.0, 0, L"0.000"},  // nothing readable: the number stays 0
    {L"123456", 123456.0, 0, L"123456"},
};

TEST(Version, ParsesAndPrintsEveryCase) {
    for (const ParseCase& c : kParseCases) {
        // Copying wide characters one by one into a narrow string is enough here because the table
        // texts are plain ASCII. The trace names the row, since the rows share the same failing
        // lines.
        SCOPED_TRACE(testing::Message() << "text \"" << std::string(c.text, c.text + wcslen(c.text)) << "\"");
        const CVersion version(c.text);
        EXPECT_DOUBLE_EQ(c.number, version.number());
        EXPECT_EQ(static_cast<unsigned short>(c.suffix), version.suffix());
        EXPECT_EQ(std::wstring(c.printed), version.toString());
    }
}

TEST(Version, NumberConstructorAndCopies) {
    const CVersion ten(10.0);
    EXPECT_EQ(L"10000", ten.toString());
    CVersion copy(CVersion(L"4.70E"));
    CVersion assigned;
    // The suffix has to survive the assignment: if the E were lost, the text would be 4.700.
    assigned = copy;
    EXPECT_EQ(L"4.700E", assigned.toString());
    EXPECT_TRUE(assigned == CVersion(L"4.70E"));
    EXPECT_EQ(L"0.000", CVersion().toString());
}

TEST(Version, ParseKeepsTheNumberWhenNothingIsReadable) {
    CVersion version(L"4.30");
    // Without a digit the number from the constructor stays, but the suffix is still taken. The
    // table row V4 shows the same on a new object, where the number that stays is 0.
    version.parse(L"X");
    EXPECT_DOUBLE_EQ(4.3, version.number());
    EXPECT_EQ(L'X', version.suffix());
}

TEST(Version, NullTextIsAnAssertionAndChangesNothing) {
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    log.clear();
    CVersion version(L"4.30");
    version.parse(nullptr);
    EXPECT_EQ(L"4.300", version.toString());
    // The match stops before the position that follows the file name, so edits in Version.cpp do
    // not break it.
    EXPECT_TRUE(log.contains(L"vex_assert --- [szVersion] (Version.cpp:"));
}

struct CompareCase {
    const wchar_t* a;
    const wchar_t* b;
    bool less, equal, lessOrEqual, greaterOrEqual;
};

// Equal numbers are ordered by suffix, with no suffix first: 4.70 < 4.70E < 4.70F < 4.71.
const CompareCase kCompareCases[] = {
    {L"4.3", L"4.30", false, true, true, true},      {L"4.30", L"4.4", true, false, true, false},
    {L"4.70E", L"4.70", false, false, false, true},  {L"4.70", L"4.70E", true, false, true, false},
    {L"4.70E", L"4.70E", false, true, true, true},   {L"4.70E", L"4.71", true, false, true, false},
    {L"4.70F", L"4.70E", false, false, false, true}, {L"1.11", L"0.00", false, false, false, true},
    {L"", L"0.00", false, true, true, true},
};

TEST(Version, ComparesNumberFirstThenSuffix) {
    for (const CompareCase& c : kCompareCases) {
        SCOPED_TRACE(testing::Message() << std::string(c.a, c.a + wcslen(c.a)) << " vs "
                                        << std::string(c.b, c.b + wcslen(c.b)));
        const CVersion a(c.a), b(c.b);
        EXPECT_EQ(c.less, a < b);
        EXPECT_EQ(c.equal, a == b);
        // The table has no column for this operator because it must be the exact opposite of ==.
        EXPECT_EQ(!c.equal, a != b);
        EXPECT_EQ(c.lessOrEqual, a <= b);
        EXPECT_EQ(c.greaterOrEqual, a >= b);
    }
}

TEST(Version, Generations) {
    // The limits are decimal values, so 4.29 still belongs to 3 while 4.3 starts 4, and 2.0 gives
    // 0 while 2.01 gives 2.
    const struct {
        const wchar_t* text;
        int generation;
    } cases[] = {
        {L"1.11", 0}, {L"2.0", 0},  {L"2.01", 2},  {L"2.99", 2}, {L"3.0", 3},   {L"4.29", 3},
        {L"4.3", 4},  {L"4.30", 4}, {L"4.70E", 4}, {L"5.0", 5},  {L"6.509", 5}, {L"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.generation, CVersion(c.text).generation()) << std::string(c.text, c.text + wcslen(c.text));
    }
}

TEST(Version, DigitsOfTheTextForm) {
    EXPECT_EQ(L'1', CVersion(L"1.11").digit(0));
    EXPECT_EQ(L'.', CVersion(L"1.11").digit(1));
    EXPECT_EQ(L'0', CVersion(L"4.3").digit(4));
    EXPECT_EQ(L'E', CVersion(L"4.70E").digit(5));

    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    log.clear();
    // 4.300 has the indexes 0 to 4. Index 5 exists only with a suffix, so here it yields a null
    // character and an assertion.
    EXPECT_EQ(L'\0', CVersion(L"4.3").digit(5));
    EXPECT_TRUE(log.contains(L"vex_assert --- [index < text.size()]"));
}

}  // namespace
