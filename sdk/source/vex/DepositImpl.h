#pragma once
// The classic drive's private partition ("Deposit API"): existence, login and
// logout (switching the drive between its public and private side), sizes,
// the hint, and creating, resizing and removing the partition.

#include "DepositConfig.h"
#include "Status.h"
#include "VEXAPI.h"

namespace vorn {
class CCookieImpl;
class CDeviceHandle;
class CFormatConfigFat;
class CProgressCallback;
class CStatusCallback;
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
    // The smallest private size in bytes the drive accepts, rounded as
    // getClosestSize rounds below generation 5.
    virtual vorn::STATUS getMinSize(unsigned long long& size);
    // Generation 5 only: the geometry's largest private size.
    virtual vorn::STATUS getMaxSize(unsigned long long& size);
    virtual vorn::STATUS isLoggedIn(vorn::CDeviceHandle& handle, bool& loggedIn);
    virtual vorn::STATUS isLoggedIn(bool& loggedIn);
    virtual vorn::STATUS exists(vorn::CDeviceHandle& handle, bool& exists);
    virtual vorn::STATUS exists(bool& exists);
    // The private size in bytes the drive would make of a wanted size (0
    // stays 0 with nothing sent): the drive's rounding on generation 5, the
    // disk utilities' split below.
    virtual vorn::STATUS getClosestSize(unsigned long long wanted, unsigned long long& size);
    // Creates, resizes (size above 0) or removes (size 0) the private area and
    // formats both areas; one report to the status callback at the end.
    virtual vorn::STATUS configure(const vorn::CDepositConfig* config, vorn::CProgressCallback* progress,
                                   vorn::CStatusCallback* status, unsigned char unmount);
    // configureChecked on a worker thread, on a copy of the configuration:
    // 100 without a status callback, 104 when no thread starts, else 0 at once.
    virtual vorn::STATUS configureAsync(const vorn::CDepositConfig* config, vorn::CProgressCallback* progress,
                                        vorn::CStatusCallback* status, unsigned char unmount);
    // configure with size 0, an empty password and an empty hint.
    virtual vorn::STATUS remove(vorn::CProgressCallback* progress, vorn::CStatusCallback* status,
                                unsigned char unmount);
    virtual vorn::STATUS removeAsync(vorn::CProgressCallback* progress, vorn::CStatusCallback* status,
                                     unsigned char unmount);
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
    // The disk utilities' split of a size in bytes (stored total and unit).
    virtual vorn::STATUS getClosestSizeByDiskUtils(unsigned long long wanted, unsigned long long& size);
    // Whether units << shift splits into at most 63 heads of 1022 cylinders.
    virtual bool isValidChsCount(unsigned long units, unsigned int shift);
    // The deposit configure command for the configuration's size and new
    // password (size 0 removes the private partition); drive: whose session
    // is used, null for the service's own.
    virtual vorn::STATUS configureDeposit(vorn::CDeviceHandle& handle, const vorn::CDepositConfig& config,
                                          vorn::CUFDImpl* drive);
    // The FAT formats of the two sides through the handle (flags: the
    // drive's configuration flags; bit 0 leaves no public area of its own).
    // Progress: private 0 to 49 (0 to 100 with bit 0), public 50 to 100.
    virtual vorn::STATUS formatPublicArea(unsigned int flags, vorn::CDeviceHandle& handle,
                                          vorn::CFormatConfigFat& options, vorn::CProgressCallback* progress);
    virtual vorn::STATUS formatSafeArea(unsigned int flags, vorn::CDeviceHandle& handle,
                                        vorn::CFormatConfigFat& options, vorn::CProgressCallback* progress);
    // Sends the 16-byte block (null: zeros, back to the public side).
    virtual vorn::STATUS switchSides(vorn::CDeviceHandle& handle, const unsigned char* block, vorn::CUFDImpl* drive);
    // configure, logging an assertion for a missing configuration.
    virtual vorn::STATUS configureChecked(const vorn::CDepositConfig* config, vorn::CProgressCallback* progress,
                                          vorn::CStatusCallback* status, unsigned char unmount);

private:
    template <class Body>
    vorn::STATUS onOwnHandle(Body body);
    vorn::STATUS queryParams(vorn::CDeviceHandle& handle, unsigned long words[5]);
    vorn::STATUS queryGeometry(unsigned long words[7]);
    int generation() const;
    // The XP SP2 and Vista fix after a switch: a second handle on the same
    // path, opened and closed at once.
    void reopenFix(const char* where);
    vorn::STATUS configureSteps(const vorn::CDepositConfig& config, vorn::CProgressCallback* progress,
                                vorn::CStatusCallback& status, bool unmount);
};

}  // namespace vex
