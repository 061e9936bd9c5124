#pragma once
// How smart drives name themselves: the identification text (the first text
// of REPORT IDENTIFYING INFORMATION, or the extra USB string descriptor after
// the standard ones) begins with the family prefix and carries the generation;
// drives of the second vendor's brand are known by their inquiry strings.

#include "Noncopyable.h"

namespace vorn {

// The family prefix, "Q7".
extern const wchar_t Q7_FAMILY_PREFIX[];
const unsigned int Q7_FAMILY_PREFIX_LEN = 2;

class CQ7StringIdParser : public CNoncopyable {
public:
    // The text is not copied: it must outlive the parser.
    explicit CQ7StringIdParser(const wchar_t* text) : m_text(text) {}
    virtual ~CQ7StringIdParser() = default;

    // The text begins with the family prefix (case counts).
    bool isQ7() const;
    // The character at index 3 as a number (the second character after the
    // prefix); 0 for a text too short to have it.
    int getGeneration() const;

private:
    const wchar_t* m_text;  // not owned
};

bool isQ7IdString(const wchar_t* text);
int getQ7Generation(const wchar_t* text);

class CQ7SCSIInquiryStringIdParser : public CNoncopyable {
public:
    // The texts are not copied: they must outlive the parser.
    CQ7SCSIInquiryStringIdParser(const wchar_t* vendor, const wchar_t* product)
        : m_vendor(vendor), m_product(product) {}
    virtual ~CQ7SCSIInquiryStringIdParser() = default;

    // The vendor string begins with the second vendor's name and the product
    // string with the family prefix, a blank and that vendor's product name;
    // case does not count.
    bool isQ7() const;

private:
    const wchar_t* m_vendor;   // not owned
    const wchar_t* m_product;  // not owned
};

}  // namespace vorn
