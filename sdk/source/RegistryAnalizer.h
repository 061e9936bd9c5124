#pragma once
// What Windows keeps in its registry about USB drives, read without talking
// to the drive: the serial number and logical unit behind a volume's device
// name or a drive letter, and the USB ids that belong to a serial number.
// The platform factory keeps one analyser for the platform.

#include <string>

namespace vorn {

class CDeviceParams;

class CRegistryAnalizer {
public:
    // The result of an analysis; every parsing operation starts from the
    // cleared record.
    struct CDeviceRecord {
        enum { UNKNOWN_LUN = 255 };
        CDeviceRecord() : lun(UNKNOWN_LUN) {}
        void clear() {
            lun = UNKNOWN_LUN;
            serialNumber.clear();
            vendor.clear();
            product.clear();
            revision.clear();
        }
        unsigned char lun;
        std::wstring serialNumber;
        std::wstring vendor;
        std::wstring product;
        std::wstring revision;
    };

    CRegistryAnalizer() = default;
    virtual ~CRegistryAnalizer() = default;
    CRegistryAnalizer(const CRegistryAnalizer&) = delete;
    CRegistryAnalizer& operator=(const CRegistryAnalizer&) = delete;

    // The logical unit of a drive letter, 255 when unknown.
    virtual unsigned char getLunOfDrive(wchar_t letter) = 0;
    // A CD-ROM volume's mount-point data or interface name.
    virtual void parseCdRomName(const wchar_t* deviceName, CDeviceRecord& record) = 0;
    virtual std::wstring serialOfCdRomName(const wchar_t* deviceName, unsigned char* lun = nullptr) = 0;
    // The drive of the first letter of the params' drive mask.
    virtual void analyzeDevice(const CDeviceParams& params, CDeviceRecord& record) = 0;
    // A removable-media volume's mount-point data or interface name.
    virtual void parseRemovableMediaName(const wchar_t* deviceName, CDeviceRecord& record) = 0;
    virtual std::wstring serialOfRemovableMediaName(const wchar_t* deviceName, unsigned char* lun = nullptr) = 0;
    // The USB ids of the params' serial number (a HID interface when the
    // type flags are exactly the HID flag).
    virtual bool getUsbIds(const CDeviceParams& params, int& vendorId, int& productId) = 0;
    virtual bool findUsbIds(const wchar_t* serialNumber, bool hid, int& vendorId, int& productId) = 0;
};

}  // namespace vorn
