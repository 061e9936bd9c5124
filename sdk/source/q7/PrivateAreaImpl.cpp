/*
 * Runs the private-area operations of a smart drive: state and size queries, login and logout,
 * password change, return to public, and password hints. Login state, configuration and sizes come
 * from one drive query, queryArea, and sizes are counted there in 512-byte sectors. Passwords are
 * sent as digests inside a private-area session. Hints live apart from the area, as UTF-8 strings
 * in the drive's cookie service with one key per domain, so operations that touch both must keep
 * them in step. Methods taking a handle work on the caller's; most of the others open one for the
 * call.
 */
#include "PrivateAreaImpl.h"

#include "CookieImpl.h"
#include "DeviceHandle.h"
#include "LogHandler.h"
#include "PasswordDigest.h"
#include "PrivateExec.h"
#include "Q7PACommands.h"
#include "SecureWipe.h"
#include "UFDImpl.h"
#include "q7/ConfigServiceImpl.h"
#include "q7/SecureSessionExec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

using vorn::STATUS;

namespace q7 {

namespace {

// Section and entry names are the lookup keys of hints already on drives. Changing either would
// make those hints unreachable.
const char kHintSection[] = "SDK_PA_API_HINT_SECTION";
const char kHintEntry[] = "SDK_PA_API_HINT_ENTRY";
enum { HINT_READ_SIZE = 199 };

std::string hintKey(unsigned char domain) {
    char key[64];
    // Domain 2 gives SDK_PA_API_HINT_ENTRY_2. The longest key has 21 characters, the separator and
    // three digits, so it fits the buffer with its terminator.
    std::snprintf(key, sizeof key, "%s%c%d", kHintEntry, '_', static_cast<int>(domain));
    return key;
}

vorn::CCookieImpl* cookiesOf(vorn::CUFDImpl* device) {
    return device == nullptr ? nullptr
                             : dynamic_cast<vorn::CCookieImpl*>(device->getService(
                                   vorn::CServiceImpl::makeServiceName(CPrivateAreaImpl::COOKIE_SERVICE_TYPE)));
}

bool toUtf8(const wchar_t* text, std::string& out) {
    // The length of -1 makes the count include the terminator, so even empty text needs 1 byte and
    // a result of 0 can only be an error. The first call measures, the second converts.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return false;
    std::vector<char> buffer(size);
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer.data(), size, nullptr, nullptr) <= 0) return false;
    out = buffer.data();
    return true;
}

}  // namespace

CPrivateAreaImpl::CPrivateAreaImpl(unsigned short version, vorn::CUFDImpl* device)
    : vorn::CServiceImpl(SERVICE_TYPE, version, device) {}

// For a service that builds on this class but is registered under another service type.
CPrivateAreaImpl::CPrivateAreaImpl(unsigned short serviceType, unsigned short version, vorn::CUFDImpl* device)
    : vorn::CServiceImpl(serviceType, version, device) {}

vorn::CVEXAPI* CPrivateAreaImpl::clone() const {
    return new (std::nothrow) CPrivateAreaImpl(*this);
}

unsigned char CPrivateAreaImpl::domainOf(const vorn::CDomainAddress& address) const {
    // Resolving takes a pointer to a changeable address, so it is given a copy and the caller's
    // address stays as it was. The result may be UNKNOWN_INDEX, which queryArea turns into
    // kStatusIllegalDomainAddress.
    vorn::CDomainAddress resolved = address;
    return vorn::resolveDomainIndex(&resolved, getData());
}

// Fills the four words the other methods rely on: total sectors of the domain, sectors of the
// private area, 1 if that area is open, and the attempts count. The words are left alone on
// failure, so callers clear them first and test the status.
STATUS CPrivateAreaImpl::queryArea(vorn::CDeviceHandle& handle, unsigned char domain, unsigned long words[4]) {
    if (domain == vorn::CDomainAddress::UNKNOWN_INDEX) return vorn::kStatusIllegalDomainAddress;
    vorn::CQ7_PRA_GetAreaParameters_Cmd query(domain);
    if (!vorn::executePrivateCommand(handle, query)) {
        VEX_LOG_ERROR("Q7: CPrivateAreaImpl: Execution GetAreaParameters private command failure");
        return vorn::kStatusCommunicationFailure;
    }
    words[0] = query.size();
    // Despite the accessor's name this value is used throughout as the private area's size in
    // sectors; 0 means that no private area is configured.
    words[1] = query.flags();
    words[2] = query.isFlagSet() ? 1 : 0;
    words[3] = query.getParam3();
    return vorn::kStatusOk;
}

