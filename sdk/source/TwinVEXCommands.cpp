/*
 * Builds the classic-family command objects for the user password, twin id, trusted sector and
 * random number requests. Outgoing payloads are copied into the command's own data block at
 * construction, while sector reads land directly in the caller's buffer. The password and twin id
 * classes wipe themselves on destruction.
 */
#include "TwinVEXCommands.h"

#include "CommandBytes.h"

#include <cstring>

namespace vorn {

CVEXSetUserPasswordCommand::CVEXSetUserPasswordCommand(const unsigned char* pcId, const unsigned char* password)
    : CVEXPrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    unsigned char* data = getData();
    if (data == nullptr) return;
    if (pcId != nullptr) std::memcpy(data, pcId, BLOCK_SIZE);
    if (password != nullptr) std::memcpy(data + BLOCK_SIZE, password, BLOCK_SIZE);
}

CVEXSetUserPasswordCommand::~CVEXSetUserPasswordCommand() {
    // Wiped here because the base destructor, which runs next, ends the life of the data block.
    wipeCommandSecrets(*this);
}

CVEXGetTwinIdCommand::CVEXGetTwinIdCommand() : CVEXPrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

CVEXGetTwinIdCommand::~CVEXGetTwinIdCommand() {
    wipeCommandSecrets(*this);
}

CVEXVerifyTwinIdCommand::CVEXVerifyTwinIdCommand(const unsigned char* id, const unsigned char* twinId)
    : CVEXPrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    unsigned char* data = getData();
    if (data == nullptr) return;
    if (id != nullptr) std::memcpy(data, id, ID_SIZE);
    // The identifier fills bytes 0 to 13 and the twin id bytes 16 to 79, so bytes 14 and 15 are
    // not written.
    if (twinId != nullptr) std::memcpy(data + TWIN_ID_OFFSET, twinId, TWIN_ID_SIZE);
}

CVEXVerifyTwinIdCommand::~CVEXVerifyTwinIdCommand() {
    wipeCommandSecrets(*this);
}

CVEXTrustedSectorRdCommand::CVEXTrustedSectorRdCommand(unsigned long sector, unsigned char* buffer)
    : CVEXPrivateCommand(buffer, SECTOR_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {
    setSector(sector);
}

void CVEXTrustedSectorRdCommand::setParamsAndData(unsigned long sector, unsigned char* buffer) {
    setSector(sector);
    attachData(buffer, SECTOR_SIZE);
}

void CVEXTrustedSectorRdCommand::setSector(unsigned long sector) {
    unsigned char params[PARAMS_SIZE] = {};
    // Sector 0x12345 becomes 45 23 01 00; the zeroed rest replaces the whole parameter block.
    putLE32(params, sector);
    setParams(params, sizeof params);
}

CVEXGenRandomNumberCommand::CVEXGenRandomNumberCommand()
    : CVEXPrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

}  // namespace vorn
