// The smart drive's utilities service against the simulated drive: the pulse
// and its IOCTL_DISK_UPDATE_PROPERTIES frame, locked handles, a format of the
// data domain, write-protection flags, and what a pending reconnection of the
// drive refuses before anything is sent.

#include "Q7ServiceTestSupport.h"

#include "DeviceHandle.h"
#include "FormatConfig.h"
#include "MBRServices.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "PrivateExec.h"
#include "Q7CfgCommands.h"
#include "Q7TransparentReconnect.h"
#include "SDKUtils.h"
#include "TransparentReconnectionsManager.h"
#include "q7/ConfigServiceImpl.h"
#include "q7/UtilsImpl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace vorn;
using q7::CConfigServiceImpl;
using q7::CUtilsImpl;
using q7test::Bytes;
using q7test::kId;

namespace {

// Fixture for the utilities tests. trace() turns the simulated drive's log into short strings so
// that the order of control calls, vendor commands and SCSI commands can be compared, and
// addFault() makes a chosen step fail.
class UtilsServiceTest : public q7test::Q7ServiceTest {
protected:
    std::unique_ptr<CUFDImpl> drive() { return smartDrive(kId); }
    // Null when the drive has no service under that name or it is of another class.
    static CUtilsImpl* utils(CUFDImpl* d) {
        return dynamic_cast<CUtilsImpl*>(d->getService(CServiceImpl::makeServiceName(CUtilsImpl::SERVICE_TYPE)));
    }
    // Domain 0 with the root of its drive letter, such as "E:\", which the pulse, lock and format
    // calls are given.
    CDomainAddress dataDomain() const {
        CDomainAddress a = q7test::addressOf(0);
        a.mountPoint[0] = m_sim->letter(kId, 0);
        a.mountPoint[1] = L':';
        a.mountPoint[2] = L'\\';
        return a;
    }
    // The platforms on which the pulse is expected to stand between two control calls. The tests
    // choose their expected log by it, so it has to agree with the SDK's own choice.
    static bool framedPlatform() {
        const int type = PlatformFactorySingleton::Instance()->getPlatformType();
        return type == CPlatformType::E_PLATFORM_WINXP_SP2 || type == CPlatformType::E_PLATFORM_VISTA;
    }
    // "ioctl", "vendor:0xNNN" or "scsi:0xNN" per record, in order.
    std::vector<std::string> trace() const {
        std::vector<std::string> out;
        // The vendor check comes before the one for "scsi", so a vendor command is listed by its
        // own opcode even if it was recorded as a SCSI command. Vendor opcodes are not padded
        // ("vendor:0x100"), SCSI ones have two digits ("scsi:0x00").
        for (const sim::LogRecord& r : m_sim->log(kId)) {
            char text[32];
            const int opcode = sstest::vendorOpcodeOf(r);
            if (r.op == "ioctl")
                std::snprintf(text, sizeof text, "ioctl:0x%X", r.ioctl);
            else if (opcode >= 0)
                std::snprintf(text, sizeof text, "vendor:0x%X", opcode);
            else if (r.op == "scsi" && !r.cdb.empty())
                std::snprintf(text, sizeof text, "scsi:0x%02X", r.cdb[0]);
            else
                std::snprintf(text, sizeof text, "%s", r.op.c_str());
            out.push_back(text);
        }
        return out;
    }
    // With the default count the first match uses the fault up, so a test that needs a second
    // failure adds it again.
    bool addFault(const char* match, int count = 1) {
        sim::Fault f;
        f.match = match;
        f.remaining = count;
        f.action = sim::FaultAction::Transport;
        f.error = ERROR_GEN_FAILURE;
        return m_sim->addFault(kId, f);
    }
};

// A reconnection of the drive that is registered but never runs; removed
// again when the holder goes.
class PendingReconnection {
public:
    // The key is a copy of the serial number, so the destructor does not depend on the drive to
    // find its entry. The manager gets a bare pointer; this object keeps the ownership.
    explicit PendingReconnection(CUFDImpl* d)
        : m_key(d->serialNumber()),
          m_reconnection(new CQ7TransparentReconnectDetachAttach(nullptr, d, 60, 1, 0, nullptr, nullptr)) {
        m_added = TransparentReconnectionsManagerSingleton::Instance()->add(m_key, m_reconnection.get());
    }
    // The destructor body runs before the members are destroyed, so the manager drops its entry
    // while the reconnection still exists.
    ~PendingReconnection() { TransparentReconnectionsManagerSingleton::Instance()->remove(m_key); }
    bool added() const { return m_added; }

private:
    std::wstring m_key;
    std::unique_ptr<CTransparentReconnect> m_reconnection;
    bool m_added;
};

TEST_F(UtilsServiceTest, RegisteredForTypeTwentyAndAddedWhenTheTableLacksIt) {
    // The first table lists type 20 with version 3, and that version must be reported. The second
    // lacks the type; the service is there all the same and reports version 1.
    struct Case {
        std::vector<sim::ServiceRecord> records;
        unsigned short version;
    } cases[] = {
        {{q7test::serviceRecord(4, 1), q7test::serviceRecord(20, 3)}, 3},
        {{q7test::serviceRecord(4, 1)}, 1},
    };
    drive().reset();
    for (const Case& c : cases) {
        sim::ServiceTable table;
        table.records = c.records;
        auto d = driveWithTable(table);
        CUtilsImpl* service = utils(d.get());
        ASSERT_NE(service, nullptr);
        unsigned short version = 0;
        EXPECT_EQ(service->getServiceVersion(version), kStatusOk);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(service->getData(), d.get());
    }
}

TEST_F(UtilsServiceTest, AnAdministratorsPulseIsFramedWhereTheSystemNeedsIt) {
    auto d = drive();
    CUtilsImpl* service = utils(d.get());
    ASSERT_NE(service, nullptr);
    // The frame is expected for an administrator, so the rest has no meaning without this.
    ASSERT_TRUE(service->isAdmin());
    m_sim->clearLog(kId);
    ASSERT_EQ(service->pulse(dataDomain()), kStatusOk);
    const std::vector<std::string> log = trace();
    // Also keeps log.size() - first in the loop below from wrapping around, since first is at most
    // 1.
    ASSERT_GE(log.size(), 2u);
    // Index of the pulse, and also the number of records to leave out at the end.
    const size_t first = framedPlatform() ? 1 : 0;
    if (framedPlatform()) {
        EXPECT_EQ(log.front(), "ioctl:0x70140");
        EXPECT_EQ(log.back(), "ioctl:0x70140");
    }
    EXPECT_EQ(log[first], "vendor:0x100");
    const sim::LogRecord pulse = vendorRecord(kId, 0x100);
    EXPECT_EQ(pulse.cdb[3], 0);
    // Between them only the ready polls, which ended ready.
    size_t polls = 0;
    // With a frame and one poll the log is ioctl, pulse, poll, ioctl: i takes the value 2 and
    // stops before 3. Without a frame it is pulse, poll: i takes the value 1.
    for (size_t i = first + 1; i < log.size() - first; ++i) {
        EXPECT_EQ(log[i], "scsi:0x00");
        ++polls;
    }
    EXPECT_GE(polls, 1u);
    size_t ioctls = 0;
    // Adds 1 for a match. The total shows that no further control call hides among the records.
    for (const std::string& entry : log) ioctls += entry == "ioctl:0x70140";
    EXPECT_EQ(ioctls, framedPlatform() ? 2u : 0u);
}

TEST_F(UtilsServiceTest, AFailingFrameOrPulseGives200) {
    if (!framedPlatform()) GTEST_SKIP() << "the frame belongs to XP SP2 and Vista";
    auto d = drive();
    CUtilsImpl* service = utils(d.get());
    // The first control call fails: no pulse is sent.
    ASSERT_TRUE(addFault("ioctl:0x70140"));
    m_sim->clearLog(kId);
    EXPECT_EQ(service->pulse(dataDomain()), kStatusCommunicationFailure);
    EXPECT_TRUE(sent().empty());
    // The pulse fails: the second control call is still made.
    ASSERT_TRUE(addFault("vendor:0x100"));
    m_sim->clearLog(kId);
    EXPECT_EQ(service->pulse(dataDomain()), kStatusCommunicationFailure);
    const std::vector<std::string> log = trace();
    // Exactly three records: after a failed pulse no ready poll is made. The closing control call
    // succeeds, yet the pulse's failure is what the caller gets.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "ioctl:0x70140");
    EXPECT_EQ(log[1], "vendor:0x100");
    EXPECT_EQ(log[2], "ioctl:0x70140");
}

TEST_F(UtilsServiceTest, ALockedHandleIsTheLettersVolumeAndALockFailureSendsNothing) {
    auto d = drive();
    CUtilsImpl* service = utils(d.get());
    CDeviceHandle* handle = nullptr;
    ASSERT_EQ(service->getLockedHandle(dataDomain(), handle, true), kStatusOk);
    // The caller owns the handle it receives.
    std::unique_ptr<CDeviceHandle> owned(handle);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(handle->isOpen());
    EXPECT_FALSE(sdktest::recordsOf(m_sim->log(kId), "lock").empty());
    // Gives up the first handle before the next attempt to lock the same volume.
    owned.reset();

    ASSERT_TRUE(addFault("volume:lock"));
    m_sim->clearLog(kId);
    // A non-null dummy that is not dereferenced; it shows that a failed call sets the caller's
    // pointer to null.
    handle = reinterpret_cast<CDeviceHandle*>(1);
    EXPECT_EQ(service->getLockedHandle(dataDomain(), handle, true), kStatusDeviceLockFailure);
    EXPECT_EQ(handle, nullptr);
    // The first fault went with the call above, so the second lock needs its own.
    ASSERT_TRUE(addFault("volume:lock"));
    EXPECT_EQ(service->configureWriteProtection(dataDomain(), true, true), kStatusDeviceLockFailure);
    // Covers both refused calls, as the log was last cleared before the first of them.
    EXPECT_TRUE(sent().empty());

    // Without the lock flag: a handle of its own, no locking.
    m_sim->clearLog(kId);
    ASSERT_EQ(service->getLockedHandle(dataDomain(), handle, false), kStatusOk);
    owned.reset(handle);
    EXPECT_TRUE(handle->isOpen());
    EXPECT_TRUE(sdktest::recordsOf(m_sim->log(kId), "lock").empty());
}

TEST_F(UtilsServiceTest, FormatWritesAFatFileSystemOnTheDataDomainAndPulses) {
    auto d = drive();
    CUtilsImpl* service = utils(d.get());
    CFormatConfigFat options(1);
    options.setQuickFormat(true);
    options.setVolumeLabel("UTILS");
    m_sim->clearLog(kId);
    ASSERT_EQ(service->format(dataDomain(), options, nullptr, false), kStatusOk);
    EXPECT_EQ(d->hidDomainIndex(), 0);
    bool pulsed = false;
    for (const int opcode : sent()) pulsed = pulsed || opcode == 0x100;
    EXPECT_TRUE(pulsed);
    // Reads sector 0 from the drive's image file, so the check does not rely on the SDK reading
    // back what it wrote.
    const std::vector<uint8_t> mbr = simtest::readFileBytes(m_sim->imagePath(kId), 0, 512);
    ASSERT_EQ(mbr.size(), 512u);
    EXPECT_EQ(mbr[510], 0x55);
    EXPECT_EQ(mbr[511], 0xAA);
    // The partition table starts at byte 446 and the type is byte 4 of an entry, so this is byte
    // 450. 0x06 is the type of a FAT16 partition.
    EXPECT_EQ(mbr[446 + 4], 0x06);
    // The pulse returned within the drive's not-ready window.
    CDeviceHandle handle(d.get());
    ASSERT_NE(handle.open(0, -1), INVALID_HANDLE_VALUE);
    // getFSType reads the medium, so the drive has to be ready first.
    ASSERT_TRUE(CSDKUtils::WaitForReady(handle));
    int type = 0;
    ASSERT_EQ(service->getFSType(nullptr, type, 0), kStatusOk);
    EXPECT_EQ(type, CMBRServices::FS_FAT);

    // Only a data domain is formatted.
    CDomainAddress cd = q7test::addressOf(1);
    m_sim->clearLog(kId);
    EXPECT_EQ(service->format(cd, options, nullptr, false), kStatusDomainTypeNotSupported);
    for (const int opcode : sent()) EXPECT_TRUE(opcode == 0x21 || opcode == 0x00) << opcode;
}

TEST_F(UtilsServiceTest, WriteProtectionIsBitZeroOfTheDataDomainsFlags) {
    auto d = drive();
    CUtilsImpl* service = utils(d.get());
    // Starts as true so that the false expected below must have been written by the call.
    bool on = true;
    ASSERT_EQ(service->isWriteProtected(dataDomain(), on), kStatusOk);
    EXPECT_FALSE(on);
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(kId, state));
    // 0x0009 has bits 0 and 3 set, so the flag must be picked out by its bit and not by comparing
    // the whole word with 1. The state is set directly in the simulation, so it holds without a
    // new attach.
    state.domains[0].flags = 0x0009;
    ASSERT_TRUE(m_sim->setState(kId, state));
    ASSERT_EQ(service->isWriteProtected(dataDomain(), on), kStatusOk);
    EXPECT_TRUE(on);
    // Domain 1 exists but is no data domain; 7 does not exist. The two are told apart by their
    // status.
    EXPECT_EQ(service->isWriteProtected(q7test::addressOf(1), on), kStatusDomainTypeNotSupported);
    EXPECT_EQ(service->isWriteProtected(q7test::addressOf(7), on), kStatusIllegalDomainAddress);

