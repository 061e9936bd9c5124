#pragma once
// The classic drive's private partition ("Deposit API"): existence, login and
// logout (switching the drive between its public and private side), sizes
// and the deposit configure command.

#include "DepositConfig.h"
#include "Status.h"
#include "VEXAPI.h"

namespace vorn {
class CCookieImpl;
class CDeviceHandle;
}  // namespace vorn

namespace vex {

// The hint cookie.
extern const char* const kDepositHintSection;
extern const char* const kDepositHintEntry;
const unsigned int kDepositHintChars = 33;

// The drive's "Cookie API", or null.
vorn::CCookieImpl* depositCookies(vorn::CUFDImpl* drive);

class CDepositImpl : public vorn::CVEXAPI {
public:
    CDepositImpl();
    vorn::CVEXAPI* clone() const override;

    virtual vorn::STATUS hasFirmware25(bool& has);
    virtual vorn::STATUS hasFirmware30(bool& has);
    // The hint into a buffer of at least 34 characters: the cookie read's
    // status (401 and an empty text when none is stored).
    virtual vorn::STATUS getHint(wchar_t* buffer);
    // Public and private size in bytes.
    virtual vorn::STATUS getSizes(unsigned long long& publicSize, unsigned long long& privateSize);
    // Generation 5 only: the geometry's largest private size.
    virtual vorn::STATUS getMaxSize(unsigned long long& size);
    virtual vorn::STATUS isLoggedIn(vorn::CDeviceHandle& handle, bool& loggedIn);
    virtual vorn::STATUS isLoggedIn(bool& loggedIn);
    virtual vorn::STATUS exists(vorn::CDeviceHandle& handle, bool& exists);
    virtual vorn::STATUS exists(bool& exists);
    // Login with a password of at most 16 characters; broadcasts update 5.
    virtual vorn::STATUS enterSafePartition(const wchar_t* password, bool unmount);
    // Logout; broadcasts update 6.
    virtual vorn::STATUS exitSafePartition(bool unmount);
    // At most 33 characters (and 33 bytes in 8-bit form); without a private
    // partition only with force.
    virtual vorn::STATUS setHint(const wchar_t* hint, bool force);
    virtual vorn::STATUS getGeometryMaxSize(unsigned long long& size);
    virtual vorn::STATUS getGeometryMinSize(unsigned long long& size);
    // The private units (of `unit` sectors) nearest above the wanted size
    // that leave both sides a valid disk geometry, within 9 tries.
    virtual vorn::STATUS splitByGeometry(vorn::CDeviceHandle& handle, unsigned long long wanted,
                                         unsigned long& privateUnits, unsigned long& unit);
    // The drive's rounding (0x414) of a size in bytes within the maximum.
    virtual vorn::STATUS getClosestSizeByCommand(unsigned long long wanted, unsigned long long& size);
    // Whether units << shift splits into at most 63 heads of 1022 cylinders.
    virtual bool isValidChsCount(unsigned long units, unsigned int shift);
    // The deposit configure command for the configuration's size and new
    // password (size 0 removes the private partition); drive: whose session
    // is used, null for the service's own.
    virtual vorn::STATUS configureDeposit(vorn::CDeviceHandle& handle, const vorn::CDepositConfig& config,
                                          vorn::CUFDImpl* drive);
    // Sends the 16-byte block (null: zeros, back to the public side).
    virtual vorn::STATUS switchSides(vorn::CDeviceHandle& handle, const unsigned char* block, vorn::CUFDImpl* drive);

private:
    template <class Body>
    vorn::STATUS onOwnHandle(Body body);
    vorn::STATUS queryParams(vorn::CDeviceHandle& handle, unsigned long words[5]);
    vorn::STATUS queryGeometry(unsigned long words[7]);
    int generation() const;
    // The XP SP2 and Vista fix after a switch: a second handle on the same
    // path, opened and closed at once.
    void reopenFix(const char* where);
};

}  // namespace vex
