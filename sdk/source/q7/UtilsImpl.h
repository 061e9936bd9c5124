#pragma once
// The smart drive's utilities service (service type 20): the drive's last
// error (vendor command 0x102) with the names of the failing command and of
// its error bit.

#include "ServiceImpl.h"

#include <string>

namespace q7 {

class CUtilsImpl : public vorn::CServiceImpl {
public:
    enum { SERVICE_TYPE = 20 };
    enum { ERROR_DETAILS_SIZE = 508 };

    CUtilsImpl(unsigned short version, vorn::CUFDImpl* device) : vorn::CServiceImpl(SERVICE_TYPE, version, device) {}

    vorn::CVEXAPI* clone() const override;

    // "Command: <command> Error code: <error>" of the drive's last error.
    // 500 with the length needed (characters with the terminator) for a null
    // buffer or a shorter length; the last error's failure; else 0 with the
    // text copied.
    virtual vorn::STATUS getLastErrorText(wchar_t* buffer, unsigned long& length);
    // The drive's error word; the 508 detail bytes go into a buffer of at
    // least 508 bytes (none is copied into a smaller one), and the length is
    // set to 508. 200 when no handle opens or the command fails.
    virtual vorn::STATUS getLastError(unsigned long& code, unsigned long& length, unsigned char* buffer);
    // Append "Command: " and the name of the code's command (high 16 bits),
    // " Error code: " and the name of the code's error.
    virtual void getCommandName(unsigned long code, std::wstring& text);
    virtual void getErrorName(unsigned long code, std::wstring& text);

    // The names alone: "Unknown" and "UNKNOWN" for codes the tables lack.
    static const wchar_t* commandName(unsigned short opcode);
    static const wchar_t* errorName(unsigned long code);
};

}  // namespace q7
