// The smart drive's utilities end to end: the detach/attach reconnection and
// the write protection turned on and off are each one update, here and in a
// second SDK process that holds the drive, and while the protection is on the
// drive refuses writes and reports it in MODE SENSE.

#include "DomainTestSupport.h"

#include "DeviceFilter.h"
#include "DeviceHandle.h"
#include "ServiceImpl.h"
#include "TransparentReconnectionsManager.h"
#include "q7/ConfigServiceImpl.h"
#include "q7/UtilsImpl.h"

#include <gtest/gtest.h>

using namespace vorn;
using q7::CUtilsImpl;

namespace {

const uint32_t kDataSectors = 131072;

class UtilitiesEndToEnd : public domtest::DomainsTest {
protected:
    static CUtilsImpl* utils(CUFDImpl* device) {
        return dynamic_cast<CUtilsImpl*>(device->getService(CServiceImpl::makeServiceName(CUtilsImpl::SERVICE_TYPE)));
    }
    CDomainAddress dataDomain() const {
        CDomainAddress address = {};
        address.domainIndex = 0;
        address.mountPoint[0] = m_sim->letter(m_id, 0);
        address.mountPoint[1] = L':';
        address.mountPoint[2] = L'\\';
        return address;
    }
    // A vendor command has 0xFF in its first byte and the opcode in the next two, low byte first:
    // FF 01 01 is 0x101 and FF 22 00 is 0x22. The search covers the log since it was last cleared,
    // so a test clears it just before the step it asks about. The size check keeps short commands
    // from being read past their end.
    bool vendorSent(uint16_t opcode) const {
        for (const sim::LogRecord& r : m_sim->log(m_id))
            if (r.op == "scsi" && r.cdb.size() >= 3 && r.cdb[0] == 0xFF && (r.cdb[1] | (r.cdb[2] << 8)) == opcode)
                return true;
        return false;
    }
    // Exactly one update of the type and nothing else.
    static void expectOneUpdate(const std::vector<devtest::Posted>& posted, LPARAM type) {
        // Ends the helper before posted[0] is read from an empty list. The calling test goes on.
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(UINT(WM_VEX_DEVICE_UPDATED), posted[0].message);
        EXPECT_EQ(type, posted[0].lParam);
    }
};

TEST_F(UtilitiesEndToEnd, ReconnectIsUpdateSevenHereAndInASecondProcess) {
    CUFDImpl* device = plugSmart(L"utrc", kDataSectors);
    ASSERT_NE(device, nullptr);
    CUtilsImpl* service = utils(device);
    ASSERT_NE(service, nullptr);
    domtest::SecondProcess other(serial());
    // The child has to hold the drive before the reconnection starts, otherwise it could miss the
    // update it is to report.
    ASSERT_TRUE(other.ready());
    ASSERT_TRUE(m_sim->clearLog(m_id));
    domtest::Recorder callback;
    ASSERT_EQ(service->reconnect(true, 1, &callback), kStatusOk);
    EXPECT_EQ(callback.done.load(), 1);
    EXPECT_EQ(callback.errors.load(), 0);
    EXPECT_TRUE(vendorSent(0x101));
    // The data and the CD volume each arrive once more.
    EXPECT_EQ(volumeArrivals(), 2u);
    expectOneUpdate(settled(), 7);
    // 100 + 7: the child heard the same single update.
    EXPECT_EQ(other.finish(), 107u);
}

TEST_F(UtilitiesEndToEnd, WriteProtectionOnRefusesWritesAndOffAllowsThemAgain) {
    CUFDImpl* device = plugSmart(L"utwp", kDataSectors);
    ASSERT_NE(device, nullptr);
    CUtilsImpl* service = utils(device);
    ASSERT_NE(service, nullptr);
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        // Each round needs a child of its own, because its exit code stands for a single update.
        domtest::SecondProcess other(serial());
        ASSERT_TRUE(other.ready());
        ASSERT_EQ(service->configureWriteProtection(dataDomain(), on, false), kStatusOk);
        // On: update 4, off: update 3.
        expectOneUpdate(settled(), on ? 4 : 3);
        EXPECT_EQ(other.finish(), on ? 104u : 103u);
        // Starts as the wrong answer, so a call that succeeds without setting it is noticed.
        bool protectedNow = !on;
        ASSERT_EQ(service->isWriteProtected(dataDomain(), protectedNow), kStatusOk);
        EXPECT_EQ(protectedNow, on);

        // The drive itself: MODE SENSE's write-protect bit and WRITE(10).
        HANDLE volume = simtest::openVolume(dataDomain().mountPoint[0]);
        ASSERT_NE(volume, INVALID_HANDLE_VALUE);
        uint8_t header[192] = {};
        // MODE SENSE(6) for all pages (0x3F) with room for 192 bytes. Bit 7 of header byte 2 is
        // the write-protect bit.
        const simtest::ScsiOutcome sense =
            simtest::sendDirect(volume, simtest::cdb({0x1A, 0, 0x3F, 0, 192, 0}), 1, header, sizeof header);
        EXPECT_EQ(sense.status(), 0);
        EXPECT_EQ((header[2] & 0x80) != 0, on);
        std::vector<uint8_t> block(512, 0x6B);
        // 131072 - 8 = 131064, or 0x1FFF8, goes into the command high byte first as 00 01 FF F8.
        // The same number gives the byte offset in the image below.
        const uint32_t lba = kDataSectors - 8;
        const simtest::ScsiOutcome write =
            simtest::sendDirect(volume,
                                simtest::cdb({0x2A, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8),
                                              uint8_t(lba), 0, 0, 1, 0}),
                                0, block.data(), 512);
        if (on) {
            // Status 2 is CHECK CONDITION; the sense key and the additional code 0x27 then name
            // write protection as the cause.
            EXPECT_EQ(write.status(), 2);
            EXPECT_EQ(write.senseKey(), 0x07);  // DATA PROTECT
            EXPECT_EQ(write.asc(), 0x27);
        } else {
            EXPECT_EQ(write.status(), 0);
        }
        sysdev::CloseHandle(volume);
        const std::vector<uint8_t> stored = simtest::readFileBytes(m_sim->imagePath(m_id), uint64_t(lba) * 512, 512);
        // Looks past the drive's answer at the stored bytes. The round with protection on has to
        // come first: the pattern written in the other round stays in the image and would make
        // this comparison true.
        EXPECT_EQ(stored == block, !on);
    }
}

