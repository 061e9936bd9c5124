// The configuration changes' refusals, each before the drive's configuration
// is touched: sizes of -1 before the last entry, too many domains, sizes past
// the capacity, a size change of one domain, blocking private areas and
// locked CD domains, and a reconnection of the drive that is still pending.

#include "Q7ServiceTestSupport.h"

#include "DeviceHandle.h"
#include "PrivateExec.h"
#include "Q7CfgCommands.h"
#include "Q7TransparentReconnect.h"
#include "TransparentReconnectionsManager.h"
#include "q7/ConfigServiceImpl.h"
#include "q7/UtilsImpl.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vorn;
using q7::CConfigServiceImpl;
using q7::CUtilsImpl;
using q7test::Bytes;
using q7test::kId;

namespace {

const unsigned long long kMiB = 1ull << 20;
const unsigned long long kRest = ~0ull;

class DomainChangesTest : public q7test::Q7ServiceTest {
protected:
    std::unique_ptr<CUFDImpl> drive() { return smartDrive(kId); }
    // No configuration command (0x22 to 0x26) reached the drive.
    void expectNoChange() const {
        for (const int opcode : sent()) EXPECT_FALSE(opcode >= 0x22 && opcode <= 0x26) << opcode;
        sim::DriveState state;
        ASSERT_TRUE(m_sim->state(kId, state));
        EXPECT_FALSE(state.pending.domainsSet);
    }
    static CDomainCfgList listOf(std::initializer_list<CDomainCfg> entries) {
        CDomainCfgList list;
        for (const CDomainCfg& e : entries) list.push_back(e);
        return list;
    }
    void lockCd() {
        sim::DriveState state;
        ASSERT_TRUE(m_sim->state(kId, state));
        state.domains[1].flags = 0x0008;
        ASSERT_TRUE(m_sim->setState(kId, state));
    }
};

TEST_F(DomainChangesTest, SetDomainsRefusesBadListsBeforeSendingTheConfiguration) {
    auto d = drive();
    CConfigServiceImpl* config = CConfigServiceImpl::of(d.get());
    struct Case {
        const char* what;
        CDomainCfgList list;
        STATUS status;
    } cases[] = {
        {"-1 first", listOf({CDomainCfg(2, kRest, 0), CDomainCfg(2, 100 * kMiB, 0)}), kStatusConfigurationError},
        {"five domains",
         listOf({CDomainCfg(2, kMiB, 0), CDomainCfg(2, kMiB, 0), CDomainCfg(2, kMiB, 0), CDomainCfg(2, kMiB, 0),
                 CDomainCfg(2, kRest, 0)}),
         kStatusTooManyDomains},
        {"past the capacity", listOf({CDomainCfg(2, 1024 * kMiB, 0), CDomainCfg(3, kRest, 0)}),
         kStatusDomainsExceedCapacity},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_sim->clearLog(kId);
        EXPECT_EQ(config->setDomains(c.list, false, false, false, nullptr, nullptr), c.status);
        expectNoChange();
    }
}

TEST_F(DomainChangesTest, UpdateDomainSendsNothingForTheSameTypeAndFlagsAndRefusesASizeChange) {
    auto d = drive();
    CConfigServiceImpl* config = CConfigServiceImpl::of(d.get());
    CDomainCfgList list;
    ASSERT_EQ(config->getDomains(list), kStatusOk);
    CDomainCfg same = list.at(0);
    m_sim->clearLog(kId);
    EXPECT_EQ(config->updateDomain(same, false, false, false, nullptr), kStatusOk);
    expectNoChange();

    CDomainCfg bigger = list.at(0);
    bigger.setSize(bigger.getSize() + kMiB);
    EXPECT_EQ(config->updateDomain(bigger, false, false, false, nullptr), kStatusSingleDomainUpdate);
    expectNoChange();
}

TEST_F(DomainChangesTest, APrivateAreaOrALockedCdBlocksTheChange) {
    auto d = drive();
    configureArea(Bytes(16, 0x11));
    CConfigServiceImpl* config = CConfigServiceImpl::of(d.get());
    CDomainCfgList list;
    ASSERT_EQ(config->getDomains(list), kStatusOk);
    CDomainCfg retyped = list.at(0);
    retyped.setType(1);
    m_sim->clearLog(kId);
    EXPECT_EQ(config->updateDomain(retyped, false, false, false, nullptr), kStatusPrivateAreaExists);
    expectNoChange();

    lockCd();
    EXPECT_EQ(config->removeDomain(false, false), kStatusCdDomainLocked);
    expectNoChange();
    CDomainCfgList blocked;
    EXPECT_EQ(config->removeAll(false, false, false, nullptr, &blocked), kStatusWrongState);
    ASSERT_EQ(blocked.size(), 2u);
    EXPECT_EQ(blocked.at(0).getStatus(), kStatusPrivateAreaExists);
    EXPECT_EQ(blocked.at(1).getStatus(), kStatusCdDomainLocked);
    // Force cannot get past a locked CD.
    EXPECT_EQ(config->removeAll(false, false, true, nullptr, nullptr), kStatusCdDomainLocked);
    CDomainCfgList two = listOf({CDomainCfg(2, 100 * kMiB, 0), CDomainCfg(2, kRest, 0)});
    EXPECT_EQ(config->setDomains(two, false, false, false, nullptr, nullptr), kStatusWrongState);
    expectNoChange();
}

TEST_F(DomainChangesTest, ForceStopsWhenAnAreaCannotBeRemoved) {
    auto d = drive();
    configureArea(Bytes(16, 0x11));
    CConfigServiceImpl* config = CConfigServiceImpl::of(d.get());
    CDomainCfgList list;
    ASSERT_EQ(config->getDomains(list), kStatusOk);
    // The drive refuses the area's removal.
    sim::Fault refused;
    refused.match = "vendor:0xA2";
    refused.remaining = -1;
    ASSERT_TRUE(m_sim->addFault(kId, refused));
    m_sim->clearLog(kId);
    CDomainCfgList two = listOf({CDomainCfg(2, 16 * kMiB, 0), CDomainCfg(2, kRest, 0)});
    CDomainCfgList blocked;
    EXPECT_EQ(config->setDomains(two, false, false, true, nullptr, &blocked), kStatusPrivateAreaExists);
    ASSERT_EQ(blocked.size(), 1u);
    EXPECT_EQ(blocked.at(0).getStatus(), kStatusPrivateAreaExists);
    EXPECT_EQ(blocked.at(0).getDrive(), 0);
    EXPECT_EQ(config->removeAll(false, false, true, nullptr, nullptr), kStatusPrivateAreaExists);
    CDomainCfg retyped = list.at(0);
    retyped.setType(3);
    EXPECT_NE(config->updateDomain(retyped, false, false, true, nullptr), kStatusOk);
    expectNoChange();
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(kId, state));
    EXPECT_EQ(state.domains[0].privateSectors, 8192u);
}