STATUS CPrivateAreaImpl::isLoggedIn(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address, bool& open) {
    unsigned long words[4] = {};
    const STATUS status = queryArea(handle, domainOf(address), words);
    // The caller's flag is written on success only, so it has to be initialised before the call.
    if (status == vorn::kStatusOk) open = words[2] != 0;
    return status;
}

STATUS CPrivateAreaImpl::isConfigured(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address,
                                      bool& configured) {
    unsigned long words[4] = {};
    const STATUS status = queryArea(handle, domainOf(address), words);
    if (status == vorn::kStatusOk) configured = words[1] != 0;
    return status;
}

// Opens a handle for the call, checks that the address is a data domain and then runs the query on
// that handle. The overloads without a handle parameter go through here, so they share the same
// failures: kStatusCommunicationFailure when no handle opens, or the answer of the domain check.
template <class Query>
STATUS CPrivateAreaImpl::onOwnHandle(const vorn::CDomainAddress& address, Query query) {
    vorn::CDeviceHandle handle(getData(), true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) {
        VEX_LOG_ERROR("Q7: CPrivateAreaImpl: Opening handle to device failure");
        return vorn::kStatusCommunicationFailure;
    }
    const STATUS valid = CConfigServiceImpl::validateDomain(handle, getData(), domainOf(address), DATA_DOMAIN);
    if (valid != vorn::kStatusOk) return valid;
    return query(handle);
}

STATUS CPrivateAreaImpl::isLoggedIn(const vorn::CDomainAddress& address, bool& open) {
    return onOwnHandle(address, [&](vorn::CDeviceHandle& handle) { return isLoggedIn(handle, address, open); });
}

STATUS CPrivateAreaImpl::isConfigured(const vorn::CDomainAddress& address, bool& configured) {
    return onOwnHandle(address, [&](vorn::CDeviceHandle& handle) { return isConfigured(handle, address, configured); });
}

STATUS CPrivateAreaImpl::getAreaInfo(const vorn::CDomainAddress& address, CPrivateAreaParams& params) {
    return onOwnHandle(address, [&](vorn::CDeviceHandle& handle) {
        unsigned long words[4] = {};
        const STATUS status = queryArea(handle, domainOf(address), words);
        if (status != vorn::kStatusOk) return status;
        const unsigned long long total = words[0], privateSectors = words[1];
        // With 1000 sectors in total and 400 private, the public part is 600 * 512 = 307200 bytes
        // and the private part 204800. The comparison keeps the unsigned subtraction from wrapping
        // if the drive reports more private sectors than total; the public part is then 0.
        params.publicBytes = (total > privateSectors ? total - privateSectors : 0) * 512ULL;
        params.privateBytes = privateSectors * 512ULL;
        params.open = static_cast<unsigned char>(words[2]);
        params.attempts = words[3];
        return vorn::kStatusOk;
    });
}

// Asks first whether an area exists and whether it is open, and sends the open command only if it
// is needed. The executor comes from the caller, so that the login can share a session with
// another command, as runConfigure does with its configure command.
STATUS CPrivateAreaImpl::login(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address,
                               const unsigned char* digest, TQ7SecureSessionExec& exec) {
    if (digest == nullptr) return vorn::kStatusWrongParameters;
    bool configured = false;
    STATUS status = isConfigured(handle, address, configured);
    if (status != vorn::kStatusOk) {
        VEX_LOG_ERROR("CPrivateAreaImpl::login --- failed to test if configured");
        return status;
    }
    if (!configured) return vorn::kStatusConfigurationError;
    bool open = false;
    status = isLoggedIn(handle, address, open);
    if (status != vorn::kStatusOk) {
        VEX_LOG_ERROR("CPrivateAreaImpl::login --- failed to test if logged in");
        return status;
    }
    // An area that is already open counts as success, and the digest is not sent.
    if (open) return vorn::kStatusOk;
    vorn::CQ7_PRA_Open_Cmd command(domainOf(address), digest);
    return exec(address, command, handle);
}

