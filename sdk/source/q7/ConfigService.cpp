/*
 * Forwards a request for the drive's domain list to the implementation, answering not supported
 * without one of the right class.
 */
#include "q7/ConfigService.h"

#include "q7/ConfigServiceImpl.h"

namespace q7 {

vorn::STATUS CConfigService::getDomains(vorn::CDomainCfgList& list) {
    CConfigServiceImpl* config = dynamic_cast<CConfigServiceImpl*>(getImpl());
    if (config == nullptr) return vorn::kStatusNotSupported;
    return config->getDomains(list);
}

}  // namespace q7
