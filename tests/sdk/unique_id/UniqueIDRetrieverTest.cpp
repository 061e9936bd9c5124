// The unique id of a smart drive: the drive's own id copied, or one built
// from the serial number and the USB ids, the product id of a limited user
// read from the per-drive keys the SDK writes.

#include "q7/UniqueIDRetriever.h"

#include "../common/RightsMode.h"
#include "DeviceParams.h"
#include "RegistryHandler.h"
#include "VendorIdentity.h"

#include <windows.h>

#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using vorn::CDeviceParams;

const int kSecondVendor = vorn::Q7_SECOND_VENDOR_USB_VENDOR_ID;
const int kMaker = vorn::VORN_USB_VENDOR_ID;
const int kOtherVendor = 0x3E11;

CDeviceParams drive(const wchar_t* serial, int vid, int pid, bool composite = false, const wchar_t* version = nullptr,
                    unsigned int typeFlags = 1) {
    CDeviceParams params;
    params.setVendor(L"VENDOR");
    params.setSerialNumber(serial);
    params.setUsbVendorId(vid);
    params.setUsbProductId(pid);
    params.composite(composite);
    if (version != nullptr) params.setVersion(vorn::CVersion(version));
    params.setTypeFlags(typeFlags);
    return params;
}

// The drive's own id as the discovery record carries it.
Bytes driveId(unsigned char first) {
    Bytes id(20);
    for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<unsigned char>(0xA0 + i);
    id[0] = first;
    return id;
}

// A built id, written out from the record layout.
Bytes built(const std::string& serial, int vid, int pid) {
    Bytes id(20, 0);
    std::memcpy(id.data(), serial.data(), serial.size());
    id[16] = static_cast<unsigned char>(vid), id[17] = static_cast<unsigned char>(vid >> 8);
    id[18] = static_cast<unsigned char>(pid), id[19] = static_cast<unsigned char>(pid >> 8);
    return id;
}

// GetUnique into a buffer with guard bytes behind the 20 of the id.
Bytes uniqueOf(const CDeviceParams& params, const Bytes& own, Bytes* guard = nullptr) {
    Bytes buffer(24, 0xEE);
    CUniqueIDRetriever().GetUnique(params, own.data(), buffer.data());
    if (guard != nullptr) guard->assign(buffer.begin() + 20, buffer.end());
    return Bytes(buffer.begin(), buffer.begin() + 20);
}

// The product id the built id carries: the record's for an administrator; a
// limited user finds none for a drive without keys.
int builtPid(int recordPid) {
    return qh::test::runsAsLimitedUser() ? 0 : recordPid;
}

struct DecisionCase {
    const char* what;
    unsigned char first;
    int vid;
    bool composite;
    bool builds;
};

class UniqueIdDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(UniqueIdDecision, CopiesOrBuilds) {
    const DecisionCase& c = GetParam();
    const CDeviceParams params = drive(L"UQDECIDE01", c.vid, 0x2001, c.composite);
    const Bytes own = driveId(c.first);
    const Bytes expected = c.builds ? built("UQDECIDE01", c.vid, builtPid(0x2001)) : own;
    EXPECT_EQ(expected, uniqueOf(params, own)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Vendors, UniqueIdDecision,
    ::testing::Values(DecisionCase{"new-firmware bit, second vendor", 0x02, kSecondVendor, false, false},
                      DecisionCase{"new-firmware bit, maker's composite drive", 0x43, kMaker, true, false},
                      DecisionCase{"second vendor", 0x41, kSecondVendor, false, true},
                      DecisionCase{"second vendor, composite", 0x41, kSecondVendor, true, true},
                      DecisionCase{"maker, composite", 0x41, kMaker, true, true},
                      DecisionCase{"maker, not composite", 0x41, kMaker, false, false},
                      DecisionCase{"another vendor, composite", 0x41, kOtherVendor, true, false}));

struct SerialCase {
    const wchar_t* serial;
    const char* stored;  // what offsets 0 to 14 hold before the terminator
};

class UniqueIdSerial : public ::testing::TestWithParam<SerialCase> {};

TEST_P(UniqueIdSerial, TakesAtMostFifteenCharactersAndTheTerminator) {
    const SerialCase& c = GetParam();
    Bytes guard;
    const Bytes id = uniqueOf(drive(c.serial, kSecondVendor, 0x2001), driveId(0x41), &guard);
    EXPECT_EQ(built(c.stored, kSecondVendor, builtPid(0x2001)), id);
    EXPECT_EQ(0, id[15]);
    EXPECT_EQ(Bytes(4, 0xEE), guard);
}

INSTANTIATE_TEST_SUITE_P(Lengths, UniqueIdSerial,
                         ::testing::Values(SerialCase{L"UQ", "UQ"}, SerialCase{L"UQ0123456789ABC", "UQ0123456789ABC"},
                                           SerialCase{L"UQ0123456789ABCD", "UQ0123456789ABC"},
                                           SerialCase{L"UQ0123456789ABCDE", "UQ0123456789ABC"}));

// A limited user's per-drive keys, written by the SDK's own key writer, and
// removed again with everything below the drive's key.
class GenuinePid : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qh::test::runsAsLimitedUser()) GTEST_SKIP() << "the keys of a limited user";
    }
    void TearDown() override {
        for (const std::wstring& serial : m_serials) {
            wchar_t vid[16];
            swprintf(vid, 16, L"%x", static_cast<unsigned int>(kSecondVendor));
            SHDeleteKeyW(HKEY_CURRENT_USER, (std::wstring(L"Software\\") + vid + L"\\" + serial).c_str());
        }
    }
    // One interface's key: HID records have the flags 4, volumes 1.
    void record(const wchar_t* serial, const wchar_t* version, int pid, unsigned int flags) {
        m_serials.push_back(serial);
        ASSERT_TRUE(vorn::CRegistryHandler::writeDeviceKey(drive(serial, kSecondVendor, pid, false, version, flags)));
    }
    std::vector<std::wstring> m_serials;
};

