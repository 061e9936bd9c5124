#pragma once
// Executors that run smart-drive commands inside the drive's secure session
// (service type 10): the session's key encrypts a command's data on its way
// to the drive and decrypts the data that comes back. Each executor is built
// on the stack for one operation.
//
//   q7::TQ7SecureSessionExec exec(device, q7::TQ7SecureSessionExec::PRIVATE_AREA);
//   STATUS status = exec(address, openCommand, handle);   // session opened if closed
//   ...                                                   // more commands, same session
//   // the destructor terminates a session the executor opened

#include "DomainCfg.h"
#include "Status.h"

namespace vorn {
class CDeviceHandle;
class CPrivateCommand;
class CSCSICommand;
class CUFDImpl;
}  // namespace vorn

namespace q7 {

class CSecureSessionServiceImpl;

class TSecureSessionExec {
public:
    // Looks the drive's session service up; none when the drive offers no
    // secure session.
    explicit TSecureSessionExec(vorn::CUFDImpl* device);
    virtual ~TSecureSessionExec() = default;
    TSecureSessionExec(const TSecureSessionExec&) = delete;
    TSecureSessionExec& operator=(const TSecureSessionExec&) = delete;

    // One command inside the open session, by its data direction: 0 encrypted
    // in place and sent, 1 sent and decrypted in place, 2 sent as it is. The
    // data of a smart-drive command is the part its own accessors designate.
    // 206 without a session key, for another direction, or for data that is
    // not whole 16-byte blocks (nothing is sent then); 200 when the drive
    // fails the command; else 0.
    vorn::STATUS execute(vorn::CPrivateCommand& command, vorn::CDeviceHandle& handle);
    vorn::STATUS execute(vorn::CSCSICommand& command, vorn::CDeviceHandle& handle);

    CSecureSessionServiceImpl* getService() const { return m_service; }
    vorn::CUFDImpl* getDevice() const { return m_device; }

protected:
    // Plain sends: 0, or 200 when the drive fails the command.
    static vorn::STATUS sendPlain(vorn::CPrivateCommand& command, vorn::CDeviceHandle& handle);
    static vorn::STATUS sendPlain(vorn::CSCSICommand& command, vorn::CDeviceHandle& handle);

private:
    vorn::CUFDImpl* m_device;              // not owned
    CSecureSessionServiceImpl* m_service;  // not owned: the drive's registered service
};

// The private-area executor (session type 3) and the CD-owner executor
// (session type 2). Per command, with D the address's domain:
//   - no session service: type 3 sent plainly, type 2 refused (208);
//   - session closed: opened with secure access of the type on D (206 when
//     that fails, nothing sent) and terminated when the executor goes;
//   - open without access: access of the type started on D;
//   - access of another type or domain: 208, nothing sent, the caller's
//     session left as it is;
//   - else the command runs inside the session under the session's lock.
class TQ7SecureSessionExec : public TSecureSessionExec {
public:
    enum { CD_OWNERS = 2, PRIVATE_AREA = 3 };

    TQ7SecureSessionExec(vorn::CUFDImpl* device, int sessionType);
    ~TQ7SecureSessionExec() override;

    vorn::STATUS operator()(const vorn::CDomainAddress& address, vorn::CPrivateCommand& command,
                            vorn::CDeviceHandle& handle);

    int getSessionType() const { return m_type; }
    // The executor opened the session it is running in.
    bool ownsSession() const { return m_ownsSession; }

private:
    vorn::STATUS runInSession(unsigned char domain, vorn::CPrivateCommand& command, vorn::CDeviceHandle& handle);

    int m_type;
    bool m_ownsSession;
};

// The rule of direct communication: no session, or a session not open, sends
// plainly; a session with secure access started runs the command inside it
// under the session's lock; an open session without access refuses (209).
class TQ7SecureSessionInitExec : public TSecureSessionExec {
public:
    explicit TQ7SecureSessionInitExec(vorn::CUFDImpl* device) : TSecureSessionExec(device) {}

protected:
    enum Route { ROUTE_PLAIN, ROUTE_SESSION, ROUTE_NOT_INITIALIZED };
    // Read under the session's lock, which the caller holds.
    Route route() const;
    template <class Command>
    vorn::STATUS run(Command& command, vorn::CDeviceHandle& handle);
};

class TQ7SimpleSecureSessionExec : public TQ7SecureSessionInitExec {
public:
    explicit TQ7SimpleSecureSessionExec(vorn::CUFDImpl* device) : TQ7SecureSessionInitExec(device) {}

    vorn::STATUS operator()(vorn::CPrivateCommand& command, vorn::CDeviceHandle& handle);
    vorn::STATUS operator()(vorn::CSCSICommand& command, vorn::CDeviceHandle& handle);
};

}  // namespace q7
