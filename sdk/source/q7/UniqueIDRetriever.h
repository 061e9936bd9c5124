#pragma once
// The smart drive's 20-byte unique device id: the id the drive reports, or
// one built on the host from the serial number (ANSI, at most 15 characters
// and the terminator, offset 0), the USB vendor id (offset 16) and the
// genuine USB product id (offset 18), both little-endian. A limited user
// finds the genuine product id among the per-drive keys under
// HKEY_CURRENT_USER: the product id of the drive's mass-storage interface,
// the one without an HID record ("4").

#include <string>
#include <vector>

namespace vorn {
class CDeviceParams;
}

class CUniqueIDRetriever {
public:
    enum { UNIQUE_ID_SIZE = 20, MAX_SERIAL_CHARS = 15, VENDOR_OFFSET = 16, PRODUCT_OFFSET = 18 };

    CUniqueIDRetriever();

    // The id for the drive whose discovery record holds driveId (20 bytes).
    void GetUnique(const vorn::CDeviceParams& record, const unsigned char* driveId, unsigned char* uniqueId);
    void BuildUniqueDeviceID(const vorn::CDeviceParams& record, unsigned char* uniqueId);
    // The first product-id key of the drive without an HID record; false when
    // the drive's key has fewer than two product-id keys or none qualifies.
    bool findGenuinePID(const vorn::CDeviceParams& record, int& productId);

private:
    // "Software\" "\" vid "\" serial "\".
    std::wstring keyPath(const vorn::CDeviceParams& record) const;
    // Product-id key paths below the drive's key, in registry order; those
    // under a firmware-version level count as well.
    void collectCandidates(const std::wstring& path, bool underVersion, std::vector<std::wstring>& names) const;

    std::wstring m_separator;
    std::wstring m_prefix;
    std::wstring m_hidKey;
};
