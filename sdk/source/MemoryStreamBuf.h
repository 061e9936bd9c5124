#pragma once
// A read-only narrow stream buffer over a private copy of a memory block (the
// CD-image writer reads an image held in memory through it):
//
//   vorn::CMemoryStreamBuf buffer(image, size);
//   std::istream in(&buffer);

#include <streambuf>

namespace vorn {

class CMemoryStreamBuf : public std::streambuf {
public:
    // Copies the block (plus a terminating zero byte); the get area spans it.
    // A block that cannot be copied gives an empty buffer.
    CMemoryStreamBuf(const char* data, unsigned long length);
    ~CMemoryStreamBuf() override;
    CMemoryStreamBuf(const CMemoryStreamBuf&) = delete;
    CMemoryStreamBuf& operator=(const CMemoryStreamBuf&) = delete;

protected:
    // The get area used up: end of data.
    int_type underflow() override;
    // Positions within the block (the get area only); -1 outside it.
    pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    char* m_copy;  // owned, length + 1 bytes
};

}  // namespace vorn
