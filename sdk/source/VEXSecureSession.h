#pragma once
// The classic family's secure session (vendor commands 0x101 to 0x109). The
// exponent of both sides follows the firmware: 3 from "4.3" on, with a
// 64-byte private exponent as the host key; 65537 below it, with a 160-byte
// CRT host key. The host key pair lives as long as the session object.

#include "SecureSession.h"

namespace vorn {

class CVEXSecureSession : public CSecureSession {
public:
    // Generates the host key pair for the drive's firmware.
    explicit CVEXSecureSession(CUFDImpl* device);
    // Takes the caller's host key pair (160-byte CRT key below "4.3", 64-byte
    // private exponent from "4.3" on); nothing is generated.
    CVEXSecureSession(CUFDImpl* device, const unsigned char* hostModulus, const unsigned char* hostPrivateKey);
    ~CVEXSecureSession() override;

    const unsigned char* devicePublicExponent() override;
    const unsigned char* hostPublicExponent() override;

    // False when the host key pair could not be generated.
    bool hasHostKeys() const { return m_hostKeys; }

protected:
    bool exchangeKeys(CDeviceHandle& handle) override;
    bool verifyDeviceKeys(CDeviceHandle& handle) override;
    bool verifyHostKeys(CDeviceHandle& handle) override;
    bool exchangeSecretNumbers(CDeviceHandle& handle) override;
    bool terminateSession(CDeviceHandle& handle) override;

private:
    // 3 from firmware "4.3" on, else 65537.
    unsigned long exponentOfFirmware() const;
    static bool crtFormOf(const CUFDImpl* device);

    bool m_hostKeys;
};

}  // namespace vorn
