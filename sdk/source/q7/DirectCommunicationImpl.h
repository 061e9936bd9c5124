#pragma once
// Direct communication with a smart drive (service type 50): the caller's own
// vendor or SCSI commands, sent plainly or inside the drive's initialised
// secure session, on a long-lived handle of the service or on a handle opened
// for the call.

#include "ServiceImpl.h"

namespace vorn {
class CDeviceHandle;
class CPrivateCommand;
class CSCSICommand;
}  // namespace vorn

namespace q7 {

class CDirectCommunicationImpl : public vorn::CServiceImpl {
public:
    enum { SERVICE_TYPE = 50 };
    enum { SELECT_CD = 1 };

    CDirectCommunicationImpl(unsigned short version, vorn::CUFDImpl* device);
    // A copy starts without a long-lived handle.
    CDirectCommunicationImpl(const CDirectCommunicationImpl& other);
    CDirectCommunicationImpl& operator=(const CDirectCommunicationImpl&) = delete;
    // Closes the long-lived handle.
    ~CDirectCommunicationImpl() override;

    vorn::CVEXAPI* clone() const override;

    // On the long-lived handle when it is open, else on a handle opened (path
    // 0) for the call: 200 when it does not open. The command goes through
    // the simple session executor (plain, in the session, or 209).
    virtual vorn::STATUS execute(vorn::CSCSICommand& command);
    virtual vorn::STATUS execute(vorn::CPrivateCommand& command);
    // The long-lived handle on the drive's path 2 for selector 1, else path 1:
    // 104 when it does not open; 0 without a drive.
    virtual vorn::STATUS openHandle(int selector);
    // Closes and frees the long-lived handle; always 0.
    virtual vorn::STATUS closeHandle();
    // Starts secure access on the drive's open session: 501 without a
    // session service, else the session service's answer.
    virtual vorn::STATUS initializeSession(vorn::CPrivateCommand& startCommand, int type);

    bool hasHandle() const { return m_handle != nullptr; }

private:
    template <class Command>
    vorn::STATUS run(Command& command);

    vorn::CDeviceHandle* m_handle;  // owned, null when closed
};

}  // namespace q7
