#pragma once
// The smart drive's transparent reconnections: detach and attach after a
// domain change (10) or a reconnect (11), the write-protection changes (15
// cleared, 16 set) and a limited user's switch to composite mode (12).

#include "TransparentReconnect.h"

namespace vorn {

// Kind 10: the smart-drive detach/attach command 0x101 (80, 40000, command
// flag); complete after data byte 1 arrivals.
class CQ7TransparentReconnect : public CTransparentReconnect {
public:
    CQ7TransparentReconnect(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds, unsigned char commandFlag,
                            unsigned char removeOnFailure, CStatusCallback* callback, const unsigned long* data);
    int kind() const override { return 10; }

protected:
    bool execImpl() override;
    void reconnectedCallback(CDeviceParams& arrival) override;
};

// Kind 11: as kind 10, complete when every drive letter is back.
class CQ7TransparentReconnectDetachAttach : public CQ7TransparentReconnect {
public:
    CQ7TransparentReconnectDetachAttach(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds,
                                        unsigned char commandFlag, unsigned char removeOnFailure,
                                        CStatusCallback* callback, const unsigned long* data);
    int kind() const override { return 11; }
};

// Kinds 15 and 16: as kind 11; data byte 2 tells whether write protection is
// set (16) or cleared (15).
class CQ7TransparentReconnectWriteProtection : public CQ7TransparentReconnectDetachAttach {
public:
    CQ7TransparentReconnectWriteProtection(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds,
                                           unsigned char commandFlag, unsigned char removeOnFailure,
                                           CStatusCallback* callback, const unsigned long* data);
    int kind() const override { return m_writeProtection != 0 ? 16 : 15; }

private:
    unsigned char m_writeProtection;
};

// Kind 12: a limited user's drive is switched to composite mode by string
// reads on the USB tree; complete once the HID interface and every unit are
// back. It holds no handle and never drops the drive.
class CQ7TransparentReconnectNonAdmin : public CQ7TransparentReconnect {
public:
    CQ7TransparentReconnectNonAdmin(CUFDImpl* device, int timeoutSeconds, CStatusCallback* callback);
    // The creators' form: the handle is not kept, command flag and
    // remove-on-failure are 0.
    CQ7TransparentReconnectNonAdmin(CDeviceHandle* handle, CUFDImpl* device, int timeoutSeconds,
                                    unsigned char commandFlag, unsigned char removeOnFailure, CStatusCallback* callback,
                                    const unsigned long* data);
    int kind() const override { return 12; }

protected:
    bool execImpl() override;
    void reconnectedCallback(CDeviceParams& arrival) override;
    bool signal(CUFDImpl* device) override;
};

}  // namespace vorn
