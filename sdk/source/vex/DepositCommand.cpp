/*
 * Runs one deposit command on the caller's handle, either as a plain private command or inside a
 * secure session, as the firmware version and the configuration type reported by the drive decide.
 */
#include "vex/DepositCommand.h"

#include "DeviceHandle.h"
#include "LogHandler.h"
#include "PrivateExec.h"
#include "SecureSession.h"
#include "SessionVEXCommands.h"
#include "UFDImpl.h"
#include "VEXCommands.h"
#include "VEXSecureSession.h"

namespace vex {

vorn::STATUS executeDepositCommand(vorn::CUFDImpl* drive, vorn::CPrivateCommand& command, vorn::CDeviceHandle& handle) {
    if (drive == nullptr) return vorn::kStatusCommunicationFailure;
    // Older firmware is not queried at all and goes straight to the plain command, as does newer
    // firmware whose type is not 1.
    if (drive->version() >= vorn::CVersion(L"4.3")) {
        vorn::CVEXGetConfigurationCommand configuration;
        if (!vorn::executePrivateCommand(handle, configuration)) {
            VEX_LOG_ERROR("executeDepositCommand - configuration query failed");
            return vorn::kStatusCommunicationFailure;
        }
        if (configuration.getType() == 1) {
            vorn::CVEXInitRndTwinsSecSessionCommand start;
            vorn::CVEXSecureSession session(drive);
            return vorn::TSecureSessionExecCommand::execute(command, handle, &start, session);
        }
    }
    return vorn::executePrivateCommand(handle, command) ? vorn::kStatusOk : vorn::kStatusCommunicationFailure;
}

}  // namespace vex
