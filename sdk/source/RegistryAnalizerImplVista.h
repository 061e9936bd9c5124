#pragma once
// The registry analyser of Windows Vista: volume names carry the storage
// device's name, serial number and logical unit themselves, and USB device
// keys are upper case.

#include "RegistryAnalizerImpl.h"

namespace vorn {

class CRegistryAnalizerImplVista : public CRegistryAnalizerImpl {
public:
    explicit CRegistryAnalizerImplVista(int platformType) : CRegistryAnalizerImpl(platformType) {}

    void parseRemovableMediaName(const wchar_t* deviceName, CDeviceRecord& record) override;
    const wchar_t* vidPrefix() const override;
    const wchar_t* pidPrefix() const override;
};

}  // namespace vorn