// The same checks as in login, but closing carries no password, so the command goes out directly
// and not through a session. Closing an area that is not open is a success; a domain without one
// gives kStatusConfigurationError.
STATUS CPrivateAreaImpl::logout(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address) {
    bool configured = false;
    STATUS status = isConfigured(handle, address, configured);
    if (status != vorn::kStatusOk) {
        VEX_LOG_ERROR("CPrivateAreaImpl::logout --- failed to test if configured");
        return status;
    }
    if (!configured) return vorn::kStatusConfigurationError;
    bool open = false;
    status = isLoggedIn(handle, address, open);
    if (status != vorn::kStatusOk) {
        VEX_LOG_ERROR("CPrivateAreaImpl::logout --- isLoggedIn failed");
        return status;
    }
    if (!open) return vorn::kStatusOk;
    const unsigned char domain = domainOf(address);
    if (domain == vorn::CDomainAddress::UNKNOWN_INDEX) return vorn::kStatusIllegalDomainAddress;
    vorn::CQ7_PRA_Close_Cmd command(domain);
    return vorn::executePrivateCommand(handle, command) ? vorn::kStatusOk : vorn::kStatusCommunicationFailure;
}

STATUS CPrivateAreaImpl::getAreaSizes(const vorn::CDomainAddress& address, unsigned long long& publicBytes,
                                      unsigned long long& privateBytes) {
    CPrivateAreaParams params = {};
    const STATUS status = getAreaInfo(address, params);
    if (status != vorn::kStatusOk) {
        VEX_LOG_ERROR("CPrivateAreaImpl::getAreaSizes --- failed to validate domain");
        return status;
    }
    // The results are copied over only after the query succeeded, so the caller's values survive a
    // failure.
    publicBytes = params.publicBytes;
    privateBytes = params.privateBytes;
    return vorn::kStatusOk;
}

STATUS CPrivateAreaImpl::getMinSize(const vorn::CDomainAddress& address, unsigned long long& bytes) {
    return onOwnHandle(address, [&](vorn::CDeviceHandle& handle) {
        vorn::CQ7_PRA_GetConfigurationBoundaries_Cmd query(domainOf(address));
        if (!vorn::executePrivateCommand(handle, query)) return vorn::kStatusCommunicationFailure;
        // The cast comes before the multiplication so that it is done in 64 bits: 8388608 sectors
        // * 512 is 2^32 and would come out as 0 in 32 bits.
        bytes = static_cast<unsigned long long>(query.getValue()) * 512ULL;
        return vorn::kStatusOk;
    });
}

STATUS CPrivateAreaImpl::getCurNOA(const vorn::CDomainAddress& address, unsigned long& count) {
    CPrivateAreaParams params = {};
    const STATUS status = getAreaInfo(address, params);
    if (status == vorn::kStatusOk) count = params.attempts;
    return status;
}

STATUS CPrivateAreaImpl::getMaxNOA(unsigned long& count) {
    unsigned char fields[4] = {};
    unsigned long length = 0;
    const STATUS status = getServiceRootSpecificFields(SERVICE_TYPE, fields, sizeof fields, length);
    if (status != vorn::kStatusOk) return status;
    // With no field bytes the call succeeds but leaves the count as the caller set it.
    if (length == 0) return vorn::kStatusOk;
    count = 0;
    // The bytes are little-endian and may be fewer than four: 0A 01 gives 10 + 256 = 266. The
    // bound on i covers both the buffer and the reported length.
    for (unsigned long i = 0; i < sizeof fields && i < length; ++i)
        count |= static_cast<unsigned long>(fields[i]) << (8 * i);
    return vorn::kStatusOk;
}

STATUS CPrivateAreaImpl::getClosestValidSize(vorn::CDeviceHandle& handle, const vorn::CDomainAddress& address,
                                             unsigned long long bytes, unsigned long long& valid) {
    // Division drops a partial sector, so 1000 bytes are asked for as 1 sector. Counts beyond 32
    // bits are refused here, since the command takes an unsigned long.
    const unsigned long long sectors = bytes / 512ULL;
    if (sectors > 0xFFFFFFFFULL) return vorn::kStatusWrongParameters;
    vorn::CQ7_PRA_CalcClosestValidSize_Cmd query(domainOf(address), static_cast<unsigned long>(sectors), 1);
    if (!vorn::executePrivateCommand(handle, query)) return vorn::kStatusCommunicationFailure;
    valid = static_cast<unsigned long long>(query.getSize()) * 512ULL;
    return vorn::kStatusOk;
}

STATUS CPrivateAreaImpl::getClosestValidSize(const vorn::CDomainAddress& address, unsigned long long bytes,
                                             unsigned long long& valid) {
    return onOwnHandle(address,
                       [&](vorn::CDeviceHandle& handle) { return getClosestValidSize(handle, address, bytes, valid); });
}

