#pragma once
// The registry analyser of Windows 2000 and XP: volumes named after the
// parent prefix of their USB storage instance.

#include "RegistryAnalizer.h"

namespace vorn {

class CRegistryAnalizerImpl : public CRegistryAnalizer {
public:
    // The platform type decides whether USB storage instance names carry the
    // logical unit (Windows 2000 SP3 and later).
    explicit CRegistryAnalizerImpl(int platformType);

    unsigned char getLunOfDrive(wchar_t letter) override;
    void parseCdRomName(const wchar_t* deviceName, CDeviceRecord& record) override;
    std::wstring serialOfCdRomName(const wchar_t* deviceName, unsigned char* lun = nullptr) override;
    void analyzeDevice(const CDeviceParams& params, CDeviceRecord& record) override;
    void parseRemovableMediaName(const wchar_t* deviceName, CDeviceRecord& record) override;
    std::wstring serialOfRemovableMediaName(const wchar_t* deviceName, unsigned char* lun = nullptr) override;
    bool getUsbIds(const CDeviceParams& params, int& vendorId, int& productId) override;
    bool findUsbIds(const wchar_t* serialNumber, bool hid, int& vendorId, int& productId) override;

    // The mount point of the letter: the record of its MountedDevices data.
    virtual void analyzeDrive(CDeviceRecord& record, wchar_t letter);
    // The USB storage instance whose "ParentIdPrefix" is the prefix.
    virtual void findByParentIdPrefix(const std::wstring& prefix, CDeviceRecord& record);
    // HKLM "SYSTEM\MountedDevices" "\DosDevices\X:" as text; empty when missing.
    virtual std::wstring getMountedDevice(wchar_t letter);
    // How USB device keys name the vendor and product ids.
    virtual const wchar_t* vidPrefix() const;
    virtual const wchar_t* pidPrefix() const;

    // Appends to `field` the text after the first `startTag` up to the next
    // `endTag` (to the end of the text when the end tag is empty). False when
    // the start tag is missing, or the end tag does not follow it.
    static bool extractField(const std::wstring& text, const wchar_t* startTag, const wchar_t* endTag,
                             std::wstring& field);

protected:
    int m_platformType;
};

}  // namespace vorn
