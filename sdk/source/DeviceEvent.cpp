/*
 * Decides when a drive's arrival or removal is announced to the poll object. process runs
 * TestReady and counts the tries, retry counts repeated events, and execute sets the status and
 * hands the parameters over. A Windows arrival is held until the device is identified and a
 * registry key, the time since the last counted event or the event count makes it due. The Windows
 * Me arrival instead searches the host adapters and compares drive letters with the registry. The
 * platform factory picks the class.
 */
#include "DeviceEvent.h"

#include "DevicePollImpl.h"
#include "LogHandler.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "RegKey.h"
#include "RegistryHandler.h"
#include "SCSIExecWinMe.h"
#include "SDKUtils.h"

#include "qh/WideFormat.h"
#include "sysdev/SysDev.h"

#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <new>

namespace vorn {

namespace {

// The drive-letter list of the mask, for log lines ("E:\" of the first letter).
std::wstring lettersText(unsigned int mask) {
    // Four characters for each of 26 letters, plus one. The result is cut at the first zero, which
    // leaves a single root that matchesLetterAssignment can pass to GetDriveTypeW.
    wchar_t buffer[4 * 26 + 1] = {};
    unsigned int length = sizeof(buffer) / sizeof(buffer[0]);
    if (CSDKUtils::driveMaskToString(mask, buffer, length) != kStatusOk) return std::wstring();
    return std::wstring(buffer);
}

}  // namespace

// The base event.

CDeviceEvent::CDeviceEvent(int eventType) : m_repetitions(0), m_tries(0), m_eventType(eventType), m_afterReconnect(0) {}

void CDeviceEvent::retry(const CDeviceEvent& other) {
    // Counted before the hook runs, because onRetry tests the new count.
    ++m_repetitions;
    onRetry(other);
}

bool CDeviceEvent::process() {
    const bool ready = TestReady();
    // Goes up after the test, so a TestReady that sets m_tries to MAX_TRIES leaves it one above,
    // and IsValid still returns false.
    ++m_tries;
    return ready;
}

bool CDeviceEvent::IsValid() const {
    if (m_tries < MAX_TRIES) return true;
    VEX_LOG_DEBUG("CDeviceEvent::IsValid -  number of tries is over MAX TRIES, invalid event type %d",
                  static_cast<int>(m_params.typeFlags()));
    return false;
}

void CDeviceEvent::setDeviceName(const wchar_t* name) {
    if (name != nullptr) m_deviceName = name;
}

// Two events match by an equal, non-empty device name or by an equal, non-zero letter mask; masks
// that merely overlap, such as 0x10 and 0x30, do not count. withFlags also demands the same
// m_afterReconnect, except that a HID event matches by its name alone.
bool CDeviceEvent::matches(const CDeviceEvent& other, bool withFlags) const {
    const bool sameFlag = !withFlags || m_afterReconnect == other.m_afterReconnect;
    if (!m_deviceName.empty() && m_deviceName == other.m_deviceName && sameFlag) return true;
    if (m_params.driveLetters() != 0 && m_params.driveLetters() == other.m_params.driveLetters() && sameFlag) {
        return true;
    }
    return (m_params.typeFlags() & CDeviceParams::TYPE_HID) != 0 && !m_deviceName.empty() &&
           m_deviceName == other.m_deviceName;
}

// Connect and disconnect.

CDeviceEventConnect::CDeviceEventConnect() : CDeviceEvent(TYPE_CONNECT) {
    // Both ticks start equal; onRetry moves only m_lastTick, so the poll object still gets the
    // time of the first arrival.
    m_creationTick = GetTickCount();
    m_lastTick = m_creationTick;
}

void CDeviceEventConnect::execute(CDevicePollImpl& poll) {
    m_params.setStatus(kStatusOk);
    poll.DeviceConnected(m_params, m_creationTick);
}

CDeviceEventDisconnect::CDeviceEventDisconnect() : CDeviceEvent(TYPE_DISCONNECT) {}

void CDeviceEventDisconnect::execute(CDevicePollImpl& poll) {
    m_params.setStatus(kStatusNotConnected);
    poll.DeviceDisconnected(m_params);
}

bool CDeviceEventDisconnectWin::isEqual(const CDeviceEvent& other) const {
    return matches(other, false);
}

CDeviceEvent* CDeviceEventDisconnectWin::clone() const {
    return new (std::nothrow) CDeviceEventDisconnectWin(*this);
}

// Windows arrival.

CDeviceEventConnectWin::CDeviceEventConnectWin(int interval) : m_interval(interval), m_state(STATE_PENDING) {}

// A copy starts as pending whatever the source had reached, so it identifies the device again.
CDeviceEventConnectWin::CDeviceEventConnectWin(const CDeviceEventConnectWin& other)
    : CDeviceEventConnect(other), m_interval(other.m_interval), m_state(STATE_PENDING) {}

CDeviceEvent* CDeviceEventConnectWin::clone() const {
    return new (std::nothrow) CDeviceEventConnectWin(*this);
}

bool CDeviceEventConnectWin::isEqual(const CDeviceEvent& other) const {
    return matches(other, true);
}

void CDeviceEventConnectWin::retry(const CDeviceEvent& other) {
    // A repeated arrival before anything else was counted changes nothing.
    if (m_repetitions == 0 && other.eventType() == TYPE_CONNECT) return;
    // When connect, disconnect and connect are passed in, the count goes 0, 1, 2: after the first
    // disconnect, arrivals count as well.
    CDeviceEvent::retry(other);
}

void CDeviceEventConnectWin::onRetry(const CDeviceEvent&) {
    // Each counted event restarts the wait. The interval doubles at the second one only, so 8
    // becomes 16 and stays there.
    m_lastTick = GetTickCount();
    if (m_repetitions == 2) m_interval *= 2;
}

unsigned int CDeviceEventConnectWin::countThreshold() const {
    switch (m_params.typeFlags()) {
        case CDeviceParams::TYPE_REMOVABLE:
            return 4;
        case CDeviceParams::TYPE_CDROM:
        case CDeviceParams::TYPE_HID:
            return 2;
        default:
            vex_assert(false);
            return 4;
    }
}

// Milliseconds since the last counted event after which the arrival is due. An interval of 8 gives
// a removable drive 8 x 1850 = 14800; after a reconnect the interval becomes 12 and the result
// 22200, or 28 and 51800 with the factor 3.5. An interval of 0 gives 0, so time never delays the
// arrival.
DWORD CDeviceEventConnectWin::timeThreshold() const {
    int interval = m_interval;
    if (m_afterReconnect != 0) {
        const double factor = PlatformFactorySingleton::Instance()->isIBMLaptop() ? 3.5 : 1.5;
        interval = static_cast<int>(interval * factor);
    }
    switch (m_params.typeFlags()) {
        case CDeviceParams::TYPE_REMOVABLE:
            return static_cast<DWORD>(interval * 1850.0);
        case CDeviceParams::TYPE_CDROM:
            return static_cast<DWORD>(interval * 1750);
        case CDeviceParams::TYPE_HID:
            return static_cast<DWORD>(interval * 1500.0);
        default:
            vex_assert(false);
            return static_cast<DWORD>(interval);
    }
}

bool CDeviceEventConnectWin::TestReady() {
    const DWORD now = GetTickCount();
    const DWORD elapsed = now >= m_lastTick ? now - m_lastTick : m_lastTick - now;
    const std::wstring letters = lettersText(m_params.driveLetters());

    // This first pass only resets the state: once the registry key, the elapsed time or the event
    // count makes the arrival due, an earlier identification is dropped and done afresh below.
    // Until then an identified device is not queried again.
    const bool known = CRegistryHandler::deviceKeyExists(m_params);
    if (known) {
        m_state = STATE_PENDING;
        VEX_LOG_DEBUG("CDeviceEventConnectWin::TestReady - %s, ready due to registry", letters.c_str());
    } else if (elapsed >= timeThreshold()) {
        m_state = STATE_PENDING;
    } else if (m_repetitions >= countThreshold()) {
        m_state = STATE_PENDING;
        VEX_LOG_DEBUG("CDeviceEventConnectWin::TestReady - %s ready due to counter", letters.c_str());
    }

    if (m_state != STATE_IDENTIFIED) m_state = CSDKUtils::identifyDevice(m_params);

    const bool knownNow = CRegistryHandler::deviceKeyExists(m_params);
    const bool due = knownNow || elapsed >= timeThreshold() || m_repetitions >= countThreshold();

    if (m_state == STATE_IDENTIFIED && due) {
        if (!knownNow) {
            VEX_LOG_DEBUG(
                "CDeviceEventConnectWin::TestReady - writing device info into the registry, event type: %d, event "
                "PID: %d, %d events received",
                static_cast<int>(m_params.typeFlags()), m_params.usbProductId(), static_cast<int>(m_repetitions));
            // With the key in place, a later arrival of this device is due at once.
            CRegistryHandler::writeDeviceKey(m_params);
        }
        return true;
    }
    if (m_state == STATE_INVALID) {
        VEX_LOG_DEBUG("CDeviceEventConnectWin::TestReady - %s invalid device", letters.c_str());
        // Gives up: process adds one more try and IsValid then turns false, which tells this case
        // from one that is not ready yet.
        m_tries = MAX_TRIES;
    }
    return false;
}

// Windows Me arrival.

CDeviceEventConnectWinMe::CDeviceEventConnectWinMe() : CDeviceEventConnectWin(0) {
    CPlatformFactory* factory = PlatformFactorySingleton::Instance();
    if (factory->getPlatformType() == CPlatformType::E_PLATFORM_WINME) {
        // The cast holds only because the platform type was checked first. The object is closed
        // and opened again before TestReady asks it for the adapters.
        CSCSIExecWinMe* aspi = static_cast<CSCSIExecWinMe*>(factory->getSCSIExec());
        if (aspi != nullptr) {
            aspi->fini();
            aspi->init();
        }
    }
}

CDeviceEvent* CDeviceEventConnectWinMe::clone() const {
    return new (std::nothrow) CDeviceEventConnectWinMe(*this);
}

// No timer or counter here: each adapter number is tried as an address until one identifies as the
// drive and has a matching letter. With no adapters the answer is false.
bool CDeviceEventConnectWinMe::TestReady() {
    int adapters = 0;
    CPlatformFactory* factory = PlatformFactorySingleton::Instance();
    if (factory->getPlatformType() == CPlatformType::E_PLATFORM_WINME) {
        CSCSIExecWinMe* aspi = static_cast<CSCSIExecWinMe*>(factory->getSCSIExec());
        if (aspi != nullptr) adapters = aspi->getHostAdapterCount();
    }
    for (int i = 1; i <= adapters; ++i) {
        const std::wstring address = qh::format(L"%06d", i);
        m_params.setPath(address.c_str(), static_cast<int>(m_params.typeFlags()));
        m_params.setPath(address.c_str(), 0);
        const int result = CSDKUtils::identifyDevice(m_params);
        if (result == 0) {
            VEX_LOG_DEBUG("CDeviceEventConnectWinMe::TestReady - this seems like a Pocketfob");
            if (matchesLetterAssignment(m_params)) {
                VEX_LOG_DEBUG(
                    "CDeviceEventConnectWinMe::TestReady - not only this is a Pocketfob, it has the same drive letter "
                    "assignment we are looking for - BINGO!");
                return true;
            }
        } else if (result == 1) {
            m_tries = MAX_TRIES;
        }
    }
    return false;
}

namespace {

// Upper case, trailing blanks removed, the remaining blanks as '_'.
std::wstring registryText(const wchar_t* text) {
    // "Flash Disk  " becomes "FLASH_DISK"; null becomes an empty string.
    std::wstring result(text != nullptr ? text : L"");
    while (!result.empty() && result.back() == L' ') result.pop_back();
    for (wchar_t& c : result) {
        c = static_cast<wchar_t>(std::towupper(c));
        if (c == L' ') c = L'_';
    }
    return result;
}

// The letters of a "CurrentDriveLetterAssignment" value found for the
// instance text; false when the walk ends without reading one.
bool readLetterAssignment(const std::wstring& vendor, const std::wstring& product, const std::wstring& instance,
                          std::wstring& letters) {
    HKEY scsi = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Enum\\SCSI", 0, KEY_READ, &scsi) != ERROR_SUCCESS) return false;
    CRegKey scsiCloser(scsi);
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = 256;
        if (RegEnumKeyExW(scsi, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return false;
        const std::wstring deviceName(name);
        // Either name is enough. An empty vendor or product is found in every key name, so then no
        // key is passed over.
        if (deviceName.find(vendor) == std::wstring::npos && deviceName.find(product) == std::wstring::npos) continue;
        HKEY device = nullptr;
        if (RegOpenKeyExW(scsi, name, 0, KEY_READ, &device) != ERROR_SUCCESS) return false;
        CRegKey deviceCloser(device);
        for (DWORD j = 0;; ++j) {
            DWORD instanceLength = 256;
            if (RegEnumKeyExW(device, j, name, &instanceLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
                break;
            }
            if (std::wstring(name).find(instance) == std::wstring::npos) continue;
            HKEY key = nullptr;
            if (RegOpenKeyExW(device, name, 0, KEY_READ, &key) != ERROR_SUCCESS) break;
            CRegKey keyCloser(key);
            wchar_t value[64] = {};
            // One character is held back, so the terminator written below fits even when the value
            // fills the rest: 126 bytes give index 63, the last one.
            DWORD size = sizeof(value) - sizeof(wchar_t);
            DWORD type = 0;
            if (RegQueryValueExW(key, L"CurrentDriveLetterAssignment", nullptr, &type, reinterpret_cast<BYTE*>(value),
                                 &size) == ERROR_SUCCESS) {
                value[size / sizeof(wchar_t)] = 0;
                letters = value;
                return true;
            }
        }
    }
}

}  // namespace

bool CDeviceEventConnectWinMe::matchesLetterAssignment(const CDeviceParams& params) {
    const std::wstring vendor = registryText(params.vendorString());
    const std::wstring product = registryText(params.productString());
    const wchar_t* kind = L"DISK";
    const std::wstring letters = lettersText(params.driveLetters());
    if (!letters.empty() && sysdev::GetDriveTypeW(letters.c_str()) == DRIVE_CDROM) kind = L"CDROM";
    // This text is searched for inside the instance key's name, so its order and separators must
    // agree with the registry's.
    const std::wstring instance = qh::format(L"USBSTOR&%s&VEN_%s&PROD_%s&REV_%.2f&%s&", kind, vendor.c_str(),
                                             product.c_str(), params.version().number(), params.serialNumber().c_str());
    std::wstring assignment;
    if (!readLetterAssignment(vendor, product, instance, assignment)) return false;
    // One letter in common is enough: 'E' tests bit 4, 0x10, of the mask.
    for (wchar_t c : assignment) {
        // Only the letters A to Z count; anything else in the value is skipped.
        if (c >= L'A' && c <= L'Z' && (params.driveLetters() & (1u << (c - L'A'))) != 0) return true;
    }
    return false;
}

CDeviceEvent* CPlatformFactory::createDeviceEventConnect() {
    switch (m_platformType) {
        case CPlatformType::E_PLATFORM_WIN98:
        case CPlatformType::E_PLATFORM_WIN98SE:
            // Interval 0 makes the time threshold 0, so the arrival is ready as soon as the device
            // is identified.
            return new (std::nothrow) CDeviceEventConnectWin(0);
        case CPlatformType::E_PLATFORM_WINME:
            return new (std::nothrow) CDeviceEventConnectWinMe();
        default:
            // A range test, so it relies on the order of the platform constants. The interval of 8
            // is what timeThreshold scales by device type.
            if (m_platformType >= CPlatformType::E_PLATFORM_WIN2K &&
                m_platformType <= CPlatformType::E_PLATFORM_VISTA) {
                return new (std::nothrow) CDeviceEventConnectWin(8);
            }
            vex_assert(false);
            return nullptr;
    }
}

CDeviceEvent* CPlatformFactory::createDeviceEventDisconnect() {
    return new (std::nothrow) CDeviceEventDisconnectWin();
}

}  // namespace vorn