TEST_F(GenuinePid, SecondProductIdWithoutHidRecord) {
    record(L"UQFLAT", nullptr, 0x1001, 4);
    record(L"UQFLAT", nullptr, 0x2001, 1);
    int pid = -1;
    EXPECT_TRUE(CUniqueIDRetriever().findGenuinePID(drive(L"UQFLAT", kSecondVendor, 0x1001), pid));
    EXPECT_EQ(0x2001, pid);
}

TEST_F(GenuinePid, VolumeUnderItsFirmwareVersionBesideAnHidRecordWithout) {
    record(L"UQVERSION", nullptr, 0x1001, 4);
    record(L"UQVERSION", L"3.10", 0x2001, 1);
    int pid = -1;
    EXPECT_TRUE(CUniqueIDRetriever().findGenuinePID(drive(L"UQVERSION", kSecondVendor, 0x1001), pid));
    EXPECT_EQ(0x2001, pid);
    // The id a limited user builds carries it.
    EXPECT_EQ(built("UQVERSION", kSecondVendor, 0x2001),
              uniqueOf(drive(L"UQVERSION", kSecondVendor, 0x1001), driveId(0x41)));
}

TEST_F(GenuinePid, TwoProductIdsUnderOneVersionLevel) {
    record(L"UQTWOUNDER", L"3.10", 0x1001, 4);
    record(L"UQTWOUNDER", L"3.10", 0x2001, 1);
    int pid = -1;
    EXPECT_TRUE(CUniqueIDRetriever().findGenuinePID(drive(L"UQTWOUNDER", kSecondVendor, 0x1001), pid));
    EXPECT_EQ(0x2001, pid);
}

TEST_F(GenuinePid, OneCandidateOnlyIsNotEnough) {
    record(L"UQONE", L"3.10", 0x2001, 1);
    int pid = -1;
    EXPECT_FALSE(CUniqueIDRetriever().findGenuinePID(drive(L"UQONE", kSecondVendor, 0x2001), pid));
    EXPECT_EQ(built("UQONE", kSecondVendor, 0), uniqueOf(drive(L"UQONE", kSecondVendor, 0x2001), driveId(0x41)));
}

TEST_F(GenuinePid, EveryCandidateWithAnHidRecord) {
    record(L"UQALLHID", nullptr, 0x1001, 4);
    record(L"UQALLHID", L"3.10", 0x1002, 4);
    int pid = -1;
    EXPECT_FALSE(CUniqueIDRetriever().findGenuinePID(drive(L"UQALLHID", kSecondVendor, 0x1001), pid));
}

TEST_F(GenuinePid, NoKeysAtAll) {
    int pid = -1;
    EXPECT_FALSE(CUniqueIDRetriever().findGenuinePID(drive(L"UQNOKEYS", kSecondVendor, 0x1001), pid));
    // A serial number that would name another key is not looked up.
    EXPECT_FALSE(CUniqueIDRetriever().findGenuinePID(drive(L"..\\UQFLAT", kSecondVendor, 0x1001), pid));
}

TEST(UniqueIdRetriever, AdministratorTakesTheRecordsProductId) {
    if (qh::test::runsAsLimitedUser()) GTEST_SKIP() << "an administrator's record";
    EXPECT_EQ(built("UQADMIN", kMaker, 0x2001), uniqueOf(drive(L"UQADMIN", kMaker, 0x2001, true), driveId(0x41)));
}

}  // namespace
