// The smart drive's identification texts and the second vendor's inquiry
// strings.

#include "Q7StringIdParser.h"

#include "VendorIdentity.h"

#include <gtest/gtest.h>

using namespace vorn;

namespace {

// Checks which texts are recognised as belonging to a smart drive, both as one identification text
// and as a vendor and product pair. Each case row holds an input with the expected answer, and a
// parameterised body runs once per row, so a new text is covered by adding a row. The
// identification body puts the same text to the parser object and to the free functions, which
// have to agree. Null texts are among the rows of both tables.
struct IdCase {
    const wchar_t* text;
    bool q7;
    int generation;
};

class IdentificationText : public testing::TestWithParam<IdCase> {};

TEST_P(IdentificationText, PrefixAndGeneration) {
    const IdCase& c = GetParam();
    CQ7StringIdParser parser(c.text);
    EXPECT_EQ(parser.isQ7(), c.q7);
    EXPECT_EQ(isQ7IdString(c.text), c.q7);
    // The generation is compared only for texts with the prefix, so the 0 in a refused row such as
    // L"q7-3" is a filler and is not checked.
    if (c.q7) {
        EXPECT_EQ(parser.getGeneration(), c.generation);
        EXPECT_EQ(getQ7Generation(c.text), c.generation);
    }
}

// The generation is the digit in the fourth character, whatever the third one is: L"Q7x3 and more"
// gives 3 past its x.
INSTANTIATE_TEST_SUITE_P(Texts, IdentificationText,
                         testing::Values(IdCase{L"Q7-3", true, 3}, IdCase{L"Q7x3 and more", true, 3},
                                         IdCase{L"Q7-2", true, 2}, IdCase{L"Q7-6SMART", true, 6},
                                         IdCase{L"Q7-1", true, 1}, IdCase{L"Q7-0", true, 0},
                                         IdCase{L"Q7", true, 0},     // too short for a generation
                                         IdCase{L"Q7-", true, 0},    // likewise
                                         IdCase{L"q7-3", false, 0},  // case counts
                                         IdCase{L"Q8-3", false, 0}, IdCase{L" Q7-3", false, 0}, IdCase{L"", false, 0},
                                         IdCase{nullptr, false, 0}));

TEST(IdentificationText, SwitchableGenerationsHaveTheBitOfValueTwo) {
    // In binary 2, 3, 6 and 7 are 010, 011, 110 and 111, so & 2 leaves 2; for 0, 1, 4 and 5 it
    // leaves 0.
    for (const wchar_t* text : {L"Q7-2", L"Q7-3", L"Q7-6", L"Q7-7"}) EXPECT_NE(getQ7Generation(text) & 2, 0) << text;
    for (const wchar_t* text : {L"Q7-0", L"Q7-1", L"Q7-4", L"Q7-5"}) EXPECT_EQ(getQ7Generation(text) & 2, 0) << text;
}

struct InquiryCase {
    const wchar_t* vendor;
    const wchar_t* product;
    bool q7;
};

class InquiryStrings : public testing::TestWithParam<InquiryCase> {};

TEST_P(InquiryStrings, SecondVendorsSmartDrive) {
    const InquiryCase& c = GetParam();
    // Both texts are compared without regard to case and may run on, as L"Q7 KEEPER 16GB" does,
    // but may not fall short, as L"Q7 KEEPE" does.
    EXPECT_EQ(CQ7SCSIInquiryStringIdParser(c.vendor, c.product).isQ7(), c.q7);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, InquiryStrings,
    testing::Values(InquiryCase{L"TALVANE", L"Q7 KEEPER", true}, InquiryCase{L"talvane", L"q7 keeper", true},
                    InquiryCase{L"TALVANE ", L"Q7 KEEPER 16GB", true},
                    InquiryCase{L"TALVANEX", L"Q7 KEEPER", true},  // a longer vendor text begins with the name
                    InquiryCase{L"TALVAN", L"Q7 KEEPER", false}, InquiryCase{L"TALVANE", L"Q7 KEEPE", false},
                    InquiryCase{L"TALVANE", L"Q7KEEPER", false}, InquiryCase{L"ORVANTIX", L"Q7 KEEPER", false},
                    InquiryCase{L"TALVANE", L"CBRUNNER Secure", false}, InquiryCase{nullptr, L"Q7 KEEPER", false},
                    InquiryCase{L"TALVANE", nullptr, false}));

TEST(InquiryStrings, TheSecondVendorsTextsHaveTheirLengths) {
    EXPECT_EQ(std::string(Q7_SECOND_VENDOR_NAME).size(), 7u);
    // The added 1 is the space between prefix and product, which makes up the nine characters of
    // Q7 KEEPER.
    EXPECT_EQ(std::string(Q7_ID_PREFIX).size() + 1 + std::string(Q7_SECOND_VENDOR_PRODUCT).size(), 9u);
}

}  // namespace