TEST_F(DomainChangesTest, APendingReconnectionRefusesEveryChangeWithNothingSent) {
    auto d = drive();
    CConfigServiceImpl* config = CConfigServiceImpl::of(d.get());
    const std::wstring key = d->serialNumber();
    std::unique_ptr<CTransparentReconnect> pending(
        new CQ7TransparentReconnectDetachAttach(nullptr, d.get(), 60, 1, 0, nullptr, nullptr));
    ASSERT_TRUE(TransparentReconnectionsManagerSingleton::Instance()->add(key, pending.get()));
    m_sim->clearLog(kId);
    CDomainCfgList two = listOf({CDomainCfg(2, 100 * kMiB, 0), CDomainCfg(2, kRest, 0)});
    EXPECT_EQ(config->setDomains(two, false, false, false, nullptr, nullptr), kStatusCommunicationFailure);
    CDomainCfg added(2, kRest, 0);
    EXPECT_EQ(config->addDomain(added, false, false, nullptr), kStatusCommunicationFailure);
    EXPECT_EQ(config->removeDomain(false, false), kStatusCommunicationFailure);
    EXPECT_EQ(config->removeAll(false, false, false, nullptr, nullptr), kStatusCommunicationFailure);
    CDomainCfg retyped(1, 0, 0);
    retyped.setDrive(0);
    EXPECT_EQ(config->updateDomain(retyped, false, false, false, nullptr), kStatusCommunicationFailure);
    EXPECT_TRUE(sent().empty());
    expectNoChange();
    TransparentReconnectionsManagerSingleton::Instance()->remove(key);
}

}  // namespace

