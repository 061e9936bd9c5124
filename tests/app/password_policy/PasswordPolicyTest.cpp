// The password policy's length clamping, validation results and failed-attempt answers.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <climits>

#include "PasswordHandler.h"

namespace {

TEST(PasswordPolicy, DefaultsBeforeInit) {
    CPasswordHandler h;
    EXPECT_EQ(1u, h.GetMinLength());
    EXPECT_EQ(16u, h.GetMaxLength());
    EXPECT_EQ(10, h.GetMaxNOA());
    EXPECT_EQ(1, h.GetNotify());
    EXPECT_EQ(0, h.GetVerifyType());
    EXPECT_TRUE(h.IsAlpha());
    EXPECT_EQ(0, h.GetValid(L"a"));
    EXPECT_EQ(3, h.GetValid(L"12345678901234567"));
    EXPECT_EQ(0, h.GetValid(L"1234567890123456"));
}

// Range comes first, swapping last. For 20 and 0 the maximum rises to 16 and the two then change
// places, giving 16 and 20; swapping first would give 1 and 20.
TEST(PasswordPolicy, InitClampsLengths) {
    struct Case {
        UINT minIn, maxIn, minOut, maxOut;
    } cases[] = {
        {0, 0, 1, 16},   // both zero: minimum 1, maximum 1 then 16
        {1, 10, 1, 16},  // maximum below 16 rises to 16
        {4, 16, 4, 16},
        {8, 24, 8, 24},
        {1, 32, 1, 32},
        {1, 33, 1, 32},                      // above the limit
        {40, 50, 32, 32},                    // both above the limit
        {20, 16, 16, 20},                    // swapped
        {20, 0, 16, 20},                     // maximum 0 ends as 16, then swapped
        {33, 10, 16, 32},                    // minimum 32, maximum 16: swapped
        {0xFFFFFFFFu, 0xFFFFFFFFu, 32, 32},  // compared unsigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minIn << "," << c.maxIn);
        CPasswordHandler h;
        // 5, 2, 1 and FALSE all differ from the defaults 10, 1, 0 and TRUE, so a value that Init
        // did not store would show.
        h.Init(c.minIn, c.maxIn, 5, 2, 1, FALSE);
        EXPECT_EQ(c.minOut, h.GetMinLength());
        EXPECT_EQ(c.maxOut, h.GetMaxLength());
        EXPECT_EQ(5, h.GetMaxNOA());
        EXPECT_EQ(2, h.GetNotify());
        EXPECT_EQ(1, h.GetVerifyType());
        EXPECT_FALSE(h.IsAlpha());
    }
}

TEST(PasswordPolicy, CharacterClasses) {
    const wchar_t special[] = L"~!@#$%^&*()-_=+[]{};:'\"\\|<>/?.";
    for (const wchar_t* p = special; *p; ++p) EXPECT_TRUE(CPasswordHandler::IsSpecial(*p)) << int(*p);
    for (wchar_t c : {L',', L' ', L'`', L'\0', wchar_t(0xE9), wchar_t(0x3001), L'a', L'Z', L'5'})
        EXPECT_FALSE(CPasswordHandler::IsSpecial(c)) << int(c);
    int digits = 0, upper = 0, lower = 0, special_count = 0;
    // Counting over every code unit but 0 rules out extra members: the 30 specials are exactly the
    // 30 characters of the string above. c is an int because a 16-bit wchar_t would wrap to 0 and
    // the loop would never end.
    for (int c = 1; c < 0x10000; ++c) {
        digits += CPasswordHandler::IsDigit(wchar_t(c)) ? 1 : 0;
        upper += CPasswordHandler::IsUpper(wchar_t(c)) ? 1 : 0;
        lower += CPasswordHandler::IsLower(wchar_t(c)) ? 1 : 0;
        special_count += CPasswordHandler::IsSpecial(wchar_t(c)) ? 1 : 0;
    }
    EXPECT_EQ(10, digits);
    EXPECT_EQ(26, upper);
    EXPECT_EQ(26, lower);
    EXPECT_EQ(30, special_count);
    EXPECT_FALSE(CPasswordHandler::IsUpper(wchar_t(0xC4)));  // A with diaeresis
    EXPECT_FALSE(CPasswordHandler::IsLower(wchar_t(0xE4)));
}

// Values as passed to Init, before clamping: a maximum of 10 here still lets 16 characters
// through.
struct Policy {
    UINT minLength, maxLength;
    int verifyType;
    BOOL isAlpha;
};

// expected is GetValid's code: 0 accepted, 1 empty, 2 too short, 3 too long, 4 not complex, 5
// sequence, 6 repetition, 7 not all digits.
struct ValidCase {
    Policy policy;
    const wchar_t* password;
    int expected;
};

// A password can break several rules and only one code comes back, so the rows also fix the order:
// empty, length, digits only, complexity, sequence. "1a" under a digits-only policy with minimum 5
// gives 2, not 7.
TEST(PasswordPolicy, GetValidResults) {
    const Policy plain{1, 16, 0, TRUE};
    // Type 1 asks for a lower-case letter, an upper-case letter and a digit or special character,
    // so "abCd" gives 4 and "abC!" gives 0.
    const Policy complex{1, 16, 1, TRUE};
    // Type 2 adds a ban on three neighbours that rise by one, fall by one or stay equal: "abc",
    // "cba", "aaa". Two, as in "99Ab", are allowed.
    const Policy strict{1, 16, 2, TRUE};
    // The minimum length also caps the group size of the repetition rule: "Ab9Ab9" repeats a group
    // of 3, refused with minimum 4 and accepted with minimum 1.
    const Policy strict4{4, 16, 2, TRUE};
    const Policy digits{1, 16, 0, FALSE};
    // Accepts nothing: digits alone lack the letters and anything else breaks the digit rule. It
    // shows which rule answers first, 7 for "01a2".
    const Policy digitsComplex{1, 16, 1, FALSE};
    const ValidCase cases[] = {
        {plain, L"", 1},
        {{6, 16, 2, FALSE}, L"", 1},  // empty comes first
        {{6, 16, 0, TRUE}, L"abcde", 2},
        {{6, 16, 0, TRUE}, L"abcdef", 0},
        {plain, L"12345678901234567", 3},
        {{1, 10, 0, TRUE}, L"1234567890123456", 0},  // configured 10 acts as 16
        {{1, 10, 0, TRUE}, L"12345678901234567", 3},
        {{1, 32, 0, TRUE}, L"12345678901234567890123456789012", 0},
        {{1, 40, 0, TRUE}, L"123456789012345678901234567890123", 3},
        {{40, 40, 0, TRUE}, L"1234567890123456789012345678901", 2},  // minimum clamped to 32
        // complexity
        {complex, L"abC1", 0},
        {complex, L"abc1", 4},
        {complex, L"ABC1", 4},
        {complex, L"abCd", 4},
        {complex, L"abC!", 0},
        {complex, L"abC.", 0},
        {complex, L"abC,", 4},
        {complex, L"abC ", 4},
        {complex, L"abC`", 4},
        {complex,
         L"ab\x00C4\x00E9"
         L"1",
         4},                             // letters outside A-Z are no upper case
        {{1, 16, 7, TRUE}, L"abc1", 4},  // other positive values act as 1
        {{1, 16, -1, TRUE}, L"abc", 0},  // negative: no rules
        {plain, L"aaa", 0},
        // sequence rule
        {strict, L"xAbc1", 0},  // 'A' and 'b' are far apart
        {strict, L"Zabc9", 5},
        {strict, L"Zcba9", 5},
        {strict, L"Zaaa9", 5},
        {strict, L"Za1239", 5},
        {strict, L"Z1239", 4},  // complexity before the sequence rule
        {strict, L"Zacb9", 0},
        {strict, L"Zbac9", 0},
        {strict, L"Za1b2", 0},
        {strict, L"aB1", 0},
        {strict, L"@AB1c", 5},  // '@' 'A' 'B' ascend by one code unit
        {strict, L"99Ab", 0},
        // repetition rule: groups of 2 up to the minimum length
        {strict4, L"xAb9Ab9", 6},
        {strict, L"xAb9Ab9", 0},
        {strict4, L"Ab9xAb9", 0},  // not repeated at once
        {{2, 16, 2, TRUE}, L"xAbAb9", 6},
        {{2, 16, 2, TRUE}, L"Ab9zAb9", 0},
        {strict4, L"qAb1zAb1", 0},
        {{3, 16, 2, TRUE}, L"aB1aB1", 6},
        {{3, 16, 2, TRUE}, L"aB1xaB1", 0},
        // digits only
        {digits, L"0192", 0},
        {digits, L"01a2", 7},
        {digitsComplex, L"01a2", 7},  // before complexity
        {digitsComplex, L"0192", 4},
        {{1, 16, 2, FALSE}, L"aB1c", 7},
        {{5, 16, 0, FALSE}, L"1a", 2},  // length first
    };
    for (const ValidCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "min " << c.policy.minLength << " type " << c.policy.verifyType << " alpha "
                                        << c.policy.isAlpha << " case " << (&c - cases));
        CPasswordHandler h;
        h.Init(c.policy.minLength, c.policy.maxLength, 10, 1, c.policy.verifyType, c.policy.isAlpha);
        EXPECT_EQ(c.expected, h.GetValid(c.password));
    }
}

