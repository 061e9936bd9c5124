// The SDK runs for the whole test program with the poll thread started by the
// first listener; QH_LIMITED_USER=1 runs it as a limited user (SDK flag 0x800).

#include "DevicePoll.h"
#include "DeviceTestSupport.h"
#include "SDK.h"
#include "SDKUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

bool limitedRequested() {
    const char* value = std::getenv("QH_LIMITED_USER");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

class SdkEnvironment : public testing::Environment {
public:
    void SetUp() override {
        devtest::useOwnSimulatorRoot();
        const unsigned int flags = limitedRequested() ? vorn::SDK::E_SDK_FLAG_NON_ADMIN : 0;
        ASSERT_EQ(vorn::kStatusOk, vorn::SDK::init(flags, 0xFFFFFFFFu));
        ASSERT_EQ(!limitedRequested(), vorn::CSDKUtils::isAdmin());
        vorn::DevicePollSingleton::Instance()->setInterval(50);
    }
    void TearDown() override { vorn::SDK::fini(); }
};

testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new SdkEnvironment);

}  // namespace
