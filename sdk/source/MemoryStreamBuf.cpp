/*
 * A read-only, seekable stream buffer over a private copy of the caller's bytes, so the source may
 * go away once the constructor returns. The whole copy is the get area from the start, and nothing
 * is ever refilled.
 */
#include "MemoryStreamBuf.h"

#include <cstring>
#include <new>

namespace vorn {

CMemoryStreamBuf::CMemoryStreamBuf(const char* data, unsigned long length) : m_copy(nullptr) {
    if (data == nullptr) length = 0;
    m_copy = new (std::nothrow) char[length + 1];
    // Without a copy the get area stays empty, so reads report end of file.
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

CMemoryStreamBuf::pos_type CMemoryStreamBuf::seekoff(off_type offset, std::ios_base::seekdir way,
                                                     std::ios_base::openmode which) {
    if ((which & std::ios_base::in) == 0) return pos_type(off_type(-1));
    const off_type base = way == std::ios_base::beg   ? 0
                          : way == std::ios_base::cur ? off_type(gptr() - eback())
                                                      : off_type(egptr() - eback());
    const off_type target = base + offset;
    // The end itself is a valid target. In 10 bytes, offset -5 from position 4 gives -1 and fails,
    // leaving the position unchanged.
    if (target < 0 || target > off_type(egptr() - eback())) return pos_type(off_type(-1));
    setg(eback(), eback() + target, egptr());
    return pos_type(target);
}

CMemoryStreamBuf::pos_type CMemoryStreamBuf::seekpos(pos_type position, std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

}  // namespace vorn
