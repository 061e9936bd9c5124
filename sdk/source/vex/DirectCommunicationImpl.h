#pragma once
// Direct communication with a classic drive ("Direct Communication API"): the
// caller's own SCSI or vendor commands, on a long-lived handle of the
// interface or on a handle opened for the call, plainly or inside one of the
// drive's secure sessions (vendor, encryption token, random twins).

#include "Status.h"
#include "VEXAPI.h"

#include <memory>

namespace vorn {
class CDeviceHandle;
class CPrivateCommand;
class CSCSICommand;
class CSecureSession;
class CVEXSecureSession;
}  // namespace vorn

namespace vex {

// Which session a secure command travels in, and the session itself. A null
// session is the interface's own.
struct CSecureSessionRequest {
    enum { KIND_VENDOR = 1, KIND_ENCRYPTION_TOKEN = 2 };  // any other: random twins

    int kind = 0;
    vorn::CSecureSession* session = nullptr;  // not owned
};

class CDirectCommunicationImpl : public vorn::CVEXAPI {
public:
    enum { SELECT_CD = 1 };

    CDirectCommunicationImpl();
    // A copy starts without a long-lived handle and without a session.
    CDirectCommunicationImpl(const CDirectCommunicationImpl& other);
    CDirectCommunicationImpl& operator=(const CDirectCommunicationImpl&) = delete;
    ~CDirectCommunicationImpl() override;

    vorn::CVEXAPI* clone() const override;

    // On the long-lived handle when one is open, else on a handle opened on
    // the vendor path for the call: 0, or 200 when it does not open or the
    // command fails.
    virtual vorn::STATUS sendSCSICommand(vorn::CSCSICommand& command);
    // The same in the drive's secure session of the request's kind: a closed
    // session is opened with its start command and ended afterwards; the
    // data are encrypted in place. 206 when the session does not open.
    virtual vorn::STATUS sendSecureCommand(vorn::CPrivateCommand& command, CSecureSessionRequest& request);
    virtual vorn::STATUS sendPrivateCommand(vorn::CPrivateCommand& command);
    // Second slots of the same operations.
    virtual vorn::STATUS sendSCSICommand2(vorn::CSCSICommand& command);
    virtual vorn::STATUS sendPrivateCommand2(vorn::CPrivateCommand& command);
    // The long-lived handle on the CD path for kind 1, else on the disk path:
    // 104 when it does not open (the handle stays, closed); 0 without a drive.
    virtual vorn::STATUS openHandle(int kind);
    // Closes and frees the long-lived handle; always 0.
    virtual vorn::STATUS closeHandle();
    // The interface's session, made on first use, into the request; 0.
    virtual vorn::STATUS getSecureSession(CSecureSessionRequest& request);
    virtual bool isHandleOpen() const;
    virtual bool isSessionOpen() const;

private:
    template <class Run>
    vorn::STATUS onHandle(Run run);
    vorn::CSecureSession* ownSession();

    std::unique_ptr<vorn::CDeviceHandle> m_handle;
    std::unique_ptr<vorn::CVEXSecureSession> m_session;
};

}  // namespace vex
