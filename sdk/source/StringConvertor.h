#pragma once
// Convertor objects over the code-page conversions, and the classic family's
// 16-byte password block.

#include "Status.h"
#include "StringConversion.h"

#include <cstddef>
#include <string>
#include <utility>

namespace vorn {

// The result is an 8-bit text (or the 16-byte password block).
class ICharStringConvertor {
public:
    virtual ~ICharStringConvertor() = default;
    // Valid as long as the convertor lives.
    virtual const char* data() const = 0;
    // 0, or 105 when a non-empty input gave an empty result. The strict
    // password convertor also answers 100 (see createStrictPasswordConvertor).
    virtual STATUS status() const = 0;
    // strlen of the result, or 16 for the password block.
    virtual size_t length() const = 0;
};

// The result is a wide text.
class IWCharStringConvertor {
public:
    virtual ~IWCharStringConvertor() = default;
    virtual const wchar_t* data() const = 0;
    virtual STATUS status() const = 0;
    virtual size_t length() const = 0;
};

// Directions of TStringConvertor.
struct WideToMulti {
    typedef wchar_t source_type;
    typedef char char_type;
    typedef std::string string_type;
    static string_type convert(const source_type* text, unsigned int codePage) { return toString(text, codePage); }
};

struct MultiToWide {
    typedef char source_type;
    typedef wchar_t char_type;
    typedef std::wstring string_type;
    static string_type convert(const source_type* text, unsigned int codePage) { return toWStringCP(text, codePage); }
};

// Sets every element of a string to zero (the texts may be passwords).
template <class String>
void wipeString(String& text) {
    volatile typename String::value_type* p = &text[0];
    for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
}

template <class Direction>
class TStringConvertor {
public:
    typedef typename Direction::source_type source_type;
    typedef typename Direction::char_type char_type;

    // An empty (or null) input gives an empty result with status 0.
    TStringConvertor(const source_type* text, unsigned int codePage) : m_status(kStatusOk) {
        if (text == nullptr || text[0] == 0) return;
        m_result = Direction::convert(text, codePage);
        if (m_result.empty()) m_status = kStatusInternalError;
    }
    ~TStringConvertor() { wipeString(m_result); }

    TStringConvertor(const TStringConvertor&) = delete;
    TStringConvertor& operator=(const TStringConvertor&) = delete;

    const char_type* data() const { return m_result.c_str(); }
    STATUS status() const { return m_status; }
    size_t length() const { return m_result.size(); }

protected:
    typename Direction::string_type m_result;
    STATUS m_status;
};

const size_t VEX_PASSWORD_BLOCK_SIZE = 16;

// The password in the system's ANSI code page, zero-padded to 16 bytes; a
// longer converted text is cut to 16 bytes.
template <class Base>
class TVEXPasswordConvertor : public Base {
public:
    explicit TVEXPasswordConvertor(const wchar_t* password) : Base(password, 0) {
        clearBlock();
        size_t n = Base::length() < VEX_PASSWORD_BLOCK_SIZE ? Base::length() : VEX_PASSWORD_BLOCK_SIZE;
        for (size_t i = 0; i < n; ++i) m_block[i] = Base::data()[i];
    }
    ~TVEXPasswordConvertor() { clearBlock(); }

    const char* data() const { return m_block; }
    size_t length() const { return VEX_PASSWORD_BLOCK_SIZE; }
    // Length of the converted text before it was cut to the block.
    size_t textLength() const { return Base::length(); }

protected:
    void clearBlock() {
        volatile char* p = m_block;
        for (size_t i = 0; i < VEX_PASSWORD_BLOCK_SIZE; ++i) p[i] = 0;
    }

    char m_block[VEX_PASSWORD_BLOCK_SIZE];
};

// The same block, refused with 100 (and left all zero) when the ANSI code page
// cannot represent the password exactly (no best-fit letters, no default
// character) or when its converted text is longer than 16 bytes. For setting
// new passwords, so that two different passwords never share one block.
template <class Base>
class TVEXStrictPasswordConvertor : public TVEXPasswordConvertor<Base> {
public:
    explicit TVEXStrictPasswordConvertor(const wchar_t* password) : TVEXPasswordConvertor<Base>(password) {
        if (this->m_status != kStatusOk) return;
        if (this->textLength() > VEX_PASSWORD_BLOCK_SIZE || !isExactlyRepresentable(password, 0)) {
            this->m_status = kStatusWrongParameters;
            this->clearBlock();
        }
    }
};

// Answers the interface's operations from the convertor it holds.
template <class Convertor, class Interface>
class TConvertorDynamicBinding : public Interface {
public:
    template <class Source>
    TConvertorDynamicBinding(const Source* text, unsigned int codePage) : m_convertor(text, codePage) {}
    template <class Source>
    explicit TConvertorDynamicBinding(const Source* text) : m_convertor(text) {}

    decltype(std::declval<const Interface&>().data()) data() const override { return m_convertor.data(); }
    STATUS status() const override { return m_convertor.status(); }
    size_t length() const override { return m_convertor.length(); }

private:
    Convertor m_convertor;
};

// Each returns a new convertor that the caller deletes, or null when it
// cannot be made. Code page 0 is the system's ANSI code page.
ICharStringConvertor* createCharStringConvertor(const wchar_t* text);
IWCharStringConvertor* createWCharStringConvertor(const char* text);
ICharStringConvertor* createPasswordConvertor(const wchar_t* password);
// The strict password block (status 100 for a password that does not convert
// exactly into at most 16 bytes).
ICharStringConvertor* createStrictPasswordConvertor(const wchar_t* password);

}  // namespace vorn
