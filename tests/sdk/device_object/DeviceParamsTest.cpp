// The device record: defaults, trimmed identity strings, paths by kind, the
// mount-point map and the lock shared by copies.

#include "DeviceParams.h"
#include "VendorDeviceTraits.h"

#include "../common/LogCapture.h"
#include "RightsMode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using vorn::CDeviceParams;

// Pins the values that stand for "nothing known": -1 for the USB ids, 300 for the status and 255
// for a drive letter without a mount point. Other tests compare against the same values after
// clear and reset.
TEST(DeviceParams, StartsAtItsDefaults) {
    CDeviceParams params;
    EXPECT_TRUE(params.version() == vorn::CVersion());
    EXPECT_EQ(L"0.000", params.version().toString());
    EXPECT_TRUE(params.serialNumber().empty());
    EXPECT_STREQ(L"", params.vendorString());
    EXPECT_STREQ(L"", params.productString());
    EXPECT_EQ(-1, params.usbVendorId());
    EXPECT_EQ(-1, params.usbProductId());
    EXPECT_EQ(0u, params.driveLetters());
    EXPECT_EQ(300, params.status());
    EXPECT_FALSE(params.composite());
    EXPECT_EQ(0, params.hidDomainIndex());
    EXPECT_EQ(nullptr, params.traits());
    EXPECT_EQ(0u, params.typeFlags());
    EXPECT_STREQ(L"", params.getPath(4));
    // Both start at 1, so the zeros below must have been written by getDepositParams.
    unsigned int first = 1, second = 1;
    params.getDepositParams(first, second);
    EXPECT_EQ(0u, first);
    EXPECT_EQ(0u, second);
    // The answer for an unmapped letter is 255 and not 0, because 0 is a valid mapped value, as
    // the mount-point tests below show.
    EXPECT_EQ(255, params.findMountPoint(L'E'));
    EXPECT_NE(nullptr, params.lock());
}

// The vendor is cut to eight characters first and trimmed afterwards. For "ABCDEFG H" the cut
// gives "ABCDEFG " and the trim gives "ABCDEFG"; in the opposite order the blank at the end would
// survive. Leading blanks stay, as " A" shows.
TEST(DeviceParams, VendorAndProductLoseTrailingBlanks) {
    const struct {
        const wchar_t* vendor;
        const wchar_t* stored;
    } vendors[] = {
        {L"        ", L""}, {L"ABC     ", L"ABC"}, {L"ABCDEFGHIJ", L"ABCDEFGH"},
        {L"AB ", L"AB"},    {L" A      ", L" A"},  {L"ABCDEFG H", L"ABCDEFG"},
        {L"", L""},
    };
    for (const auto& c : vendors) {
        // A new record for each row, so that a row cannot pass on the value stored by the row
        // before it.
        CDeviceParams params;
        params.setVendor(c.vendor);
        EXPECT_STREQ(c.stored, params.vendorString()) << "vendor of " << wcslen(c.vendor) << " characters";
    }

    CDeviceParams params;
    // The product holds sixteen characters. "Secure Drive" is twelve long and four blanks follow,
    // so the cut drops "XYZ" and the trim then removes the blanks.
    params.setProduct(L"Secure Drive    XYZ");
    EXPECT_STREQ(L"Secure Drive", params.productString());
    params.setProduct(L"0123456789abcdef");
    EXPECT_STREQ(L"0123456789abcdef", params.productString());
    // A null pointer is ignored and the stored text stays; it does not clear the field. The vendor
    // behaves the same way below.
    params.setProduct(nullptr);
    EXPECT_STREQ(L"0123456789abcdef", params.productString());
    params.setVendor(L"VND");
    params.setVendor(nullptr);
    EXPECT_STREQ(L"VND", params.vendorString());
}

