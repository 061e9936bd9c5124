/*
 * Runs the life of a keyed session with one drive: open takes the named lock, calls four virtual
 * steps in turn and sets m_open only when they all succeed. The lock then stays taken until
 * closeSession or the destructor gives it up, so a successful open has to be paired with a
 * terminate. The helper classes tie that pair to a C++ lifetime, one on a handle of the session's
 * own and one on the caller's handle. TSecureSessionExecCommand builds on the latter to encrypt a
 * single command's data, reusing a session that is already open.
 */
#include "SecureSession.h"

#include "DeviceHandle.h"
#include "LogHandler.h"
#include "PrivateCommand.h"
#include "PrivateExec.h"
#include "Q7PSSCommands.h"
#include "Rijndeal.h"
#include "SecureWipe.h"
#include "SeedRandom.h"
#include "SystemRandom.h"
#include "UFDImpl.h"

#include <cstring>
#include <memory>
#include <new>

namespace vorn {

namespace {

// Sessions given the same prefix and serial number get the same lock name and so exclude each
// other. A null prefix counts as empty, and a null device leaves the prefix alone as the name.
std::wstring lockNameOf(const wchar_t* prefix, const CUFDImpl* device) {
    std::wstring name = prefix != nullptr ? prefix : L"";
    if (device != nullptr) name += device->serialNumber();
    return name;
}

// A handle of the session's own on the drive: read and write, shared.
class COwnHandle {
public:
    explicit COwnHandle(CUFDImpl* device)
        : m_handle(device, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE) {
        if (device != nullptr) m_handle.open(0, -1);
    }
    bool isOpen() const { return m_handle.isOpen(); }
    CDeviceHandle& get() { return m_handle; }

private:
    CDeviceHandle m_handle;
};

}  // namespace

// The initialisers rely on the member order in the class: m_lockName is declared before m_lock,
// which is built from its characters, so swapping the two would read a string not yet constructed.
CSecureSession::CSecureSession(CUFDImpl* device, const wchar_t* lockPrefix, bool crtForm)
    : m_pImpl(device),
      m_open(false),
      m_lockName(lockNameOf(lockPrefix, device)),
      m_lock(m_lockName.c_str()),
      m_hostPrivateKey(nullptr),
      m_crtForm(crtForm),
      m_privateKeyLength(crtForm ? CRT_KEY_SIZE : PLAIN_KEY_SIZE) {
    std::memset(m_deviceModulus, 0, sizeof m_deviceModulus);
    std::memset(m_hostModulus, 0, sizeof m_hostModulus);
    std::memset(m_deviceExponent, 0, sizeof m_deviceExponent);
    std::memset(m_hostExponent, 0, sizeof m_hostExponent);
    std::memset(m_sessionKey, 0, sizeof m_sessionKey);
    // Allocation failure doesn't throw but leaves the pointer null, so every later use in this
    // class tests it first.
    m_hostPrivateKey = new (std::nothrow) unsigned char[m_privateKeyLength];
    if (m_hostPrivateKey != nullptr) std::memset(m_hostPrivateKey, 0, m_privateKeyLength);
}

CSecureSession::CSecureSession(CUFDImpl* device, const wchar_t* lockPrefix, bool crtForm,
                               const unsigned char* hostModulus, const unsigned char* hostPrivateKey)
    : CSecureSession(device, lockPrefix, crtForm) {
    if (hostModulus != nullptr) std::memcpy(m_hostModulus, hostModulus, NUMBER_SIZE);
    if (hostPrivateKey != nullptr && m_hostPrivateKey != nullptr)
        std::memcpy(m_hostPrivateKey, hostPrivateKey, m_privateKeyLength);
}

// Only the local side is cleaned up here. The drive can't be told, because terminateSession is
// pure virtual and the derived part of the object is already gone when this body runs. A family
// class must therefore terminate in its own destructor.
CSecureSession::~CSecureSession() {
    if (m_open) {
        m_open = false;
        m_lock.unlock();
    }
    secureWipe(m_sessionKey, sizeof m_sessionKey);
    if (m_hostPrivateKey != nullptr) {
        secureWipe(m_hostPrivateKey, m_privateKeyLength);
        delete[] m_hostPrivateKey;
    }
}

bool CSecureSession::run(CDeviceHandle& handle, CPrivateCommand& command) {
    return executePrivateCommand(handle, command);
}

bool CSecureSession::randomNumber(unsigned char* buffer, unsigned int length) {
    return getSystemRandomBytes(buffer, length);
}

bool CSecureSession::open(CDeviceHandle& handle) {
    if (m_lock.lock() != 0) return false;
    // The lock was taken a second time by this call, so it is given back once; the hold belonging
    // to the open session remains.
    if (m_open) {
        m_lock.unlock();
        return false;
    }
    seedRandomForThread();
    // The && chain fixes the order and stops at the first step that fails, so no secret numbers
    // are exchanged with a drive whose keys were not verified.
    if (exchangeKeys(handle) && verifyDeviceKeys(handle) && verifyHostKeys(handle) && exchangeSecretNumbers(handle)) {
        m_open = true;
        VEX_LOG_INFO("CSecureSession::open - success to open secure session");
        return true;
    }
    // A failing step may already have stored a session key. It is wiped before the lock goes,
    // while m_open is still false.
    secureWipe(m_sessionKey, sizeof m_sessionKey);
    m_lock.unlock();
    return false;
}

bool CSecureSession::openOnDevice() {
    vex_assert(m_pImpl != NULL);
    COwnHandle handle(m_pImpl);
    if (!handle.isOpen()) return false;
    return open(handle.get());
}

// False covers both a session that did not open and a command that failed in an open one; isOpen
// tells them apart. In the second case, as after success, the session and its lock remain until
// terminate is called.
bool CSecureSession::openAndExecute(CPrivateCommand& command) {
    vex_assert(m_pImpl != NULL);
    COwnHandle handle(m_pImpl);
    if (!handle.isOpen()) return false;
    if (!open(handle.get())) return false;
    return run(handle.get(), command);
}

// This releases nothing itself: the family's terminateSession is expected to end in closeSession.
// If no handle can be opened, the session stays open with its lock held, and terminate can be
// called again.
bool CSecureSession::terminate() {
    if (!m_open) return false;
    vex_assert(m_pImpl != NULL);
    COwnHandle handle(m_pImpl);
    if (!handle.isOpen()) return false;
    return terminateSession(handle.get());
}

bool CSecureSession::sendCommand(CPrivateCommand& command) {
    vex_assert(m_pImpl != NULL);
    COwnHandle handle(m_pImpl);
    if (!handle.isOpen()) return false;
    return run(handle.get(), command);
}

bool CSecureSession::getSessionType(unsigned short& type) {
    vex_assert(m_pImpl != NULL);
    COwnHandle handle(m_pImpl);
    if (!handle.isOpen()) return false;
    CQ7PSSGetSecureSessionTypeCmd command;
    if (!run(handle.get(), command)) return false;
    type = command.getType();
    return true;
}

bool CSecureSession::closeSession() {
    // Cleared first, so getSessionKey already returns null when the key bytes are wiped.
    m_open = false;
    secureWipe(m_sessionKey, sizeof m_sessionKey);
    std::memset(m_deviceModulus, 0, sizeof m_deviceModulus);
    return m_lock.unlock() == 0;
}

void CSecureSession::setSessionKey(const unsigned char* deviceSecret, const unsigned char* hostSecret) {
    // Both inputs must hold 64 bytes. For example, a device byte 0x5A and a host byte 0x3C give
    // the key byte 0x66.
    for (unsigned int i = 0; i < NUMBER_SIZE; ++i) m_sessionKey[i] = deviceSecret[i] ^ hostSecret[i];
}

CSecureSessionLock::CSecureSessionLock(CSecureSession* session) : m_session(session) {
    if (m_session != nullptr) m_session->openOnDevice();
}

CSecureSessionLock::~CSecureSessionLock() {
    if (m_session != nullptr) m_session->terminate();
}

CSecureSessionScope::CSecureSessionScope(CSecureSession* session, CDeviceHandle& handle, CPrivateCommand* startCommand)
    : m_session(session) {
    // The start command is sent only when this call opened the session: open returns false for one
    // that is open already.
    if (m_session != nullptr && m_session->open(handle) && startCommand != nullptr)
        executePrivateCommand(handle, *startCommand);
}

CSecureSessionScope::~CSecureSessionScope() {
    // terminate uses a handle of its own, not the one given to the constructor. After a failed
    // open it returns at once, but a session opened before this scope would be ended here too,
    // which is why execute creates a scope only for a closed session.
    if (m_session != nullptr) m_session->terminate();
}

STATUS TSecureSessionExecCommand::execute(CPrivateCommand& command, CDeviceHandle& handle,
                                          CPrivateCommand* startCommand, CSecureSession& session) {
    // Owned; terminates a session opened here when the call ends.
    std::unique_ptr<CSecureSessionScope> scope;
    // If the allocation fails, scope stays null and the session stays closed, so the next test
    // covers that case together with a failed open.
    if (!session.isOpen()) scope.reset(new (std::nothrow) CSecureSessionScope(&session, handle, startCommand));
    if (!session.isOpen()) return kStatusSecureSessionFailed;
    const unsigned long length = command.getDataLength();
    // Data that is not whole AES blocks would leave a tail in clear: refused.
    if (length % 16 != 0 || (length != 0 && command.getData() == nullptr)) return kStatusCommunicationFailure;
    bool ok;
    {
        CRijndealKey key(session.getSessionKey());
        // Encryption overwrites the command's own buffer, so afterwards the caller holds
        // ciphertext. Executing the same command object again without refilling it would encrypt
        // the data twice.
        if (length != 0) CRijndeal::encrypt(command.getData(), command.getData(), length);
        ok = executePrivateCommand(handle, command);
    }
    return ok ? kStatusOk : kStatusCommunicationFailure;
}

}  // namespace vorn
