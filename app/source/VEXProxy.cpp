/*
 * Answers the application's questions about one drive by calling its SDK handle and turning a
 * failed status into a neutral value. The text queries share one helper, and the letter queries
 * share a search by drive type. Registration at start-up lets the device map obtain these objects
 * by service name, after which it sets the handle.
 */
#include "VEXProxy.h"

#include "ServiceCreator.h"
#include "VEXServices.h"

#include "sysdev/SysDev.h"

namespace {

TServiceCreator<VEXProxy_t> g_proxyCreator;
// Initialising this constant performs the registration, so the creator must be defined above it.
const bool g_proxyRegistered = CServiceRegistry::Instance()->Register(VEXProxy_t::Name(), &g_proxyCreator);

// Lets ReadText serve the SDK's text getters, which share this signature.
typedef vorn::STATUS (vorn::CUFD::*TextQuery)(wchar_t*, unsigned int&) const;

CString ReadText(const vorn::CUFD& device, TextQuery query, unsigned int capacity) {
    std::wstring buffer(capacity, L'\0');
    unsigned int length = capacity;
    if ((device.*query)(&buffer[0], length) != vorn::kStatusOk) return CString();
    // Copying from the character pointer stops at the first null, so the unused rest of the buffer
    // does not end up in the result.
    return CString(buffer.c_str());
}

}  // namespace

int CVEXDeviceHolder::Reserved() {
    return 0;
}

bool CVEXDeviceHolder::IsValid() const {
    return m_device.getStatus() == vorn::kStatusOk;
}

ULONGLONG CVEXDeviceHolder::GetCapacity() const {
    unsigned long long bytes = 0;
    if (m_device.getCapacity(bytes) != vorn::kStatusOk) return 0;
    return bytes;
}

const wchar_t* CVEXDeviceHolder::GetName() const {
    return m_device.getFamilyName();
}

wchar_t CVEXDeviceHolder::GetDriveLetterOfType(UINT uType) const {
    wchar_t letters[260] = {};
    unsigned int length = 260;
    if (m_device.getDriveLetters(letters, length) != vorn::kStatusOk) return 0;
    for (const wchar_t* root = letters; root < letters + 260 && *root != L'\0'; root += wcslen(root) + 1) {
        if (sysdev::GetDriveTypeW(root) == uType) return root[0];
    }
    return 0;
}

wchar_t CVEXDeviceHolder::GetRemovableDriveLetter() const {
    return GetDriveLetterOfType(DRIVE_REMOVABLE);
}

wchar_t CVEXDeviceHolder::GetCDROMDriveLetter() const {
    return GetDriveLetterOfType(DRIVE_CDROM);
}

CString CVEXDeviceHolder::GetVersion() const {
    return ReadText(m_device, &vorn::CUFD::getVersion, 260);
}

CString CVEXDeviceHolder::GetVendorName() const {
    // Room for 8 characters and a terminator; the product name below gets 16 and a terminator. The
    // device check in the UI manager cuts to the same lengths.
    return ReadText(m_device, &vorn::CUFD::getVendorName, 9);
}

CString CVEXDeviceHolder::GetProductName() const {
    return ReadText(m_device, &vorn::CUFD::getProductName, 17);
}

CString CVEXDeviceHolder::GetSerialNumber() const {
    return ReadText(m_device, &vorn::CUFD::getDeviceId, 260);
}

namespace vorn {

CVexUtils MakeVexUtils(const CUFD* pDevice) {
    // The empty handle lets callers go on without a null check of their own.
    return pDevice != nullptr ? CVexUtils(*pDevice) : CVexUtils(CUFD());
}

}  // namespace vorn
