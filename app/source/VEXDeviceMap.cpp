/*
 * Maps serial numbers to the device objects it owns. Add wraps an SDK handle in a fresh object and
 * files it under the id read from the drive; look-ups go by id, or by handle when the id can no
 * longer be read. Pointers handed out stay valid only until the drive is removed, added again or
 * the map is destroyed, so callers should keep the id instead.
 */
#include "VEXDeviceMap.h"

#include "Singleton.h"
#include "VEXProxy.h"
#include "VEXServices.h"

namespace {

// Gives GetFirstDeviceId something lasting to refer to when the map is empty.
const std::wstring kNoDevice;

}  // namespace

CVEXDeviceMap* GetSDKDeviceManager() {
    return vorn::TSimpleSingleton<CVEXDeviceMap, 1>::Instance();
}

CVEXDeviceMap::~CVEXDeviceMap() {
    for (auto& entry : m_devices) delete entry.second;
    m_devices.clear();
}

std::wstring CVEXDeviceMap::IdOf(const vorn::CUFD& device) {
    // Room for 17 characters and the terminator; zeroed so that the text is terminated even if a
    // shorter one is written without one.
    wchar_t buffer[18] = {};
    unsigned int length = 18;
    if (device.getDeviceId(buffer, length) != vorn::kStatusOk) return std::wstring();
    return buffer;
}

std::wstring CVEXDeviceMap::Add(const vorn::CUFD& device) {
    CVEXDeviceHolder* pHolder = GetService<VEXProxy_t>();
    if (pHolder == nullptr) return std::wstring();
    pHolder->SetDevice(device);
    const std::wstring strId = IdOf(device);
    if (strId.empty()) {
        // The object has not reached the map yet, so nobody else would free it.
        delete pHolder;
        return strId;
    }
    // A new id creates a null slot, whose deletion does nothing; a known id frees the older object
    // before the pointer is overwritten.
    CVEXDeviceHolder*& stored = m_devices[strId];
    delete stored;
    stored = pHolder;
    return strId;
}

CVEXDeviceHolder* CVEXDeviceMap::Find(const std::wstring& strId) const {
    if (strId.empty()) return nullptr;
    auto it = m_devices.find(strId);
    return it != m_devices.end() ? it->second : nullptr;
}

CVEXDeviceHolder* CVEXDeviceMap::FindByHandle(const vorn::CUFD& device) const {
    const std::wstring strId = IdOf(device);
    if (!strId.empty()) return Find(strId);
    // A drive that has gone may no longer yield its id, so the stored handles are compared
    // instead.
    for (const auto& entry : m_devices)
        if (entry.second != nullptr && entry.second->GetDevice() == device) return entry.second;
    return nullptr;
}

bool CVEXDeviceMap::Remove(const vorn::CUFD& device) {
    const std::wstring strId = IdOf(device);
    auto it = m_devices.end();
    if (!strId.empty()) {
        it = m_devices.find(strId);
    } else {
        for (it = m_devices.begin(); it != m_devices.end(); ++it)
            if (it->second != nullptr && it->second->GetDevice() == device) break;
    }
    // Both searches end here with the same meaning: the end iterator says that the drive was never
    // stored or is already gone.
    if (it == m_devices.end()) return false;
    delete it->second;
    m_devices.erase(it);
    return true;
}

CVEXDeviceHolder* CVEXDeviceMap::GetFirstDevice() const {
    return m_devices.empty() ? nullptr : m_devices.begin()->second;
}

const std::wstring& CVEXDeviceMap::GetFirstDeviceId() const {
    return m_devices.empty() ? kNoDevice : m_devices.begin()->first;
}

std::wstring CVEXDeviceMap::FindFirstId(const std::function<bool(CVEXDeviceHolder*)>& accept) const {
    // The map iterates in ascending text order, so "10" is offered before "9".
    for (const auto& entry : m_devices)
        if (entry.second != nullptr && accept(entry.second)) return entry.first;
    return std::wstring();
}
