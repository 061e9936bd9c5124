/*
 * Keeps one drive's record together with the API objects that its traits register, and answers
 * queries from either the record or the drive itself. Registration passes through addAPI, which
 * ties each object back to this drive, and getService hands the objects out. When the drive
 * arrives again, merge either joins the two records or replaces the identity and rebuilds the
 * registry.
 */
#include "UFDImpl.h"

#include "DeviceHandle.h"
#include "LogHandler.h"
#include "MaskConvert.h"
#include "PlatformFactory.h"
#include "SDKUtils.h"
#include "TextBuffer.h"
#include "VEXAPI.h"
#include "VendorDeviceTraits.h"
#include "VendorDeviceTraitsVEX.h"

#include <cstring>
#include <cwchar>

namespace vorn {

CUFDImpl::CUFDImpl(const CDeviceParams& params) : CDeviceParams(params) {
    registerAPIs();
}

CUFDImpl::~CUFDImpl() {
    // The API objects point back to this drive, so they go while its record still exists.
    m_apis.deleteAll();
}

void CUFDImpl::registerAPIs() {
    if (traits() != nullptr) traits()->registerAPIs(this);
}

void CUFDImpl::notifyChanged() {
    // The registry is not emptied first: objects already registered under a name stay, so pointers
    // obtained from getService remain usable.
    registerAPIs();
}

void CUFDImpl::addAPI(const CVEXAPI& api) {
    m_apis.add(api);
    // The registry holds a clone, so the drive must be set on the object found there and not on
    // api. The result can be null when no clone could be made.
    CVEXAPI* registered = m_apis.find(api.getName());
    if (registered != nullptr) registered->setData(this);
}

CVEXAPI* CUFDImpl::getService(const std::string& name) {
    // A limited user reaches a smart drive's private commands only after the
    // drive was switched into composite mode; each lookup of a drive that is
    // not composite switches it again.
    CVEXAPI* found = m_apis.find(name);
    if (CSDKUtils::isAdmin() || composite()) return found;
    if (found == nullptr) {
        if (!CSDKUtils::enablePrivateCommands(this)) return nullptr;
        return m_apis.find(name);
    }
    // A drive with the HID flag needs no switch once its service is registered.
    if ((typeFlags() & TYPE_HID) != 0) return found;
    // The result is not checked; the fresh lookup alone decides what the caller gets.
    CSDKUtils::enablePrivateCommands(this);
    return m_apis.find(name);
}

STATUS CUFDImpl::getSerialNumber(wchar_t* buffer, unsigned int& length) const {
    return copyTextToBuffer(serialNumber().c_str(), buffer, length);
}

STATUS CUFDImpl::getVersionValue(CVersion& value) const {
    // The caller's value stays unchanged here. Unlike getVersion, this method never asks the
    // drive, so a version not read yet comes back as "0.00" with kStatusOk.
    if (version() == CVersion(L"1.11")) return kStatusNotSupported;
    value = version();
    return kStatusOk;
}

STATUS CUFDImpl::getVersion(wchar_t* buffer, unsigned int& length) {
    if (version() == CVersion(L"1.11")) return kStatusNotSupported;

    const bool notRead = version() == CVersion(L"0.00");
    const bool shortLimitedComposite = !CSDKUtils::isAdmin() && composite() && version().digit(4) == L'0';
    // This runs before the buffer is checked, so even a call with a null buffer refreshes the
    // stored version.
    if ((notRead || shortLimitedComposite) && traits() != nullptr) {
        const STATUS status = traits()->setFwVersion(this);
        if (status != kStatusOk) return status;
        VEX_LOG_INFO("CUFDImpl::getVersion - taken device version %s by private command", version().toString().c_str());
    }

    if (buffer == nullptr || length == 0) return kStatusWrongParameters;
    const std::wstring text = version().toString();
    if (text.empty()) return kStatusInternalError;
    return copyTextToBuffer(text.c_str(), buffer, length);
}

STATUS CUFDImpl::getDriveLetters(wchar_t* buffer, unsigned int& length) const {
    // Two letters need 2 x 4 + 1 = 9 characters; with no letter, 1 is still required.
    const unsigned int required = countDriveLetters(driveLetters()) * 4 + 1;
    if (length < required) {
        length = required;
        return kStatusBufferTooSmall;
    }
    if (buffer == nullptr) return kStatusWrongParameters;
    length = required;
    std::memset(buffer, 0, required * sizeof(wchar_t));
    CMaskConvert* converter = PlatformFactorySingleton::Instance()->getMaskConvert();
    if (converter == nullptr) return kStatusInternalError;
    const unsigned int mask = driveLetters();
    return converter->convert(&mask, buffer, length);
}

STATUS CUFDImpl::getDeviceSize(unsigned long long& bytes) {
    CDeviceHandle handle(this, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    // Second attempt, with explicit open arguments, when the constructor could not open the drive.
    if (!handle.isOpen()) handle.open(0, -1);
    if (!handle.isOpen()) return kStatusCommunicationFailure;
    bytes = 0;
    const bool read = traits() != nullptr && traits()->calculateCapacity(handle, bytes);
    handle.close();
    return read ? kStatusOk : kStatusCommunicationFailure;
}

unsigned int CUFDImpl::getConfigurationFlags(CDeviceHandle& handle) {
    unsigned int flags = 0;
    // A result of 0 can mean either that no flag is set or that the read failed.
    if (!CSDKUtils::getConfigurationFlags(handle, flags)) return 0;
    return flags;
}

unsigned int CUFDImpl::getConfigurationFlags() {
    CDeviceHandle handle(this, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    return getConfigurationFlags(handle);
}

bool CUFDImpl::isSameDevice(CDeviceParams& other) {
    if (serialNumber() == other.serialNumber()) return true;
    // Masks 0x10 and 0x30 share bit 0x10 and match, even when the serial numbers differ.
    if ((driveLetters() & other.driveLetters()) != 0) return true;
    if (!other.serialNumber().empty()) return false;
    const wchar_t* ours = getPath(0);
    const wchar_t* theirs = other.getPath(0);
    return ours != nullptr && theirs != nullptr && ours[0] != L'\0' && _wcsicmp(ours, theirs) == 0;
}

bool CUFDImpl::merge(CDeviceParams& params) {
    if (serialNumber() != params.serialNumber()) {
        CDeviceParams::operator=(params);
        // Must come before registerAPIs: the first object of a name stays, so the previous
        // identity's objects would otherwise survive. The record is assigned earlier still,
        // because registration uses its traits.
        m_apis.deleteAll();
        registerAPIs();
        return true;
    }

    // Letters are only added: 0x10 joined with 0x20 gives 0x30.
    setDriveLetters(driveLetters() | params.driveLetters());
    setStatus(params.status());
    const int kind = static_cast<int>(params.typeFlags());
    // The arrival's type flags also select which path is copied.
    setPath(params.getPath(kind, -1), kind, -1);
    setTypeFlags(typeFlags() | params.typeFlags());
    const wchar_t* ownPath = getPath(0);
    // A kind-0 path that is already known is kept; only an empty one is filled in.
    if (ownPath != nullptr && ownPath[0] == L'\0') setPath(params.getPath(0), 0);
    if (!CSDKUtils::isAdmin() && !composite()) setVersion(params.version());
    return false;
}

}  // namespace vorn
