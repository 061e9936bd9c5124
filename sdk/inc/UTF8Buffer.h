#pragma once
// Conversion buffers between the UTF-16 texts of the SDK's callers and the
// UTF-8 texts the SDK stores on a drive (cookie names and values, hints).
// Both convert strictly, terminator included, so an unpaired surrogate or an
// ill-formed sequence fails with 105. The buffers are wiped when destroyed.

#include "Status.h"

#include <cstddef>

namespace vorn {

class CUTF8Buffer {
public:
    // From a zero-terminated UTF-16 text; a null text gives 100.
    explicit CUTF8Buffer(const wchar_t* text);
    ~CUTF8Buffer();
    CUTF8Buffer(const CUTF8Buffer&) = delete;
    CUTF8Buffer& operator=(const CUTF8Buffer&) = delete;

    // 0, 100 for a null text, 105 when the text does not convert.
    STATUS getStatus() const { return m_status; }
    // The zero-terminated UTF-8 text ("" after a failure).
    const char* c_str() const { return reinterpret_cast<const char*>(m_data != nullptr ? m_data : s_empty); }
    // Bytes before the first zero byte.
    std::size_t size() const { return static_cast<std::size_t>(m_end - m_data); }

private:
    static const unsigned char s_empty[1];
    unsigned char* m_data;
    std::size_t m_capacity;
    unsigned char* m_end;
    STATUS m_status;
};

class CUTF16Buffer {
public:
    // From a zero-terminated UTF-8 text; a null text gives 100.
    explicit CUTF16Buffer(const char* text);
    ~CUTF16Buffer();
    CUTF16Buffer(const CUTF16Buffer&) = delete;
    CUTF16Buffer& operator=(const CUTF16Buffer&) = delete;

    STATUS getStatus() const { return m_status; }
    const wchar_t* c_str() const { return m_data != nullptr ? m_data : L""; }
    // Units before the first zero unit.
    std::size_t size() const { return static_cast<std::size_t>(m_end - m_data); }

private:
    wchar_t* m_data;
    std::size_t m_capacity;
    wchar_t* m_end;
    STATUS m_status;
};

}  // namespace vorn
