// The reconnection kinds on Windows 98 SE and Me, where the SDK does not
// start: the kinds take their counts from the running system, and a detach
// and attach completes after the removals and arrivals that system shows.

#include "DeviceTestSupport.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "Q7TransparentReconnect.h"
#include "SDKUtils.h"
#include "TransparentReconnectKinds.h"
#include "UFDImpl.h"

#include <gtest/gtest.h>

using vorn::CDeviceParams;
using vorn::CPlatformType;
using vorn::CTransparentReconnect;

namespace {

const unsigned int E = 1u << 4;
const unsigned int F = 1u << 5;

int platformType() {
    return vorn::PlatformFactorySingleton::Instance()->getPlatformType();
}

bool onMe() {
    return platformType() == CPlatformType::E_PLATFORM_WINME;
}

CDeviceParams twoLetterDrive(const wchar_t* serial) {
    CDeviceParams record = devtest::record(serial, E | F);
    record.setTypeFlags(CDeviceParams::TYPE_REMOVABLE | CDeviceParams::TYPE_CDROM);
    return record;
}

TEST(ReconnectOn9x, TheRunningSystemIsWindows98SEOrMe) {
    const int type = platformType();
    EXPECT_TRUE(type == CPlatformType::E_PLATFORM_WIN98SE || type == CPlatformType::E_PLATFORM_WINME) << type;
}

TEST(ReconnectOn9x, KindsCountTheRemovalsAndArrivalsOfTheSystem) {
    vorn::CUFDImpl device(twoLetterDrive(L"9X-COUNTS"));
    const unsigned long twoVolumes = 0x0200;
    vorn::CTransparentReconnectDetachAttach detachAttach(nullptr, &device, 40, 0, 1, nullptr, nullptr);
    vorn::CTransparentReconnectCDEject cdEject(nullptr, &device, 30, 0, 1, nullptr, nullptr);
    vorn::CQ7TransparentReconnect domainChange(nullptr, &device, 30, 0, 1, nullptr, &twoVolumes);
    struct Case {
        const CTransparentReconnect* reconnection;
        int removals98;
        int removalsMe;
        int arrivals;
    };
    // Windows 98 SE shows a removal per volume, Me one for the drive; an
    // administrator's CD eject on 98 SE takes both volumes away, a limited
    // user's on Me each of its volumes.
    const bool admin = vorn::CSDKUtils::isAdmin();
    const Case cases[] = {{&detachAttach, 2, 1, 2}, {&cdEject, admin ? 2 : 1, admin ? 1 : 2, 1}, {&domainChange, 1, 1, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(onMe() ? c.removalsMe : c.removals98, c.reconnection->expectedRemovals()) << c.reconnection->kind();
        EXPECT_EQ(c.arrivals, c.reconnection->expectedArrivals()) << c.reconnection->kind();
    }
}

TEST(ReconnectOn9x, DetachAttachCompletesOnTheLastArrival) {
    CDeviceParams record = twoLetterDrive(L"9X-RUN");
    record.setVersion(vorn::CVersion(L"4.300"));
    vorn::CUFDImpl device(record);
    vorn::CTransparentReconnectDetachAttach reconnection(nullptr, &device, 40, 0, 1, nullptr, nullptr);
    CDeviceParams removable = devtest::record(L"9X-RUN", E);
    removable.setTypeFlags(CDeviceParams::TYPE_REMOVABLE);
    CDeviceParams cd = devtest::record(L"9X-RUN", F);
    cd.setTypeFlags(CDeviceParams::TYPE_CDROM);
    cd.setVersion(vorn::CVersion(L"4.300"));

    EXPECT_FALSE(reconnection.status(CTransparentReconnect::REMOVAL, removable, 0));
    if (!onMe()) {
        // The second volume's removal ends the removals.
        EXPECT_FALSE(reconnection.removalsDone());
        EXPECT_FALSE(reconnection.status(CTransparentReconnect::REMOVAL, cd, 0));
    }
    ASSERT_TRUE(reconnection.removalsDone());
    EXPECT_EQ(0u, device.driveLetters() & E);
    EXPECT_FALSE(reconnection.status(CTransparentReconnect::ARRIVAL, removable, GetTickCount()));
    EXPECT_TRUE(reconnection.status(CTransparentReconnect::ARRIVAL, cd, GetTickCount()));
    EXPECT_EQ(E | F, device.driveLetters());
    EXPECT_EQ(unsigned(CDeviceParams::TYPE_REMOVABLE | CDeviceParams::TYPE_CDROM), device.typeFlags());
    EXPECT_EQ(vorn::CVersion(L"4.300"), device.version());
    EXPECT_EQ(2, reconnection.arrivalsSeen());
}

}  // namespace
