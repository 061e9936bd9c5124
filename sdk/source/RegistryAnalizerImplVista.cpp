/*
 * Splits a storage volume's device name at its '&' signs to fill a device record with vendor,
 * product, revision, serial number and logical unit, and supplies the prefixes for vendor and
 * product ids.
 */
#include "RegistryAnalizerImplVista.h"

#include <cwctype>

namespace vorn {

void CRegistryAnalizerImplVista::parseRemovableMediaName(const wchar_t* deviceName, CDeviceRecord& record) {
    record.clear();
    if (deviceName == nullptr) return;
    const std::wstring name(deviceName);
    std::wstring tokens[5];
    size_t count = 0;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find(L'&', start);
        if (end == std::wstring::npos) end = name.size();
        if (end > start) {
            const std::wstring token = name.substr(start, end - start);
            if (token.find(L"Ven_") != std::wstring::npos) {
                record.vendor = token.substr(4);
            } else if (token.find(L"Prod_") != std::wstring::npos) {
                record.product = token.substr(5);
            } else if (token.find(L"Rev_") != std::wstring::npos) {
                const std::wstring rest = token.size() > 4 ? token.substr(4) : std::wstring();
                // The serial number travels behind the first '#' of the revision token:
                // "Rev_1.0#AB12" gives revision "1.0" and serial number "AB12".
                const size_t hash = rest.find(L'#');
                record.revision = rest.substr(0, hash);
                record.serialNumber = hash == std::wstring::npos ? std::wstring() : rest.substr(hash + 1);
            }
            if (count < 5) tokens[count] = token;
            ++count;
        }
        start = end + 1;
    }
    // Empty tokens are not counted, so the unit is the first digit of the fifth non-empty one:
    // "Disk&Ven_A&Prod_B&Rev_1#S&2" gives 2.
    if (count >= 5 && std::iswdigit(tokens[4][0])) record.lun = static_cast<unsigned char>(tokens[4][0] - L'0');
}

const wchar_t* CRegistryAnalizerImplVista::vidPrefix() const {
    return L"VID_";
}

const wchar_t* CRegistryAnalizerImplVista::pidPrefix() const {
    return L"PID_";
}

}  // namespace vorn
