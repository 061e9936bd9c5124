/*
 * Clones the service with a nothrow allocation, null on failure.
 */
#include "q7/UserServiceImpl.h"

#include <new>

namespace q7 {

vorn::CVEXAPI* CUserServiceImpl::clone() const {
    return new (std::nothrow) CUserServiceImpl(*this);
}

}  // namespace q7
