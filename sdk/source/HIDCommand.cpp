/*
 * Builds the fixed header once from the wrapped command and answers later questions either from
 * that header or by forwarding to the command. The report count stays 0 until setReportCount is
 * called.
 */
#include "HIDCommand.h"

#include "CommandBytes.h"
#include "PrivateCommand.h"
#include "VendorIdentity.h"

#include <cstring>

namespace vorn {

CHIDCommand::CHIDCommand(CPrivateCommand& command, unsigned long chunkSize)
    : m_command(&command), m_chunkSize(chunkSize == 0 ? static_cast<unsigned long>(CHUNK_SIZE) : chunkSize) {
    std::memset(m_header, 0, sizeof m_header);
    putLE16(m_header, command.getOpcode());
    putLE32(m_header + 2, command.getDataLength());
    std::memcpy(m_header + 10, VEX_PRIVATE_SIGNATURE, VEX_PRIVATE_SIGNATURE_LEN);
    m_header[14] = command.getDirection() == CPrivateCommand::DIR_FROM_DEVICE ? 1 : 0;
    unsigned long params = command.getParamsSize();
    // The header has room for 9 parameter bytes (25 - 16); more are cut off, and fewer leave zeros
    // behind them.
    if (params > HEADER_SIZE - 16) params = HEADER_SIZE - 16;
    std::memcpy(m_header + 16, command.getParams(), params);
}

CHIDCommand::~CHIDCommand() = default;

unsigned short CHIDCommand::getOpcode() const {
    return m_command->getOpcode();
}

unsigned char* CHIDCommand::getData() const {
    return m_command->getData();
}

unsigned long CHIDCommand::getDataLength() const {
    return m_command->getDataLength();
}

bool CHIDCommand::getNoStatus() const {
    return m_command->getFlag() != 0;
}

bool CHIDCommand::getSingleTransaction() const {
    return m_command->getSingleTransaction();
}

unsigned long CHIDCommand::getReportCount() const {
    return m_header[6] | (m_header[7] << 8) | (m_header[8] << 16) | (static_cast<unsigned long>(m_header[9]) << 24);
}

void CHIDCommand::setReportCount() {
    const unsigned long length = m_command->getDataLength();
    // With chunks of 62, 512 bytes give 573 / 62 = 9 reports; no data gives 0.
    putLE32(m_header + 6, (length + m_chunkSize - 1) / m_chunkSize);
}

}  // namespace vorn
