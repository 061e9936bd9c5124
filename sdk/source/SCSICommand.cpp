/*
 * Builds SCSI command blocks together with their data buffer, direction and sense area, ready for
 * a transport to run. The constructors allocate a zeroed command block and either allocate the
 * data buffer or borrow the caller's; allocation failures do not throw, so isValid must be checked
 * afterwards. The vendor variant then frames its block with a two-byte opcode and a closing
 * signature, and narrows the parameter area so that the signature survives.
 */
#include "SCSICommand.h"

#include "LogHandler.h"
#include "VendorIdentity.h"

#include <cstring>
#include <new>

namespace vorn {

CSCSICommand::CSCSICommand(unsigned long dataLength, unsigned long cdbSize, unsigned char opcode,
                           unsigned char direction, unsigned char unitByte)
    : m_nCdbSize(cdbSize),
      m_cdb(nullptr),
      m_dataLength(dataLength),
      m_capacity(dataLength),
      m_data(nullptr),
      m_direction(direction),
      m_ownsData(1),
      m_unitByte(unitByte),
      m_sense() {
    if (dataLength > 0) {
        m_data = new (std::nothrow) unsigned char[dataLength]();
        vex_assert(m_data != nullptr);
    }
    init(opcode);
}

CSCSICommand::CSCSICommand(unsigned char* data, unsigned long dataLength, unsigned long cdbSize, unsigned char opcode,
                           unsigned char direction, unsigned char unitByte)
    : m_nCdbSize(cdbSize),
      m_cdb(nullptr),
      m_dataLength(dataLength),
      m_capacity(dataLength),
      m_data(data),
      m_direction(direction),
      m_ownsData(0),
      m_unitByte(unitByte),
      m_sense() {
    init(opcode);
}

void CSCSICommand::init(unsigned char opcode) {
    if (m_nCdbSize == 0) {
        logAssertion("m_nCdbSize>0", VEX_SOURCE_FILE, __LINE__);
        return;
    }
    m_cdb = new (std::nothrow) unsigned char[m_nCdbSize]();
    if (m_cdb == nullptr) {
        vex_assert(m_cdb != nullptr);
        // Keeps the size in step with the missing block, so the size checks elsewhere refuse to
        // write.
        m_nCdbSize = 0;
        return;
    }
    m_cdb[0] = opcode;
}

CSCSICommand::~CSCSICommand() {
    delete[] m_cdb;
    // A borrowed buffer stays with the caller.
    if (m_ownsData) delete[] m_data;
}

bool CSCSICommand::copyParams(const unsigned char* params, unsigned long size, unsigned long limit) {
    // Testing size against limit first also keeps 3 + size from wrapping, as both callers pass
    // small limits.
    if (params == nullptr || size == 0 || size > limit || m_cdb == nullptr || 3 + size > m_nCdbSize) return false;
    std::memcpy(m_cdb + 3, params, size);
    return true;
}

bool CSCSICommand::setParams(const unsigned char* params, unsigned long size) {
    // Guards the unsigned subtraction: a 2-byte block would otherwise get a huge limit instead of
    // 0.
    const unsigned long limit = m_nCdbSize > 3 ? m_nCdbSize - 3 : 0;
    if (!copyParams(params, size, limit)) {
        logAssertion("pParams && nSize>0 && nSize<=m_nCdbSize - 3", VEX_SOURCE_FILE, __LINE__);
        return false;
    }
    return true;
}

bool CSCSICommand::setDataLength(unsigned long n) {
    // The capacity keeps the original length, so a shortened command can be lengthened again. The
    // buffer is neither reallocated nor cleared.
    if (n > m_capacity) return false;
    m_dataLength = n;
    return true;
}

void CSCSICommand::setLbaAndCount(unsigned long value) {
    // Shorter blocks are left unchanged without an assertion. In a vendor block, byte 2 holds the
    // high opcode byte, which this call would overwrite.
    if (m_cdb == nullptr || m_nCdbSize < 6) return;
    m_cdb[2] = static_cast<unsigned char>(value >> 24);
    m_cdb[3] = static_cast<unsigned char>(value >> 16);
    m_cdb[4] = static_cast<unsigned char>(value >> 8);
    m_cdb[5] = static_cast<unsigned char>(value);
}

CVEXSCSICommand::CVEXSCSICommand(unsigned long dataLength, unsigned short opcode, unsigned char direction,
                                 unsigned char unitByte)
    : CSCSICommand(dataLength, VEX_SCSI_CDB_LENGTH, 0xFF, direction, unitByte) {
    frame(opcode);
}

CVEXSCSICommand::CVEXSCSICommand(unsigned char* data, unsigned long dataLength, unsigned short opcode,
                                 unsigned char direction, unsigned char unitByte)
    : CSCSICommand(data, dataLength, VEX_SCSI_CDB_LENGTH, 0xFF, direction, unitByte) {
    frame(opcode);
}

void CVEXSCSICommand::frame(unsigned short opcode) {
    unsigned char* block = cdb();
    if (block == nullptr) return;
    // The opcode goes in low byte first: 0x1234 is stored as 34 12, behind the 0xFF set by the
    // base constructor.
    block[1] = static_cast<unsigned char>(opcode & 0xFF);
    block[2] = static_cast<unsigned char>(opcode >> 8);
    std::memcpy(block + VEX_SCSI_CDB_LENGTH - VEX_PRIVATE_SIGNATURE_LEN, VEX_PRIVATE_SIGNATURE,
                VEX_PRIVATE_SIGNATURE_LEN);
}

bool CVEXSCSICommand::setParams(const unsigned char* params, unsigned long size) {
    // Of 14 bytes, 3 go to the header and 4 to the signature, leaving 7 for parameters in bytes 3
    // to 9. The base limit of 11 would let them run over the signature.
    if (!copyParams(params, size, VEX_SCSI_CDB_LENGTH - 1 - 2 - VEX_PRIVATE_SIGNATURE_LEN)) {
        logAssertion("pParams && nSize>0 && nSize<=VEX_SCSI_CDB_LENGTH - 1 - 2 - VEX_PRIVATE_SIGNATURE_LEN",
                     VEX_SOURCE_FILE, __LINE__);
        return false;
    }
    return true;
}

}  // namespace vorn
