#pragma once
// Starts and stops the SDK once per process and passes the SDK's drive
// events to the console listener ("VEXManager_t"). The main window derives
// from it and narrows AcceptDevice.

#include "UFD.h"

class CVEXDeviceHolder;
class IVEXConsoleListener;

class CVEXSDKClient {
public:
    CVEXSDKClient() = default;
    // Starts the SDK (once per process) and the console listener: 0, 2 for
    // an unsupported system, 1 for any other SDK failure.
    virtual int Init();
    // Deletes the console listener.
    virtual ~CVEXSDKClient();
    // The SDK start of this class, then the override's Init.
    virtual int Start();
    // Shuts the SDK down unless that was done.
    virtual void Fini();
    // Fini, and the SDK shut down if Fini did not; true.
    virtual bool Stop();
    virtual void OnDeviceArrived(const vorn::CUFD& device);
    virtual void OnDeviceRemoved(const vorn::CUFD& device);
    virtual void OnDeviceChanged(const vorn::CUFD& device);
    virtual void Nop() {}
    // Whether the drive is served by this process; every drive here.
    virtual bool AcceptDevice(CVEXDeviceHolder* pDevice);

    IVEXConsoleListener* GetListener() const { return m_pListener; }

protected:
    int InitSDK();
    void FiniSDK();

private:
    CVEXSDKClient(const CVEXSDKClient&) = delete;
    CVEXSDKClient& operator=(const CVEXSDKClient&) = delete;

    IVEXConsoleListener* m_pListener = nullptr;  // owned
};