STATUS CPrivateAreaImpl::storeHint(unsigned char domain, const std::string& hint) {
    vorn::CCookieImpl* cookies = cookiesOf(getData());
    // A missing cookie service gives kStatusErrorOccured, while a write that fails gives
    // kStatusHintFailure, so the caller can tell the two apart.
    if (cookies == nullptr) return vorn::kStatusErrorOccured;
    return cookies->setString(kHintSection, hintKey(domain).c_str(), hint.c_str()) == vorn::kStatusOk
               ? vorn::kStatusOk
               : vorn::kStatusHintFailure;
}

// A hint that was never stored is not an error: the status is kStatusOk and present stays false.
// changePassword needs this difference to know whether to restore the old hint or remove the new
// one.
STATUS CPrivateAreaImpl::readHint(unsigned char domain, std::string& hint, bool& present) {
    present = false;
    vorn::CCookieImpl* cookies = cookiesOf(getData());
    if (cookies == nullptr) return vorn::kStatusErrorOccured;
    char buffer[HINT_READ_SIZE] = {};
    unsigned long length = sizeof buffer;
    const STATUS status = cookies->getString(kHintSection, hintKey(domain).c_str(), buffer, length);
    if (status == vorn::kStatusDataNotFound) return vorn::kStatusOk;
    if (status != vorn::kStatusOk) return status;
    // Forces a terminator in case the stored string fills the whole buffer, as the next line reads
    // up to the first zero.
    buffer[sizeof buffer - 1] = 0;
    hint = buffer;
    present = true;
    return vorn::kStatusOk;
}

STATUS CPrivateAreaImpl::setHint(const vorn::CDomainAddress& address, const wchar_t* hint, bool skipValidation) {
    // The limit counts wide characters without the terminator and is tested before the conversion
    // to UTF-8.
    if (hint == nullptr || std::wcslen(hint) > MAX_HINT) return vorn::kStatusWrongParameters;
    const unsigned char domain = domainOf(address);
    if (!skipValidation) {
        const STATUS valid = CConfigServiceImpl::validateDeviceDomain(getData(), domain, DATA_DOMAIN);
        if (valid != vorn::kStatusOk) return valid;
    }
    std::string text;
    if (!toUtf8(hint, text)) return vorn::kStatusStringConversionError;
    return storeHint(domain, text);
}

STATUS CPrivateAreaImpl::getHint(const vorn::CDomainAddress& address, wchar_t* buffer, unsigned long& length) {
    // The length is in wide characters and must have room for the longest hint plus its
    // terminator, whatever the stored hint needs. On refusal it is set to that size so that the
    // caller can allocate and call again; on success it is not changed to the hint's length.
    if (buffer == nullptr || length < MAX_HINT + 1) {
        length = MAX_HINT + 1;
        return buffer == nullptr ? vorn::kStatusWrongParameters : vorn::kStatusBufferTooSmall;
    }
    const unsigned char domain = domainOf(address);
    const STATUS valid = CConfigServiceImpl::validateDeviceDomain(getData(), domain, DATA_DOMAIN);
    if (valid != vorn::kStatusOk) return valid;
    if (cookiesOf(getData()) == nullptr) return vorn::kStatusErrorOccured;
    std::string hint;
    bool present = false;
    const STATUS status = readHint(domain, hint, present);
    if (status != vorn::kStatusOk || !present) {
        VEX_LOG_ERROR("CPrivateAreaImpl::getHint --- failed to get hint");
        return status != vorn::kStatusOk ? status : vorn::kStatusDataNotFound;
    }
    // A hint read back has at most 198 bytes, which give at most 198 wide characters and a
    // terminator, so the conversion fits the 199 offered. The array is cleared, so an empty hint
    // needs no conversion.
    wchar_t wide[HINT_READ_SIZE + 1] = {};
    if (!hint.empty() &&
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, hint.c_str(), -1, wide, HINT_READ_SIZE) <= 0)
        return vorn::kStatusStringConversionError;
    // The cut to MAX_HINT matches the size demanded at the start, so the terminator at index n
    // stays inside the caller's buffer.
    const size_t n = std::min<size_t>(std::wcslen(wide), MAX_HINT);
    std::memcpy(buffer, wide, n * sizeof(wchar_t));
    buffer[n] = 0;
    return vorn::kStatusOk;
}

STATUS CPrivateAreaImpl::removeHint(const vorn::CDomainAddress& address) {
    vorn::CCookieImpl* cookies = cookiesOf(getData());
    if (cookies == nullptr) return vorn::kStatusErrorOccured;
    return cookies->remove(kHintSection, hintKey(domainOf(address)).c_str());
}

