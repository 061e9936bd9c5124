/*
 * Builds the commands that read and write hidden-area pages and set their passwords. All but the
 * plain read lay out their parameters through setPageAndPassword, and the two writes share
 * copyPage for the 512 data bytes. The four commands that take a password wipe themselves on
 * destruction, so it does not outlive them in the command's memory.
 */
#include "Q7HACommands.h"

#include "CommandBytes.h"

#include <cstring>

namespace vorn {

namespace {

// Parameter bytes 0 and 1 the page number, 2 to 8 the password (zero when
// none is given).
void setPageAndPassword(CPrivateCommand& command, unsigned short page, const unsigned char* password) {
    // Zeroed first, so bytes 2 to 8 are defined without a password; it must hold at least 2 + 7 =
    // 9 bytes.
    unsigned char params[CQ7PrivateCommand::PARAMS_SIZE] = {};
    putLE16(params, page);
    // Copies exactly 7 bytes and looks for no terminator, so a shorter password must be padded by
    // the caller.
    if (password != nullptr) std::memcpy(params + 2, password, Q7_HA_PASSWORD_SIZE);
    command.setParams(params, sizeof params);
    // Clears the password from the stack, and only after setParams has taken the bytes; the
    // command's own copy is left to its destructor.
    secureWipe(params, sizeof params);
}

void copyPage(CPrivateCommand& command, const unsigned char* pPageContent) {
    VEX_ASSERT_TEXT(pPageContent != nullptr, "pPageContent != NULL");
    VEX_ASSERT_TEXT(command.CPrivateCommand::getData() != nullptr, "pData");
    copyToData(command, 0, pPageContent, Q7_HA_PAGE_SIZE);
}

}  // namespace

CQ7HAWritePageCmd::CQ7HAWritePageCmd(unsigned short page, const unsigned char* pPageContent)
    : CQ7PrivateCommand(Q7_HA_PAGE_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    // The null password keeps the same parameter layout as the protected write, with zeros in its
    // place.
    setPageAndPassword(*this, page, nullptr);
    copyPage(*this, pPageContent);
}

CQ7HAReadPageCmd::CQ7HAReadPageCmd(unsigned short page, unsigned long kind, unsigned char* buffer)
    : CQ7PrivateCommand(buffer, Q7_HA_PAGE_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {
    unsigned char params[6];
    putLE16(params, page);
    // The kind takes the place the password has in the other commands: page 0x0102 with kind 3
    // gives 02 01 03 00 00 00.
    putLE32(params + 2, kind);
    setParams(params, sizeof params);
}

CQ7HAWriteProtectedPageCmd::CQ7HAWriteProtectedPageCmd(unsigned short page, const unsigned char* password,
                                                       const unsigned char* pPageContent)
    : CQ7PrivateCommand(Q7_HA_PAGE_SIZE, OPCODE, DIR_TO_DEVICE, NO_UNIT) {
    setPageAndPassword(*this, page, password);
    copyPage(*this, pPageContent);
}

CQ7HAWriteProtectedPageCmd::~CQ7HAWriteProtectedPageCmd() {
    wipeCommandSecrets(*this);
}

CQ7HAReadProtectedPageCmd::CQ7HAReadProtectedPageCmd(unsigned short page, const unsigned char* password)
    : CQ7PrivateCommand(Q7_HA_PAGE_SIZE, OPCODE, DIR_FROM_DEVICE, NO_UNIT) {
    setPageAndPassword(*this, page, password);
}

CQ7HAReadProtectedPageCmd::~CQ7HAReadProtectedPageCmd() {
    wipeCommandSecrets(*this);
}

CQ7HASetWritePasswordCmd::CQ7HASetWritePasswordCmd(unsigned short page, const unsigned char* password)
    : CQ7PrivateCommand(0, OPCODE, DIR_NONE, NO_UNIT) {
    // With no data block, the page number and password travel in the parameters alone.
    setPageAndPassword(*this, page, password);
}

CQ7HASetWritePasswordCmd::~CQ7HASetWritePasswordCmd() {
    wipeCommandSecrets(*this);
}

CQ7HASetReadPasswordCmd::CQ7HASetReadPasswordCmd(unsigned short page, const unsigned char* password)
    : CQ7PrivateCommand(0, OPCODE, DIR_NONE, NO_UNIT) {
    // Same layout as the write password; only the opcode tells the drive which of the two is set.
    setPageAndPassword(*this, page, password);
}

CQ7HASetReadPasswordCmd::~CQ7HASetReadPasswordCmd() {
    wipeCommandSecrets(*this);
}

}  // namespace vorn
