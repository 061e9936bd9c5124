// What a limited user may not do on a smart drive: every change of the
// domain table and a CD burn (502, nothing sent), while the flags change is
// not an administrator's alone. The drive object is the one a limited user's
// SDK holds: built on the drive's HID interface, as raw volumes cannot be
// opened on such a host.

#include "Q7ServiceTestSupport.h"

#include "DeviceHandle.h"
#include "HIDHandleMgr.h"
#include "Q7TransparentReconnect.h"
#include "RightsMode.h"
#include "SDKUtils.h"
#include "TransparentReconnectionsManager.h"
#include "q7/CDServiceImpl.h"
#include "q7/ConfigServiceImpl.h"
#include "sim/Bus.h"
#include "sim/Pnp.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using namespace vorn;
using q7::CCDServiceImpl;
using q7::CConfigServiceImpl;
using q7test::kId;

namespace {

const unsigned long long kMiB = 1ull << 20;

class LimitedUserTest : public q7test::Q7ServiceTest {
protected:
    void SetUp() override {
        q7test::Q7ServiceTest::SetUp();
        ASSERT_TRUE(qh::test::runsAsLimitedUser());
        ASSERT_FALSE(CSDKUtils::isAdmin());
        ASSERT_TRUE(m_sim->setAdministrator(false));
        HIDHandleMgrSingleton::Instance()->closeAll();
    }
    // The HID handles stay cached by serial number; each test's drive is new.
    void TearDown() override {
        HIDHandleMgrSingleton::Instance()->closeAll();
        q7test::Q7ServiceTest::TearDown();
    }
    // The default smart drive, plugged, and its object on the HID interface
    // with the letters of both domains.
    std::unique_ptr<CUFDImpl> limitedDrive() {
        smartDrive(kId).reset();
        std::wstring hidPath;
        for (const sim::DevInterface& i : sim::driveInterfaces(m_root, kId, sim::windowsFlavour()))
            if (_wcsicmp(i.classGuid.c_str(), sim::kGuidHid) == 0) hidPath = i.path;
        EXPECT_FALSE(hidPath.empty());
        sim::DriveState state;
        EXPECT_TRUE(m_sim->state(kId, state));
        CDeviceParams params;
        params.setTraits(&sdktest::families().q7);
        params.setPath(hidPath.c_str(), 0);
        params.setVersion(CVersion(sim::fromUtf8(state.identity.firmware).c_str()));
        params.setTypeFlags(CDeviceParams::TYPE_HID | CDeviceParams::TYPE_REMOVABLE);
        params.setSerialNumber(sim::fromUtf8(state.identity.serial).c_str());
        params.setDriveLetters((1u << (m_sim->letter(kId, 0) - L'A')) | (1u << (m_sim->letter(kId, 1) - L'A')));
        params.setStatus(kStatusOk);
        std::unique_ptr<CUFDImpl> drive(new CUFDImpl(params));
        m_sim->clearLog(kId);
        return drive;
    }
    void expectNothingChanged() {
        for (const int opcode : sent()) EXPECT_FALSE(opcode >= 0x22 && opcode <= 0x26) << opcode;
        for (const int opcode : sent()) EXPECT_NE(opcode, 0x42);
        sim::DriveState state;
        ASSERT_TRUE(m_sim->state(kId, state));
        EXPECT_FALSE(state.pending.domainsSet);
    }
};

TEST_F(LimitedUserTest, DomainChangesAre502WithNothingSent) {
    std::unique_ptr<CUFDImpl> d = limitedDrive();
    CConfigServiceImpl* config = CConfigServiceImpl::of(d.get());
    ASSERT_NE(config, nullptr);
    CDomainCfgList list;
    ASSERT_EQ(config->getDomains(list), kStatusOk);
    ASSERT_EQ(list.size(), 2u);
    m_sim->clearLog(kId);

    CDomainCfgList two;
    two.push_back(CDomainCfg(2, 16 * kMiB, 0));
    two.push_back(CDomainCfg(2, ~0ull, 0));
    EXPECT_EQ(config->setDomains(two, false, false, false, nullptr, nullptr), kStatusNotSupportedNonAdmin);
    CDomainCfgList empty;
    EXPECT_EQ(config->setDomains(empty, false, false, false, nullptr, nullptr), kStatusNotSupportedNonAdmin);
    EXPECT_EQ(config->removeAll(false, false, false, nullptr, nullptr), kStatusNotSupportedNonAdmin);
    CDomainCfg added(2, ~0ull, 0);
    EXPECT_EQ(config->addDomain(added, false, false, nullptr), kStatusNotSupportedNonAdmin);
    EXPECT_EQ(config->removeDomain(false, false), kStatusNotSupportedNonAdmin);
    CDomainCfg retyped = list.at(1);
    retyped.setType(2);
    EXPECT_EQ(config->updateDomain(retyped, false, false, false, nullptr), kStatusNotSupportedNonAdmin);
    expectNothingChanged();
}

TEST_F(LimitedUserTest, TheFlagsChangeIsNotRefusedForTheRights) {
    std::unique_ptr<CUFDImpl> d = limitedDrive();
    CConfigServiceImpl* config = CConfigServiceImpl::of(d.get());
    ASSERT_NE(config, nullptr);
    // A pending reconnection stops the change before its command, so the
    // drive keeps its flags; the answer is that of the pending run, not 502.
    const std::wstring key = d->serialNumber();
    std::unique_ptr<CTransparentReconnect> pending(
        new CQ7TransparentReconnectDetachAttach(nullptr, d.get(), 60, 1, 0, nullptr, nullptr));
    ASSERT_TRUE(TransparentReconnectionsManagerSingleton::Instance()->add(key, pending.get()));
    m_sim->clearLog(kId);
    CDomainAddress address = q7test::addressOf(0);
    EXPECT_EQ(config->setFlags(new CDeviceHandle(d.get()), &address, 1, true), kStatusCommunicationFailure);
    TransparentReconnectionsManagerSingleton::Instance()->remove(key);
    expectNothingChanged();
}

TEST_F(LimitedUserTest, ACdBurnIs502EvenForAnEmptyImage) {
    std::unique_ptr<CUFDImpl> d = limitedDrive();
    CCDServiceImpl* cd = service<CCDServiceImpl>(d.get(), CCDServiceImpl::SERVICE_TYPE);
    ASSERT_NE(cd, nullptr);
    m_sim->clearLog(kId);
    const CDomainAddress address = q7test::addressOf(1);
    std::istringstream empty("");
    EXPECT_EQ(cd->burnImage(address, empty, nullptr), kStatusNotSupportedNonAdmin);
    const std::string block(2048, 'c');
    std::istringstream one(block);
    EXPECT_EQ(cd->burnImage(address, one, nullptr), kStatusNotSupportedNonAdmin);
    const std::vector<unsigned char> memory(4096, 1);
    EXPECT_EQ(cd->burnImage(address, memory.data(), (unsigned long)memory.size(), nullptr),
              kStatusNotSupportedNonAdmin);
    expectNothingChanged();
}

}  // namespace
