/*
 * Checks how the settings for a removable deposit store their texts and sizes, first on the
 * configuration itself and then through the private-area object that wraps one. The password lives
 * in a buffer that grows on demand, while the hint and the two labels are cut to fixed lengths. A
 * null text changes nothing, whereas an empty one is stored. The wrapper holds no second copy of
 * the hint: both objects return the same pointer.
 */
#include "DepositConfig.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

using vorn::CDepositConfigRemovable;
using vorn::CPrivateAreaConfig;

TEST(DepositConfig, NewRemovableConfiguration) {
    CDepositConfigRemovable cfg;
    EXPECT_STREQ(L"REMOVABLE", cfg.getType());
    EXPECT_EQ(0u, cfg.getSize());
    EXPECT_STREQ(L"", cfg.getPassword());
    EXPECT_EQ(16u, cfg.getPasswordCapacity());
    EXPECT_STREQ(L"", cfg.getHint());
    EXPECT_STREQ("", cfg.getPrivateLabel());
    EXPECT_STREQ("", cfg.getPublicLabel());
}

TEST(DepositConfig, PasswordBufferGrowsAndThenKeepsItsCapacity) {
    CDepositConfigRemovable cfg;
    const std::wstring twenty(20, L'p');
    // Twenty characters exceed the initial capacity of 16, so the buffer has to grow, and it grows
    // to exactly 20.
    cfg.setPassword(twenty.c_str());
    EXPECT_EQ(20u, cfg.getPasswordCapacity());
    EXPECT_EQ(twenty, cfg.getPassword());

    cfg.setPassword(L"short");
    // A shorter password keeps the larger buffer. The rest of it has to be zeroed, or the tail of
    // the longer password would stay in memory behind "short".
    EXPECT_EQ(20u, cfg.getPasswordCapacity());
    EXPECT_STREQ(L"short", cfg.getPassword());
    // Zero-padded over the whole buffer and its terminator.
    for (unsigned int i = 5; i <= 20; ++i) EXPECT_EQ(L'\0', cfg.getPassword()[i]) << i;

    cfg.setPassword(nullptr);
    EXPECT_STREQ(L"short", cfg.getPassword());
    cfg.setPassword(L"");
    EXPECT_STREQ(L"", cfg.getPassword());
}

TEST(DepositConfig, TextsAreCutToTheirFields) {
    // A hint keeps 32 characters and a label 11. The third row is over both limits and loses its
    // end; the fourth fits exactly and has to come back whole, X included.
    struct Case {
        const wchar_t* hint;
        const char* label;
        std::wstring hintStored;
        std::string labelStored;
    } cases[] = {
        {L"hint", "PRIVATE", L"hint", "PRIVATE"},
        {L"", "", L"", ""},
        {L"0123456789012345678901234567890123456789", "ABCDEFGHIJKL", L"01234567890123456789012345678901",
         "ABCDEFGHIJK"},
        {L"0123456789012345678901234567890X", "ABCDEFGHIJK", L"0123456789012345678901234567890X", "ABCDEFGHIJK"},
    };
    for (const Case& c : cases) {
        CDepositConfigRemovable cfg;
        cfg.setHint(c.hint);
        cfg.setPublicLabel(c.label);
        cfg.setPrivateLabel(c.label);
        EXPECT_EQ(c.hintStored, cfg.getHint());
        EXPECT_EQ(c.labelStored, cfg.getPublicLabel());
        EXPECT_EQ(c.labelStored, cfg.getPrivateLabel());
    }
}

TEST(DepositConfig, NullTextsLeaveTheFieldsAlone) {
    CDepositConfigRemovable cfg;
    cfg.setHint(L"old hint");
    cfg.setPublicLabel("PUBLIC");
    cfg.setHint(nullptr);
    cfg.setPublicLabel(nullptr);
    EXPECT_STREQ(L"old hint", cfg.getHint());
    EXPECT_STREQ("PUBLIC", cfg.getPublicLabel());
    // A shorter hint replaces a longer one whole.
    cfg.setHint(L"new");
    EXPECT_STREQ(L"new", cfg.getHint());
}

TEST(PrivateAreaConfig, ForwardsToItsRemovableConfiguration) {
    CPrivateAreaConfig cfg;
    ASSERT_NE(nullptr, cfg.getConfig());
    EXPECT_STREQ(L"REMOVABLE", cfg.getConfig()->getType());

    const std::wstring twenty(20, L'x');
    cfg.setPassword(twenty.c_str());
    cfg.setHint(L"0123456789012345678901234567890123456789");
    // A value above 32 bits: if the size passed through a 32-bit variable on its way, 0 would come
    // back.
    cfg.setSize(3ull << 32);
    cfg.setPrivateLabel("PRIVATEAREA1");
    cfg.setPublicLabel("PUB");

    EXPECT_EQ(twenty, cfg.getPassword());
    EXPECT_EQ(20u, cfg.getConfig()->getPasswordCapacity());
    EXPECT_EQ(std::wstring(L"01234567890123456789012345678901"), cfg.getHint());
    EXPECT_EQ(3ull << 32, cfg.getSize());
    EXPECT_STREQ("PRIVATEAREA", cfg.getPrivateLabel());
    EXPECT_STREQ("PUB", cfg.getPublicLabel());
    // Both sides are pointers, so this compares addresses and not texts.
    EXPECT_EQ(cfg.getConfig()->getHint(), cfg.getHint());
}

TEST(DepositConfig, ByteLengthOfWideCharacters) {
    EXPECT_EQ(0u, vorn::wcharsToBytes(0));
    // A wide character takes two bytes on Windows, so 11 of them make 22.
    EXPECT_EQ(22u, vorn::wcharsToBytes(11));
    EXPECT_EQ(sizeof(wchar_t) * 33, vorn::wcharsToBytes(33));
}

}  // namespace