TEST(DeviceParams, SerialNumberLosesTrailingBlanks) {
    CDeviceParams params;
    params.setSerialNumber(L"     ");
    EXPECT_TRUE(params.serialNumber().empty());
    // Unlike the vendor and product cases, nothing is cut here: the eight characters lose the two
    // trailing blanks and keep the two leading ones, which leaves six.
    params.setSerialNumber(L"  AB12  ");
    EXPECT_EQ(L"  AB12", params.serialNumber());
    params.setSerialNumber(nullptr);
    EXPECT_EQ(L"  AB12", params.serialNumber());
}

// Shows which path kinds keep their text and which share storage. Kinds 1 and 2 read back empty
// even right after being set, kind 4 keeps its text, and what kind 0 shares depends on whether the
// process runs with limited rights.
TEST(DeviceParams, PathKindsUseTheirBuffers) {
    CDeviceParams params;
    params.setPath(L"\\\\.\\F:", 1);
    // Kinds 1 and 2 are emptied before every read, so they are resolved anew.
    EXPECT_STREQ(L"", params.getPath(1));
    params.setPath(L"\\\\.\\E:", 2);
    EXPECT_STREQ(L"", params.getPath(2));

    params.setPath(L"\\\\?\\hid#vid_1234", 4);
    EXPECT_STREQ(L"\\\\?\\hid#vid_1234", params.getPath(4));
    // The second read shows that reading kind 4 does not empty it, in contrast to kinds 1 and 2.
    EXPECT_STREQ(L"\\\\?\\hid#vid_1234", params.getPath(4));

    params.setPath(L"main", 0);
    if (qh::test::runsAsLimitedUser()) {
        // A limited user's main path is the interface path.
        EXPECT_STREQ(L"main", params.getPath(4));
        // For a limited user, writing a volume path must leave the main path alone.
        params.setPath(L"volume", 1);
        EXPECT_STREQ(L"main", params.getPath(0));
    } else {
        // An administrator's main path shares its buffer with the volume kinds.
        EXPECT_STREQ(L"\\\\?\\hid#vid_1234", params.getPath(4));
        EXPECT_STREQ(L"main", params.getPath(0));
        // Called for its side effect: the read empties the buffer that kind 0 uses as well, so an
        // administrator's main path is lost by asking for kind 1. A caller that needs the main
        // path has to read it first.
        params.getPath(1);
        EXPECT_STREQ(L"", params.getPath(0));
    }
}

// A kind without a buffer is answered with null on reading, and a write to it is dropped. Kind 4
// is filled beforehand so that a write landing in the wrong buffer would show.
TEST(DeviceParams, KindsWithoutABufferGiveNothing) {
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    for (int kind : {3, 5, 6, 7, 8, -1}) {
        // Cleared for each kind, so that an assertion logged for an earlier kind cannot satisfy
        // the check for this one.
        log.clear();
        CDeviceParams params;
        params.setPath(L"x", 4);
        EXPECT_EQ(nullptr, params.getPath(kind)) << kind;
        params.setPath(L"y", kind);
        EXPECT_STREQ(L"x", params.getPath(4)) << kind;
        EXPECT_TRUE(log.contains(L"vex_assert --- [false] (DeviceParams.cpp:")) << kind;
    }
}

// A path that is too long is reported in the log and still stored in part: of 300 characters the
// first 255 remain. The caller gets no return value to tell it so.
TEST(DeviceParams, LongPathsAreCutAndAsserted) {
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    log.clear();
    CDeviceParams params;
    const std::wstring longPath(300, L'p');
    params.setPath(longPath.c_str(), 4);
    EXPECT_EQ(std::wstring(255, L'p'), params.getPath(4));
    EXPECT_TRUE(log.contains(L"vex_assert --- [wcslen(szPath) < PATH_LEN]"));
    // As with the identity strings, null leaves the stored path as it was.
    params.setPath(nullptr, 4);
    EXPECT_EQ(std::wstring(255, L'p'), params.getPath(4));
}