STATUS CPrivateAreaImpl::changePassword(const vorn::CDomainAddress& address, const wchar_t* oldPassword,
                                        const wchar_t* newPassword, const wchar_t* hint) {
    if (oldPassword == nullptr || newPassword == nullptr || hint == nullptr || std::wcslen(hint) > MAX_HINT)
        return vorn::kStatusWrongParameters;
    const unsigned char domain = domainOf(address);
    const STATUS valid = CConfigServiceImpl::validateDeviceDomain(getData(), domain, DATA_DOMAIN);
    if (valid != vorn::kStatusOk) {
        VEX_LOG_ERROR("CPrivateAreaImpl::changePassword --- failed to validate domain");
        return valid;
    }
    vorn::CDeviceHandle handle(getData());
    if (handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    bool configured = false;
    if (isConfigured(handle, address, configured) != vorn::kStatusOk) return vorn::kStatusCommunicationFailure;
    if (!configured) return vorn::kStatusConfigurationError;

    // The new hint goes in first, so that a hint failure leaves the old
    // password and hint in force.
    std::string oldHint;
    bool hadHint = false;
    // The old hint must be known before it is overwritten, or it could not be put back. If it
    // cannot be read, the call ends with nothing changed.
    if (readHint(domain, oldHint, hadHint) != vorn::kStatusOk) return vorn::kStatusHintFailure;
    if (setHint(address, hint, false) != vorn::kStatusOk) {
        VEX_LOG_ERROR("CPrivateAreaImpl::changePassword --- failed to set the hint");
        return vorn::kStatusHintFailure;
    }
    vorn::CPasswordDigest oldDigest(oldPassword);
    vorn::CPasswordDigest newDigest(newPassword);
    TQ7SecureSessionExec exec(getData(), TQ7SecureSessionExec::PRIVATE_AREA);
    vorn::CQ7_PRA_ChangePassword_Cmd command(domain, oldDigest.getDigest(), newDigest.getDigest());
    // The drive gets both digests in one command.
    const STATUS status = exec(address, command, handle);
    if (status != vorn::kStatusOk) {
        // The password was not changed, so the hint must go back too: the old text is rewritten,
        // or the entry removed if there was none. A failed restore is only logged and the caller
        // gets the status of the password command.
        const STATUS restored = hadHint ? storeHint(domain, oldHint) : removeHint(address);
        if (restored != vorn::kStatusOk)
            VEX_LOG_WARNING("CPrivateAreaImpl::changePassword --- failed to restore the previous hint");
    }
    return status;
}

// Turns a domain that is entirely private back into a public one and drops its hint. The last
// parameter is unnamed and has no effect.
STATUS CPrivateAreaImpl::makePublic(const vorn::CDomainAddress& address, const wchar_t* password, bool) {
    if (password == nullptr) return vorn::kStatusWrongParameters;
    vorn::CPasswordDigest digest(password);
    vorn::CDeviceHandle handle(getData());
    if (getData() == nullptr || handle.open(0, -1) == INVALID_HANDLE_VALUE) return vorn::kStatusCommunicationFailure;
    const unsigned char domain = domainOf(address);
    unsigned long words[4] = {};
    if (queryArea(handle, domain, words) != vorn::kStatusOk) return vorn::kStatusCommunicationFailure;
    const STATUS valid = CConfigServiceImpl::validateDomain(handle, getData(), domain, DATA_DOMAIN);
    if (valid != vorn::kStatusOk) return valid;
    if (words[1] != 0) {
        // Only a private area that fills the domain can be converted. With 1000 sectors in total,
        // 400 private ones give kStatusConfigurationError and 1000 go on to the command. A domain
        // with 0 private sectors skips this block and just has its hint cleared.
        if (words[1] < words[0]) return vorn::kStatusConfigurationError;
        TQ7SecureSessionExec exec(getData(), TQ7SecureSessionExec::PRIVATE_AREA);
        vorn::CMakeSecuredDiskPublic command(domain, digest.getDigest());
        const STATUS status = exec(address, command, handle);
        if (status != vorn::kStatusOk) return status;
    }
    // The domain is public by now, so a hint that cannot be removed is logged and does not turn
    // the result into a failure.
    if (removeHint(address) != vorn::kStatusOk)
        VEX_LOG_ERROR("CPrivateAreaImpl::configure --- failed to clear the hint");
    return vorn::kStatusOk;
}

}  // namespace q7