TEST_F(UtilitiesEndToEnd, AChangeWhileAReconnectionIsPendingGives200WithNothingSent) {
    CUFDImpl* device = plugSmart(L"utpend", kDataSectors);
    ASSERT_NE(device, nullptr);
    CUtilsImpl* service = utils(device);
    q7::CConfigServiceImpl* config = q7::CConfigServiceImpl::of(device);
    ASSERT_NE(service, nullptr);
    ASSERT_NE(config, nullptr);
    // The drive stays away for long: the reconnection is pending meanwhile.
    ASSERT_TRUE(m_sim->setReattachDelay(m_id, 8000));
    domtest::Recorder callback;
    // With false the call returns while the reconnection is still running; with true, as in the
    // test above, the callback has been called by then. The recorder must outlive the
    // reconnection, which the wait further down sees to.
    ASSERT_EQ(service->reconnect(false, 1, &callback), kStatusOk);
    ASSERT_TRUE(TransparentReconnectionsManagerSingleton::Instance()->isRegistered(serial()));
    // Clears away what the reconnection itself sent, so that the log shows only what the two
    // refused calls send.
    ASSERT_TRUE(m_sim->clearLog(m_id));
    CDomainCfgList two;
    two.push_back(CDomainCfg(2, 32ull << 20, 0));
    two.push_back(CDomainCfg(2, ~0ull, 0));
    EXPECT_EQ(config->setDomains(two, false, false, false, nullptr, nullptr), kStatusCommunicationFailure);
    CDomainAddress address = dataDomain();
    EXPECT_EQ(config->setFlags(new CDeviceHandle(device), &address, 1, true), kStatusCommunicationFailure);
    EXPECT_FALSE(vendorSent(0x22));
    EXPECT_FALSE(vendorSent(0x26));
    // The reconnection ends as it would have.
    const DWORD start = qh::test::monotonicMs();
    while (callback.done.load() + callback.errors.load() == 0 && qh::test::monotonicMs() - start < 60000) Sleep(20);
    // The wait ends on either callback or after 60 seconds, so a reconnection that failed or never
    // finished shows here as 0.
    EXPECT_EQ(callback.done.load(), 1);
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(m_id, state));
    ASSERT_EQ(state.domains.size(), 2u);
    // The first domain asked for was 32 MiB, 65536 sectors. The old size and the empty pending
    // state show that the refused change was neither made nor left for the next attach.
    EXPECT_EQ(state.domains[0].sectors, kDataSectors);
    EXPECT_EQ(state.domains[0].flags & 1, 0);
    EXPECT_FALSE(state.pending.domainsSet);
}

}  // namespace
