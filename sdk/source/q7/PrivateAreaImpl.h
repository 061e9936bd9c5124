#pragma once
// The smart drive's private area (service type 12; the trusted host's
// service type 14 derives from it): the state of a data domain's private
// area as the drive reports it (the area-parameters query, always sent
// plainly).

#include "DomainCfg.h"
#include "OwnedPtr.h"
#include "ServiceImpl.h"

#include <string>

namespace vorn {
class CDeviceHandle;
class CPrivateAreaConfig;
class CProgressCallback;
class CStatusCallback;
}  // namespace vorn

namespace q7 {

class TQ7SecureSessionExec;

struct CPrivateAreaParams {
    unsigned long long publicBytes;   // (total - private) x 512
    unsigned long long privateBytes;  // private x 512
    unsigned char open;
    unsigned long attempts;  // failed login attempts
};

class CPrivateAreaImpl : public vorn::CServiceImpl {
public:
    enum { SERVICE_TYPE = 12 };
    enum { DATA_DOMAIN = 2 };

    CPrivateAreaImpl(unsigned short version, vorn::CUFDImpl* device);

    vorn::CVEXAPI* clone() const override;

    // On an open handle: 108 for an address that names no domain, 200 when
    // the query fails; else 0 with the flag (the area is open / has a
    // private part).
    virtual vorn::STATUS isLoggedIn(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address, bool& open);
    virtual vorn::STATUS isConfigured(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address,
                                      bool& configured);

    // The same on a handle of their own, after the address is validated as a
    // data domain (its failure returned); 200 when no handle opens.
    vorn::STATUS isLoggedIn(const vorn::CDomainAddress& address, bool& open);
    vorn::STATUS isConfigured(const vorn::CDomainAddress& address, bool& configured);
    // Sizes in bytes (64-bit), open flag and failed attempts.
    vorn::STATUS getAreaInfo(const vorn::CDomainAddress& address, CPrivateAreaParams& params);

    // Opens the private area with the password's 16-byte digest on an open
    // handle: 102 without a private area, 0 with nothing sent when it is
    // open already; else the open through the executor (a private-area
    // session on a drive that offers one).
    virtual vorn::STATUS login(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address,
                               const unsigned char* digest, TQ7SecureSessionExec& exec);
    // Closes it, always plainly: 102 without a private area, 0 when it is
    // closed already, 108 for an unknown domain.
    virtual vorn::STATUS logout(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address);
    // The full login: with the lock flag an administrator's volumes are
    // locked and dismounted (202 when they cannot be); the inner login; on
    // success the drive's pulse through the utilities service (205 when it
    // fails, the area staying open); on 0 or 205 the wait for the letters
    // and device update 5. 100 without a password.
    virtual vorn::STATUS login(const vorn::CDomainAddress& address, const wchar_t* password, bool lock);
    // The full logout: the inner logout, the pulse unless the area is the
    // whole domain (205 when it fails or the utilities service is missing),
    // device update 6 on 0 or 205.
    virtual vorn::STATUS logout(const vorn::CDomainAddress& address, bool lock);
    // Public and private bytes (64-bit) on a handle of their own.
    virtual vorn::STATUS getAreaSizes(const vorn::CDomainAddress& address, unsigned long long& publicBytes,
                                      unsigned long long& privateBytes);
    // The drive's smallest private area in bytes.
    virtual vorn::STATUS getMinSize(const vorn::CDomainAddress& address, unsigned long long& bytes);
    // The failed login attempts so far, and the drive's maximum (the first
    // four bytes of the service's fields: 0 with the count left as it was
    // when there are none, 210 for fields above 1024 bytes).
    virtual vorn::STATUS getCurNOA(const vorn::CDomainAddress& address, unsigned long& count);
    virtual vorn::STATUS getMaxNOA(unsigned long& count);
    // The closest private-area size the drive accepts, sent plainly; a size
    // of more than 32 bits of sectors gives 100.
    virtual vorn::STATUS getClosestValidSize(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address,
                                             unsigned long long bytes, unsigned long long& valid);
    vorn::STATUS getClosestValidSize(const vorn::CDomainAddress& address, unsigned long long bytes,
                                     unsigned long long& valid);

