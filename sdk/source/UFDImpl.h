#pragma once
// The SDK's object for one connected (or remembered) drive: its record plus
// the API objects its family registered. Owned by the device manager; the
// handles that callers hold point to it.

#include "APIRegistry.h"
#include "DeviceParams.h"

#include <string>

namespace vorn {

class CDeviceHandle;
class CVEXAPI;

class CUFDImpl : public CDeviceParams {
public:
    // Copies the record, then lets the record's traits register the family's
    // API objects.
    explicit CUFDImpl(const CDeviceParams& params);
    ~CUFDImpl();
    CUFDImpl(const CUFDImpl&) = delete;
    CUFDImpl& operator=(const CUFDImpl&) = delete;

    // Registers the API objects again (after the drive came back).
    void notifyChanged();

    // Keeps a clone of api under its name (the first object of a name stays)
    // and gives the registered object this drive. The caller keeps api.
    void addAPI(const CVEXAPI& api);
    // The API object registered under the name, or null.
    CVEXAPI* getService(const std::string& name);

    STATUS getStatus() const { return status(); }

    // Buffer convention of the queries below (lengths in wide characters,
    // terminator included): a null buffer or a length of 0 gives 100 and the
    // length stays; otherwise the length becomes the required one, and the text
    // is copied (0) when it fits, else nothing is copied (500).
    STATUS getSerialNumber(wchar_t* buffer, unsigned int& length) const;
    // 501 when the firmware is "1.11"; otherwise the version and 0.
    STATUS getVersionValue(CVersion& version) const;
    STATUS getFirmwareVersion(CVersion& version) const { return getVersionValue(version); }
    // The firmware version as text. 501 for "1.11". A version not read yet
    // ("0.00"), or for a limited user on a composite drive a version without a
    // third decimal, is read from the drive first through the traits; their
    // failure is returned.
    STATUS getVersion(wchar_t* buffer, unsigned int& length);
    // The drive roots ("E:\") each followed by a terminator, and one more
    // terminator: 4 characters per letter plus 1. A length below that gives
    // 500 with the required length, also for a null buffer; a null buffer with
    // enough length gives 100; otherwise the platform's mask converter writes
    // the list (103 when there is no letter).
    STATUS getDriveLetters(wchar_t* buffer, unsigned int& length) const;

    // The drive's capacity in bytes through its traits, on a device handle of
    // its own (read and write, shared). 200 when the handle cannot be opened
    // (out untouched), without traits or when the traits fail (out 0).
    STATUS getDeviceSize(unsigned long long& bytes);
    // The classic family's configuration flags (CSDKUtils::getConfigurationFlags);
    // 0 when they cannot be read. Without a handle the drive's own is used.
    unsigned int getConfigurationFlags(CDeviceHandle& handle);
    unsigned int getConfigurationFlags();

    // Same serial number (case-sensitive), or a drive letter in common; else,
    // when the other record has no serial number, the same kind-0 path
    // ignoring case (an empty path matches nothing).
    bool isSameDevice(CDeviceParams& other);
    // Folds a new arrival of this drive in. A different serial number replaces
    // the identity and the API objects (true); otherwise letters and type
    // flags are joined and status, paths and, for a limited user on a drive
    // that is not composite, the version are taken over (false).
    bool merge(CDeviceParams& params);

    const CAPIRegistry& apis() const { return m_apis; }

private:
    void registerAPIs();

    CAPIRegistry m_apis;
};

}  // namespace vorn
