/*
 * Maps a reconnection kind to a function that builds the matching class and registers it with the
 * manager for waiting. The constructor fills the table once, and find only reads it, giving null
 * for a kind that is not there.
 */
#include "TransparentReconnectRegisterFactory.h"

#include "DeviceHandle.h"
#include "Q7TransparentReconnect.h"
#include "TransparentReconnectKinds.h"
#include "TransparentReconnectionsManager.h"
#include "UFDImpl.h"

#include <new>

namespace vorn {

namespace {

// Takes over the handle in every case: it is deleted here when no reconnection can be built, and
// passes to the reconnection otherwise. Register in turn deletes a reconnection it refuses, so
// nothing is left to free after a false result.
template <class T>
bool create(CUFDImpl* device, int timeoutSeconds, CDeviceHandle* handle, unsigned long updateWord) {
    if (device == nullptr) {
        delete handle;
        return false;
    }
    T* reconnection = new (std::nothrow) T(handle, device, timeoutSeconds, 0, 1, nullptr, &updateWord);
    if (reconnection == nullptr) {
        delete handle;
        return false;
    }
    return TransparentReconnectionsManagerSingleton::Instance()->Register(reconnection, device->serialNumber());
}

}  // namespace

TransparentReconnectRegisterFactory::TransparentReconnectRegisterFactory() {
    m_creators[9] = &create<CTransparentReconnectDetachAttach>;
    m_creators[13] = &create<CTransparentReconnectDetachAttachAfterSetCD>;
    m_creators[14] = &create<CTransparentReconnectCDEject>;
    m_creators[17] = &create<CTransparentReconnectSwapToDisk>;
    m_creators[11] = &create<CQ7TransparentReconnectDetachAttach>;
    m_creators[12] = &create<CQ7TransparentReconnectNonAdmin>;
    m_creators[10] = &create<CQ7TransparentReconnect>;
    m_creators[16] = &create<CQ7TransparentReconnectWriteProtection>;
    // Kinds 15 and 16 share one class.
    m_creators[15] = &create<CQ7TransparentReconnectWriteProtection>;
}

TransparentReconnectRegisterFactory::Creator TransparentReconnectRegisterFactory::find(int kind) const {
    auto found = m_creators.find(kind);
    return found != m_creators.end() ? found->second : nullptr;
}

}  // namespace vorn
