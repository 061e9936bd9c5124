/*
 * Forwards the domain query to the CD service implementation, or reports kStatusNotSupported
 * without one.
 */
#include "q7/CD.h"

#include "q7/CDServiceImpl.h"

namespace q7 {

vorn::STATUS CCD::getDomains(vorn::CDomainCfgList& list) {
    CCDServiceImpl* cd = dynamic_cast<CCDServiceImpl*>(getImpl());
    if (cd == nullptr) return vorn::kStatusNotSupported;
    return cd->getDomains(list);
}

}  // namespace q7