// The attempts left are max minus current and may go negative: 11 of 10 gives -1, and there both
// flags are false again. In the rows with a maximum of 0 or -1 both stay false too, whatever the
// count.
TEST(PasswordPolicy, FailedAttempts) {
    struct Case {
        int max, notify, current;
        int left;
        bool atMax, nearMax;
    } cases[] = {
        {10, 3, 0, 10, false, false}, {10, 3, 6, 4, false, false}, {10, 3, 7, 3, false, true},
        {10, 3, 9, 1, false, true},   {10, 3, 10, 0, true, true},  {10, 3, 11, -1, false, false},
        {0, 3, 0, 0, false, false},   {0, 3, 5, -5, false, false}, {-1, 3, 0, -1, false, false},
        {-1, 3, 5, -6, false, false}, {10, 0, 10, 0, true, true},  {10, 0, 9, 1, false, false},
        {10, -1, 0, 10, false, true},  // notify taken as unsigned
        {3, 1, 2, 1, false, true},    {3, 1, 1, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.max << "/" << c.notify << "/" << c.current);
        CPasswordHandler h;
        h.Init(1, 16, c.max, c.notify, 0, TRUE);
        EXPECT_EQ(c.left, h.GetLeftNOA(c.current));
        // The answers are compared with FALSE so that any nonzero value counts as true.
        EXPECT_EQ(c.atMax, h.IsMaxNOA(c.current) != FALSE);
        EXPECT_EQ(c.nearMax, h.IsNearMaxNOA(c.current) != FALSE);
    }
}

}  // namespace
