/*
 * Runs a command through the virtual transport call and lets the command judge its own reply,
 * borrowing an open device handle or opening one just for the call.
 */
#include "SCSIExec.h"

#include "DeviceHandle.h"
#include "SCSICommand.h"

namespace vorn {

bool CSCSIExec::executeOnHandle(HANDLE handle, CSCSICommand& command) {
    if (!command.isValid()) return false;
    if (!Exec(handle, command.getCdb(), command.getCdbSize(), command.getData(), command.getDataLength(),
              command.getSenseData(), command.getDirection(), command.getUnitByte()))
        return false;
    // Reached only after the transport succeeded, because the check may modify the reply.
    return command.checkReply();
}

bool CSCSIExec::execute(CDeviceHandle& handle, CSCSICommand& command) {
    if (handle.isOpen()) return executeOnHandle(handle.get(), command);
    handle.open(0, -1);
    const bool result = executeOnHandle(handle.get(), command);
    handle.close();
    return result;
}

}  // namespace vorn
