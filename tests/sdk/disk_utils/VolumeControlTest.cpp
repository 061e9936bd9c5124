// The volume control codes reach the volume on the NT family; on Windows 98
// and Me nothing is called and each reports success.

#include "DiskUtils.h"
#include "PlatformFactory.h"
#include "SdkSimSupport.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vorn;

namespace {

class VolumeControlTest : public simtest::SimTest {};

TEST_F(VolumeControlTest, TheCodesReachTheVolumeOnlyOnTheNTFamily) {
    const bool nt = PlatformFactorySingleton::Instance()->isNTFamily();
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Disk, L"disk");
    const wchar_t letter = plugNew(driveDef);
    ASSERT_NE(0, letter);
    HANDLE volume = simtest::openVolume(letter);
    ASSERT_NE(INVALID_HANDLE_VALUE, volume);
    ASSERT_TRUE(m_sim->clearLog(L"disk"));

    EXPECT_TRUE(fsctlLockVolume(volume));
    // The state is read between lock and unlock, while the lock is still held; later the owner
    // would be empty on every system.
    sim::PowerState power = m_sim->power(L"disk");
    ASSERT_NE(nullptr, power.lun(0));
    // The calls return true on both families, so their result says nothing about what happened.
    // The owner does: it is set on NT and stays empty on Windows 98 and Me.
    EXPECT_EQ(nt, !power.lun(0)->lockOwner.empty());
    EXPECT_TRUE(fsctlDismountVolume(volume));
    EXPECT_TRUE(fsctlUnlockVolume(volume));
    std::vector<std::string> ops;
    for (const auto& r : m_sim->log(L"disk")) ops.push_back(r.op);
    // The log was cleared after the open, so on Windows 98 and Me it must be completely empty.
    const std::vector<std::string> expected =
        nt ? std::vector<std::string>{"lock", "dismount", "unlock"} : std::vector<std::string>();
    EXPECT_EQ(expected, ops);

    sysdev::CloseHandle(volume);
}

}  // namespace
