#pragma once
// Expected bytes of vendor commands, written out from the commands' layouts,
// and a table-driven check of a command's framing fields and bytes.

#include "PrivateCommand.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace qh::test {

using Bytes = std::vector<unsigned char>;

inline Bytes zeros(size_t n) {
    return Bytes(n, 0);
}

// n bytes seed, seed + 1, ... (mod 256): recognisable caller data.
inline Bytes pattern(size_t n, unsigned char seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed + i);
    return b;
}

inline Bytes le16(unsigned long v) {
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
}

inline Bytes le32(unsigned long v) {
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 24)};
}

inline Bytes be32(unsigned long v) {
    return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Pads to n bytes with zeros.
inline Bytes padTo(Bytes b, size_t n) {
    b.resize(n, 0);
    return b;
}

// The bytes of the command's own data block over its data length.
inline Bytes dataOf(const vorn::CPrivateCommand& c) {
    const unsigned char* d = c.vorn::CPrivateCommand::getData();
    const unsigned long n = c.vorn::CPrivateCommand::getDataLength();
    return d != nullptr ? Bytes(d, d + n) : Bytes();
}

inline Bytes paramsOf(const vorn::CPrivateCommand& c) {
    return Bytes(c.getParams(), c.getParams() + c.getParamsSize());
}

struct CommandCase {
    const char* name;
    std::function<std::unique_ptr<vorn::CPrivateCommand>()> make;
    unsigned short opcode;
    unsigned char direction;
    unsigned long length;
    Bytes params;  // padded to the family's parameter count by the check
    Bytes data;    // the whole data block; empty for no data
    unsigned char noStatus = 0;
};

inline void expectCommand(const CommandCase& c, unsigned long paramsSize) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<vorn::CPrivateCommand> command = c.make();
    ASSERT_TRUE(command != nullptr);
    EXPECT_EQ(command->getOpcode(), c.opcode);
    EXPECT_EQ(command->getDirection(), c.direction);
    EXPECT_EQ(command->vorn::CPrivateCommand::getDataLength(), c.length);
    EXPECT_EQ(command->getParamsSize(), paramsSize);
    EXPECT_EQ(paramsOf(*command), padTo(c.params, paramsSize));
    EXPECT_EQ(dataOf(*command), c.data);
    EXPECT_EQ(command->getByte(), 255);
    EXPECT_EQ(command->getFlag(), c.noStatus);
    EXPECT_FALSE(command->getSingleTransaction());
    EXPECT_EQ(command->vorn::CPrivateCommand::getData() == nullptr, c.length == 0);
}

}  // namespace qh::test
