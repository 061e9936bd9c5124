/*
 * Makes a smart drive drop off the bus and come back, and tells the common reconnect base how many
 * removals and arrivals to expect. The kinds that hold a handle send a private detach/attach
 * command; the non-admin kind has no handle and triggers the change by string reads on the USB
 * tree. The constructors fix the expected counts, except that the non-admin kind starts with 0
 * arrivals and learns the number in signal, once the HID interface is there.
 */
#include "Q7TransparentReconnect.h"

#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "DeviceTreeVisit.h"
#include "LogHandler.h"
#include "PrivateExec.h"
#include "Q7AUXCommands.h"
#include "Q7UsbVisitors.h"
#include "SDKUtils.h"
#include "TransparentReconnectKinds.h"
#include "UFDImpl.h"

namespace vorn {

namespace {

// Has static storage, so the address given to the base constructor stays valid after the call.
const unsigned long kNoData = 0x100;  // the default data word: one arrival

}  // namespace

CQ7TransparentReconnect::CQ7TransparentReconnect(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds,
                                                 unsigned char commandFlag, unsigned char removeOnFailure,
                                                 CStatusCallback* callback, const unsigned long* data)
    : CTransparentReconnect(handle, device, timeoutSeconds, commandFlag, removeOnFailure, callback, data) {
    setExpectedRemovals(1);
}

bool CQ7TransparentReconnect::execImpl() {
    CDeviceHandle* handle = ensureHandle();
    // Without a handle no command can go out, so the attempt counts as failed.
    if (handle == nullptr) return false;
    CQ7AUXDetachAttachCmd command(80, 40000, commandFlag());
    return executePrivateCommand(*handle, command);
}

void CQ7TransparentReconnect::reconnectedCallback(CDeviceParams& arrival) {
    const std::wstring path = copyPaths(arrival);
    VEX_LOG_DEBUG("CQ7TransparentReconnect::reconnectedCallback - device path: %s", path.c_str());
}

CQ7TransparentReconnectDetachAttach::CQ7TransparentReconnectDetachAttach(CDeviceHandle* handle, CUFDImpl* device,
                                                                         int timeoutSeconds, unsigned char commandFlag,
                                                                         unsigned char removeOnFailure,
                                                                         CStatusCallback* callback,
                                                                         const unsigned long* data)
    : CQ7TransparentReconnect(handle, device, timeoutSeconds, commandFlag, removeOnFailure, callback, data) {
    // Replaces the arrival count set so far with the number of drive letters: a drive with three
    // letters is complete after three arrivals. Without a device the earlier count stays.
    if (device != nullptr) setExpectedArrivals(static_cast<int>(letterCount(device->driveLetters())));
}

// Byte 2 of the data word is reduced to 0 or 1: 0x00010100 gives 1 and so kind 16, 0x00000100
// gives 0 and kind 15.
CQ7TransparentReconnectWriteProtection::CQ7TransparentReconnectWriteProtection(
    CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds, unsigned char commandFlag,
    unsigned char removeOnFailure, CStatusCallback* callback, const unsigned long* data)
    : CQ7TransparentReconnectDetachAttach(handle, device, timeoutSeconds, commandFlag, removeOnFailure, callback, data),
      m_writeProtection(data != nullptr && ((*data >> 16) & 0xFF) != 0 ? 1 : 0) {}

CQ7TransparentReconnectNonAdmin::CQ7TransparentReconnectNonAdmin(CUFDImpl* device, int timeoutSeconds,
                                                                 CStatusCallback* callback)
    : CQ7TransparentReconnect(nullptr, device, timeoutSeconds, 0, 0, callback, &kNoData) {
    // 0 stands for "not known yet"; signal tests for it and puts the real number in.
    setExpectedArrivals(0);
}

CQ7TransparentReconnectNonAdmin::CQ7TransparentReconnectNonAdmin(CDeviceHandle* handle, CUFDImpl* device,
                                                                 int timeoutSeconds, unsigned char, unsigned char,
                                                                 CStatusCallback* callback, const unsigned long* data)
    : CQ7TransparentReconnect(nullptr, device, timeoutSeconds, 0, 0, callback, data) {
    // This form takes ownership: the base was given nullptr, and the caller must not use the
    // handle after the constructor returns.
    delete handle;
    setExpectedArrivals(0);
}

bool CQ7TransparentReconnectNonAdmin::execImpl() {
    if (device() == nullptr) return false;
    // The visitor copies the serial number into its own array, so the text need not outlive this
    // line.
    CQ7CompSwitchTriggerVisitor visitor(device()->serialNumber().c_str());
    usb::CDeviceTreeVisit::visit(visitor);
    // isFound is the result of the trigger reads, not of the search: a drive that was found but
    // failed a read gives false.
    return visitor.isFound();
}

void CQ7TransparentReconnectNonAdmin::reconnectedCallback(CDeviceParams& arrival) {
    const bool hid = (arrival.typeFlags() & CDeviceParams::TYPE_HID) != 0;
    const std::wstring path = copyPaths(arrival, hid);
    if (hid) device()->notifyChanged();
    VEX_LOG_DEBUG("CQ7TransparentReconnectNonAdmin::reconnectedCallback - device path: %s", path.c_str());
}

bool CQ7TransparentReconnectNonAdmin::signal(CUFDImpl* device) {
    VEX_LOG_DEBUG("CQ7TransparentReconnectNonAdmin::signal - device reconnected %d type %d", arrivalsSeen(),
                  static_cast<int>(device->typeFlags()));
    // Without the HID type flag the switch to composite mode is not complete, so the base is not
    // asked yet.
    if ((device->typeFlags() & CDeviceParams::TYPE_HID) == 0) return false;
    if (expectedArrivals() == 0) {
        unsigned int units = 0;
        if (CSDKUtils::getLunsNum(device, units) != kStatusOk) {
            VEX_LOG_DEBUG(
                "CQ7TransparentReconnectNonAdmin::signal - Failed to get luns number from device after HID connect "
                "event");
            // The count stays 0, so a later signal asks for the number of units again.
            return false;
        }
        // One arrival for each unit and one for the HID interface: a drive with 2 units is
        // complete after 3.
        setExpectedArrivals(static_cast<int>(units) + 1);
    }
    return CTransparentReconnect::signal(device);
}

}  // namespace vorn
