/*
 * Sends drive commands either in clear or with their data encrypted under the secure session's
 * key. The executors share one session service, taken from the device, which holds the key, the
 * state, the domain and the lock. TQ7SecureSessionExec brings a session up on demand: it opens it,
 * initializes it with a start command, checks that kind and domain fit, then sends, and its
 * destructor ends a session it opened. TQ7SecureSessionInitExec opens nothing and picks its route
 * from the state it finds. Both take the service's lock before reading the state and keep it until
 * the command is done.
 */
#include "SecureSessionExec.h"

#include "DeviceHandle.h"
#include "LogHandler.h"
#include "PlatformFactory.h"
#include "PrivateCommand.h"
#include "PrivateExec.h"
#include "Q7PSSCommands.h"
#include "Rijndeal.h"
#include "SCSICommand.h"
#include "SCSIExec.h"
#include "ServiceImpl.h"
#include "ThreadMutex.h"
#include "UFDImpl.h"
#include "q7/SecureSessionImplU.h"

#include <memory>
#include <new>

using vorn::STATUS;

namespace q7 {

namespace {

enum { AES_BLOCK = 16 };

// The bytes the session protects: a smart-drive command designates them
// through its own accessors (a configure command only its digest).
void dataRegion(vorn::CPrivateCommand& command, unsigned char*& data, unsigned long& length) {
    // The pointer form of the cast gives null for a command that is not a smart-drive one, which
    // then falls back to the base accessors.
    const vorn::CQ7PrivateCommand* q7Command = dynamic_cast<const vorn::CQ7PrivateCommand*>(&command);
    data = q7Command != nullptr ? q7Command->getData() : command.getData();
    length = q7Command != nullptr ? q7Command->getDataLength() : command.getDataLength();
}

void dataRegion(vorn::CSCSICommand& command, unsigned char*& data, unsigned long& length) {
    data = command.getData();
    length = command.getDataLength();
}

bool send(vorn::CPrivateCommand& command, vorn::CDeviceHandle& handle) {
    return vorn::executePrivateCommand(handle, command);
}

// Overloads of send and dataRegion let the template below serve both command families. A platform
// without a SCSI transport counts as a failed send.
bool send(vorn::CSCSICommand& command, vorn::CDeviceHandle& handle) {
    vorn::CSCSIExec* transport = vorn::PlatformFactorySingleton::Instance()->getSCSIExec();
    return transport != nullptr && transport->execute(handle, command);
}

// Encrypts outgoing data, sends, and decrypts incoming data, all in the command's own buffer. Key,
// direction and length are checked before anything is sent, so a refusal with
// kStatusSecureSessionFailed leaves both the buffer and the drive untouched. A failed send gives
// kStatusCommunicationFailure instead.
template <class Command>
STATUS executeInSession(const CSecureSessionServiceImpl* service, Command& command, vorn::CDeviceHandle& handle) {
    const unsigned char* key = service != nullptr ? service->getSessionKey() : nullptr;
    if (key == nullptr) {
        VEX_LOG_ERROR("TSecureSessionExec::execute() - failed to get secure session key");
        return vorn::kStatusSecureSessionFailed;
    }
    const unsigned char direction = command.getDirection();
    if (direction != vorn::CPrivateCommand::DIR_TO_DEVICE && direction != vorn::CPrivateCommand::DIR_FROM_DEVICE &&
        direction != vorn::CPrivateCommand::DIR_NONE) {
        VEX_LOG_ERROR("TSecureSessionExec::execute() - the command direction is undefined");
        return vorn::kStatusSecureSessionFailed;
    }
    unsigned char* data = nullptr;
    unsigned long length = 0;
    dataRegion(command, data, length);
    // For example, 48 bytes are three blocks and pass, while 40 leave a tail of 8 and are refused.
    // Length 0 passes even with a null pointer, and a command without a direction is not checked
    // since none of its data is ciphered.
    if (direction != vorn::CPrivateCommand::DIR_NONE && (length % AES_BLOCK != 0 || (length != 0 && data == nullptr))) {
        // A tail outside whole blocks would travel in clear.
        VEX_LOG_ERROR("TSecureSessionExec::execute() - the command data is not whole cipher blocks");
        return vorn::kStatusSecureSessionFailed;
    }
    // The buffer holds ciphertext from here on, also when the send fails. Sending the same command
    // object again needs its data filled in anew, or it would be encrypted twice.
    if (direction == vorn::CPrivateCommand::DIR_TO_DEVICE && length != 0) {
        vorn::CRijndealKey cipher(key);
        vorn::CRijndeal::encrypt(data, data, length);
    }
    if (!send(command, handle)) {
        if (direction == vorn::CPrivateCommand::DIR_FROM_DEVICE)
            VEX_LOG_ERROR("TSecureSessionExec::execute() - failed to get decrypt data from the device");
        return vorn::kStatusCommunicationFailure;
    }
    // Reached only after a successful send; after a failed one the buffer is left as it is, not
    // decrypted. The pointer and length are those read before the send.
    if (direction == vorn::CPrivateCommand::DIR_FROM_DEVICE && length != 0) {
        vorn::CRijndealKey cipher(key);
        vorn::CRijndeal::decrypt(data, data, length);
    }
    return vorn::kStatusOk;
}

CSecureSessionServiceImpl* sessionServiceOf(vorn::CUFDImpl* device) {
    if (device == nullptr) return nullptr;
    return dynamic_cast<CSecureSessionServiceImpl*>(
        device->getService(vorn::CServiceImpl::makeServiceName(CSecureSessionServiceImpl::SERVICE_TYPE)));
}

// Checks the session object itself, separately from the service's state value; callers require
// both before they treat a session as usable.
bool sessionObjectOpen(const CSecureSessionServiceImpl* service) {
    return service != nullptr && service->getSession() != nullptr && service->getSession()->isOpen();
}

// The service's critical section for the scope; none when the service has none.
class CSessionGuard {
public:
    // m_locked is computed from m_lock, so the members must stay declared in this order. Only a
    // lock that was really taken is released in the destructor.
    explicit CSessionGuard(const CSecureSessionServiceImpl* service)
        : m_lock(service != nullptr ? service->getLock() : nullptr),
          m_locked(m_lock != nullptr && m_lock->lock() == 0) {}
    ~CSessionGuard() {
        if (m_locked) m_lock->unlock();
    }
    // A copy would unlock the same mutex a second time.
    CSessionGuard(const CSessionGuard&) = delete;
    CSessionGuard& operator=(const CSessionGuard&) = delete;

private:
    vorn::CThreadMutex* m_lock;
    bool m_locked;
};

}  // namespace

// ---- TSecureSessionExec

TSecureSessionExec::TSecureSessionExec(vorn::CUFDImpl* device)
    : m_device(device), m_service(sessionServiceOf(device)) {}

STATUS TSecureSessionExec::execute(vorn::CPrivateCommand& command, vorn::CDeviceHandle& handle) {
    return executeInSession(m_service, command, handle);
}

STATUS TSecureSessionExec::execute(vorn::CSCSICommand& command, vorn::CDeviceHandle& handle) {
    return executeInSession(m_service, command, handle);
}

STATUS TSecureSessionExec::sendPlain(vorn::CPrivateCommand& command, vorn::CDeviceHandle& handle) {
    return send(command, handle) ? vorn::kStatusOk : vorn::kStatusCommunicationFailure;
}

STATUS TSecureSessionExec::sendPlain(vorn::CSCSICommand& command, vorn::CDeviceHandle& handle) {
    return send(command, handle) ? vorn::kStatusOk : vorn::kStatusCommunicationFailure;
}

// ---- TQ7SecureSessionExec

TQ7SecureSessionExec::TQ7SecureSessionExec(vorn::CUFDImpl* device, int sessionType)
    : TSecureSessionExec(device), m_type(sessionType), m_ownsSession(false) {}

// A session that was already open when this executor arrived is left running for its other users.
// One opened here lasts for the executor's lifetime, so several commands sent through the same
// object can share it.
TQ7SecureSessionExec::~TQ7SecureSessionExec() {
    if (m_ownsSession && getService() != nullptr && getService()->terminate() != vorn::kStatusOk)
        VEX_LOG_ERROR("TQ7SecureSessionExec::~TQ7SecureSessionExec() - failed to terminate the secure session");
}

STATUS TQ7SecureSessionExec::operator()(const vorn::CDomainAddress& address, vorn::CPrivateCommand& command,
                                        vorn::CDeviceHandle& handle) {
    // Resolving may write the index into the address, so it works on a copy and the caller's
    // address stays unchanged.
    vorn::CDomainAddress resolved = address;
    const unsigned char domain = vorn::resolveDomainIndex(&resolved, getDevice());
    // A drive without the session service still gets private-area commands, in clear. For the
    // other kind there is no plain fallback and the command is refused.
    if (getService() == nullptr) {
        if (m_type == PRIVATE_AREA) return sendPlain(command, handle);
        VEX_LOG_ERROR("TQ7SecureSessionExec::operator()- CD content public key is set, secure session open needed");
        return vorn::kStatusCdOwnerSessionNeeded;
    }
    return runInSession(domain, command, handle);
}

STATUS TQ7SecureSessionExec::runInSession(unsigned char domain, vorn::CPrivateCommand& command,
                                          vorn::CDeviceHandle& handle) {
    // The caller has already ruled out a null service. The state moves from closed to open to a
    // kind of session, and each step below acts only on the state it finds, so a session already
    // initialized goes straight to the final checks.
    CSecureSessionServiceImpl* service = getService();
    CSessionGuard guard(service);
    if (service->getState() == CSecureSessionServiceImpl::STATE_CLOSED || !sessionObjectOpen(service)) {
        // Secure access of this executor's kind for this operation only.
        vorn::CDomainAddress at = {};
        at.domainIndex = domain;
        const STATUS opened = service->open(m_type, at);
        if (opened != vorn::kStatusOk) {
            VEX_LOG_ERROR("TQ7SecureSessionExec::operator() - failed to open secure session (%d)", opened);
            return vorn::kStatusSecureSessionFailed;
        }
        // Set before the initialization, so that if the start command fails the destructor still
        // terminates the session opened here.
        m_ownsSession = true;
    }
    // The state is read again instead of using an else, which covers both a session just opened
    // above and one found open but not yet initialized.
    if (service->getState() == CSecureSessionServiceImpl::STATE_OPEN) {
        std::unique_ptr<vorn::CPSSStartSecureSessionCmd> start;
        if (m_type == CD_OWNERS)
            start.reset(new (std::nothrow) vorn::CQ7PSSStartCDOwnersSecureSessionCmd(domain));
        else if (m_type == PRIVATE_AREA)
            start.reset(new (std::nothrow) vorn::CQ7PSSStartPrivateAreaSecureSessionCmd(domain));
        // Null after a failed allocation, and also for a session type that is neither of the two
        // above.
        if (!start) return vorn::kStatusSecureSessionFailed;
        const STATUS initialized = service->initializeSession(*start, m_type, domain);
        if (initialized != vorn::kStatusOk) return initialized;
    }
    // Read once more because the initialization is expected to have changed it.
    const int state = service->getState();
    if (state == CSecureSessionServiceImpl::STATE_PRIVATE_AREA && m_type == CD_OWNERS) {
        VEX_LOG_ERROR(
            "TQ7SecureSessionExec::operator() - wrong secure session type is open, we need to open CD secure session");
        return vorn::kStatusCdOwnerSessionNeeded;
    }
    // The comparison relies on the session type constants having the same values as the matching
    // service states. A session for domain 2 is refused for a command to domain 3 even when the
    // kind fits.
    if (state != m_type || service->getDomain() != domain) {
        // Another kind or domain: the drive would take the data in clear.
        VEX_LOG_ERROR("TQ7SecureSessionExec::operator() - the open secure session serves another access or domain");
        return vorn::kStatusCdOwnerSessionNeeded;
    }
    return execute(command, handle);
}

// ---- TQ7SecureSessionInitExec, TQ7SimpleSecureSessionExec

TQ7SecureSessionInitExec::Route TQ7SecureSessionInitExec::route() const {
    // A missing service, a session object that is not open and a closed state all lead to the
    // plain route. Open without having reached one of the two session kinds is the case that must
    // not be sent at all.
    const CSecureSessionServiceImpl* service = getService();
    if (!sessionObjectOpen(service) || service->getState() == CSecureSessionServiceImpl::STATE_CLOSED)
        return ROUTE_PLAIN;
    const int state = service->getState();
    if (state == CSecureSessionServiceImpl::STATE_CD_OWNERS || state == CSecureSessionServiceImpl::STATE_PRIVATE_AREA)
        return ROUTE_SESSION;
    return ROUTE_NOT_INITIALIZED;
}

template <class Command>
STATUS TQ7SecureSessionInitExec::run(Command& command, vorn::CDeviceHandle& handle) {
    // Taken before route() so that the state it judged still holds while the command is sent;
    // another user of the same lock cannot end the session in between.
    CSessionGuard guard(getService());
    switch (route()) {
        case ROUTE_PLAIN:
            return sendPlain(command, handle);
        case ROUTE_SESSION:
            return execute(command, handle);
        case ROUTE_NOT_INITIALIZED:
            break;
    }
    VEX_LOG_ERROR("TQ7SecureSessionInitExec::operator()- Secure session open but not initialize yet");
    return vorn::kStatusSecureSessionNotInitialized;
}

STATUS TQ7SimpleSecureSessionExec::operator()(vorn::CPrivateCommand& command, vorn::CDeviceHandle& handle) {
    return run(command, handle);
}

STATUS TQ7SimpleSecureSessionExec::operator()(vorn::CSCSICommand& command, vorn::CDeviceHandle& handle) {
    return run(command, handle);
}

}  // namespace q7
