/*
 * Builds the byte images of the private-partition commands and reads their replies. Constructors
 * fill in the parameters or the data, with passwords as whole 16-byte blocks. The two commands
 * with a shorter form for old firmware start at full length, so they need adjustForFirmware after
 * construction and before they are sent. The commands that carry passwords wipe themselves on
 * destruction.
 */
#include "DepositVEXCommands.h"

#include "CommandBytes.h"
#include "LogHandler.h"
#include "VEXCommands.h"

#include <cstring>

namespace vorn {

namespace {

// Firmware below "4.3" takes the short forms of 0x41 and 0x4B.
bool vexUsesShortDepositData(const CVersion& version) {
    return version < CVersion(L"4.3");
}

}  // namespace

CVEXGetDepositParamsCommand::CVEXGetDepositParamsCommand()
    : CVEXPrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

unsigned long CVEXGetDepositParamsCommand::word(unsigned int n) const {
    return vexReplyWord(*this, n);
}

CVEXDepositConfigureCommand::CVEXDepositConfigureCommand(unsigned long size, const unsigned char* password)
    : CVEXPrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    unsigned char* data = getData();
    if (data == nullptr) return;
    putLE32(data, size);
    // Copies 16 bytes whatever the password's length, so the caller must pass a padded block. It
    // ends at byte 20, which is just where the short form stops.
    if (password != nullptr) std::memcpy(data + 4, password, VexDepositPasswordSizeCns);
}

void CVEXDepositConfigureCommand::adjustForFirmware(const CVersion& version) {
    // Cuts the 12 zero bytes at the end, so size and password are sent in either form.
    if (vexUsesShortDepositData(version)) setDataLength(DATA_SIZE_BEFORE_4_3);
}

CVEXDepositSwitchCommand::CVEXDepositSwitchCommand(const unsigned char* password)
    : CVEXPrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    if (password != nullptr && getData() != nullptr) std::memcpy(getData(), password, VexDepositPasswordSizeCns);
}

CVEXChngDepositPasswordCommand::CVEXChngDepositPasswordCommand(unsigned long dwPrevPasswordActualSize,
                                                               const unsigned char* pPrevPassword,
                                                               unsigned long dwNewPasswordActualSize,
                                                               const unsigned char* pNewPassword)
    : CVEXPrivateCommand(DATA_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    // The two actual sizes serve only this check; the length fields and copies below use 16.
    VEX_ASSERT_TEXT(pPrevPassword && pNewPassword && dwPrevPasswordActualSize <= VexDepositPasswordSizeCns &&
                        dwNewPasswordActualSize <= VexDepositPasswordSizeCns,
                    "pPrevPassword && pNewPassword && dwPrevPasswordActualSize <= VexDepositPasswordSizeCns && "
                    "dwNewPasswordActualSize <= VexDepositPasswordSizeCns");
    unsigned char* data = getData();
    if (data == nullptr) return;
    putLE32(data, VexDepositPasswordSizeCns);
    if (pPrevPassword != nullptr) std::memcpy(data + 4, pPrevPassword, VexDepositPasswordSizeCns);
    // The second pair follows at 4 + 16 = 20 and its password at 24, ending at 40, the length of
    // the short form.
    putLE32(data + 20, VexDepositPasswordSizeCns);
    if (pNewPassword != nullptr) std::memcpy(data + 24, pNewPassword, VexDepositPasswordSizeCns);
}

void CVEXChngDepositPasswordCommand::adjustForFirmware(const CVersion& version) {
    if (vexUsesShortDepositData(version)) setDataLength(DATA_SIZE_BEFORE_4_3);
}

CVEXRoundedSizeCommand::CVEXRoundedSizeCommand(unsigned long dataLength, unsigned short opcode, unsigned long size,
                                               unsigned char mode)
    : CVEXPrivateCommand(dataLength, opcode, DIR_FROM_DEVICE, NO_UNIT) {
    unsigned char params[PARAMS_SIZE] = {};
    // Low byte first: a size of 0x12345 becomes 45 23 01 00 in bytes 0 to 3.
    putLE32(params, size);
    params[4] = mode;
    setParams(params, sizeof params);
}

CVEXCalcValidDepositSizeCommand::CVEXCalcValidDepositSizeCommand(unsigned long size, unsigned char mode)
    : CVEXRoundedSizeCommand(REPLY_SIZE, OPCODE, size, mode) {}

CVEXGetNextNoaDelayCommand::CVEXGetNextNoaDelayCommand()
    : CVEXPrivateCommand(REPLY_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {}

CVEXDepositConfigureCommand::~CVEXDepositConfigureCommand() {
    // The data still holds the password copied in by the constructor, and this must run before the
    // base class is destroyed.
    wipeCommandSecrets(*this);
}

CVEXDepositSwitchCommand::~CVEXDepositSwitchCommand() {
    wipeCommandSecrets(*this);
}

CVEXChngDepositPasswordCommand::~CVEXChngDepositPasswordCommand() {
    wipeCommandSecrets(*this);
}

}  // namespace vorn
