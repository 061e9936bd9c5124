// The cross-process update broadcast of CSDKUtils, the serial checksum and
// the registered sender messages; the identification of a drive record.

#include "DeviceFilter.h"
#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "LogHandler.h"
#include "SDKUtils.h"
#include "SenderMessages.h"
#include "UFDImpl.h"
#include "VEXEvent.h"
#include "VEXSDK.h"
#include "VendorIdentifier.h"

#include "qh/WideFormat.h"

#include <atomic>
#include <new>

namespace vorn {

namespace {

const wchar_t kSenderNamePrefix[] = L"SDK_SenderName_";
// Must stay above 0: the registration loop counts down with an unsigned variable, and a lower
// bound of 0 would never end it.
const unsigned int kFirstCode = 1;
const unsigned int kLastCode = 17;

// The CRC of the POSIX cksum utility: generator 0x04C11DB7, most significant
// bit first.
struct CCksumTable {
    unsigned long entries[256];
    CCksumTable() {
        for (unsigned long i = 0; i < 256; ++i) {
            unsigned long c = i << 24;
            // Each pass shifts one bit out and folds in the generator when that bit was set. For i
            // = 1, c starts as 0x01000000, reaches 0x80000000 after seven shifts, and the eighth
            // leaves 0x04C11DB7, which is entry 1.
            for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000ul) ? ((c << 1) ^ 0x04C11DB7ul) : (c << 1);
            entries[i] = c & 0xFFFFFFFFul;
        }
    }
};

const CCksumTable& cksumTable() {
    // Built on first use, so a checksum computed during another file's static initialisation still
    // finds a filled table.
    static const CCksumTable table;
    return table;
}

inline unsigned long cksumStep(unsigned long crc, unsigned char byte) {
    // The top byte of the running value, mixed with the input byte, picks the entry; the other
    // three bytes move up.
    return (cksumTable().entries[((crc >> 24) ^ byte) & 0xFF] ^ (crc << 8)) & 0xFFFFFFFFul;
}

// Registered during static initialisation, the name ending in 17 first.
struct CSenderMessages {
    std::map<UINT, unsigned int> map;
    CSenderMessages() {
        for (unsigned int code = kLastCode; code >= kFirstCode; --code) {
            const std::wstring name = qh::format(L"%s%u", kSenderNamePrefix, code);
            // Windows returns the same number for the same name to every process in the session,
            // which is how separate processes agree on a message. Changing the prefix or the
            // numbering would cut off processes using the old names. A failed registration leaves
            // the code out of the map, and getMessageOfCode then returns 0 for it.
            const UINT message = RegisterWindowMessageW(name.c_str());
            if (message != 0) map[message] = code;
        }
    }
};

const CSenderMessages g_senderMessages;

std::atomic<HWND> g_sdkWindow{nullptr};

}  // namespace

// Runs the low byte of each character through the CRC, then the length, lowest byte first and
// without leading zeros, then inverts the result. A length of 300 (0x12C) adds the bytes 0x2C and
// 0x01. Null and empty serials both give 0xFFFFFFFF. Sender and receiver match drives by this
// value, so both must compute it alike.
unsigned long computeChecksum(const wchar_t* serialNumber) {
    unsigned long crc = 0;
    unsigned long length = 0;
    if (serialNumber != nullptr) {
        for (const wchar_t* p = serialNumber; *p != L'\0'; ++p, ++length) {
            crc = cksumStep(crc, static_cast<unsigned char>(*p & 0xFF));
        }
    }
    for (unsigned long n = length; n != 0; n >>= 8) crc = cksumStep(crc, static_cast<unsigned char>(n & 0xFF));
    return ~crc & 0xFFFFFFFFul;
}

const std::map<UINT, unsigned int>& senderMessageMap() {
    return g_senderMessages.map;
}

HWND CSDKUtils::getSDKWindow() {
    return g_sdkWindow.load();
}

void CSDKUtils::setSDKWindow(HWND window) {
    g_sdkWindow.store(window);
}

bool CSDKUtils::notifyDeviceUpdate(const std::wstring& serialNumber, unsigned int code, unsigned long data) {
    // The code replaces the low byte of the data word: data 0x1234 with code 9 becomes 0x1209.
    // Callers can't pass anything in that byte.
    const WPARAM wParam = static_cast<WPARAM>((data & ~0xFFul) | (code & 0xFF));
    const LPARAM lParam = static_cast<LPARAM>(computeChecksum(serialNumber.c_str()));
    // Blocks until the window's thread has answered. With no window the handle is null, the send
    // fails with 0 and the result is false.
    const LRESULT result = SendMessageW(getSDKWindow(), WM_VEX_NOTIFY_UPDATE, wParam, lParam);
    return static_cast<long>(result) > 0;
}

UINT CSDKUtils::getMessageOfCode(unsigned int code) {
    for (const auto& entry : senderMessageMap()) {
        if (entry.second == code) return entry.first;
    }
    return 0;
}

bool CSDKUtils::sendNotifyMsgUpdate(WPARAM updateWord, LPARAM checksum) {
    const int code = static_cast<int>(updateWord & 0xFF);
    const UINT message = getMessageOfCode(static_cast<unsigned int>(code));
    if (message == 0) return false;
    const BOOL ok =
        SendNotifyMessageW(HWND_BROADCAST, message, static_cast<WPARAM>(checksum), static_cast<LPARAM>(updateWord));
    if (ok) {
        VEX_LOG_INFO("CSDKUtils::sendNotifyMsgUpdate - Success to send notify message update: %d", code);
    } else {
        VEX_LOG_ERROR("CSDKUtils::sendNotifyMsgUpdate - Failed to send notify message update: %d", code);
    }
    return ok != 0;
}

bool CSDKUtils::handlePrivateMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // This is the range from which RegisterWindowMessage hands out numbers.
    if (message < 0xC000 || message > 0xFFFF) return false;
    CDeviceRegistry* registry = DeviceRegistrySingleton::Instance();
    CUFDImpl* device = registry->findBySerialCRC(static_cast<unsigned long>(wParam));
    // The message counts as handled even when no present drive has this checksum, as happens when
    // the update concerns a drive unknown to this process.
    if (device == nullptr) return true;

    const auto& map = senderMessageMap();
    auto found = map.find(message);
    // A message in the range but not in the map gets code 0, which is outside the reconnection
    // codes and goes on to the registry.
    const int code = found != map.end() ? static_cast<int>(found->second) : 0;
    if (code >= CVEXEvent::RECONNECT_FIRST && code <= CVEXEvent::RECONNECT_LAST) {
        VEX_LOG_INFO("CSDKUtils::handlePrivateMessage - Get transparent reconnect notify message: %d ", code);
        startRemoteReconnect(device, code, static_cast<unsigned long>(lParam));
        return true;
    }
    registry->handlePrivateMessage(device, code);
    return true;
}

int CSDKUtils::identifyDevice(CDeviceParams& params) {
    CDeviceHandle handle(&params, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    // For a limited user without a HID interface the handle stays unopened, and the identifier is
    // still asked with it.
    if (isAdmin() || (params.typeFlags() & CDeviceParams::TYPE_HID) != 0) handle.open(0, -1);
    const int result = VendorIdentifierSingleton::Instance()->identify(handle, params);
    handle.close();
    return result;
}

}  // namespace vorn
