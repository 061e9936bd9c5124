// The Windows Me arrival's registry check: the drive's storage instance under
// HKLM "Enum\SCSI", found by vendor, product, revision and serial number,
// must carry one of the record's letters in "CurrentDriveLetterAssignment".

#include "DeviceEvent.h"
#include "RegKey.h"

#include <gtest/gtest.h>

#include <string>

using vorn::CDeviceEventConnectWinMe;
using vorn::CDeviceParams;

namespace {

const wchar_t kScsi[] = L"Enum\\SCSI";
// Per process, so that programs running side by side in one prefix do not meet.
const std::wstring kDeviceKey = L"QHTESTV&ME_CHECK&" + std::to_wstring(GetCurrentProcessId());
const std::wstring kOtherKey = L"UNRELATED&DEVICE&" + std::to_wstring(GetCurrentProcessId());

void setAssignment(const std::wstring& device, const std::wstring& instance, const wchar_t* letters) {
    const std::wstring path = std::wstring(kScsi) + L"\\" + device + L"\\" + instance;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    vorn::CRegKey closer(key);
    if (letters != nullptr) {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"CurrentDriveLetterAssignment", 0, REG_SZ,
                                                reinterpret_cast<const BYTE*>(letters),
                                                static_cast<DWORD>((wcslen(letters) + 1) * sizeof(wchar_t))));
    }
}

void removeKey(const std::wstring& device) {
    const std::wstring path = std::wstring(kScsi) + L"\\" + device;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    wchar_t name[256];
    for (;;) {
        DWORD length = 256;
        if (RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (RegDeleteKeyW(key, name) != ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

// Serial numbers of this process.
std::wstring serial(int n = 1) {
    return L"ME" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(n);
}
std::wstring instance(const wchar_t* suffix = L"0", const wchar_t* revision = L"4.70") {
    return std::wstring(L"USBSTOR&DISK&VEN_QHTESTV&PROD_ME_CHECK&REV_") + revision + L"&" + serial() + L"&" + suffix;
}

class WinMeRegistry : public ::testing::Test {
protected:
    void TearDown() override {
        removeKey(kDeviceKey);
        removeKey(kOtherKey);
    }
    // A drive on letter Q (no such drive here: a disk kind).
    static CDeviceParams record(unsigned int letters) {
        CDeviceParams params;
        params.setVendor(L"qhtestv ");
        params.setProduct(L"me check");
        params.setVersion(vorn::CVersion(L"4.7"));
        params.setSerialNumber(serial().c_str());
        params.setDriveLetters(letters);
        return params;
    }
};

const unsigned int Q = 1u << ('Q' - 'A');
const unsigned int R = 1u << ('R' - 'A');

TEST_F(WinMeRegistry, LetterOfTheInstanceMustBeTheRecords) {
    struct Case {
        const wchar_t* assignment;
        unsigned int letters;
        bool match;
    };
    const Case cases[] = {
        {L"Q", Q, true},     {L"R", Q, false}, {L"RQ", Q, true},
        {L"1Q", Q, true},    {L"q", Q, false},  // only upper-case letters count
        {L"Q", R | Q, true},
    };
    for (const Case& c : cases) {
        setAssignment(kDeviceKey, instance(), c.assignment);
        EXPECT_EQ(c.match, CDeviceEventConnectWinMe::matchesLetterAssignment(record(c.letters))) << c.assignment;
        removeKey(kDeviceKey);
    }
}

TEST_F(WinMeRegistry, InstancesWithoutTheValueAndOtherDevicesAreSkipped) {
    setAssignment(kOtherKey, instance(), L"Q");  // neither vendor nor product in the device key
    EXPECT_FALSE(CDeviceEventConnectWinMe::matchesLetterAssignment(record(Q)));
    setAssignment(kDeviceKey, instance(L"0-A"), nullptr);
    setAssignment(kDeviceKey, instance(L"0-B"), L"Q");
    EXPECT_TRUE(CDeviceEventConnectWinMe::matchesLetterAssignment(record(Q)));
    // Another serial number or revision is another instance.
    CDeviceParams other = record(Q);
    other.setSerialNumber(serial(2).c_str());
    EXPECT_FALSE(CDeviceEventConnectWinMe::matchesLetterAssignment(other));
    other = record(Q);
    other.setVersion(vorn::CVersion(L"4.71"));
    EXPECT_FALSE(CDeviceEventConnectWinMe::matchesLetterAssignment(other));
}

}  // namespace
