#include "VersionFactory.h"

#include "LogHandler.h"
#include "SDKUtils.h"

namespace vorn {

CVersionFactory::CVersionFactory() : m_mode(CSDKUtils::isAdmin() ? E_MODE_ADMIN : E_MODE_NON_ADMIN) {}

CVersionFactory::~CVersionFactory() {
    VEX_LOG_DEBUG("CVersionFactory::~CVersionFactory - destroyed");
}

}  // namespace vorn
