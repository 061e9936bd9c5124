/*
 * Converts text between UTF-16 and UTF-8 into buffers that the objects own and wipe before
 * freeing. The constructors do all the work and record the outcome in m_status, which becomes
 * kStatusOk only as their last step.
 */
#include "UTF8Buffer.h"

#include "ConvertUTF.h"
#include "SecureWipe.h"

#include <cstring>
#include <cwchar>
#include <new>

namespace vorn {

const unsigned char CUTF8Buffer::s_empty[1] = {0};

CUTF8Buffer::CUTF8Buffer(const wchar_t* text)
    : m_data(nullptr), m_capacity(0), m_end(nullptr), m_status(kStatusWrongParameters) {
    if (text == nullptr) return;
    const std::size_t units = std::wcslen(text);
    // Room for the worst case, since a UTF-16 unit needs at most 3 bytes of UTF-8: "ab" gets 17
    // bytes and uses 3 with its terminator.
    m_capacity = 8 * units + 1;
    m_data = new (std::nothrow) unsigned char[m_capacity]();
    // Set in advance, this status covers both a failed allocation and a failed conversion.
    m_status = kStatusInternalError;
    if (m_data == nullptr) {
        m_capacity = 0;
        return;
    }
    m_end = m_data;
    // The terminator goes with the text: a high surrogate at the end of the
    // text then meets it and fails.
    const UTF16* source = reinterpret_cast<const UTF16*>(text);
    UTF8* target = m_data;
    const ConversionResult result =
        convertUtf16ToUtf8(&source, source + units + 1, &target, m_data + m_capacity, strictConversion);
    if (result != conversionOK) {
        // Wipes the part converted so far; m_end still equals m_data, so the length is 0.
        secureWipe(m_data, m_capacity);
        return;
    }
    m_end = m_data + std::strlen(reinterpret_cast<const char*>(m_data));
    m_status = kStatusOk;
}

CUTF8Buffer::~CUTF8Buffer() {
    if (m_data != nullptr) secureWipe(m_data, m_capacity);
    delete[] m_data;
}

CUTF16Buffer::CUTF16Buffer(const char* text)
    : m_data(nullptr), m_capacity(0), m_end(nullptr), m_status(kStatusWrongParameters) {
    if (text == nullptr) return;
    const std::size_t bytes = std::strlen(text);
    // One UTF-8 byte never yields more than one UTF-16 unit, so the text and its terminator fit.
    m_capacity = 2 * bytes + 1;
    m_data = new (std::nothrow) wchar_t[m_capacity]();
    m_status = kStatusInternalError;
    if (m_data == nullptr) {
        m_capacity = 0;
        return;
    }
    m_end = m_data;
    const UTF8* source = reinterpret_cast<const UTF8*>(text);
    UTF16* target = m_data;
    const ConversionResult result =
        convertUtf8ToUtf16(&source, source + bytes + 1, &target, m_data + m_capacity, strictConversion);
    if (result != conversionOK) {
        secureWipe(m_data, m_capacity * sizeof(wchar_t));
        return;
    }
    m_end = m_data + std::wcslen(m_data);
    m_status = kStatusOk;
}

CUTF16Buffer::~CUTF16Buffer() {
    // The capacity counts wide characters, but the wipe takes bytes.
    if (m_data != nullptr) secureWipe(m_data, m_capacity * sizeof(wchar_t));
    delete[] m_data;
}

}  // namespace vorn
