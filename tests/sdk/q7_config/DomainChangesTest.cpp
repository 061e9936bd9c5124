// The configuration changes' refusals, each before the drive's configuration
// is touched: sizes of -1 before the last entry, too many domains, sizes past
// the capacity, a size change of one domain, blocking private areas and
// locked CD domains, and a reconnection of the drive that is still pending.

#include "Q7ServiceTestSupport.h"

#include "Q7TransparentReconnect.h"
#include "TransparentReconnectionsManager.h"
#include "q7/ConfigServiceImpl.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vorn;
using q7::CConfigServiceImpl;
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
