// The smart drive's domain changes end to end: each change is the drive's
// configuration command and its re-enumeration, which the operation waits
// for before it reads the new domains and formats them. The new data domains
// are checked natively (fsck.fat, mtools) from the images the tests keep.

#include "DomainTestSupport.h"

#include "CallbackProxy.h"
#include "CookieImpl.h"
#include "DeviceFilter.h"
#include "DomainCfg.h"
#include "ServiceImpl.h"
#include "q7/ConfigServiceImpl.h"
#include "q7/PrivateAreaImpl.h"
#include "sim/SmartState.h"

#include <gtest/gtest.h>

using namespace vorn;
using q7::CConfigServiceImpl;

namespace {

const unsigned long long kMiB = 1ull << 20;
const unsigned long long kRest = ~0ull;
// 120 MiB of data before the CD domain.
const uint32_t kDataSectors = 245760;
const uint32_t kCapacity = kDataSectors + domtest::kCdSectors;
const UINT kProbe = WM_USER + 0x3D;

class Progress : public CProgressCallback {
public:
    void onProgress(unsigned short percent) override { reports.push_back(percent); }
    std::vector<unsigned short> reports;
};

class DomainChangesEndToEnd : public domtest::DomainsTest {
protected:
    // The drive's domains as the simulator holds them: type and sectors.
    std::vector<std::pair<int, uint32_t>> layout() {
        sim::DriveState state;
        EXPECT_TRUE(m_sim->state(m_id, state));
        std::vector<std::pair<int, uint32_t>> out;
        for (const sim::Domain& d : state.domains) out.emplace_back(d.type, d.sectors);
        return out;
    }
    // The list as the caller got it matches the drive: sizes and the letters
    // of the domains' LUNs.
    void expectListIsTheDrives(CDomainCfgList& list) {
        sim::DriveState state;
        ASSERT_TRUE(m_sim->state(m_id, state));
        ASSERT_EQ(list.size(), state.domains.size());
        for (size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(list.at(i).getType(), state.domains[i].type);
            EXPECT_EQ(list.at(i).getSize(), uint64_t(state.domains[i].sectors) * 512);
            const wchar_t root[] = {m_sim->letter(m_id, state.domains[i].lun), L':', L'\\', 0};
            ASSERT_NE(root[0], 0);
            EXPECT_EQ(std::wstring(list.at(i).getName()), std::wstring(root));
        }
    }
    // Neither a removal nor a connection: the drive stayed the same drive.
    void expectOnlyUpdates(const std::vector<devtest::Posted>& posted, LPARAM type) {
        size_t updates = 0;
        for (const devtest::Posted& p : posted) {
            EXPECT_EQ(UINT(WM_VEX_DEVICE_UPDATED), p.message);
            if (p.message == WM_VEX_DEVICE_UPDATED && p.lParam == type) ++updates;
        }
        EXPECT_GE(updates, 1u);
    }
    static bool rising(const std::vector<unsigned short>& reports) {
        for (size_t i = 1; i < reports.size(); ++i)
            if (reports[i] < reports[i - 1]) return false;
        return !reports.empty() && reports.back() == 100;
    }
};

TEST_F(DomainChangesEndToEnd, AHundredMegabytesAndTheRestComeBackAsTwoFormattedDataDomains) {
    CUFDImpl* device = plugSmart(L"dom100", kDataSectors);
    ASSERT_NE(device, nullptr);
    CConfigServiceImpl* config = CConfigServiceImpl::of(device);
    ASSERT_NE(config, nullptr);
    CDomainCfgList list;
    list.push_back(CDomainCfg(2, 100 * kMiB, 0));
    list.push_back(CDomainCfg(2, kRest, 0));
    // A message of the program's own, posted before the wait.
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), kProbe, 11, 22));
    Progress progress;
    ASSERT_EQ(config->setDomains(list, false, true, false, &progress, nullptr), kStatusOk);
    MSG probe;
    ASSERT_TRUE(PeekMessageW(&probe, reinterpret_cast<HWND>(-1), kProbe, kProbe, PM_REMOVE));
    EXPECT_EQ(probe.wParam, WPARAM(11));
    EXPECT_EQ(probe.lParam, LPARAM(22));

    EXPECT_EQ(volumeArrivals(), 2u);
    const std::vector<std::pair<int, uint32_t>> expected = {{2, 204800}, {2, kCapacity - 204800}};
    EXPECT_EQ(layout(), expected);
    expectListIsTheDrives(list);
    EXPECT_TRUE(rising(progress.reports));
    expectOnlyUpdates(settled(), 6);
    keepImage("setdomains-100mb", 0);
    keepImage("setdomains-rest", 1);
}

