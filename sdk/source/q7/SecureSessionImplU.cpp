/*
 * Opens, tracks and ends one drive's secure session through a session object that clones share.
 * Secure access is reached either in one step, by an open with a type and a domain, or in two, by
 * an open without a type followed by initializeSession. State and domain are recorded after the
 * session object reports success, so a failed call leaves both as they were. terminate takes the
 * shared lock itself; the opening and initializing methods take no lock here.
 */
#include "SecureSessionImplU.h"

#include "DeviceHandle.h"
#include "LogHandler.h"
#include "PrivateExec.h"
#include "Q7Commands.h"
#include "UFDImpl.h"
#include "q7/ConfigServiceImpl.h"

#include <memory>
#include <new>

using vorn::STATUS;

namespace q7 {

// Either allocation can fail without an exception and leave a null pointer, which is why later
// methods test m_session and terminate tests the lock.
CSecureSessionServiceImpl::CSecureSessionServiceImpl(unsigned short version, vorn::CUFDImpl* device)
    : vorn::CServiceImpl(SERVICE_TYPE, version, device),
      m_session(new (std::nothrow) vorn::CQ7SecureSession(device)),
      m_state(STATE_CLOSED),
      m_domain(NO_DOMAIN),
      m_lock(new (std::nothrow) vorn::CThreadMutex) {}

// State and domain are a snapshot. A clone taken while the state is 0 still reads 0 after the
// original opens the shared session, and its terminate then returns kStatusOk without touching
// that session.
CSecureSessionServiceImpl::CSecureSessionServiceImpl(const CSecureSessionServiceImpl& other)
    : vorn::CServiceImpl(other),
      m_session(other.m_session),
      m_state(other.m_state),
      m_domain(other.m_domain),
      m_lock(other.m_lock) {}

CSecureSessionServiceImpl::~CSecureSessionServiceImpl() {
    m_lock.release();
    m_session.release();
}

vorn::CVEXAPI* CSecureSessionServiceImpl::clone() const {
    return new (std::nothrow) CSecureSessionServiceImpl(*this);
}

int CSecureSessionServiceImpl::stateOfType(int type) {
    return type == STATE_CD_OWNERS || type == STATE_PRIVATE_AREA ? type : STATE_CLOSED;
}

// The two numberings cross, so a session type must not be passed on as a domain kind.
unsigned char CSecureSessionServiceImpl::domainTypeOf(int type) {
    return type == STATE_CD_OWNERS ? 3 : type == STATE_PRIVATE_AREA ? 2 : 0;
}

// Common path of both typed opens. Type 3 on domain 1, for example, is validated against kind 2,
// starts with the private-area command and ends with m_state 3 and m_domain 1.
STATUS CSecureSessionServiceImpl::openWithAccess(int type, const vorn::CDomainAddress& address,
                                                 const unsigned char* hostModulus, const unsigned char* hostPrivateKey,
                                                 const unsigned char* hostExponent) {
    // The caller's address is const, so the index is resolved on a copy.
    vorn::CDomainAddress resolved = address;
    const unsigned char domain = vorn::resolveDomainIndex(&resolved, getData());
    const STATUS valid = CConfigServiceImpl::validateDeviceDomain(getData(), domain, domainTypeOf(type));
    if (valid != vorn::kStatusOk) return valid;
    if (m_session.get() == nullptr) return vorn::kStatusSecureSessionFailed;
    std::unique_ptr<vorn::CPSSStartSecureSessionCmd> start;
    if (type == STATE_CD_OWNERS)
        start.reset(new (std::nothrow) vorn::CQ7PSSStartCDOwnersSecureSessionCmd(domain));
    else if (type == STATE_PRIVATE_AREA)
        start.reset(new (std::nothrow) vorn::CQ7PSSStartPrivateAreaSecureSessionCmd(domain));
    // Catches a failed allocation and also a type other than 2 or 3, for which no start command is
    // built.
    if (!start) return vorn::kStatusSecureSessionFailed;
    vorn::CQ7SecureSession& session = *m_session;
    // The modulus alone decides, because the public overloads pass either three non-null keys or
    // three null ones.
    const bool ownKeys = hostModulus == nullptr;
    // Must be read before the attempt: the failure path uses it to tell a session opened by this
    // call, which it ends, from one that was already open, which it leaves running.
    const bool wasOpen = session.isOpen();
    bool ok =
        ownKeys ? session.openAndExecute(*start) : session.open(hostModulus, hostPrivateKey, hostExponent, *start);
    if (!ok) {
        // A session that opened but whose start command failed is ended at
        // once, so that it does not hold the drive's session lock.
        if (!wasOpen && session.isOpen()) session.terminate();
        VEX_LOG_ERROR("CSecureSessionServiceImpl::open - failed to open secure session with init command");
        return vorn::kStatusSecureSessionFailed;
    }
    m_state = stateOfType(type);
    m_domain = domain;
    return vorn::kStatusOk;
}

STATUS CSecureSessionServiceImpl::open(int type, const vorn::CDomainAddress& domain, const unsigned char* hostModulus,
                                       const unsigned char* hostPrivateKey, const unsigned char* hostExponent) {
    if (hostModulus == nullptr || hostPrivateKey == nullptr || hostExponent == nullptr) {
        VEX_LOG_ERROR("CQ7SecureSession::open - empty secure session keys");
        return vorn::kStatusWrongParameters;
    }
    return openWithAccess(type, domain, hostModulus, hostPrivateKey, hostExponent);
}

STATUS CSecureSessionServiceImpl::open(int type, const vorn::CDomainAddress& domain) {
    return openWithAccess(type, domain, nullptr, nullptr, nullptr);
}

STATUS CSecureSessionServiceImpl::open(const unsigned char* hostModulus, const unsigned char* hostPrivateKey,
                                       const unsigned char* hostExponent) {
    if (hostModulus == nullptr || hostPrivateKey == nullptr || hostExponent == nullptr) {
        VEX_LOG_ERROR("CQ7SecureSession::open - empty secure session keys");
        return vorn::kStatusWrongParameters;
    }
    // m_domain is not touched, since a session without secure access is tied to no domain yet.
    if (m_session.get() == nullptr || !m_session->open(hostModulus, hostPrivateKey, hostExponent))
        return vorn::kStatusSecureSessionFailed;
    m_state = STATE_OPEN;
    return vorn::kStatusOk;
}

STATUS CSecureSessionServiceImpl::open() {
    if (m_session.get() == nullptr || !m_session->openOnDevice()) return vorn::kStatusSecureSessionFailed;
    m_state = STATE_OPEN;
    return vorn::kStatusOk;
}

// The domain is stored only once the start command has succeeded; the overload without a domain
// leaves m_domain unchanged.
STATUS CSecureSessionServiceImpl::initializeSession(vorn::CPrivateCommand& startCommand, int type,
                                                    unsigned char domain) {
    STATUS status = initializeSession(startCommand, type);
    if (status == vorn::kStatusOk) m_domain = domain;
    return status;
}

STATUS CSecureSessionServiceImpl::initializeSession(vorn::CPrivateCommand& startCommand, int type) {
    // Success moves the state on to that of the type, so a second start on the same session is
    // refused here until it has been terminated and opened again.
    if (m_state != STATE_OPEN || m_session.get() == nullptr) {
        VEX_LOG_ERROR("CSecureSessionServiceImpl::initializeSession - secure session is not in Open state");
        return vorn::kStatusSecureSessionFailed;
    }
    if (!m_session->sendCommand(startCommand)) {
        VEX_LOG_ERROR("CSecureSessionServiceImpl::initializeSession - failed to explicit initialize secure session");
        return vorn::kStatusSecureSessionFailed;
    }
    VEX_LOG_INFO("CSecureSessionServiceImpl::initializeSession - Success to explicit initialize secure session");
    m_state = stateOfType(type);
    return vorn::kStatusOk;
}

STATUS CSecureSessionServiceImpl::terminate() {
    vorn::CThreadMutex* lock = m_lock.get();
    // The guard is created on the heap so that it can be left out when there is no mutex. It lives
    // until the method returns, so the state test, the drive's termination and the reset form one
    // step for other holders of the lock.
    std::unique_ptr<vorn::CThreadMutexGuard> guard(lock != nullptr ? new (std::nothrow) vorn::CThreadMutexGuard(*lock)
                                                                   : nullptr);
    if (m_state == STATE_CLOSED) {
        VEX_LOG_INFO("CSecureSessionServiceImpl::terminate - secure session is already closed");
        return vorn::kStatusOk;
    }
    // A failure returns before the reset below, so the state still says open and terminate can be
    // called again.
    if (m_session.get() == nullptr || !m_session->terminate()) {
        VEX_LOG_ERROR("CSecureSessionServiceImpl::terminate - failed to terminate secure session");
        return vorn::kStatusSecureSessionFailed;
    }
    m_state = STATE_CLOSED;
    m_domain = NO_DOMAIN;
    return vorn::kStatusOk;
}

// The answer comes from the session object, not from m_state, and a failure is reported as a
// communication error instead of a session error.
STATUS CSecureSessionServiceImpl::getSecureSessionType(unsigned short& type) {
    if (m_session.get() == nullptr || !m_session->getSessionType(type)) {
        VEX_LOG_ERROR(
            "CSecureSessionServiceImpl::getSecureSessionType - Failed to get secure session type from the device");
        return vorn::kStatusCommunicationFailure;
    }
    return vorn::kStatusOk;
}

// Null when the session object could not be allocated, so callers must check before using the key.
const unsigned char* CSecureSessionServiceImpl::getSessionKey() const {
    return m_session.get() != nullptr ? m_session->getSessionKey() : nullptr;
}

}  // namespace q7
