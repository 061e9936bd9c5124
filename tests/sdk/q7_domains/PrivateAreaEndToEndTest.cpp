// Configuring the private area of a write-protected smart drive end to end:
// without force 302 with nothing configured; with force the protection is
// switched off (the drive comes back through its reconnection) and the area
// is configured and both areas formatted, reported once.

#include "DomainTestSupport.h"

#include "DepositConfig.h"
#include "ServiceImpl.h"
#include "q7/PrivateAreaImpl.h"
#include "q7/UtilsImpl.h"

#include <gtest/gtest.h>

using namespace vorn;

namespace {

// 64 MiB in sectors of 512 bytes.
const uint32_t kDataSectors = 131072;

class PrivateAreaEndToEnd : public domtest::DomainsTest {
protected:
    template <class T>
    static T* service(CUFDImpl* device, unsigned short type) {
        return dynamic_cast<T*>(device->getService(CServiceImpl::makeServiceName(type)));
    }
    // Built anew on each call, so it carries the letter the drive has at that moment, also after a
    // reconnection.
    CDomainAddress dataDomain() const {
        CDomainAddress address = {};
        address.domainIndex = 0;
        address.mountPoint[0] = m_sim->letter(m_id, 0);
        address.mountPoint[1] = L':';
        address.mountPoint[2] = L'\\';
        return address;
    }
    sim::Domain domain() const {
        sim::DriveState state;
        EXPECT_TRUE(m_sim->state(m_id, state));
        return state.domains.at(0);
    }
};

TEST_F(PrivateAreaEndToEnd, AWriteProtectedDriveIsConfiguredOnlyWithForce) {
    CUFDImpl* device = plugSmart(L"pawp", kDataSectors);
    ASSERT_NE(device, nullptr);
    q7::CUtilsImpl* utils = service<q7::CUtilsImpl>(device, q7::CUtilsImpl::SERVICE_TYPE);
    q7::CPrivateAreaImpl* area = service<q7::CPrivateAreaImpl>(device, q7::CPrivateAreaImpl::SERVICE_TYPE);
    ASSERT_NE(utils, nullptr);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(utils->configureWriteProtection(dataDomain(), true, false), kStatusOk);
    // Switching the protection on posts messages of its own; they are drained before the area is
    // configured.
    settled();

    CPrivateAreaConfig config;
    config.setPassword(L"Schreibschutz");
    config.setHint(L"");
    config.setSize(uint64_t(kDataSectors) * 512 / 2);
    config.setPrivateLabel("PRIVATE");
    config.setPublicLabel("PUBLIC");
    domtest::Recorder refused;
    // Apart from the recorder, only the sixth argument, the force, differs from the call below.
    // The refusal arrives both as the return value and as one onError, and the drive keeps its
    // protection bit and has no private sectors.
    EXPECT_EQ(area->configure(dataDomain(), config, nullptr, &refused, false, false, true), kStatusWriteProtected);
    EXPECT_EQ(refused.errors.load(), 1);
    EXPECT_EQ(refused.done.load(), 0);
    EXPECT_EQ(domain().privateSectors, 0u);
    EXPECT_NE(domain().flags & 1, 0);

    domtest::Recorder forced;
    // The callback has already been called when configure returns, so the counts can be checked
    // without waiting. The size asked for, 33554432 bytes, must come out exactly as 131072 / 2 =
    // 65536 sectors.
    ASSERT_EQ(area->configure(dataDomain(), config, nullptr, &forced, false, true, true), kStatusOk);
    EXPECT_EQ(forced.done.load(), 1);
    EXPECT_EQ(forced.errors.load(), 0);
    EXPECT_EQ(domain().flags & 1, 0);
    EXPECT_EQ(domain().privateSectors, kDataSectors / 2);
    settled();
}

}  // namespace
