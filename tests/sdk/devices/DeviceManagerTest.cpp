// The device registry and its device manager: new, merged, pooled and
// reactivated drives with the event codes they yield, lookups, the serial
// check of the family and the reports to a new listener.

#include "DeviceTestSupport.h"

#include "DeviceHandle.h"
#include "HIDHandleMgr.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "SDKUtils.h"
#include "SafeLogCapture.h"
#include "SenderMessages.h"
#include "UFDImpl.h"
#include "VEXSDK.h"
#include "VendorDeviceTraitsVEX.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using devtest::record;
using vorn::CDeviceParams;
using vorn::CDeviceRegistry;
using vorn::CUFD;
using vorn::CUFDImpl;

namespace {

// Bit n of a letter mask stands for the letter n places after A: E is 0x10, F is 0x20 and G is
// 0x40.
const unsigned int E = 1u << 4;
const unsigned int F = 1u << 5;
const unsigned int G = 1u << 6;

// Takes the record by value, so that a temporary from record() can be passed on as a named,
// modifiable object.
int connect(CDeviceRegistry& registry, CDeviceParams params) {
    return registry.DeviceConnected(params, GetTickCount());
}

// Searches the present drives alone; a drive that was removed and now waits in the pool gives
// nullptr here.
CUFDImpl* present(const CDeviceRegistry& registry, const wchar_t* serial) {
    auto found = registry.manager().devices().find(serial);
    return found != registry.manager().devices().end() ? found->second : nullptr;
}

// The counterpart of present() for removed drives. Checking both shows that a drive has moved
// between the maps and is not left in the two at once.
CUFDImpl* pooled(const CDeviceRegistry& registry, const wchar_t* serial) {
    auto found = registry.manager().pool().find(serial);
    return found != registry.manager().pool().end() ? found->second : nullptr;
}

// Records every notification it gets.
class RecordingObserver : public CDeviceRegistry::listener_t {
public:
    // Keeps the object pointer and a copy of the code, so a test can compare identities after the
    // handle and code passed by reference are gone.
    void notify(vorn::CVEXSDK&, CUFD& device, vorn::CVEXEvent::event_t& code) override {
        seen.emplace_back(device.getImpl(), code);
    }
    std::vector<std::pair<CUFDImpl*, int>> seen;
};

// The codes returned along the way are 1 for an arrival or a return, 3 for a merge and 2 for a
// removal. The object's address must stay the same throughout, because handles taken earlier keep
// pointing to it.
TEST(DeviceManager, ArrivalMergeRemovalAndReturnKeepOneObject) {
    CDeviceRegistry registry;
    CDeviceParams first = record(L"SER-A", E);
    first.setPath(L"\\\\.\\E:", 1);
    EXPECT_EQ(1, registry.DeviceConnected(first, GetTickCount()));
    CUFDImpl* device = present(registry, L"SER-A");
    ASSERT_NE(nullptr, device);
    CUFD handle(device);
    EXPECT_EQ(vorn::kStatusOk, handle.getStatus());

    // Another volume of the same drive: letters and paths are merged.
    CDeviceParams second = record(L"SER-A", F);
    // A different type from the first record's, so the merged flags must hold both. The letters
    // combine in the same way: 0x10 | 0x20 is 0x30.
    second.setTypeFlags(CDeviceParams::TYPE_CDROM);
    EXPECT_EQ(3, registry.DeviceConnected(second, GetTickCount()));
    EXPECT_EQ(device, present(registry, L"SER-A"));
    EXPECT_EQ(E | F, device->driveLetters());
    EXPECT_EQ(unsigned(CDeviceParams::TYPE_REMOVABLE | CDeviceParams::TYPE_CDROM), device->typeFlags());

    // Removal: the object goes to the pool, cleared, and reports 300.
    EXPECT_EQ(2, registry.DeviceDisconnected(first));
    EXPECT_EQ(nullptr, present(registry, L"SER-A"));
    EXPECT_EQ(device, pooled(registry, L"SER-A"));
    EXPECT_EQ(vorn::kStatusNotConnected, handle.getStatus());
    EXPECT_EQ(0u, device->driveLetters());
    // The serial number survives the clearing; it is the key under which the returning drive is
    // found in the pool.
    EXPECT_EQ(L"SER-A", device->serialNumber());

    // The drive comes back: the same object, present again.
    CDeviceParams back = record(L"SER-A", G);
    EXPECT_EQ(1, registry.DeviceConnected(back, GetTickCount()));
    EXPECT_EQ(device, present(registry, L"SER-A"));
    EXPECT_EQ(nullptr, pooled(registry, L"SER-A"));
    EXPECT_EQ(vorn::kStatusOk, handle.getStatus());
    // G alone: the letters from before the removal, E and F, do not come back with the object.
    EXPECT_EQ(G, device->driveLetters());
}

// The fake family counts its registrations. Creating the object raises the count to 1, and the
// second arrival takes the merge path, code 3, which leaves it there.
TEST(DeviceManager, NewDeviceObjectsRegisterTheirFamilysAPIs) {
    CDeviceRegistry registry;
    devtest::FakeTraits traits;
    CDeviceParams params = record(L"SER-API", E, &traits);
    EXPECT_EQ(1, registry.DeviceConnected(params, 0));
    EXPECT_EQ(1, traits.registrations);
    EXPECT_EQ(&traits, present(registry, L"SER-API")->traits());
    // A merge of the same identity does not register again.
    EXPECT_EQ(3, registry.DeviceConnected(params, 0));
    EXPECT_EQ(1, traits.registrations);
}

TEST(DeviceManager, PresentDriveMarkedAsNotConnectedReportsNothing) {
    CDeviceRegistry registry;
    CDeviceParams params = record(L"SER-B", E);
    ASSERT_EQ(1, registry.DeviceConnected(params, 0));
    CUFDImpl* device = present(registry, L"SER-B");
    // Sets the status directly, so the drive stays in the present map while reporting 300. The
    // arrival that follows yields 0 and its letter F is not merged, which leaves the mask at E.
    device->setStatus(vorn::kStatusNotConnected);
    EXPECT_EQ(0, connect(registry, record(L"SER-B", F)));
    EXPECT_EQ(E, device->driveLetters());
}

TEST(DeviceManager, RemovalRecordWithoutSerialNumberFindsTheDriveByLetter) {
    CDeviceRegistry registry;
    ASSERT_EQ(1, connect(registry, record(L"SER-C", E | F)));
    ASSERT_EQ(1, connect(registry, record(L"SER-D", G)));
    // Bit 10 is K, a letter neither drive has, so the search by letter finds nothing and the
    // removal yields 0. The record with G matches SER-D and leaves SER-C in place.
    CDeviceParams unknown = record(L"", 1u << 10);
    EXPECT_EQ(0, registry.DeviceDisconnected(unknown));
    CDeviceParams byLetter = record(L"", G);
    EXPECT_EQ(2, registry.DeviceDisconnected(byLetter));
    EXPECT_EQ(nullptr, present(registry, L"SER-D"));
    EXPECT_NE(nullptr, present(registry, L"SER-C"));
    // Removing a drive that is not present reports nothing.
    EXPECT_EQ(0, registry.DeviceDisconnected(byLetter));
}

TEST(DeviceManager, LookupsByHandle) {
    CDeviceRegistry registry;
    ASSERT_EQ(1, connect(registry, record(L"SER-E", E)));
    ASSERT_EQ(1, connect(registry, record(L"SER-F", F)));
    CUFDImpl* e = present(registry, L"SER-E");
    CUFDImpl* f = present(registry, L"SER-F");
    // The drive object itself serves as the removal record. It moves to the pool and is not
    // destroyed, so f remains valid for the pooled case below.
    ASSERT_EQ(2, registry.DeviceDisconnected(*f));

    struct Case {
        CDeviceParams params;
        CUFDImpl* expected;
    };
    const Case cases[] = {
        {record(L"SER-E", 0), e},        // present, by serial
        {record(L"SER-F", 0), f},        // pooled, by serial
        {record(L"", E), e},             // present, by letter
        {record(L"SER-X", 0), nullptr},  // unknown serial
        {record(L"", G), nullptr},       // unknown letter
    };
    for (const Case& c : cases) {
        // The cases are const, so each lookup gets its own modifiable copy. When nothing matches,
        // the fresh handle stays empty and its getImpl() is nullptr.
        CDeviceParams params = c.params;
        CUFD handle;
        EXPECT_EQ(c.expected != nullptr, registry.findDevice(handle, params)) << params.serialNumber().c_str();
        EXPECT_EQ(c.expected, handle.getImpl());
    }
    CDeviceParams bySerial = record(L"SER-E", 0);
    EXPECT_STREQ(L"SER-E", registry.manager().getSerialNumber(bySerial));
    CDeviceParams pooledSerial = record(L"SER-F", 0);
    // Unlike findDevice, this lookup does not reach into the pool, so a removed drive has no
    // serial number to give.
    EXPECT_EQ(nullptr, registry.manager().getSerialNumber(pooledSerial));
}

// The first serial number has 15 characters: the arrival yields 0, a line is logged and no drive
// is stored. One more character makes 16, and the drive is accepted with code 1.
TEST(DeviceManager, FamilyRefusesAWeirdSerialNumber) {
    CDeviceRegistry registry;
    vorn::CVendorDeviceTraitsVEX classic;
    // The log capture is shared between tests; clearing it keeps an earlier line from satisfying
    // the check below.
    devtest::SafeLogCapture::instance().clear();
    // The classic family's serial numbers have exactly 16 characters.
    EXPECT_EQ(0, connect(registry, record(L"0123456789ABCDE", E, &classic)));
    EXPECT_TRUE(devtest::SafeLogCapture::instance().contains(
        L"CVEXSDK::DeviceConnected - wierd serial number, not in the context of transparent reconnection"));
    EXPECT_TRUE(registry.manager().devices().empty());
    CDeviceParams good = record(L"0123456789ABCDEF", E, &classic);
    EXPECT_EQ(1, registry.DeviceConnected(good, 0));
}

// A limited user on Windows 2000 or later: one volume of a drive with several
// going away leaves the drive present when the drive's letter mask is below
// the removed letter's bit shifted left by one.
TEST(DeviceManager, LimitedUsersVolumeRemovalKeepsTheDrive) {
    const bool limited = !vorn::CSDKUtils::isAdmin();
    struct Case {
        unsigned int removed;
        int limitedCode;
    };
    // The drive's mask is E | F, 0x30. Removing F compares it with 0x20 << 1 = 0x40: 0x30 is
    // below, so the drive stays and the code is 3. Removing E compares it with 0x10 << 1 = 0x20:
    // 0x30 is not below, so the whole drive goes with code 2. An administrator gets 2 in both
    // cases.
    const Case cases[] = {{F, 3}, {E, 2}};
    for (const Case& c : cases) {
        // A new registry per case, so that the drive pooled by one removal cannot affect the next.
        CDeviceRegistry registry;
        ASSERT_EQ(1, connect(registry, record(L"SER-G", E | F)));
        CDeviceParams removal = record(L"", c.removed);
        const int expected = limited ? c.limitedCode : 2;
        EXPECT_EQ(expected, registry.DeviceDisconnected(removal)) << c.removed;
        EXPECT_EQ(expected == 3, present(registry, L"SER-G") != nullptr);
    }
}

// Drives arrive as K, H, J, and J is removed again. The report gives H and then K, each with the
// arrival code 1; the pooled J is left out, and an empty registry notifies nobody.
TEST(DeviceManager, ForEachDeviceReportsThePresentDrivesInSerialOrder) {
    CDeviceRegistry registry;
    RecordingObserver observer;
    registry.forEachDevice(&observer);
    EXPECT_TRUE(observer.seen.empty());

    ASSERT_EQ(1, connect(registry, record(L"SER-K", E)));
    ASSERT_EQ(1, connect(registry, record(L"SER-H", F)));
    ASSERT_EQ(1, connect(registry, record(L"SER-J", G)));
    CDeviceParams gone = record(L"SER-J", 0);
    ASSERT_EQ(2, registry.DeviceDisconnected(gone));
    registry.forEachDevice(&observer);
    ASSERT_EQ(2u, observer.seen.size());
    EXPECT_EQ(present(registry, L"SER-H"), observer.seen[0].first);
    EXPECT_EQ(present(registry, L"SER-K"), observer.seen[1].first);
    EXPECT_EQ(1, observer.seen[0].second);
    EXPECT_EQ(1, observer.seen[1].second);
}

TEST(DeviceManager, PrivateMessagesReachTheListenersOfTheirCode) {
    CDeviceRegistry registry;
    ASSERT_EQ(1, connect(registry, record(L"SER-L", E)));
    CUFDImpl* device = present(registry, L"SER-L");
    RecordingObserver five;
    RecordingObserver all;
    registry.addListener(&five, 5);
    // Subscribes one listener to codes 1 to 17, from the highest down. Code 5 then reaches both
    // listeners and code 8 just this one, so its list reads 5, 8.
    for (int code = 17; code >= 1; --code) registry.addListener(&all, code);

    registry.handlePrivateMessage(device, 5);
    registry.handlePrivateMessage(device, 8);
    registry.handlePrivateMessage(device, 0);  // no list for 0
    ASSERT_EQ(1u, five.seen.size());
    EXPECT_EQ(std::make_pair(device, 5), five.seen[0]);
    ASSERT_EQ(2u, all.seen.size());
    EXPECT_EQ(8, all.seen[1].second);

    // No code is given, yet delivery of code 5 to this listener ends: its count stays at 2, while
    // the other listener goes from 1 to 2.
    registry.removeListener(&all);
    registry.handlePrivateMessage(device, 5);
    EXPECT_EQ(2u, all.seen.size());
    EXPECT_EQ(2u, five.seen.size());
}

// The search compares checksums of the present drives' serial numbers. After its removal SER-N is
// no longer found, although its object is kept in the pool.
TEST(DeviceManager, PresentDeviceBySerialChecksum) {
    CDeviceRegistry registry;
    ASSERT_EQ(1, connect(registry, record(L"SER-M", E)));
    ASSERT_EQ(1, connect(registry, record(L"SER-N", F)));
    EXPECT_EQ(present(registry, L"SER-N"), registry.findBySerialCRC(vorn::computeChecksum(L"SER-N")));
    EXPECT_EQ(nullptr, registry.findBySerialCRC(vorn::computeChecksum(L"SER-O")));
    CDeviceParams gone = record(L"SER-N", 0);
    ASSERT_EQ(2, registry.DeviceDisconnected(gone));
    EXPECT_EQ(nullptr, registry.findBySerialCRC(vorn::computeChecksum(L"SER-N")));
}

TEST(DeviceManager, RemovalClosesTheDrivesCachedHidHandle) {
    CDeviceRegistry registry;
    ASSERT_EQ(1, connect(registry, record(L"SER-HID", E)));
    vorn::CHIDHandleMgr* handles = vorn::HIDHandleMgrSingleton::Instance();
    // The handle manager is a singleton shared with other tests, so the counts are compared with
    // this starting value and not with fixed numbers.
    const size_t before = handles->handleCount();
    vorn::CDeviceHandle handle(present(registry, L"SER-HID"));
    ASSERT_NE(nullptr, handles->getHandle(handle).get());
    EXPECT_EQ(before + 1, handles->handleCount());
    CDeviceParams removal = record(L"SER-HID", 0);
    // The local handle object is still in scope here, so the count drops because of the removal
    // itself and not because a destructor ran.
    EXPECT_EQ(2, registry.DeviceDisconnected(removal));
    EXPECT_EQ(before, handles->handleCount());
}

}  // namespace
