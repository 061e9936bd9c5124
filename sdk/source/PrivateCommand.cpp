/*
 * Holds one drive command: an opcode, up to 16 parameter bytes and a data buffer that is either
 * owned or borrowed. m_ownsData records which, and the copy constructor, attachData and the
 * destructor act on it, so it must change together with m_data. A failed buffer allocation does
 * not throw, so isValid has to be checked before the data is used. The derived constructors only
 * fix the parameter size and leave the rest to the base.
 */
#include "PrivateCommand.h"

#include "LogHandler.h"

#include <cstring>
#include <new>

namespace vorn {

namespace {

unsigned long clampParamsSize(unsigned long paramsSize) {
    // setParams checks sizes against m_paramsSize alone, so this bound is what keeps its copy
    // inside m_params: a request for 20 is logged and becomes 16.
    if (paramsSize > CPrivateCommand::MAX_PARAMS_SIZE) {
        logAssertion("paramsSize<=MAX_PARAMS_SIZE", VEX_SOURCE_FILE, __LINE__);
        return CPrivateCommand::MAX_PARAMS_SIZE;
    }
    return paramsSize;
}

}  // namespace

CPrivateCommand::CPrivateCommand(unsigned long paramsSize, unsigned long dataLength, unsigned short opcode,
                                 unsigned char direction, unsigned char unitByte)
    : m_opcode(opcode),
      m_data(nullptr),
      m_dataLength(dataLength),
      m_capacity(dataLength),
      m_direction(direction),
      m_params(),
      m_ownsData(1),
      m_noStatus(0),
      m_unitByte(unitByte),
      m_paramsSize(clampParamsSize(paramsSize)),
      m_singleTransaction(0) {
    allocate(dataLength);
}

CPrivateCommand::CPrivateCommand(unsigned long paramsSize, unsigned char* data, unsigned long dataLength,
                                 unsigned short opcode, unsigned char direction, unsigned char unitByte)
    : m_opcode(opcode),
      m_data(data),
      m_dataLength(dataLength),
      m_capacity(dataLength),
      m_direction(direction),
      m_params(),
      m_ownsData(0),
      m_noStatus(0),
      m_unitByte(unitByte),
      m_paramsSize(clampParamsSize(paramsSize)),
      m_singleTransaction(0) {}

CPrivateCommand::CPrivateCommand(const CPrivateCommand& other)
    : m_opcode(other.m_opcode),
      m_data(other.m_data),
      m_dataLength(other.m_dataLength),
      m_capacity(other.m_capacity),
      m_direction(other.m_direction),
      m_params(),
      m_ownsData(other.m_ownsData),
      m_noStatus(other.m_noStatus),
      m_unitByte(other.m_unitByte),
      m_paramsSize(other.m_paramsSize),
      m_singleTransaction(other.m_singleTransaction) {
    std::memcpy(m_params, other.m_params, sizeof(m_params));
    if (other.m_ownsData) {
        // The copy is only as large as the data in use: a source of capacity 512 cut to 100 by
        // setDataLength gives a copy of capacity 100.
        m_capacity = other.m_dataLength;
        // This replaces the source's pointer taken over in the initialiser list; otherwise both
        // commands would delete the same buffer.
        allocate(other.m_dataLength);
        if (m_data != nullptr && other.m_data != nullptr) std::memcpy(m_data, other.m_data, other.m_dataLength);
    }
}

CPrivateCommand::~CPrivateCommand() {
    if (m_ownsData) delete[] m_data;
}

// Overwrites m_data without freeing it, so it belongs in constructors, before the object has a
// buffer of its own.
void CPrivateCommand::allocate(unsigned long dataLength) {
    m_data = nullptr;
    if (dataLength > 0) {
        m_data = new (std::nothrow) unsigned char[dataLength]();
        vex_assert(m_data != nullptr);
    }
}

bool CPrivateCommand::setDataLength(unsigned long n) {
    // The buffer is never resized, so the length may shrink and grow again within the capacity:
    // with 64, setting 10 and then 64 works and 65 is refused.
    if (n > m_capacity) return false;
    m_dataLength = n;
    return true;
}

void CPrivateCommand::attachData(unsigned char* data, unsigned long length) {
    // The old buffer goes first, so data must not point into it.
    if (m_ownsData) delete[] m_data;
    m_data = data;
    m_dataLength = length;
    m_ownsData = 0;
}

bool CPrivateCommand::setParams(const unsigned char* params, unsigned long size) {
    // The size is tested before anything is copied, so a refused call leaves the parameter bytes
    // alone. A command with 7 of them takes 7 and refuses 8.
    if (!(params != nullptr && size > 0 && size <= m_paramsSize)) {
        logAssertion("pParams && nSize>0 && nSize<=m_paramsSize", VEX_SOURCE_FILE, __LINE__);
        return false;
    }
    std::memcpy(m_params, params, size);
    return true;
}

CVEXPrivateCommand::CVEXPrivateCommand(unsigned long dataLength, unsigned short opcode, unsigned char direction,
                                       unsigned char unitByte)
    : CPrivateCommand(PARAMS_SIZE, dataLength, opcode, direction, unitByte) {}

CVEXPrivateCommand::CVEXPrivateCommand(unsigned char* data, unsigned long dataLength, unsigned short opcode,
                                       unsigned char direction, unsigned char unitByte)
    : CPrivateCommand(PARAMS_SIZE, data, dataLength, opcode, direction, unitByte) {}

CVEXPrivateCommand::~CVEXPrivateCommand() = default;

// PARAMS_SIZE is this class's own 9 here, so setParams accepts two bytes more than for the classic
// commands.
CQ7PrivateCommand::CQ7PrivateCommand(unsigned long dataLength, unsigned short opcode, unsigned char direction,
                                     unsigned char unitByte)
    : CPrivateCommand(PARAMS_SIZE, dataLength, opcode, direction, unitByte) {}

CQ7PrivateCommand::CQ7PrivateCommand(unsigned char* data, unsigned long dataLength, unsigned short opcode,
                                     unsigned char direction, unsigned char unitByte)
    : CPrivateCommand(PARAMS_SIZE, data, dataLength, opcode, direction, unitByte) {}

CQ7PrivateCommand::~CQ7PrivateCommand() = default;

}  // namespace vorn
