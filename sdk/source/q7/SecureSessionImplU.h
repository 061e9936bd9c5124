#pragma once
// The smart drive's secure-session service (service type 10): the drive's
// session object and which kind of secure access the open session was started
// for (2 CD owners, 3 private area), so that the family's executors run their
// commands in the right session and with its key. Clones share the session
// and the lock; the state is copied.

#include "DomainCfg.h"
#include "Q7PSSCommands.h"
#include "Q7SecureSession.h"
#include "ServiceImpl.h"
#include "ThreadMutex.h"

namespace q7 {

class CSecureSessionServiceImpl : public vorn::CServiceImpl {
public:
    enum { SERVICE_TYPE = 10 };
    enum { STATE_CLOSED = 0, STATE_OPEN = 1, STATE_CD_OWNERS = 2, STATE_PRIVATE_AREA = 3 };
    enum { NO_DOMAIN = 255 };

    CSecureSessionServiceImpl(unsigned short version, vorn::CUFDImpl* device);
    CSecureSessionServiceImpl(const CSecureSessionServiceImpl& other);
    CSecureSessionServiceImpl& operator=(const CSecureSessionServiceImpl&) = delete;
    ~CSecureSessionServiceImpl() override;

    vorn::CVEXAPI* clone() const override;

    // Secure access of a type (2 or 3) on a domain, with the caller's keys
    // (64-byte modulus, 160-byte CRT private key, 64-byte exponent) or
    // generated ones. The domain's unknown index is resolved from its mount
    // point; the domain must be of the type's kind (CD for
    // 2, data for 3), else the configuration service's validation status
    // (108, 107, 200, 501), and nothing is opened.
    virtual vorn::STATUS open(int type, const vorn::CDomainAddress& domain, const unsigned char* hostModulus,
                              const unsigned char* hostPrivateKey, const unsigned char* hostExponent);
    virtual vorn::STATUS open(int type, const vorn::CDomainAddress& domain);
    // A session without secure access (state 1).
    virtual vorn::STATUS open(const unsigned char* hostModulus, const unsigned char* hostPrivateKey,
                              const unsigned char* hostExponent);
    virtual vorn::STATUS open();
    virtual vorn::STATUS terminate();
    virtual vorn::STATUS getSecureSessionType(unsigned short& type);

    // Starts secure access on a session opened without it (state 1 only).
    vorn::STATUS initializeSession(vorn::CPrivateCommand& startCommand, int type, unsigned char domain);
    vorn::STATUS initializeSession(vorn::CPrivateCommand& startCommand, int type);
    const unsigned char* getSessionKey() const;

    int getState() const { return m_state; }
    unsigned char getDomain() const { return m_domain; }
    vorn::CQ7SecureSession* getSession() const { return m_session.get(); }
    // The critical section the executors hold around each command.
    vorn::CThreadMutex* getLock() const { return m_lock.get(); }

    // 2 gives 2, 3 gives 3, anything else 0.
    static int stateOfType(int type);
    // The domain's kind that secure access of the type needs: 3 (CD) for 2,
    // 2 (data) for 3, else 0.
    static unsigned char domainTypeOf(int type);

private:
    vorn::STATUS openWithAccess(int type, const vorn::CDomainAddress& address, const unsigned char* hostModulus,
                                const unsigned char* hostPrivateKey, const unsigned char* hostExponent);

    vorn::TSharedPtr<vorn::CQ7SecureSession> m_session;
    int m_state;
    unsigned char m_domain;
    vorn::TSharedPtr<vorn::CThreadMutex> m_lock;
};

}  // namespace q7
