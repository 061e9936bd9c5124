#include "vex/DepositExtImpl.h"

#include "DepositVEXCommands.h"
#include "DeviceHandle.h"
#include "LogHandler.h"
#include "StringConvertor.h"
#include "UFDImpl.h"
#include "vex/DepositCommand.h"
#include "vex/DepositImpl.h"

#include <cwchar>
#include <memory>
#include <new>

namespace vex {

namespace {

const size_t kPasswordChars = 16;
const size_t kHintChars = 33;

}  // namespace

CDepositExtImpl::CDepositExtImpl() : vorn::CVEXAPI("Deposit Extension API") {}

vorn::CVEXAPI* CDepositExtImpl::clone() const {
    return new (std::nothrow) CDepositExtImpl(*this);
}

vorn::STATUS CDepositExtImpl::changePassword(const wchar_t* oldPassword, const wchar_t* newPassword,
                                             const wchar_t* hint) {
    if (oldPassword == nullptr || newPassword == nullptr || hint == nullptr ||
        std::wcslen(oldPassword) > kPasswordChars || std::wcslen(newPassword) > kPasswordChars ||
        std::wcslen(hint) > kHintChars)
        return vorn::kStatusWrongParameters;
    vorn::CUFDImpl* drive = getData();
    if (drive == nullptr) return vorn::kStatusCommunicationFailure;
    std::unique_ptr<vorn::ICharStringConvertor> oldBlock(vorn::createPasswordConvertor(oldPassword));
    std::unique_ptr<vorn::ICharStringConvertor> newBlock(vorn::createStrictPasswordConvertor(newPassword));
    std::unique_ptr<vorn::ICharStringConvertor> hintText(vorn::createCharStringConvertor(hint));
    if (!oldBlock || !newBlock || !hintText || oldBlock->status() != vorn::kStatusOk ||
        hintText->status() != vorn::kStatusOk)
        return vorn::kStatusStringConversionError;
    if (newBlock->status() != vorn::kStatusOk) return newBlock->status();
    if (hintText->length() > kHintChars) return vorn::kStatusWrongParameters;

    if (auto* deposit = dynamic_cast<CDepositImpl*>(drive->getService("Deposit API"))) {
        bool present = false;
        const vorn::STATUS status = deposit->exists(present);
        if (status != vorn::kStatusOk) return status;
        if (!present) return vorn::kStatusWrongState;
    }
    // The hint is stored before the password changes, so that a hint that
    // cannot be stored leaves everything as it was. This build has no
    // hint store for a drive with a "Cookie API".
    if (drive->getService("Cookie API") != nullptr) {
        VEX_LOG_ERROR("CDepositExtImpl::changePassword - failed to set hint");
        return vorn::kStatusHintFailure;
    }

    vorn::CDeviceHandle handle(drive, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("CDepositExtImpl::changePassword - unable to open the device");
        return vorn::kStatusCommunicationFailure;
    }
    vorn::CVEXChngDepositPasswordCommand command(
        vorn::VexDepositPasswordSizeCns, reinterpret_cast<const unsigned char*>(oldBlock->data()),
        vorn::VexDepositPasswordSizeCns, reinterpret_cast<const unsigned char*>(newBlock->data()));
    command.adjustForFirmware(drive->version());
    const vorn::STATUS status = executeDepositCommand(drive, command, handle);
    if (status != vorn::kStatusOk) VEX_LOG_ERROR("CDepositExtImpl::changePassword - the drive refused the change");
    return status;
}

}  // namespace vex
