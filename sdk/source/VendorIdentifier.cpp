/*
 * Keeps the list of drive families and finds the one that claims a drive. The constructor fills
 * the list in the order in which identify asks, and the first family to accept ends the search.
 */
#include "VendorIdentifier.h"

#include "DeviceParams.h"
#include "LogHandler.h"
#include "SDKUtils.h"
#include "VendorDeviceTraitsANY.h"
#include "VendorDeviceTraitsQ7.h"
#include "VendorDeviceTraitsVEX.h"

#include <new>

namespace vorn {

namespace {

// Takes ownership of the traits at once: if the list cannot grow, the object is deleted and the
// family is left out.
void append(std::vector<CVendorDeviceTraits*>& list, CVendorDeviceTraits* traits) {
    if (traits == nullptr) return;
    try {
        list.push_back(traits);
    } catch (...) {
        delete traits;
    }
}

}  // namespace

CVendorIdentifier::CVendorIdentifier() {
    append(m_traits, new (std::nothrow) CVendorDeviceTraitsVEX());
    append(m_traits, new (std::nothrow) CVendorDeviceTraitsQ7());
    append(m_traits, new (std::nothrow) CVendorDeviceTraitsANY());
}

CVendorIdentifier::~CVendorIdentifier() {
    for (CVendorDeviceTraits* traits : m_traits) delete traits;
    m_traits.clear();
    VEX_LOG_DEBUG("CVendorIdentifier::~CVendorIdentifier - destroyed");
}

int CVendorIdentifier::identify(CDeviceHandle& handle, CDeviceParams& params) {
    const bool admin = CSDKUtils::isAdmin();
    int result = NOT_IDENTIFIED;
    for (CVendorDeviceTraits* traits : m_traits) {
        result = traits->validate(handle, params, admin);
        // The family's answer is compared directly with this class's codes, so the validators'
        // numbers have to agree with them.
        if (result == IDENTIFIED) {
            params.setTraits(traits);
            return IDENTIFIED;
        }
        // Stops here so that a later, more general family cannot claim a drive that this one may
        // still accept.
        if (result == NOT_NOW) return NOT_NOW;
    }
    return result;
}

}  // namespace vorn
