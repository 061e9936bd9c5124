/*
 * Passes the CD query on to the drive's "CD API" service, looked up once at construction; without
 * a device or that service the query returns kStatusNotSupported.
 */
#include "VexCD.h"

#include "UFDImpl.h"
#include "vex/CDImpl.h"

namespace vorn {

namespace {

vex::CCDImpl* cdOf(CUFDImpl* device) {
    return device != nullptr ? dynamic_cast<vex::CCDImpl*>(device->getService("CD API")) : nullptr;
}

}  // namespace

CVexCD::CVexCD(CUFDImpl* device) : m_pImpl(cdOf(device)) {}

CVexCD::CVexCD(const CUFD& drive) : CVexCD(drive.getImpl()) {}

STATUS CVexCD::isCDAvailable(bool& available) {
    if (m_pImpl == nullptr) return kStatusNotSupported;
    return m_pImpl->isCDAvailable(available);
}

}  // namespace vorn
