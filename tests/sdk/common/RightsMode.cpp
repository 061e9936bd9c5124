#include "RightsMode.h"

#include "SDK.h"
#include "SDKUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace qh::test {

namespace {

bool limitedRequested() {
    const char* value = std::getenv("QH_LIMITED_USER");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

class RightsEnvironment : public testing::Environment {
public:
    void SetUp() override {
        if (limitedRequested()) vorn::SDK::GetGlobals() |= vorn::SDK::E_SDK_FLAG_NON_ADMIN;
        // Wine grants the raw volume of C:, so without the flag the process is an administrator.
        ASSERT_EQ(!limitedRequested(), vorn::CSDKUtils::isAdmin());
    }
};

testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new RightsEnvironment);

}  // namespace

bool runsAsLimitedUser() {
    return limitedRequested();
}

}  // namespace qh::test