// addMountPoint returns false for a letter that is already mapped and keeps the old value: E stays
// at 0 although 2 was offered. The map therefore has to be cleared before a letter can be given
// another value.
TEST(DeviceParams, MountPointsKeepTheFirstMapping) {
    CDeviceParams params;
    EXPECT_TRUE(params.addMountPoint(L'E', 0));
    EXPECT_FALSE(params.addMountPoint(L'E', 2));
    EXPECT_EQ(0, params.findMountPoint(L'E'));
    EXPECT_TRUE(params.addMountPoint(L'F', 1));
    EXPECT_EQ(1, params.findMountPoint(L'F'));
    EXPECT_EQ(255, params.findMountPoint(L'G'));
}

// Copying and assigning share the lock object, while the map is duplicated at that moment. Entries
// added to one record afterwards do not reach the other, in spite of the common lock.
TEST(DeviceParams, CopiesShareTheLockButNotTheMap) {
    CDeviceParams original;
    original.setSerialNumber(L"AA00112233445566");
    original.addMountPoint(L'E', 0);

    CDeviceParams copy(original);
    EXPECT_EQ(original.lock(), copy.lock());
    EXPECT_EQ(L"AA00112233445566", copy.serialNumber());
    EXPECT_EQ(0, copy.findMountPoint(L'E'));

    EXPECT_TRUE(copy.addMountPoint(L'F', 1));
    EXPECT_EQ(255, original.findMountPoint(L'F'));
    EXPECT_EQ(1, copy.findMountPoint(L'F'));

    CDeviceParams assigned;
    // Kept for one comparison of addresses. The assignment below replaces this lock with the
    // original's, so the pointer is not used after that.
    vorn::CThreadMutex* ownLock = assigned.lock();
    EXPECT_NE(original.lock(), ownLock);
    assigned = original;
    EXPECT_EQ(original.lock(), assigned.lock());
    EXPECT_EQ(0, assigned.findMountPoint(L'E'));
    // F was added to the copy after it had been made, so the original never had it to pass on.
    EXPECT_EQ(255, assigned.findMountPoint(L'F'));

    // Source and target are one object here. An assignment that gave up the target's lock or
    // emptied its map before reading the source would lose both.
    assigned = assigned;  // self-assignment changes nothing
    EXPECT_EQ(original.lock(), assigned.lock());
    EXPECT_EQ(0, assigned.findMountPoint(L'E'));
}

// The lock is taken through one record and the map is changed through another. If copies had locks
// of their own, the second thread would run straight through.
TEST(DeviceParams, TheSharedLockExcludesMapOperationsOfEveryCopy) {
    CDeviceParams original;
    CDeviceParams copy(original);
    std::atomic<bool> added{false};

    original.lock()->lock();
    std::thread other([&copy, &added] {
        copy.addMountPoint(L'H', 3);
        // Set after addMountPoint has returned, so a false value means that the call has not
        // finished.
        added = true;
    });
    // Gives the thread time to start and reach the lock. A slow thread cannot make the next check
    // fail, because the flag is still false then.
    Sleep(300);
    EXPECT_FALSE(added) << "the copy's map operation must wait for the shared lock";
    // The unlock has to come before the join; otherwise this thread would wait for one that is
    // itself waiting for the lock.
    original.lock()->unlock();
    other.join();
    EXPECT_TRUE(added);
    EXPECT_EQ(3, copy.findMountPoint(L'H'));
}

// The lock must live until the last record using it is gone. The map operations after the delete
// take that lock, so they would touch freed memory if the first record had destroyed it.
TEST(DeviceParams, TheLockOutlivesTheRecordThatCreatedIt) {
    // Created on the heap so that it can be destroyed while its copy is still in use.
    CDeviceParams* first = new CDeviceParams;
    CDeviceParams second(*first);
    vorn::CThreadMutex* shared = first->lock();
    delete first;
    EXPECT_EQ(shared, second.lock());
    EXPECT_TRUE(second.addMountPoint(L'E', 1));
    EXPECT_EQ(1, second.findMountPoint(L'E'));
}

