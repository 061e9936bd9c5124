/*
 * Keeps one CUFDImpl per drive and moves it between two maps keyed by serial number: m_devices
 * while the drive is present, m_pool after it has gone. A returning drive gets its pooled object
 * back, merged with the new parameters. Objects pushed out of the pool go to m_retired. An object
 * sits in just one of the three containers at a time, which lets releaseAll() delete each one
 * once.
 */
#include "DeviceManager.h"

#include "LogHandler.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "SDKUtils.h"
#include "UFD.h"
#include "UFDImpl.h"

#include <new>

namespace vorn {

namespace {

// An assertion whose text is not an expression of this code.
void assertText(const char* text, int line) {
    logAssertion(text, VEX_SOURCE_FILE, line);
}

// Each step clears the lowest set bit: 0x18 becomes 0x10, then 0, which counts 2 letters.
unsigned int letterCount(unsigned int mask) {
    unsigned int count = 0;
    for (; mask != 0; mask &= mask - 1) ++count;
    return count;
}

}  // namespace

CDeviceManager::~CDeviceManager() {
    releaseAll();
}

// With a serial number only exact keys count, present drives before pooled ones, and there is no
// fallback to isSameDevice(). Without one, the first object that isSameDevice() accepts wins, in
// the same order of maps. The handle is left untouched when nothing matches.
bool CDeviceManager::findDevice(CUFD& handle, CDeviceParams& params) const {
    CUFDImpl* result = nullptr;
    bool found = false;
    if (!params.serialNumber().empty()) {
        auto present = m_devices.find(params.serialNumber());
        if (present != m_devices.end()) {
            result = present->second;
            found = true;
        } else {
            auto pooled = m_pool.find(params.serialNumber());
            if (pooled != m_pool.end()) {
                result = pooled->second;
                found = true;
            }
        }
    } else {
        for (const device_map_t* map : {&m_devices, &m_pool}) {
            for (const auto& entry : *map) {
                if (entry.second != nullptr && entry.second->isSameDevice(params)) {
                    result = entry.second;
                    found = true;
                    break;
                }
            }
            if (found) break;
        }
    }
    if (!found) return false;
    CUFDImpl* pResult = result;
    vex_assert(pResult);
    handle.setImpl(result);
    return result != nullptr;
}

// Unlike findDevice(), this ignores the pool and tries isSameDevice() even when a serial number
// was given but is no key, so the object found may be stored under another serial number than the
// one in params.
CUFDImpl* CDeviceManager::findPresent(CDeviceParams& params) const {
    auto present = m_devices.find(params.serialNumber());
    if (present != m_devices.end()) return present->second;
    for (const auto& entry : m_devices) {
        if (entry.second == nullptr) {
            assertText("(*iterDevices).second", __LINE__);
            continue;
        }
        if (entry.second->isSameDevice(params)) return entry.second;
    }
    return nullptr;
}

const wchar_t* CDeviceManager::getSerialNumber(CDeviceParams& params) const {
    CUFDImpl* device = findPresent(params);
    return device != nullptr ? device->serialNumber().c_str() : nullptr;
}

// Returns 1 when the drive arrived or merge() returned true for a present one, 3 when that merge
// returned false, and 0 when nothing was registered or the present object is marked not connected.
int CDeviceManager::deviceConnected(CDeviceParams& params) {
    if (params.serialNumber().empty()) {
        assertText("params.serialNumber() && *(params.serialNumber()) != '\\0'", __LINE__);
    }
    // Copied so that the map key stays fixed while merge() gets params by non-const reference.
    const std::wstring serial = params.serialNumber();

    auto present = m_devices.find(serial);
    if (present != m_devices.end()) {
        CUFDImpl* device = present->second;
        if (device == nullptr) {
            assertText("(*iterDevices).second", __LINE__);
            return 0;
        }
        if (device->status() == kStatusNotConnected) return 0;
        return device->merge(params) ? 1 : 3;
    }

    auto pooled = m_pool.find(serial);
    if (pooled != m_pool.end()) {
        CUFDImpl* device = pooled->second;
        // Erased before the object enters m_devices, so that both maps never own it together. A
        // null entry is dropped here too, and a new object is made below.
        m_pool.erase(pooled);
        if (device == nullptr) {
            assertText("(*iterPool).second", __LINE__);
        } else {
            device->merge(params);
            m_devices[serial] = device;
            return 1;
        }
    }

    CUFDImpl* pUFDImpl = nullptr;
    try {
        pUFDImpl = new CUFDImpl(params);
        m_devices[serial] = pUFDImpl;
    } catch (const std::bad_alloc&) {
        // The object or its map entry could not be made.
        delete pUFDImpl;
        pUFDImpl = nullptr;
    }
    if (pUFDImpl == nullptr) {
        vex_assert(pUFDImpl);
        return 0;
    }
    return 1;
}

// Another object already pooled under this serial number is moved to m_retired, not deleted, so
// pointers to it stay valid until releaseAll(). It is stored there before its pool entry is
// overwritten.
void CDeviceManager::toPool(CUFDImpl* device) {
    auto previous = m_pool.find(device->serialNumber());
    if (previous != m_pool.end() && previous->second != device) {
        m_retired.push_back(previous->second);
        previous->second = device;
        return;
    }
    m_pool[device->serialNumber()] = device;
}

// Returns 0 for a drive that is not present, 3 when only some of its volumes went, and 2 when the
// whole drive was moved to the pool.
int CDeviceManager::deviceDisconnected(CDeviceParams& params) {
    CUFDImpl* device = findPresent(params);
    if (device == nullptr) return 0;

    const int platform = PlatformFactorySingleton::Instance()->getPlatformType();
    if (platform >= CPlatformType::E_PLATFORM_WIN2K && platform <= CPlatformType::E_PLATFORM_VISTA &&
        !CSDKUtils::isAdmin()) {
        // One of several volumes of the drive went away: the drive stays.
        if (letterCount(device->driveLetters()) > letterCount(params.driveLetters()) &&
            device->driveLetters() < ((params.driveLetters() & 0x1FFFFFFu) << 1)) {
            return 3;
        }
    }

    // Searched by pointer, not by the serial number in params, because findPresent() may have
    // matched through isSameDevice().
    for (auto entry = m_devices.begin(); entry != m_devices.end(); ++entry) {
        if (entry->second == device) {
            m_devices.erase(entry);
            break;
        }
    }
    try {
        // Runs before clear(), since toPool() reads the pool key from the object itself.
        toPool(device);
    } catch (const std::bad_alloc&) {
        // Without room in the pool the object is kept among the displaced ones.
        m_retired.push_back(device);
    }
    device->setStatus(kStatusNotConnected);
    device->clear();
    return 2;
}

void CDeviceManager::releaseAll() {
    for (auto& entry : m_pool) delete entry.second;
    m_pool.clear();
    for (auto& entry : m_devices) delete entry.second;
    m_devices.clear();
    for (CUFDImpl* device : m_retired) delete device;
    m_retired.clear();
}

// The pointers stay owned by the manager and are invalid after releaseAll(). Null map entries are
// copied as they are, so a caller has to test for them.
std::vector<CUFDImpl*> CDeviceManager::allDevices() const {
    std::vector<CUFDImpl*> devices;
    for (const auto& entry : m_pool) devices.push_back(entry.second);
    for (const auto& entry : m_devices) devices.push_back(entry.second);
    devices.insert(devices.end(), m_retired.begin(), m_retired.end());
    return devices;
}

}  // namespace vorn
