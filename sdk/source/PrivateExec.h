#pragma once
// Executors of vendor commands. The version factory chooses one per drive:
// the SCSI executor for an administrator, the HID executor for a limited user
// on a HID-capable drive, else the refusing one. executePrivateCommand is the
// one entry through which the SDK sends a vendor command.

namespace vorn {

class CDeviceHandle;
class CPrivateCommand;

class CPrivateExec {
public:
    virtual ~CPrivateExec() = default;
    // Runs the command on an open handle; true when the drive completed it.
    virtual bool executeOnOpenHandle(CDeviceHandle& handle, CPrivateCommand& command) = 0;
    // On an open handle as it is; otherwise the handle is opened (kind 0,
    // default path) for the command and closed again.
    bool execute(CDeviceHandle& handle, CPrivateCommand& command);
};

// The family's command block through the platform's SCSI transport.
class CPrivateExecSCSI : public CPrivateExec {
public:
    bool executeOnOpenHandle(CDeviceHandle& handle, CPrivateCommand& command) override;
};

// HID reports through the platform's HID transport.
class CPrivateExecHID : public CPrivateExec {
public:
    bool executeOnOpenHandle(CDeviceHandle& handle, CPrivateCommand& command) override;
};

// Refuses every command without touching the drive.
class CPrivateExecNotAllowed : public CPrivateExec {
public:
    bool executeOnOpenHandle(CDeviceHandle&, CPrivateCommand&) override { return false; }
};

// The version factory's executor for the handle's drive runs the command.
bool executePrivateCommand(CDeviceHandle& handle, CPrivateCommand& command);

}  // namespace vorn
