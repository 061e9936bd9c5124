/*
 * Produces a drive's 20-byte unique id, either by copying the reported one or by building one from
 * the discovery record. GetUnique makes that choice from a bit of the reported id, the USB vendor
 * and the composite flag. BuildUniqueDeviceID takes the product id from the record for an
 * administrator and otherwise asks findGenuinePID, which searches the current user's registry
 * through keyPath and collectCandidates. No failure is reported to the caller: a part that cannot
 * be found stays zero in the id.
 */
#include "q7/UniqueIDRetriever.h"

#include "DeviceParams.h"
#include "LogHandler.h"
#include "Registry.h"
#include "RegistryHandler.h"
#include "SDKUtils.h"
#include "StringConvertor.h"
#include "VendorIdentity.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <sstream>

namespace {

// Writes exactly two bytes, low one first, and drops higher bits: 0x1234 is stored as 34 12.
void putLe16(unsigned char* p, int value) {
    p[0] = static_cast<unsigned char>(value & 0xFF);
    p[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

// Gives no leading zeros and no prefix, so 0x0A1B becomes "a1b". Keys looked up through keyPath
// must be spelled this way.
std::wstring lowerHex(int value) {
    std::wostringstream stream;
    stream << std::hex << static_cast<unsigned int>(value);
    return stream.str();
}

// A product-id key name: 1 to 8 hexadecimal digits.
bool readProductId(const std::wstring& name, int& productId) {
    // The length limit keeps the value within 32 bits, so wcstoul cannot overflow. Testing each
    // character also refuses signs, blanks and an "0x" prefix, which wcstoul alone would accept.
    // productId is left alone on failure.
    if (name.empty() || name.size() > 8) return false;
    for (wchar_t c : name)
        if (!std::iswxdigit(c)) return false;
    productId = static_cast<int>(std::wcstoul(name.c_str(), nullptr, 16));
    return true;
}

// A candidate found below a version level carries that level in front: "1.02\12ab" gives "12ab",
// while a plain "12ab" comes back whole.
std::wstring lastComponent(const std::wstring& path) {
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

CUniqueIDRetriever::CUniqueIDRetriever() : m_separator(L"\\"), m_prefix(L"Software\\") {
    const int hidInterface = 4;
    vorn::CRegistryHandler::formatValue(&hidInterface, m_hidKey);
}

void CUniqueIDRetriever::GetUnique(const vorn::CDeviceParams& record, const unsigned char* driveId,
                                   unsigned char* uniqueId) {
    // This bit is tested before the vendor, so a reported id whose first byte is 0x02 or 0x03 is
    // copied even for a vendor whose ids are otherwise built.
    if ((driveId[0] & 0x02) != 0) {
        VEX_LOG_DEBUG("Alert UniqueIDRetriever::GetUniqueID New MSB is 1 is it new firmaware ??");
    } else if (record.usbVendorId() == vorn::Q7_SECOND_VENDOR_USB_VENDOR_ID) {
        VEX_LOG_DEBUG("CUniqueIDRetriever::GetUnique Vendor is Talvane");
        BuildUniqueDeviceID(record, uniqueId);
        return;
    } else if (record.usbVendorId() == vorn::VORN_USB_VENDOR_ID) {
        if (record.composite()) {
            VEX_LOG_DEBUG("CUniqueIDRetriever::GetUnique Vendor is orvantic Is composite");
            BuildUniqueDeviceID(record, uniqueId);
            return;
        }
        VEX_LOG_DEBUG("CUniqueIDRetriever::GetUnique Vendor is orvantic Is NOT composite");
    }
    VEX_LOG_DEBUG("UniqueIDRetriever::GetUniqueID we just copy the original");
    // Reached for the set bit, for a non-composite drive of the first vendor and for vendors not
    // named above. Both buffers must hold 20 bytes and must not overlap.
    std::memcpy(uniqueId, driveId, UNIQUE_ID_SIZE);
}

void CUniqueIDRetriever::BuildUniqueDeviceID(const vorn::CDeviceParams& record, unsigned char* uniqueId) {
    const bool canAccess = vorn::CSDKUtils::isAdmin();
    VEX_LOG_DEBUG("CUniqueIDRetriever::BuildUniqueDeviceID Building UniqueDeviceID %s",
                  canAccess ? L"CanAccessUFD" : L"CanNOTAccessUFD");
    if (record.composite() && canAccess)
        VEX_LOG_ERROR("ALERT Error >>: The device is in Composite but canAccessUFD is true ");
    int productId = 0;
    if (canAccess) {
        productId = record.usbProductId();
    } else if (!findGenuinePID(record, productId)) {
        productId = 0;
    }
    VEX_LOG_DEBUG("CUniqueIDRetriever::BuildUniqueDeviceID GenuinePID %X",
                  static_cast<unsigned int>(productId & 0xFFFF));

    // Clearing first ends the serial with a zero even at full length: a serial of 20 characters
    // keeps its first 15, and byte 15 stays zero just before the vendor field. If the conversion
    // fails the whole serial field stays zero.
    std::memset(uniqueId, 0, UNIQUE_ID_SIZE);
    std::unique_ptr<vorn::ICharStringConvertor> serial(vorn::createCharStringConvertor(record.serialNumber().c_str()));
    if (serial != nullptr && serial->status() == vorn::kStatusOk) {
        size_t length = serial->length();
        if (length > MAX_SERIAL_CHARS) {
            VEX_LOG_WARNING("CUniqueIDRetriever::BuildUniqueDeviceID serial number of %d characters cut to %d",
                            static_cast<int>(length), static_cast<int>(MAX_SERIAL_CHARS));
            length = MAX_SERIAL_CHARS;
        }
        std::memcpy(uniqueId, serial->data(), length);  // the terminator is among the zeros
    } else {
        VEX_LOG_ERROR("CUniqueIDRetriever::BuildUniqueDeviceID serial number cannot be converted");
    }
    putLe16(uniqueId + VENDOR_OFFSET, record.usbVendorId());
    putLe16(uniqueId + PRODUCT_OFFSET, productId);
}

// The path ends in a separator so that callers can append a subkey name directly.
std::wstring CUniqueIDRetriever::keyPath(const vorn::CDeviceParams& record) const {
    return m_prefix + m_separator + lowerHex(record.usbVendorId()) + m_separator + record.serialNumber() + m_separator;
}

void CUniqueIDRetriever::collectCandidates(const std::wstring& path, bool underVersion,
                                           std::vector<std::wstring>& names) const {
    std::vector<std::wstring> subKeys;
    {
        vorn::CRegistry key;
        if (!key.open(vorn::CRegistry::ROOT_CURRENT_USER, vorn::CRegistry::omRead, path.c_str())) return;
        key.enumerate(subKeys);
        key.close();
    }
    for (const std::wstring& name : subKeys) {
        int productId = 0;
        // A dotted name is taken as a version level only at the top, which limits the recursion to
        // one step. With "1.02" holding "12ab", the inner call yields "12ab" and the outer one
        // stores "1.02\12ab". Below a version, readProductId refuses dotted names.
        if (!underVersion && name.find(L'.') != std::wstring::npos) {
            std::vector<std::wstring> below;
            collectCandidates(path + name + m_separator, true, below);
            for (const std::wstring& candidate : below) names.push_back(name + m_separator + candidate);
        } else if (readProductId(name, productId)) {
            names.push_back(name);
        }
    }
}

bool CUniqueIDRetriever::findGenuinePID(const vorn::CDeviceParams& record, int& productId) {
    // The serial number names a key: one that could name another is refused.
    if (!vorn::CRegistryHandler::isSafeComponent(record.serialNumber())) return false;
    const std::wstring path = keyPath(record);
    std::vector<std::wstring> candidates;
    collectCandidates(path, false, candidates);
    // A single product id gives nothing to tell apart, so it is not accepted even when it lacks
    // the HID key.
    if (candidates.size() < 2) return false;
    for (const std::wstring& candidate : candidates) {
        // With candidates "1234", which has the HID subkey, and "5678", which has none, the first
        // is skipped and productId becomes 0x5678. Later candidates are not looked at.
        if (vorn::CRegistry::keyExists(HKEY_CURRENT_USER, (path + candidate + m_separator + m_hidKey).c_str()))
            continue;
        return readProductId(lastComponent(candidate), productId);
    }
    return false;
}