    // Without a configuration service: 501, the handle freed.
    sim::ServiceTable table;
    // Lists the utilities service alone, so the service is found but has no configuration service
    // to work through.
    table.records = {q7test::serviceRecord(20, 1)};
    auto bare = driveWithTable(table);
    CUtilsImpl* plain = utils(bare.get());
    EXPECT_EQ(plain->setWriteProtection(new CDeviceHandle(bare.get()), dataDomain(), true), kStatusNotSupported);
    EXPECT_EQ(plain->isWriteProtected(dataDomain(), on), kStatusNotSupported);
}

TEST_F(UtilsServiceTest, APendingReconnectionRefusesBeforeAnythingIsSent) {
    auto d = drive();
    CUtilsImpl* service = utils(d.get());
    CConfigServiceImpl* config = CConfigServiceImpl::of(d.get());
    // Declared after the drive and so destroyed before it; the reconnection holds a pointer to the
    // drive.
    PendingReconnection pending(d.get());
    ASSERT_TRUE(pending.added());
    m_sim->clearLog(kId);
    EXPECT_EQ(service->reconnect(true, 1, nullptr), kStatusCommunicationFailure);
    // The flags change and the write protection stop before their command.
    CDomainAddress address = dataDomain();
    // The test keeps no pointer to the new handle, so freeing it is left to setFlags even when it
    // refuses. The same goes for runWithReconnect below.
    EXPECT_EQ(config->setFlags(new CDeviceHandle(d.get()), &address, 1, true), kStatusCommunicationFailure);
    EXPECT_EQ(service->configureWriteProtection(dataDomain(), true, false), kStatusCommunicationFailure);
    CQ7CfgDomainSetFlagsCmd command(0, 1);
    EXPECT_EQ(config->runWithReconnect(new CDeviceHandle(d.get()), command, 0, 0), kStatusCommunicationFailure);
    // Configuration queries are allowed before the refusal, but 0x26, the command that sets the
    // flags, is not.
    for (const int opcode : sent()) EXPECT_TRUE(opcode == 0x21 || opcode == 0x00) << opcode;
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(kId, state));
    // The drive's side of the same check: no flags wait for the next attach.
    EXPECT_FALSE(state.pending.domainsSet);
}

