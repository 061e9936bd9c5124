#pragma once
// Little- and big-endian fields of vendor command parameters and data blocks,
// and bounded reads of a command's reply.

#include "LogHandler.h"
#include "PrivateCommand.h"
#include "SecureWipe.h"

#include <cstring>

// Logs the assertion text at ALERT when the condition does not hold and goes
// on; the text is the one the log shows, independent of the code's layout.
#define VEX_ASSERT_TEXT(condition, text)                                           \
    do {                                                                           \
        if (!(condition)) ::vorn::logAssertion((text), VEX_SOURCE_FILE, __LINE__); \
    } while (0)

namespace vorn {

inline void putLE16(unsigned char* p, unsigned long value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

inline void putLE32(unsigned char* p, unsigned long value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

inline void putBE32(unsigned char* p, unsigned long value) {
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

inline unsigned short getLE16(const unsigned char* p) {
    return static_cast<unsigned short>(p[0] | (p[1] << 8));
}

inline unsigned long getLE32(const unsigned char* p) {
    return static_cast<unsigned long>(p[0]) | (static_cast<unsigned long>(p[1]) << 8) |
           (static_cast<unsigned long>(p[2]) << 16) | (static_cast<unsigned long>(p[3]) << 24);
}

// True when the command's own data block holds bytes offset to offset + size - 1.
inline bool replyHas(const CPrivateCommand& command, unsigned long offset, unsigned long size) {
    const unsigned long length = command.CPrivateCommand::getDataLength();
    return command.CPrivateCommand::getData() != nullptr && offset <= length && size <= length - offset;
}

// The little-endian 32-bit value at byte offset of the reply, 0 beyond it.
inline unsigned long replyLE32(const CPrivateCommand& command, unsigned long offset) {
    return replyHas(command, offset, 4) ? getLE32(command.CPrivateCommand::getData() + offset) : 0;
}

// The little-endian 16-bit value at byte offset of the reply, 0 beyond it.
inline unsigned short replyLE16(const CPrivateCommand& command, unsigned long offset) {
    return replyHas(command, offset, 2) ? getLE16(command.CPrivateCommand::getData() + offset) : 0;
}

// Copies size bytes of the caller's block into the command's own data block
// from offset; a null block, or bytes that do not fit, leave the data as it is.
inline void copyToData(CPrivateCommand& command, unsigned long offset, const unsigned char* block, unsigned long size) {
    if (block != nullptr && size > 0 && replyHas(command, offset, size))
        std::memcpy(command.CPrivateCommand::getData() + offset, block, size);
}

// Wipes the command's own data block and its parameter bytes, for commands
// that carry passwords, digests or keys; a caller's buffer is left alone.
inline void wipeCommandSecrets(CPrivateCommand& command) {
    if (command.ownsData()) secureWipe(command.CPrivateCommand::getData(), command.getCapacity());
    unsigned char zeros[CPrivateCommand::MAX_PARAMS_SIZE] = {};
    if (command.getParamsSize() > 0) command.setParams(zeros, command.getParamsSize());
}

}  // namespace vorn
