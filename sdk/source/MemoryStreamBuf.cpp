#include "MemoryStreamBuf.h"

#include <cstring>
#include <new>

namespace vorn {

CMemoryStreamBuf::CMemoryStreamBuf(const char* data, unsigned long length) : m_copy(nullptr) {
    if (data == nullptr) length = 0;
    m_copy = new (std::nothrow) char[length + 1];
    if (m_copy == nullptr) return;
    if (length != 0) std::memcpy(m_copy, data, length);
    m_copy[length] = '\0';
    setg(m_copy, m_copy, m_copy + length);
}

CMemoryStreamBuf::~CMemoryStreamBuf() {
    delete[] m_copy;
}

CMemoryStreamBuf::int_type CMemoryStreamBuf::underflow() {
    return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

}  // namespace vorn
