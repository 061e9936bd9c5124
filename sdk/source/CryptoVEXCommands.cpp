/*
 * Fills in the parameter and data bytes of three device commands; nothing here sends them. For a
 * cipher chunk, the header goes into the data when the command is built and setTokenData adds the
 * input behind it. The two token commands wipe their buffers when destroyed.
 */
#include "CryptoVEXCommands.h"

#include "CommandBytes.h"
#include "LogHandler.h"
#include "VEXCommands.h"

#include <cstring>

namespace vex {

using namespace vorn;

CVEXGetHwConfigCommand::CVEXGetHwConfigCommand() : CVEXPrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

bool CVEXGetHwConfigCommand::isFlagSet() const {
    return (vexReplyWord(*this, 1) & 0x10100ul) != 0;
}

CVEXEncryptionTokenCommand::CVEXEncryptionTokenCommand(unsigned short operation, unsigned short length,
                                                       const unsigned char* header)
    : CVEXPrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    setParam2x16(operation, length);
    // Exactly 24 bytes are read from header, so a non-null pointer must have that many behind it.
    if (header != nullptr && getData() != nullptr) std::memcpy(getData(), header, HEADER_SIZE);
}

CVEXEncryptionTokenCommand::~CVEXEncryptionTokenCommand() {
    wipeCommandSecrets(*this);
}

void CVEXEncryptionTokenCommand::setParam2x16(unsigned short operation, unsigned short length) {
    unsigned char params[PARAMS_SIZE] = {};
    putLE16(params, operation);
    putLE16(params + 2, length);
    setParams(params, sizeof params);
}

bool CVEXEncryptionTokenCommand::setTokenData(const unsigned char* source, unsigned long n) {
    // The size test comes first, so an oversized chunk never reaches setDataLength. For n = 100
    // the data length becomes 124.
    const bool fResult = n <= MAX_TOKEN_SIZE && setDataLength(HEADER_SIZE + n);
    VEX_ASSERT_TEXT(fResult, "fResult");
    if (!fResult) return false;
    if (n > 0 && source != nullptr && getData() != nullptr) std::memcpy(getData() + HEADER_SIZE, source, n);
    return true;
}

CVEXReadEncryptionTokenCommand::CVEXReadEncryptionTokenCommand(unsigned short length)
    : CVEXPrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {
    setParam16(length);
}

CVEXReadEncryptionTokenCommand::~CVEXReadEncryptionTokenCommand() {
    // Done in the derived destructor, while the base part of the command is still whole.
    wipeCommandSecrets(*this);
}

void CVEXReadEncryptionTokenCommand::setParam16(unsigned short length) {
    unsigned char params[PARAMS_SIZE] = {};
    putLE16(params, length);
    setParams(params, sizeof params);
}

}  // namespace vex