namespace {

// The drive side: the commands store the next layout, checked as the drive
// checks it, until the next attach.
TEST_F(DomainChangesTest, TheDriveKeepsAChangedTableForTheNextAttach) {
    auto d = drive();
    CDeviceHandle handle(d.get());
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(kId, state));
    const uint32_t capacity = state.domains[0].sectors + state.domains[1].sectors;
    auto record = [](unsigned char type, unsigned char lun, unsigned short flags, unsigned long sectors) {
        Q7DomainRecord r;
        r.type = type;
        r.lun = lun;
        r.flags = flags;
        r.sectors = sectors;
        Bytes bytes(8);
        r.write(bytes.data());
        return bytes;
    };
    // Two data domains in the capacity; the drive keeps its own flag bits.
    const Bytes two = q7test::concat(record(2, 0, 0x000B, 2048), record(2, 1, 0, capacity - 2048));
    CQ7CfgSetDeviceCfgCmd set(2, two.data());
    ASSERT_TRUE(executePrivateCommand(handle, set));
    ASSERT_TRUE(m_sim->state(kId, state));
    EXPECT_EQ(state.domains.size(), 2u);
    EXPECT_EQ(state.domains[1].type, sim::kDomainCdRom);  // unchanged until the attach
    ASSERT_TRUE(state.pending.domainsSet);
    ASSERT_EQ(state.pending.domains.size(), 2u);
    EXPECT_EQ(state.pending.domains[0].sectors, 2048u);
    EXPECT_EQ(state.pending.domains[0].flags, 0x0001);
    EXPECT_EQ(state.pending.domains[1].lun, 1);

    struct Refusal {
        const char* what;
        Bytes records;
        unsigned long error;
    } refusals[] = {
        {"past the capacity", q7test::concat(record(2, 0, 0, capacity), record(2, 1, 0, 1)), 0x220002},
        {"type 6", record(6, 0, 0, 2048), 0x220010},
    };
    CUtilsImpl utils(1, d.get());
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.what);
        CQ7CfgSetDeviceCfgCmd refused(static_cast<unsigned char>(c.records.size() / 8), c.records.data());
        EXPECT_FALSE(executePrivateCommand(handle, refused));
        unsigned long code = 0, length = 0;
        ASSERT_EQ(utils.getLastError(code, length, nullptr), kStatusOk);
        EXPECT_EQ(code, c.error);
    }
    // Removing the pending table's last domain, then changing the first's type.
    const Bytes keep = {0, 0};
    CQ7CfgDomainRemoveCmd remove(keep.data(), 2);
    ASSERT_TRUE(executePrivateCommand(handle, remove));
    CQ7CfgDomainChangeTypeCmd retype(0, 1, 0);
    ASSERT_TRUE(executePrivateCommand(handle, retype));
    ASSERT_TRUE(m_sim->state(kId, state));
    ASSERT_EQ(state.pending.domains.size(), 1u);
    EXPECT_EQ(state.pending.domains[0].type, 1);
    const Bytes one = record(3, 1, 0, 4096);
    CQ7CfgDomainAddCmd add(one.data());
    ASSERT_TRUE(executePrivateCommand(handle, add));
    ASSERT_TRUE(m_sim->state(kId, state));
    ASSERT_EQ(state.pending.domains.size(), 2u);
    EXPECT_EQ(state.pending.domains[1].type, sim::kDomainCdRom);

    // A private area in a domain the table changes is refused.
    configureArea(Bytes(16, 0x11));
    CQ7CfgSetDeviceCfgCmd over(2, two.data());
    EXPECT_FALSE(executePrivateCommand(handle, over));
    unsigned long code = 0, length = 0;
    ASSERT_EQ(utils.getLastError(code, length, nullptr), kStatusOk);
    EXPECT_EQ(code, 0x220001u);
}

}  // namespace