// Concrete traits whose one meaningful rule is the serial check: a serial is accepted when it is
// exactly four characters long. The other overrides return fixed answers so that the class can be
// instantiated, and the later tests use its address as a recognisable traits pointer.
class SerialTraits : public vorn::CVendorDeviceTraits {
public:
    int validate(vorn::CDeviceHandle&, CDeviceParams&, bool) override { return 1; }
    bool registerAPIs(vorn::CUFDImpl*) override { return true; }
    const wchar_t* getName() const override { return L"TEST"; }
    // The null test comes first because wcslen must not be given a null pointer.
    bool checkSerialNumber(const wchar_t* serial) const override { return serial && wcslen(serial) == 4; }
    vorn::CDiskInterface* createDiskInterface() override { return nullptr; }
    vorn::CSCSICommand* createCommand(unsigned char*, unsigned long, unsigned short, unsigned char,
                                      unsigned char) override {
        return nullptr;
    }
    vorn::CSCSICommand* createCommand(unsigned long, unsigned short, unsigned char, unsigned char) override {
        return nullptr;
    }
    bool calculateCapacity(vorn::CDeviceHandle&, unsigned long long&) override { return false; }
    vorn::STATUS getLunsNum(vorn::CUFDImpl*, unsigned int&) override { return 104; }
    vorn::CHAUtils* createHAUtils(vorn::CUFDImpl*) override { return nullptr; }
    vorn::STATUS setFwVersion(vorn::CUFDImpl*) override { return 0; }
};

TEST(DeviceParams, SerialCheckIsTheTraits) {
    CDeviceParams params;
    // Without traits there is nobody to ask, and the answer is false even for a serial that the
    // traits accept below.
    EXPECT_FALSE(params.checkSerialNumber(L"ABCD"));
    SerialTraits traits;
    params.setTraits(&traits);
    EXPECT_TRUE(params.checkSerialNumber(L"ABCD"));
    EXPECT_FALSE(params.checkSerialNumber(L"ABC"));
    // The base asks only that a serial number is present.
    EXPECT_TRUE(traits.vorn::CVendorDeviceTraits::checkSerialNumber(L""));
    // The qualified call bypasses the override in SerialTraits. The base accepts an empty string,
    // since the pointer is present, and refuses null.
    EXPECT_FALSE(traits.vorn::CVendorDeviceTraits::checkSerialNumber(nullptr));
}

// The log line carries the old and the new value. The two texts differ, so the second check cannot
// be met by the line written for the first change.
TEST(DeviceParams, CompositeChangesAreLogged) {
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    log.clear();
    CDeviceParams params;
    params.composite(true);
    EXPECT_TRUE(params.composite());
    EXPECT_TRUE(log.contains(L"CDeviceParams::composite Was False Now is True"));
    params.composite(false);
    EXPECT_TRUE(log.contains(L"CDeviceParams::composite Was True Now is False"));
}

// A record with every field away from its default.
CDeviceParams fullRecord(vorn::CVendorDeviceTraits* traits) {
    CDeviceParams params;
    params.setVersion(vorn::CVersion(L"4.70E"));
    params.setSerialNumber(L"AA00112233445566");
    params.setVendor(L"VENDOR");
    params.setProduct(L"PRODUCT");
    params.setUsbVendorId(0x1234);
    params.setUsbProductId(0x5678);
    // 0x30 has bits 4 and 5 set, which are the letters E and F when bit 0 is A.
    params.setDriveLetters(0x30);
    params.setStatus(0);
    params.composite(true);
    params.setHidDomainIndex(2);
    params.setTraits(traits);
    params.setTypeFlags(7);
    params.setPath(L"interface", 4);
    // Set after kind 4 on purpose of order: for a limited user getPath(4) answers the main path,
    // so "device" is then read back for both kinds, while an administrator's record keeps
    // "interface" and "device" apart.
    params.setPath(L"device", 0);
    params.setDepositParams(11, 22);
    params.addMountPoint(L'E', 1);
    return params;
}