TEST_F(UtilsServiceTest, FlagsSentAreMaskedAndTakeEffectAtTheNextAttach) {
    auto d = drive();
    // The drive side: 0x26 keeps bits 1 and 3 its own and stores the flags
    // for the next attach.
    CDeviceHandle handle(d.get());
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(kId, state));
    // DriveState is a copy: it is read, changed and written back, and must be read again after the
    // command to see its effect.
    state.domains[0].flags = 0x0002;
    ASSERT_TRUE(m_sim->setState(kId, state));
    // Asks for bits 0 and 3 while the drive holds bit 1.
    CQ7CfgDomainSetFlagsCmd command(0, 0x0009);
    ASSERT_TRUE(executePrivateCommand(handle, command));
    ASSERT_TRUE(m_sim->state(kId, state));
    // The active flags have not moved yet; the new ones wait in pending.
    EXPECT_EQ(state.domains[0].flags, 0x0002);
    ASSERT_TRUE(state.pending.domainsSet);
    // The drive keeps its own bits, 0x0002 & 0x000A = 0x0002, and takes the rest from the request,
    // 0x0009 without 0x000A = 0x0001. Together they make 0x0003, so the requested bit 3 is
    // dropped.
    EXPECT_EQ(state.pending.domains[0].flags, 0x0003);
    // There is no domain 5, so the drive refuses, and its register must then name command 0x26
    // with error 1.
    CQ7CfgDomainSetFlagsCmd missing(5, 1);
    EXPECT_FALSE(executePrivateCommand(handle, missing));
    unsigned long code = 0, length = 0;
    ASSERT_EQ(utils(d.get())->getLastError(code, length, nullptr), kStatusOk);
    EXPECT_EQ(code, 0x260001u);
}

}  // namespace
