/*
 * Turns each sector or size request into one SCSI command, run on the system handle through the
 * platform's transport. Results are read from the command object only after it has succeeded.
 * Errors of whatever cause, a missing transport included, come back as one communication failure
 * or as a size of 0.
 */
#include "DiskInterfaceSCSI.h"

#include "DeviceHandle.h"
#include "PlatformFactory.h"
#include "SCSICommands.h"
#include "SCSIExec.h"

namespace vorn {

namespace {

bool run(HANDLE handle, CSCSICommand& command) {
    CSCSIExec* transport = PlatformFactorySingleton::Instance()->getSCSIExec();
    return transport != nullptr && transport->executeOnHandle(handle, command);
}

}  // namespace

STATUS CDiskInterfaceSCSI::writeSectors(CDeviceHandle& handle, unsigned char* buffer, unsigned long lba,
                                        unsigned char count) {
    // A count of 0 is reported as a failure, not as an empty write.
    if (buffer == nullptr || count == 0) return kStatusCommunicationFailure;
    CSCSIWriteSectorCommand command(buffer, lba, count);
    return run(handle.get(), command) ? kStatusOk : kStatusCommunicationFailure;
}

STATUS CDiskInterfaceSCSI::readSectors(HANDLE handle, unsigned char* buffer, unsigned long lba, unsigned char count) {
    if (buffer == nullptr || count == 0) return kStatusCommunicationFailure;
    CSCSIReadSectorCommand command(buffer, lba, count);
    return run(handle, command) ? kStatusOk : kStatusCommunicationFailure;
}

STATUS CDiskInterfaceSCSI::getGeometry(CDeviceHandle& handle, unsigned char& sectorsPerTrack, unsigned short& cylinders,
                                       unsigned char& heads) {
    CSCSIModeSense10Command command;
    // Returning here keeps the caller's three outputs unchanged on failure.
    if (!run(handle.get(), command)) return kStatusCommunicationFailure;
    sectorsPerTrack = command.sectorsPerTrack();
    cylinders = command.cylinders();
    heads = command.heads();
    return kStatusOk;
}

unsigned long CDiskInterfaceSCSI::getCapacityKB(CDeviceHandle& handle) {
    CSCSIReadCapacityCommand command;
    return run(handle.get(), command) ? command.capacityKB() : 0;
}

unsigned long CDiskInterfaceSCSI::getSectorCount(CDeviceHandle& handle) {
    CSCSIReadCapacityCommand command;
    // Addresses start at 0, so a last address of 999 means 1000 sectors.
    return run(handle.get(), command) ? command.lastLba() + 1 : 0;
}

// Performs a read into the buffer. It calls the virtual readSectors, so a subclass that overrides
// that method changes this one too.
STATUS CDiskInterfaceSCSI::forwardToDevice(CDeviceHandle& handle, unsigned char* buffer, unsigned long lba,
                                           unsigned char count) {
    return readSectors(handle.get(), buffer, lba, count);
}

}  // namespace vorn
