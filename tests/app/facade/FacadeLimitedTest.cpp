// The smart-drive facade for a limited user (the SDK's non-administrator flag
// and a host whose raw volumes cannot be opened): the drive is reached over
// its HID interface, the factory picks the smart-drive variant and gives the
// limited user's flags, and the zone opens and closes over HID with nothing
// locked, while a forced logout cannot flush and leaves the zone open.

#include "UFDOperationsJ1.h"

#include "HIDHandleMgr.h"
#include "PasswordDigest.h"
#include "RightsMode.h"
#include "SDKUtils.h"
#include "SessionTestSupport.h"
#include "VEXDeviceMap.h"
#include "sim/Bus.h"
#include "sim/Pnp.h"
#include "sim/SmartState.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const wchar_t kPassword[] = L"Limited-Pass4";
const uint32_t kPrivateSectors = 8192;

class FacadeLimited : public sstest::SessionTest {
protected:
    void SetUp() override {
        sstest::SessionTest::SetUp();
        ASSERT_TRUE(qh::test::runsAsLimitedUser());
        ASSERT_FALSE(vorn::CSDKUtils::isAdmin());
        ASSERT_TRUE(m_sim->setAdministrator(false));
    }
    void TearDown() override {
        DeleteUFDOperations();
        if (m_drive) {
            GetSDKDeviceManager()->Remove(vorn::CUFD(m_drive.get()));
            // The drive goes with the test's root: its cached HID handle too,
            // as the poll's removal report closes it.
            vorn::HIDHandleMgrSingleton::Instance()->closeHandle(m_drive->serialNumber().c_str());
        }
        m_drive.reset();
        sstest::SessionTest::TearDown();
    }
    // A smart drive at the firmware with a data domain (a private area of the
    // password, of all its sectors with wholeDomain) and a CD domain, its
    // object built on the HID interface, in the device map; its device id.
    std::wstring plugOverHid(const char* firmware, bool wholeDomain) {
        m_id = L"lj" + std::to_wstring(GetCurrentProcessId());
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, m_id);
        driveDef.state.attentionAtAttach = false;
        driveDef.state.identity.firmware = firmware;
        sim::Domain& data = driveDef.state.domains[0];
        data.privateSectors = wholeDomain ? data.sectors : kPrivateSectors;
        sim::Domain cd;
        cd.type = sim::kDomainCdRom;
        cd.lun = 1;
        cd.sectors = 4096;
        driveDef.state.domains.push_back(cd);
        const wchar_t letter = plugNew(driveDef);
        EXPECT_NE(0, letter);
        sim::SmartState smart;
        sim::loadSmartState(m_sim->folder(m_id), smart);
        const vorn::CPasswordDigest digest(kPassword);
        smart.areas[0].digest.assign(digest.getDigest(), digest.getDigest() + vorn::CPasswordDigest::SIZE);
        smart.areas[0].maxAttempts = 10;
        EXPECT_TRUE(sim::saveSmartState(m_sim->folder(m_id), smart));

        std::wstring hidPath;
        for (const sim::DevInterface& i : sim::driveInterfaces(m_root, m_id, sim::windowsFlavour()))
            if (_wcsicmp(i.classGuid.c_str(), sim::kGuidHid) == 0) hidPath = i.path;
        EXPECT_FALSE(hidPath.empty());
        sim::DriveState state;
        EXPECT_TRUE(m_sim->state(m_id, state));
        vorn::CDeviceParams params;
        params.setTraits(&sdktest::families().q7);
        params.setPath(hidPath.c_str(), 0);
        params.setVersion(vorn::CVersion(sim::fromUtf8(firmware).c_str()));
        params.setTypeFlags(vorn::CDeviceParams::TYPE_HID | vorn::CDeviceParams::TYPE_REMOVABLE);
        params.setSerialNumber(sim::fromUtf8(state.identity.serial).c_str());
        params.setDriveLetters((1u << (m_sim->letter(m_id, 0) - L'A')) | (1u << (m_sim->letter(m_id, 1) - L'A')));
        params.setStatus(vorn::kStatusOk);
        m_drive.reset(new vorn::CUFDImpl(params));
        m_sim->clearLog(m_id);
        return GetSDKDeviceManager()->Add(vorn::CUFD(m_drive.get()));
    }
    int count(const char* op) {
        int n = 0;
        for (const sim::LogRecord& r : m_sim->log(m_id)) n += r.op == op;
        return n;
    }

    std::wstring m_id;
    std::unique_ptr<vorn::CUFDImpl> m_drive;
};

