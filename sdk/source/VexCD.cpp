#include "VexCD.h"

#include "UFDImpl.h"

namespace vorn {

CVexCD::CVexCD(CUFDImpl* device) : m_pImpl(device != nullptr ? device->getService("CD API") : nullptr) {}

CVexCD::CVexCD(const CUFD& drive) : CVexCD(drive.getImpl()) {}

STATUS CVexCD::isCDAvailable(bool&) {
    return kStatusNotSupported;
}

}  // namespace vorn
