// The SDK refuses Windows 2000 before SP4 (111): the client answers 2, writes
// the debugger line with that status, starts no listener and ignores drives.

#include "SdkClientSupport.h"

#include "SDK.h"
#include "UFDImpl.h"
#include "VEXDeviceMap.h"

#include "../device_config/DebugOutputCapture.h"

#include <gtest/gtest.h>

namespace {

TEST(SdkClientRefused, UnsupportedSystemGivesTwo) {
    clienttest::TestClient client;
    clienttest::registerServices(&client);
    qh::test::DebugOutputCapture capture;
    EXPECT_EQ(2, client.Start());
    const std::wstring line =
        std::wstring(L"vorn::SDK::init result == ") + vorn::getStatusName(vorn::kStatusOsNotSupported) + L"(111)";
    EXPECT_NE(std::wstring::npos, capture.Text().find(line)) << capture.Text();
    EXPECT_EQ(nullptr, client.GetListener());
    EXPECT_EQ(nullptr, clienttest::console());

    vorn::CDeviceParams params;
    params.setSerialNumber(L"REFUSED1");
    params.setStatus(0);
    vorn::CUFDImpl drive(params);
    client.OnDeviceArrived(vorn::CUFD(&drive));
    EXPECT_EQ(nullptr, GetSDKDeviceManager()->Find(L"REFUSED1"));
    EXPECT_TRUE(client.Stop());
}

}  // namespace