TEST_F(DomainChangesEndToEnd, RemoveAddAndRemoveAllAfterTheDriveCameBack) {
    CUFDImpl* device = plugSmart(L"domadd", kDataSectors);
    ASSERT_NE(device, nullptr);
    CConfigServiceImpl* config = CConfigServiceImpl::of(device);
    ASSERT_NE(config, nullptr);

    // The last domain (the CD) goes: one data domain is left.
    ASSERT_EQ(config->removeDomain(false, false), kStatusOk);
    EXPECT_EQ(volumeArrivals(), 1u);
    EXPECT_EQ(layout(), (std::vector<std::pair<int, uint32_t>>{{2, kDataSectors}}));
    EXPECT_EQ(m_sim->letter(m_id, 1), 0);
    expectOnlyUpdates(settled(), 6);

    // A data domain over the rest, formatted, at LUN 1 with a letter.
    CDomainCfg added(2, kRest, 0);
    Progress progress;
    ASSERT_EQ(config->addDomain(added, false, true, &progress), kStatusOk);
    EXPECT_EQ(volumeArrivals(), 2u);
    EXPECT_EQ(layout(), (std::vector<std::pair<int, uint32_t>>{{2, kDataSectors}, {2, domtest::kCdSectors}}));
    expectOnlyUpdates(settled(), 6);
    EXPECT_EQ(added.getDrive(), 1);
    EXPECT_EQ(added.getSize(), uint64_t(domtest::kCdSectors) * 512);
    const wchar_t root[] = {m_sim->letter(m_id, 1), L':', L'\\', 0};
    ASSERT_NE(root[0], 0);
    EXPECT_EQ(std::wstring(added.getName()), std::wstring(root));
    EXPECT_TRUE(rising(progress.reports));
    keepImage("adddomain", 1);

    // Back to one data domain over the whole capacity, formatted.
    progress.reports.clear();
    ASSERT_EQ(config->removeAll(false, true, false, &progress, nullptr), kStatusOk);
    EXPECT_EQ(volumeArrivals(), 1u);
    EXPECT_EQ(layout(), (std::vector<std::pair<int, uint32_t>>{{2, kCapacity}}));
    expectOnlyUpdates(settled(), 6);
    CDomainCfgList list;
    ASSERT_EQ(config->getDomains(list), kStatusOk);
    expectListIsTheDrives(list);
    EXPECT_TRUE(rising(progress.reports));
    keepImage("removeall", 0);
}

TEST_F(DomainChangesEndToEnd, AForcedTypeChangeRemovesThePrivateAreaAndClearsItsHint) {
    CUFDImpl* device = plugSmart(L"domforce", kDataSectors);
    ASSERT_NE(device, nullptr);
    CConfigServiceImpl* config = CConfigServiceImpl::of(device);
    q7::CPrivateAreaImpl* area = dynamic_cast<q7::CPrivateAreaImpl*>(
        device->getService(CServiceImpl::makeServiceName(q7::CPrivateAreaImpl::SERVICE_TYPE)));
    CCookieImpl* cookies = dynamic_cast<CCookieImpl*>(device->getService(CServiceImpl::makeServiceName(8)));
    ASSERT_NE(config, nullptr);
    ASSERT_NE(area, nullptr);
    ASSERT_NE(cookies, nullptr);
    // A closed private area at the end of the data domain, with its hint.
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(m_id, state));
    state.domains[0].privateSectors = 16384;
    ASSERT_TRUE(m_sim->setState(m_id, state));
    sim::SmartState smart;
    sim::loadSmartState(m_sim->folder(m_id), smart);
    smart.areas[0].digest.assign(16, 0x22);
    ASSERT_TRUE(sim::saveSmartState(m_sim->folder(m_id), smart));
    CDomainCfgList list;
    ASSERT_EQ(config->getDomains(list), kStatusOk);
    CDomainAddress address = {};
    list.at(0).getDriveAndName(&address);
    ASSERT_EQ(area->setHint(address, L"the usual one", false), kStatusOk);

    // Into a CD domain: without force the area blocks the change.
    CDomainCfg retyped = list.at(0);
    retyped.setType(3);
    EXPECT_EQ(config->updateDomain(retyped, false, false, false, nullptr), kStatusPrivateAreaExists);
    EXPECT_EQ(volumeArrivals(), 0u);
    ASSERT_EQ(config->updateDomain(retyped, false, false, true, nullptr), kStatusOk);
    EXPECT_EQ(volumeArrivals(), 2u);
    EXPECT_EQ(layout(), (std::vector<std::pair<int, uint32_t>>{{3, kDataSectors}, {3, domtest::kCdSectors}}));
    ASSERT_TRUE(m_sim->state(m_id, state));
    EXPECT_EQ(state.domains[0].privateSectors, 0u);
    expectOnlyUpdates(settled(), 7);
    // The hint went with the area.
    char hint[64] = "unchanged";
    unsigned long length = sizeof hint;
    ASSERT_EQ(cookies->getString("SDK_PA_API_HINT_SECTION", "SDK_PA_API_HINT_ENTRY_0", hint, length), kStatusOk);
    EXPECT_STREQ(hint, "");
}

}  // namespace