    // Changes the password inside a private-area session. The new hint is
    // stored first: 204 when it cannot be, with nothing changed; a failed
    // change puts the old hint back and gives the change's status. 100 for
    // a null argument or a hint over 32 characters, 102 without an area.
    virtual vorn::STATUS changePassword(const vorn::CDomainAddress& address, const wchar_t* oldPassword,
                                        const wchar_t* newPassword, const wchar_t* hint);
    // Creates, resizes or (size 0) removes the private area and formats both
    // areas. With the lock flag an administrator's volumes are locked and
    // dismounted (202 when they cannot be); the inner configure; on success
    // the configuration's hint is stored (204 when it cannot be). Reports
    // exactly once, at the end: onError(status, text), or progress 100 and
    // onDone(0).
    virtual vorn::STATUS configure(const vorn::CDomainAddress& address, const vorn::CPrivateAreaConfig& config,
                                   vorn::CProgressCallback* progress, vorn::CStatusCallback* status, bool lock,
                                   bool force, bool format);
    // The inner configure on an open working handle, which it may replace by
    // a new one (after removing write protection with force). Reports a
    // failure once through onError; success is left to the caller. 101 open
    // area (no force), 104 size rounding or write-protection state, 200
    // handle or command failure, 203 a format failed or the area stayed open,
    // 302 write-protected (no force).
    vorn::STATUS configure(vorn::TOwnedPtr<vorn::CDeviceHandle>& handle, const vorn::CDomainAddress& address,
                           const vorn::CPrivateAreaConfig& config, vorn::CProgressCallback* progress,
                           vorn::CStatusCallback* status, bool force, bool format);
    // The inner configure with size 0 and empty password, hint and labels.
    vorn::STATUS removePrivateArea(vorn::TOwnedPtr<vorn::CDeviceHandle>& handle, const vorn::CDomainAddress& address,
                                   vorn::CProgressCallback* progress, vorn::CStatusCallback* status, bool force,
                                   bool format);

    // A private area over the whole domain becomes a public disk (102 for a
    // partial one); the hint goes with it.
    virtual vorn::STATUS makePublic(const vorn::CDomainAddress& address, const wchar_t* password, bool lock);

    // The hint in the drive's cookies under "SDK_PA_API_HINT_SECTION",
    // "SDK_PA_API_HINT_ENTRY_<domain>" as UTF-8: 100 for none or one over 32
    // characters, 106 when it does not convert, 104 without the cookie
    // service, 204 when it is not stored.
    vorn::STATUS setHint(const vorn::CDomainAddress& address, const wchar_t* hint, bool skipValidation);
    // length: the buffer's characters in (500 below 33, with 33 out); the
    // cookie service's 401 when there is no hint.
    vorn::STATUS getHint(const vorn::CDomainAddress& address, wchar_t* buffer, unsigned long& length);
    vorn::STATUS removeHint(const vorn::CDomainAddress& address);

    enum { MAX_HINT = 32, COOKIE_SERVICE_TYPE = 8 };

protected:
    CPrivateAreaImpl(unsigned short serviceType, unsigned short version, vorn::CUFDImpl* device);

    // The address's domain index, resolved from its drive letter when unknown.
    unsigned char domainOf(const vorn::CDomainAddress& address) const;

private:
    // Windows XP SP2 and Vista: a device handle opened and closed at once.
    void reopenFix();
    vorn::STATUS readHint(unsigned char domain, std::string& hint, bool& present);
    vorn::STATUS storeHint(unsigned char domain, const std::string& hint);
    vorn::STATUS queryArea(vorn::CDeviceHandle& handle, unsigned char domain, unsigned long words[4]);
    // The inner configure without reports: the status, and the text of a
    // failure that has one.
    vorn::STATUS runConfigure(vorn::TOwnedPtr<vorn::CDeviceHandle>& handle, const vorn::CDomainAddress& address,
                              const vorn::CPrivateAreaConfig& config, vorn::CProgressCallback* progress, bool force,
                              bool format, std::wstring& text);
    template <class Query>
    vorn::STATUS onOwnHandle(const vorn::CDomainAddress& address, Query query);
};

}  // namespace q7