// clear drops what belongs to one connection: letters, mount points, type flags, the composite
// mark, the version and the main path. What identifies the drive stays, so the record can still be
// recognised when the drive comes back. reset, tested next, goes further.
TEST(DeviceParams, ClearForgetsTheConnectionOnly) {
    SerialTraits traits;
    CDeviceParams params = fullRecord(&traits);
    params.clear();
    EXPECT_EQ(0u, params.driveLetters());
    EXPECT_EQ(255, params.findMountPoint(L'E'));
    EXPECT_EQ(0u, params.typeFlags());
    EXPECT_FALSE(params.composite());
    EXPECT_TRUE(params.version() == vorn::CVersion());
    EXPECT_STREQ(L"", params.getPath(0));
    // Identity, status, traits, HID domain index and deposit parameters stay.
    EXPECT_EQ(L"AA00112233445566", params.serialNumber());
    EXPECT_STREQ(L"VENDOR", params.vendorString());
    EXPECT_STREQ(L"PRODUCT", params.productString());
    EXPECT_EQ(0x1234, params.usbVendorId());
    EXPECT_EQ(0x5678, params.usbProductId());
    EXPECT_EQ(0, params.status());
    EXPECT_EQ(&traits, params.traits());
    EXPECT_EQ(2, params.hidDomainIndex());
    unsigned int first = 0, second = 0;
    params.getDepositParams(first, second);
    EXPECT_EQ(11u, first);
    EXPECT_EQ(22u, second);
    // The main path is kind 0's buffer; an administrator's HID path survives.
    EXPECT_STREQ(qh::test::runsAsLimitedUser() ? L"" : L"interface", params.getPath(4));
}

// In contrast to clear, the identity, the status, the traits and the HID path go back to their
// defaults as well.
TEST(DeviceParams, ResetReturnsEveryFieldToItsDefault) {
    SerialTraits traits;
    CDeviceParams params = fullRecord(&traits);
    // The lock is the exception. Copies may share it, and a record that got a new lock on reset
    // would no longer be excluded from working at the same time as those copies.
    vorn::CThreadMutex* lock = params.lock();
    params.reset();
    EXPECT_TRUE(params.serialNumber().empty());
    EXPECT_STREQ(L"", params.vendorString());
    EXPECT_EQ(-1, params.usbVendorId());
    EXPECT_EQ(300, params.status());
    EXPECT_EQ(nullptr, params.traits());
    EXPECT_STREQ(L"", params.getPath(4));
    EXPECT_EQ(255, params.findMountPoint(L'E'));
    EXPECT_EQ(0, params.hidDomainIndex());
    EXPECT_EQ(lock, params.lock());
}

// The target starts at its defaults, and fullRecord sets values that differ from them, so a field
// forgotten by the assignment shows up as a default here.
TEST(DeviceParams, AssignmentCopiesEveryField) {
    SerialTraits traits;
    const CDeviceParams source = fullRecord(&traits);
    CDeviceParams target;
    target = source;
    // The version was given as "4.70E". Its text form has three decimals, with the letter kept at
    // the end.
    EXPECT_EQ(L"4.700E", target.version().toString());
    EXPECT_EQ(L"AA00112233445566", target.serialNumber());
    EXPECT_STREQ(L"VENDOR", target.vendorString());
    EXPECT_STREQ(L"PRODUCT", target.productString());
    EXPECT_EQ(0x1234, target.usbVendorId());
    EXPECT_EQ(0x5678, target.usbProductId());
    EXPECT_EQ(0x30u, target.driveLetters());
    EXPECT_EQ(0, target.status());
    EXPECT_TRUE(target.composite());
    EXPECT_EQ(2, target.hidDomainIndex());
    EXPECT_EQ(&traits, target.traits());
    EXPECT_EQ(7u, target.typeFlags());
    EXPECT_STREQ(L"device", target.getPath(0));
    EXPECT_STREQ(qh::test::runsAsLimitedUser() ? L"device" : L"interface", target.getPath(4));
    unsigned int first = 0, second = 0;
    target.getDepositParams(first, second);
    EXPECT_EQ(11u, first);
    EXPECT_EQ(22u, second);
    EXPECT_EQ(1, target.findMountPoint(L'E'));
}

}  // namespace
