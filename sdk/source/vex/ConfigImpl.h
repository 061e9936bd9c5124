#pragma once
// The classic drive's configuration flags ("Config API").

#include "Status.h"
#include "VEXAPI.h"

namespace vex {

class CConfigImpl : public vorn::CVEXAPI {
public:
    CConfigImpl();
    vorn::CVEXAPI* clone() const override;

    // The drive's state when it is no longer connected (300 after removal),
    // nothing sent; else the flags of CSDKUtils::getConfigurationFlags on a
    // handle of its own: 200 when it does not open or the query fails.
    virtual vorn::STATUS getConfigurationFlags(unsigned int& flags);
};

}  // namespace vex
