/*
 * Sends a vendor command to a drive. executePrivateCommand asks the version factory for the
 * executor that fits the handle's drive, and execute sees to the handle before it passes the
 * command to the virtual executeOnOpenHandle. The SCSI path turns the command into a block made by
 * the drive's traits, the HID path into a chunked HID command, and each goes to the platform's
 * transport. A missing executor, traits object or transport ends in false.
 */
#include "PrivateExec.h"

#include "AutoPtr.h"
#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "HIDCommand.h"
#include "HIDExec.h"
#include "PlatformFactory.h"
#include "PrivateCommand.h"
#include "SCSICommand.h"
#include "SCSIExec.h"
#include "VendorDeviceTraits.h"
#include "VersionFactory.h"

namespace vorn {

namespace {

// Closes a handle that was opened for one command, on every path.
class CCloseAfterUse {
public:
    explicit CCloseAfterUse(CDeviceHandle& handle) : m_handle(handle) {}
    ~CCloseAfterUse() { m_handle.close(); }
    CCloseAfterUse(const CCloseAfterUse&) = delete;
    CCloseAfterUse& operator=(const CCloseAfterUse&) = delete;

private:
    CDeviceHandle& m_handle;
};

}  // namespace

bool CPrivateExec::execute(CDeviceHandle& handle, CPrivateCommand& command) {
    // A handle the caller opened stays open afterwards, so a run of commands can share one
    // opening.
    if (handle.isOpen()) return executeOnOpenHandle(handle, command);
    handle.open(0, -1);
    // Declared after open, so it closes the handle once the result of the return expression is
    // known, and also when the executor throws.
    CCloseAfterUse closer(handle);
    return executeOnOpenHandle(handle, command);
}

bool CPrivateExecSCSI::executeOnOpenHandle(CDeviceHandle& handle, CPrivateCommand& command) {
    CDeviceParams* drive = handle.drive();
    CVendorDeviceTraits* traits = drive != nullptr ? drive->traits() : nullptr;
    if (traits == nullptr || !command.isValid()) return false;
    TAutoPtr<CSCSICommand> block(traits->createCommand(command.getData(), command.getDataLength(), command.getOpcode(),
                                                       command.getDirection(), command.getByte()));
    if (block.get() == nullptr) return false;
    // createCommand is not given the parameter bytes, so they must be put on the block before it
    // is sent.
    if (!block->setParams(command.getParams(), command.getParamsSize())) return false;
    CSCSIExec* transport = PlatformFactorySingleton::Instance()->getSCSIExec();
    return transport != nullptr && transport->executeOnHandle(handle.get(), *block);
}

bool CPrivateExecHID::executeOnOpenHandle(CDeviceHandle& handle, CPrivateCommand& command) {
    if (!command.isValid()) return false;
    CHIDExec* transport = PlatformFactorySingleton::Instance()->getHIDExec();
    if (transport == nullptr) return false;
    CHIDCommand hidCommand(command, CHIDCommand::CHUNK_SIZE);
    return (*transport)(handle, hidCommand);
}

bool executePrivateCommand(CDeviceHandle& handle, CPrivateCommand& command) {
    CPrivateExec* executor = VersionFactorySingleton::Instance()->getPrivateExec(handle.drive());
    return executor != nullptr && executor->execute(handle, command);
}

}  // namespace vorn
