#include "VEXSDK.h"

#include "HIDHandleMgr.h"
#include "LogHandler.h"
#include "SenderMessages.h"
#include "TransparentReconnectionsManager.h"
#include "UFDImpl.h"
#include "WMListeningMgr.h"

namespace vorn {

CVEXSDK::~CVEXSDK() {
    VEX_LOG_DEBUG("CVEXSDK::~CVEXSDK - destroyed");
}

CVEXEvent::event_t CVEXSDK::DeviceConnected(CDeviceParams& params, DWORD creationTick) {
    // A pending transparent reconnection claims the arrival of its drive
    // first: nothing is reported until it completes, then its kind.
    int code = CVEXEvent::NONE;
    if (TransparentReconnectionsManagerSingleton::Instance()->DeviceConnected(params, code, creationTick)) {
        return code;
    }
    if (!params.checkSerialNumber(params.serialNumber().c_str())) {
        VEX_LOG_ERROR("CVEXSDK::DeviceConnected - wierd serial number, not in the context of transparent reconnection");
        return CVEXEvent::NONE;
    }
    return m_manager.deviceConnected(params);
}

CVEXEvent::event_t CVEXSDK::DeviceDisconnected(CDeviceParams& params) {
    const wchar_t* serial = m_manager.getSerialNumber(params);
    if (serial != nullptr) {
        // Copied: the removal may empty the device's description.
        const std::wstring key(serial);
        HIDHandleMgrSingleton::Instance()->closeHandle(key.c_str());
        if (TransparentReconnectionsManagerSingleton::Instance()->DeviceDisconnected(key, params)) {
            return CVEXEvent::NONE;
        }
    }
    return m_manager.deviceDisconnected(params);
}

CUFDImpl* CVEXSDK::findBySerialCRC(unsigned long value) const {
    for (const auto& entry : m_manager.devices()) {
        if (entry.second != nullptr && computeChecksum(entry.second->serialNumber().c_str()) == value) {
            return entry.second;
        }
    }
    return nullptr;
}

void CVEXSDK::handlePrivateMessage(CUFDImpl* device, CVEXEvent::event_t code) {
    CUFD handle(device);
    notifyAll(code, handle);
}

void CVEXSDK::forEachDevice(listener_t* listener) {
    if (listener == nullptr) return;
    for (const auto& entry : m_manager.devices()) {
        if (entry.second == nullptr) continue;
        CUFD handle(entry.second);
        CVEXEvent::event_t code = CVEXEvent::CONNECTED;
        listener->notify(*this, handle, code);
    }
}

void CVEXSDK::clear() {
    // Ids stay taken, but no stored handle points at a deleted object, nor
    // at a later one made at the same address.
    WMListeningMgrSingleton::Instance()->releaseDevices(m_manager.allDevices());
    m_manager.releaseAll();
}

}  // namespace vorn
