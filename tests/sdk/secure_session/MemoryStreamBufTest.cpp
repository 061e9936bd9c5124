// The read-only stream buffer over a copy of a memory block.

#include "MemoryStreamBuf.h"

#include <gtest/gtest.h>

#include <istream>
#include <iterator>
#include <string>

using vorn::CMemoryStreamBuf;

namespace {

TEST(MemoryStreamBufTest, ReadsItsOwnCopyToTheEndAndThenReportsEndOfData) {
    std::string block("ab\0cd\xff", 6);
    CMemoryStreamBuf buffer(block.data(), (unsigned long)block.size());
    block.assign(6, 'x');  // the buffer holds a copy
    std::istream in(&buffer);
    std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read, std::string("ab\0cd\xff", 6));
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    EXPECT_TRUE(in.eof());
}

TEST(MemoryStreamBufTest, ReadsInPiecesAndEmptyBlocksGiveNothing) {
    const char text[] = "0123456789";
    CMemoryStreamBuf buffer(text, 10);
    std::istream in(&buffer);
    char part[4] = {};
    in.read(part, 4);
    EXPECT_EQ(std::string(part, 4), "0123");
    in.read(part, 4);
    EXPECT_EQ(std::string(part, 4), "4567");
    in.read(part, 4);
    EXPECT_EQ(in.gcount(), 2);

    for (const char* data : {static_cast<const char*>(nullptr), text}) {
        CMemoryStreamBuf empty(data, 0);
        std::istream none(&empty);
        EXPECT_EQ(none.get(), std::char_traits<char>::eof());
    }
}

}  // namespace
