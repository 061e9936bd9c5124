#pragma once
// The smart-drive family's secure session (vendor commands 0x81 to 0x89),
// always with a 160-byte CRT host key. The drive announces its own exponent;
// the host's is the 512-bit number of sixteen words 0x00010001, or the
// caller's. A new host key pair is generated at every open that is not given
// the caller's keys.

#include "SecureSession.h"

namespace vorn {

class CQ7SecureSession : public CSecureSession {
public:
    explicit CQ7SecureSession(CUFDImpl* device);
    ~CQ7SecureSession() override;

    // New host key pair, then the base operation.
    bool openAndExecute(CPrivateCommand& command) override;
    bool openOnDevice() override;

    // With the caller's keys: 64-byte modulus, 160-byte CRT private key,
    // 64-byte exponent; nothing is generated.
    bool open(const unsigned char* hostModulus, const unsigned char* hostPrivateKey, const unsigned char* hostExponent);
    bool open(const unsigned char* hostModulus, const unsigned char* hostPrivateKey, const unsigned char* hostExponent,
              CPrivateCommand& command);
    using CSecureSession::open;

    const unsigned char* devicePublicExponent() override { return m_deviceExponent; }
    const unsigned char* hostPublicExponent() override { return m_hostExponent; }

protected:
    bool exchangeKeys(CDeviceHandle& handle) override;
    bool verifyDeviceKeys(CDeviceHandle& handle) override;
    bool verifyHostKeys(CDeviceHandle& handle) override;
    bool exchangeSecretNumbers(CDeviceHandle& handle) override;
    bool terminateSession(CDeviceHandle& handle) override;

private:
    // Sets the 16-word host exponent and generates a host key pair for it.
    bool generateHostKeys();
    bool setKeys(const unsigned char* hostModulus, const unsigned char* hostPrivateKey,
                 const unsigned char* hostExponent);
};

}  // namespace vorn
