/*
 * Changes the password of a drive's private area together with its stored hint. The texts are
 * checked and converted first, then the Deposit API service is asked whether the area exists. The
 * hint goes to the drive's cookies before the password command is sent through
 * executeDepositCommand, and a refused command leads to the former hint being written back or the
 * new one removed.
 */
#include "vex/DepositExtImpl.h"

#include "CookieImpl.h"
#include "DepositVEXCommands.h"
#include "DeviceHandle.h"
#include "LogHandler.h"
#include "StringConvertor.h"
#include "UFDImpl.h"
#include "vex/DepositCommand.h"
#include "vex/DepositImpl.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

namespace vex {

namespace {

const size_t kPasswordChars = 16;

}  // namespace

CDepositExtImpl::CDepositExtImpl() : vorn::CVEXAPI("Deposit Extension API") {}

vorn::CVEXAPI* CDepositExtImpl::clone() const {
    return new (std::nothrow) CDepositExtImpl(*this);
}

vorn::STATUS CDepositExtImpl::changePassword(const wchar_t* oldPassword, const wchar_t* newPassword,
                                             const wchar_t* hint) {
    if (oldPassword == nullptr || newPassword == nullptr || hint == nullptr ||
        std::wcslen(oldPassword) > kPasswordChars || std::wcslen(newPassword) > kPasswordChars ||
        std::wcslen(hint) > kDepositHintChars)
        return vorn::kStatusWrongParameters;
    vorn::CUFDImpl* drive = getData();
    if (drive == nullptr) return vorn::kStatusCommunicationFailure;
    std::unique_ptr<vorn::ICharStringConvertor> oldBlock(vorn::createPasswordConvertor(oldPassword));
    std::unique_ptr<vorn::ICharStringConvertor> newBlock(vorn::createStrictPasswordConvertor(newPassword));
    std::unique_ptr<vorn::ICharStringConvertor> hintText(vorn::createCharStringConvertor(hint));
    // A bad old password or hint gives the general conversion error, while the new password's own
    // status is passed on by the next check.
    if (!oldBlock || !newBlock || !hintText || oldBlock->status() != vorn::kStatusOk ||
        hintText->status() != vorn::kStatusOk)
        return vorn::kStatusStringConversionError;
    if (newBlock->status() != vorn::kStatusOk) return newBlock->status();
    // The hint is measured a second time in its converted form, because that is the form stored in
    // the cookie and its length can differ from the wide text's.
    if (hintText->length() > kDepositHintChars) return vorn::kStatusWrongParameters;

    // A drive without this service skips the check, and the password command alone decides.
    if (auto* deposit = dynamic_cast<CDepositImpl*>(drive->getService("Deposit API"))) {
        bool present = false;
        const vorn::STATUS status = deposit->exists(present);
        if (status != vorn::kStatusOk) return status;
        if (!present) return vorn::kStatusWrongState;
    }
    // The new hint is stored first, the old one kept: a hint that cannot be
    // stored leaves everything as it was, a refused change puts it back.
    vorn::CCookieImpl* cookies = depositCookies(drive);
    std::string previous;
    bool hadHint = false;
    if (cookies != nullptr) {
        char text[kDepositHintChars + 1] = {};
        // The length tells getString how much room there is. The buffer has one place more than
        // the longest hint, and strnlen bounds the copy even if no terminator was written.
        unsigned long length = sizeof text;
        hadHint = cookies->getString(kDepositHintSection, kDepositHintEntry, text, length) == vorn::kStatusOk;
        if (hadHint) previous.assign(text, strnlen(text, kDepositHintChars));
        if (cookies->setString(kDepositHintSection, kDepositHintEntry, hintText->data()) != vorn::kStatusOk) {
            VEX_LOG_ERROR("CDepositExtImpl::changePassword - failed to set hint");
            return vorn::kStatusHintFailure;
        }
    }
    vorn::CDeviceHandle handle(drive, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("CDepositExtImpl::changePassword - unable to open the device");
        return vorn::kStatusCommunicationFailure;
    }
    vorn::CVEXChngDepositPasswordCommand command(
        vorn::VexDepositPasswordSizeCns, reinterpret_cast<const unsigned char*>(oldBlock->data()),
        vorn::VexDepositPasswordSizeCns, reinterpret_cast<const unsigned char*>(newBlock->data()));
    // The command is fitted to the firmware version before it is sent; the adjustment has to come
    // before executeDepositCommand.
    command.adjustForFirmware(drive->version());
    const vorn::STATUS status = executeDepositCommand(drive, command, handle);
    if (status != vorn::kStatusOk) {
        VEX_LOG_ERROR("CDepositExtImpl::changePassword - the drive refused the change");
        if (cookies != nullptr) {
            // An entry that did not exist before is removed, not set to an empty text, so the
            // absence of a hint is restored too. A failure here is only logged, and the caller
            // still gets the status of the password change.
            const vorn::STATUS restored =
                hadHint ? cookies->setString(kDepositHintSection, kDepositHintEntry, previous.c_str())
                        : cookies->remove(kDepositHintSection, kDepositHintEntry);
            if (restored != vorn::kStatusOk) VEX_LOG_WARNING("CDepositExtImpl::changePassword - old hint not restored");
        }
    }
    return status;
}

}  // namespace vex
