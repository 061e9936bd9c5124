/*
 * Resolves the active id through the device map on each call, so no device pointer is held that
 * could outlive its object.
 */
#include "VEXStringListener.h"

#include "VEXDeviceMap.h"

int CVEXStringListener::Clear() {
    m_strDeviceId.clear();
    return 0;
}

CVEXDeviceHolder* CVEXStringListener::GetDevice() const {
    return GetSDKDeviceManager()->Find(m_strDeviceId);
}
