// The starters of CSDKUtils: the cases that need no reconnection, refused
// registrations, the switch to private-command mode and the limited user's
// service lookup that asks for it, and the mapping of letters to domains.

#include "DeviceHandle.h"
#include "ReconnectTestSupport.h"
#include "SDKUtils.h"
#include "SafeLogCapture.h"
#include "TransparentReconnectionsManager.h"
#include "UFDImpl.h"
#include "VEXAPI.h"

#include <gtest/gtest.h>

using rtest::Probe;
using rtest::ProbeReconnect;
using rtest::RecordingCallback;
using vorn::CSDKUtils;

namespace {

const wchar_t kSwitchFailed[] =
    L"CSDKUtils::enablePrivateCommands - return from TransparentReconnect NonAdmin with failed";

vorn::CTransparentReconnectionsManager* manager() {
    return vorn::TransparentReconnectionsManagerSingleton::Instance();
}

class Starters : public rtest::Reconnect {};

TEST_F(Starters, NoReconnectionNeededReportsDoneFromAnotherThread) {
    vorn::CUFDImpl* device = hold(L"ST-NONE", 1u << 4);
    ASSERT_NE(nullptr, device);
    // An administrator on XP, or a drive with the tested volume flag.
    const bool skipsDetach = CSDKUtils::isAdmin();
    RecordingCallback reconnect;
    vorn::TDeviceHandlePtr none;
    EXPECT_TRUE(CSDKUtils::reconnectAsync(none, device, &reconnect));
    ASSERT_TRUE(reconnect.waitReport());
    EXPECT_EQ(1, reconnect.done.load());
    EXPECT_EQ(vorn::kStatusOk, reconnect.status.load());
    EXPECT_NE(GetCurrentThreadId(), reconnect.thread.load());
    EXPECT_TRUE(CSDKUtils::reconnectAsync(none, device, nullptr));

    if (skipsDetach) {
        RecordingCallback detach;
        EXPECT_TRUE(CSDKUtils::detachAttachAsync(none, device, &detach));
        ASSERT_TRUE(detach.waitReport());
        EXPECT_EQ(1, detach.done.load());
    } else {
        // A limited user's drive without a CD-ROM volume needs the reconnection,
        // which needs a handle.
        EXPECT_FALSE(CSDKUtils::detachAttachAsync(none, device, nullptr));
    }
    EXPECT_EQ(0u, manager()->pendingCount());
}

TEST_F(Starters, ARefusedRegistrationMakesTheStartersFalse) {
    vorn::CUFDImpl* device = hold(L"ST-BUSY", 0);
    ASSERT_NE(nullptr, device);
    Probe probe;
    ProbeReconnect pending(probe, device, 9, 1, 0, nullptr);
    ASSERT_TRUE(manager()->add(L"ST-BUSY", &pending));
    RecordingCallback callback;
    EXPECT_FALSE(CSDKUtils::registerDetachAttach(
        new vorn::CDeviceHandle(device, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE), device,
        40, 0, false, &callback, nullptr));
    EXPECT_FALSE(CSDKUtils::registerSwapToDisk(nullptr, device, 40, 0, true, &callback, nullptr));
    EXPECT_FALSE(CSDKUtils::registerNonAdmin(device, 100, false, &callback));
    EXPECT_FALSE(CSDKUtils::registerDisableEnableReconnect(nullptr, device));
    if (!CSDKUtils::isAdmin()) {
        // A limited user's drive needs the reconnection; the refused
        // registration deleted the handle, and the holder keeps no pointer to it.
        const DWORD access = GENERIC_READ | GENERIC_WRITE;
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        device->setTypeFlags(0);  // neither a removable nor a CD-ROM volume
        vorn::TDeviceHandlePtr holder(new vorn::CDeviceHandle(device, true, access, share));
        EXPECT_FALSE(CSDKUtils::reconnectAsync(holder, device, &callback));
        EXPECT_EQ(nullptr, holder.get());
        vorn::TDeviceHandlePtr cdHolder(new vorn::CDeviceHandle(device, true, access, share));
        EXPECT_FALSE(CSDKUtils::detachAttachAsync(cdHolder, device, &callback));
        EXPECT_EQ(nullptr, cdHolder.get());
    }
    // The switch does not wait for a registration that was refused.
    EXPECT_FALSE(CSDKUtils::enablePrivateCommands(device));
    EXPECT_EQ(0, callback.done.load() + callback.errors.load());
    manager()->remove(L"ST-BUSY");
    EXPECT_EQ(0, probe.execs.load());
}

TEST_F(Starters, TheSwitchOfADriveNotOnTheBusReportsItsFailure) {
    vorn::CUFDImpl* device = hold(L"ST-SWITCH", 0);
    ASSERT_NE(nullptr, device);
    devtest::SafeLogCapture::instance().clear();
    EXPECT_FALSE(CSDKUtils::enablePrivateCommands(device));
    EXPECT_TRUE(devtest::SafeLogCapture::instance().contains(kSwitchFailed));
    EXPECT_TRUE(devtest::SafeLogCapture::instance().contains(L"CTransparentReconnect::exec - execImpl failed"));
    EXPECT_FALSE(manager()->isRegistered(L"ST-SWITCH"));
    // Kind 12 never drops the drive.
    EXPECT_EQ(device, devtest::presentDevice(L"ST-SWITCH").getImpl());
}

class NamedAPI : public vorn::CVEXAPI {
public:
    explicit NamedAPI(const char* name) : CVEXAPI(name) {}
    vorn::CVEXAPI* clone() const override { return new NamedAPI(*this); }
};

TEST_F(Starters, ALimitedUsersLookupOnADriveThatIsNotCompositeSwitchesFirst) {
    vorn::CUFDImpl* device = hold(L"ST-LOOKUP", 0);
    ASSERT_NE(nullptr, device);
    device->addAPI(NamedAPI("Known API"));
    devtest::SafeLogCapture::instance().clear();
    EXPECT_NE(nullptr, device->getService("Known API"));
    EXPECT_EQ(nullptr, device->getService("Unknown API"));
    const int switches = CSDKUtils::isAdmin() ? 0 : 2;
    EXPECT_EQ(switches, devtest::SafeLogCapture::instance().count(kSwitchFailed));
    // A composite drive, or a HID interface, is asked as it stands.
    device->composite(true);
    EXPECT_EQ(nullptr, device->getService("Unknown API"));
    device->composite(false);
    device->setTypeFlags(device->typeFlags() | vorn::CDeviceParams::TYPE_HID);
    EXPECT_NE(nullptr, device->getService("Known API"));
    EXPECT_EQ(switches, devtest::SafeLogCapture::instance().count(kSwitchFailed));
}

TEST_F(Starters, ALetterWithoutAKnownUnitGivesAnInternalError) {
    vorn::CUFDImpl* device = hold(L"ST-LUN", 1u << ('Q' - 'A'));
    ASSERT_NE(nullptr, device);
    wchar_t letter = L'-';
    EXPECT_EQ(vorn::kStatusInternalError, CSDKUtils::UpdateDomainIndexByMountPointMap(0, 1, device, letter));
    EXPECT_EQ(L'-', letter);
    // A letter mapped to the domain already is the answer without asking.
    EXPECT_TRUE(device->addMountPoint(L'Q', 1));
    EXPECT_EQ(vorn::kStatusOk, CSDKUtils::UpdateDomainIndexByMountPointMap(0, 1, device, letter));
    EXPECT_EQ(L'Q', letter);
}

}  // namespace
