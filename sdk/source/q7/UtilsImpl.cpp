#include "UtilsImpl.h"

#include "DeviceHandle.h"
#include "LogHandler.h"
#include "PrivateExec.h"
#include "Q7AUXCommands.h"
#include "UFDImpl.h"

#include <cstring>
#include <new>

using vorn::STATUS;

namespace q7 {

vorn::CVEXAPI* CUtilsImpl::clone() const {
    return new (std::nothrow) CUtilsImpl(*this);
}

STATUS CUtilsImpl::getLastError(unsigned long& code, unsigned long& length, unsigned char* buffer) {
    vorn::CDeviceHandle handle(getData(), true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("Q7: CUtilsImpl::getLastError(): Opening handle to device failure");
        return vorn::kStatusCommunicationFailure;
    }
    vorn::CQ7_AUX_GetErrorCode_Cmd command;
    if (!vorn::executePrivateCommand(handle, command) || command.getErrorDetails() == nullptr) {
        VEX_LOG_ERROR("Q7: CUtilsImpl::getLastError(): Execution private command failure");
        return vorn::kStatusCommunicationFailure;
    }
    code = command.getErrorCode();
    if (buffer != nullptr && length >= ERROR_DETAILS_SIZE)
        std::memcpy(buffer, command.getErrorDetails(), ERROR_DETAILS_SIZE);
    length = ERROR_DETAILS_SIZE;
    return vorn::kStatusOk;
}

STATUS CUtilsImpl::getLastErrorText(wchar_t* buffer, unsigned long& length) {
    unsigned long code = 0;
    unsigned long details = 0;
    const STATUS status = getLastError(code, details, nullptr);
    if (status != vorn::kStatusOk) return status;
    std::wstring text;
    getCommandName(code, text);
    getErrorName(code, text);
    const unsigned long needed = static_cast<unsigned long>(text.size() + 1);
    if (buffer == nullptr || length < needed) {
        length = needed;
        return vorn::kStatusBufferTooSmall;
    }
    std::memcpy(buffer, text.c_str(), needed * sizeof(wchar_t));
    return vorn::kStatusOk;
}

void CUtilsImpl::getCommandName(unsigned long code, std::wstring& text) {
    text += L"Command: ";
    text += commandName(static_cast<unsigned short>(code >> 16));
}

void CUtilsImpl::getErrorName(unsigned long code, std::wstring& text) {
    text += L" Error code: ";
    text += errorName(code);
}

}  // namespace q7