struct LimitedFlagCase {
    const char* name;
    const char* firmware;
    bool wholeDomain;
    DWORD flags;
};

class LimitedFlags : public FacadeLimited, public testing::WithParamInterface<LimitedFlagCase> {};

// Login, trust and password change for a limited user on this system; the
// format only from the generation that formats for limited users and with a
// public area; autorun for the CD domain.
TEST_P(LimitedFlags, FactoryPicksTheSmartDriveVariantWithTheLimitedUsersFlags) {
    const std::wstring id = plugOverHid(GetParam().firmware, GetParam().wholeDomain);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(CreateUFDOperations(id));
    CUFDOperationsJ1* j1 = dynamic_cast<CUFDOperationsJ1*>(GetUFDOperations());
    ASSERT_NE(nullptr, j1);
    EXPECT_FALSE(CUFDOperationsJ1::IsAdmin());
    EXPECT_EQ(GetParam().flags, j1->GetSupportedOperations());
    EXPECT_TRUE(j1->IsSupported());
    EXPECT_TRUE(j1->IsSecured());
    EXPECT_FALSE(j1->IsLoggedIn());
    // Everything went over HID: the raw volume is not the limited user's.
    EXPECT_GT(count("hid"), 0);
    EXPECT_EQ(0, count("scsi"));
}

INSTANTIATE_TEST_SUITE_P(Generations, LimitedFlags,
                         testing::Values(LimitedFlagCase{"Asic1", "3.10", false, 0x17},
                                         LimitedFlagCase{"Asic6PublicArea", "6.600", false, 0x1F},
                                         LimitedFlagCase{"Asic6NoPublicArea", "6.600", true, 0x17}),
                         [](const testing::TestParamInfo<LimitedFlagCase>& info) { return info.param.name; });

TEST_F(FacadeLimited, ZoneOpensAndClosesOverHidWithNothingLockedAndAForcedLogoutCannotFlush) {
    ASSERT_TRUE(CreateUFDOperations(plugOverHid("3.10", false)));
    CUFDOperations* j1 = GetUFDOperations();
    ASSERT_NE(nullptr, j1);
    EXPECT_FALSE(j1->IsDeviceLocked());  // the raw volume cannot be opened

    m_sim->clearLog(m_id);
    ASSERT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1->Login(kPassword));
    EXPECT_TRUE(m_sim->power(m_id).isOpen(0));
    EXPECT_TRUE(j1->IsLoggedIn());
    EXPECT_GT(count("hid"), 0);
    EXPECT_EQ(0, count("scsi"));
    EXPECT_EQ(0, count("lock"));
    EXPECT_EQ(0, count("dismount"));

    // Forced: the flush needs the raw volume, so the zone stays open.
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR, j1->Logout(true));
    EXPECT_TRUE(m_sim->power(m_id).isOpen(0));

    m_sim->clearLog(m_id);
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, j1->Logout(false));
    EXPECT_FALSE(m_sim->power(m_id).isOpen(0));
    EXPECT_FALSE(j1->IsLoggedIn());
    EXPECT_GT(count("hid"), 0);
    EXPECT_EQ(0, count("scsi"));
    EXPECT_EQ(0, count("lock"));
}

}  // namespace
