#pragma once
// The classic drive's trust feature ("Twin API"): a host that knows the
// password registers its PC id with the drive and receives a 64-byte device
// id (twin id), with which it later opens the private area without the
// password; both exchanges travel encrypted in a random-twins session. Also
// the failed-attempt counters and delay, the switch between the secure and
// the public layout, and reconnections.

#include "Status.h"
#include "VEXAPI.h"

namespace vorn {
class CStatusCallback;
}

namespace vex {

class CTwinImpl : public vorn::CVEXAPI {
public:
    enum { PCID_SIZE = 14, EXPANDED_PCID_SIZE = 16, TWIN_ID_SIZE = 64 };

    CTwinImpl();
    vorn::CVEXAPI* clone() const override;

    // Registers the PC id (14 bytes) with the password; the drive's device id
    // (64 bytes) comes back. 0, 100, 106, 200, 201.
    virtual vorn::STATUS setUserPassword(const wchar_t* password, const unsigned char* pcId, unsigned char* twinId);
    // Opens the private side with the PC id and device id; 0 when already
    // open. No update is broadcast. 0, 100, 101, 200, 201, 202.
    virtual vorn::STATUS trustLogin(const unsigned char* pcId, const unsigned char* twinId);
    virtual vorn::STATUS trustLogout();
    // Failed attempts so far and the drive's maximum.
    virtual vorn::STATUS getNOA(unsigned long& current, unsigned long& maximum);
    // Generation 5 only, else 501.
    virtual vorn::STATUS getNextNoaDelayGen5(unsigned long& delay);
    virtual vorn::STATUS ejectCD(vorn::CStatusCallback* callback);
    virtual vorn::STATUS reconnectDrive(vorn::CStatusCallback* callback);
    // Switches to the secure (type 1) or public (type 2) layout and
    // reconnects; 1 when the drive already has it. One report at the end.
    virtual vorn::STATUS configureSecure(unsigned char secure, unsigned char format, vorn::CStatusCallback* callback);
    // The same on a new thread: 100 without a callback, 104 when no thread starts.
    virtual vorn::STATUS configureSecureAsync(unsigned char secure, unsigned char format,
                                              vorn::CStatusCallback* callback);
    virtual vorn::STATUS getNextNoaDelay(unsigned long& delay);
    // The expanded PC id (16 bytes) and device id, or zeros for either when
    // null (switches an open drive back).
    virtual vorn::STATUS verifyTwinId(const unsigned char* expandedId, const unsigned char* twinId);
    // Byte j of the 16 holds the 7 bits from bit 7 x j of the 14 (most
    // significant first), shifted left by one.
    virtual vorn::STATUS expandPCID(const unsigned char* pcId, unsigned char* expanded);

private:
    vorn::STATUS depositState(bool& loggedIn);
};

}  // namespace vex
