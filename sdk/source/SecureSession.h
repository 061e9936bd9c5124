#pragma once
// The secure session with one drive: both sides exchange RSA public keys, the
// host checks that the drive holds its private key, the drive checks the
// host, and both exchange a secret number encrypted for the other. The
// 64-byte session key is the exclusive or of the two secrets; commands that
// carry confidential data are encrypted with AES-128 (ECB) under its first 16
// bytes.
//
// The base holds the keys, the cross-process session lock (prefix plus the
// drive's serial number) and the open/terminate sequence; the family classes
// supply the four steps and the terminate step. The lock is taken by open
// and, when the session opens, held until the session is terminated.
//
// Numbers are 512-bit, in 64-byte little-endian buffers (see RSA.h).

#include "Mutex.h"
#include "Noncopyable.h"
#include "Status.h"

#include <string>

namespace vorn {

class CDeviceHandle;
class CPrivateCommand;
class CUFDImpl;

class CSecureSession : public CNoncopyable {
public:
    enum { NUMBER_SIZE = 64, CRT_KEY_SIZE = 160, PLAIN_KEY_SIZE = 64 };

    // device is not owned. The private-key buffer (160 bytes in CRT form, else
    // 64) and every number start zeroed.
    CSecureSession(CUFDImpl* device, const wchar_t* lockPrefix, bool crtForm);
    // The same with the caller's host modulus (64 bytes) and private key
    // (private key length bytes) copied in.
    CSecureSession(CUFDImpl* device, const wchar_t* lockPrefix, bool crtForm, const unsigned char* hostModulus,
                   const unsigned char* hostPrivateKey);
    // Wipes the keys. A session that could not be terminated by its family's
    // destructor gives its lock up here, so that other sessions on the drive
    // do not wait for this thread to end.
    virtual ~CSecureSession();

    // Opens a handle to the drive, then the session; then runs the command
    // through the drive's executor. False when any of it fails.
    virtual bool openAndExecute(CPrivateCommand& command);
    // Opens a handle to the drive, then the session.
    virtual bool openOnDevice();

    // The four steps under the session lock, on an open handle. False, with
    // the session as it was, when it is open already.
    bool open(CDeviceHandle& handle);
    // Ends an open session on the drive; false when it is not open, when no
    // handle can be opened or when the drive refuses.
    bool terminate();
    bool isOpen() const { return m_open; }
    // The 64-byte session key while open, else null.
    const unsigned char* getSessionKey() const { return m_open ? m_sessionKey : nullptr; }
    // One command through the executor without encryption, on a handle of
    // its own.
    bool sendCommand(CPrivateCommand& command);
    // The smart drive's session type (0x8A).
    bool getSessionType(unsigned short& type);

    // Read-only views for the family classes' callers and for diagnostics.
    const unsigned char* hostModulus() const { return m_hostModulus; }
    const unsigned char* deviceModulus() const { return m_deviceModulus; }
    bool isCrtForm() const { return m_crtForm; }
    unsigned int privateKeyLength() const { return m_privateKeyLength; }
    // The lock's name: prefix plus serial number.
    const std::wstring& lockName() const { return m_lockName; }

    virtual const unsigned char* devicePublicExponent() = 0;
    virtual const unsigned char* hostPublicExponent() = 0;

protected:
    virtual bool exchangeKeys(CDeviceHandle& handle) = 0;
    virtual bool verifyDeviceKeys(CDeviceHandle& handle) = 0;
    virtual bool verifyHostKeys(CDeviceHandle& handle) = 0;
    virtual bool exchangeSecretNumbers(CDeviceHandle& handle) = 0;
    virtual bool terminateSession(CDeviceHandle& handle) = 0;

    // The drive's executor on the handle.
    static bool run(CDeviceHandle& handle, CPrivateCommand& command);
    // Fills the buffer from the system's cryptographic generator.
    static bool randomNumber(unsigned char* buffer, unsigned int length);
    // After the drive ended the session: closed, session key and device
    // modulus zeroed, lock released. False when the release fails.
    bool closeSession();
    // Session key = device secret XOR host secret, 64 bytes.
    void setSessionKey(const unsigned char* deviceSecret, const unsigned char* hostSecret);

    CUFDImpl* m_pImpl;  // not owned
    bool m_open;
    std::wstring m_lockName;
    CMutex m_lock;
    unsigned char m_deviceModulus[NUMBER_SIZE];
    unsigned char m_hostModulus[NUMBER_SIZE];
    unsigned char m_deviceExponent[NUMBER_SIZE];
    unsigned char m_hostExponent[NUMBER_SIZE];
    unsigned char* m_hostPrivateKey;  // owned, private key length bytes
    unsigned char m_sessionKey[NUMBER_SIZE];
    bool m_crtForm;
    unsigned int m_privateKeyLength;
};

// Opens the session on the drive for its lifetime (classic-family services
// that run several commands in one session).
class CSecureSessionLock : public CNoncopyable {
public:
    explicit CSecureSessionLock(CSecureSession* session);
    ~CSecureSessionLock();
    bool isOpen() const { return m_session != nullptr && m_session->isOpen(); }

private:
    CSecureSession* m_session;  // not owned
};

// Opens the session on the handle and, when it opened, runs the start command
// (its result is not looked at); terminates the session at its end.
class CSecureSessionScope : public CNoncopyable {
public:
    CSecureSessionScope(CSecureSession* session, CDeviceHandle& handle, CPrivateCommand* startCommand);
    ~CSecureSessionScope();

private:
    CSecureSession* m_session;  // not owned
};

// One classic-family command inside a session: its data is encrypted in place
// under the session key before it is sent. A closed session is opened (with
// the start command) for this command and terminated afterwards; an open one
// is left open.
class TSecureSessionExecCommand {
public:
    // 0 on success, 200 when the command fails (or its data is not whole AES
    // blocks), 206 when no session could be opened.
    static STATUS execute(CPrivateCommand& command, CDeviceHandle& handle, CPrivateCommand* startCommand,
                          CSecureSession& session);
};

}  // namespace vorn
