#pragma once
// Helpers of the secure-session tests: drives described for the SDK, the
// drive side's session state, the vendor blocks of a command log, and AES
// through the system's cryptographic provider as an independent check.

#include "DeviceParams.h"
#include "SdkSimSupport.h"
#include "SimTestSupport.h"
#include "UFDImpl.h"

#include "sim/SessionState.h"
#include "sim/Text.h"

#include <memory>
#include <string>
#include <vector>

namespace sstest {

typedef std::vector<unsigned char> Bytes;

class SessionTest : public simtest::SimTest {
protected:
    // Plugs a classic drive (firmware, configuration type) or a smart drive
    // and builds its device object with the drive's serial number.
    std::unique_ptr<vorn::CUFDImpl> classicDrive(const wchar_t* id, const char* firmware, uint32_t configType);
    std::unique_ptr<vorn::CUFDImpl> smartDrive(const wchar_t* id, bool withService = true);

    sim::SessionState driveSession(const wchar_t* id) const;
    // The vendor blocks of the log with their opcodes, in order.
    std::vector<sim::LogRecord> vendorRecords(const wchar_t* id) const;
    std::vector<int> vendorOpcodes(const wchar_t* id) const;
    // The one record of the opcode (fails the test when there is not exactly one).
    sim::LogRecord vendorRecord(const wchar_t* id, int opcode) const;

private:
    std::unique_ptr<vorn::CUFDImpl> describeDrive(const wchar_t* id, wchar_t letter, bool classic);
};

int vendorOpcodeOf(const sim::LogRecord& record);
// AES-128 ECB encryption of whole blocks with the system's provider.
Bytes aesEcbEncrypt(const Bytes& key16, const Bytes& data);
Bytes xorOf(const Bytes& a, const Bytes& b);
// Sixteen words 0x00010001.
Bytes q7HostExponent();
Bytes wordNumber(unsigned long value);

}  // namespace sstest
