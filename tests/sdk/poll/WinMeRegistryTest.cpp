// The Windows Me arrival's registry check: the drive's storage instance under
// HKLM "Enum\SCSI", found by vendor, product, revision and serial number,
// must carry one of the record's letters in "CurrentDriveLetterAssignment".

#include "DeviceEvent.h"
#include "RegKey.h"

#include "sim/Control.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <memory>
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
    // The record's letters name no drive (the check looks at the drive type:
    // a CD-ROM letter would make it look for a CD-ROM instance).
    void SetUp() override {
        ASSERT_NE(0, m_first.letter());
        ASSERT_NE(0, m_second.letter());
        Q = 1u << (m_first.letter() - L'A');
        R = 1u << (m_second.letter() - L'A');
    }
    void TearDown() override {
        removeKey(kDeviceKey);
        removeKey(kOtherKey);
    }
    static CDeviceParams record(unsigned int letters) {
        CDeviceParams params;
        params.setVendor(L"qhtestv ");
        params.setProduct(L"me check");
        params.setVersion(vorn::CVersion(L"4.7"));
        params.setSerialNumber(serial().c_str());
        params.setDriveLetters(letters);
        return params;
    }
    // The value's text: 'q' and 'r' stand for the two letters, in their case.
    std::wstring text(const wchar_t* pattern) const {
        std::wstring out;
        for (const wchar_t* p = pattern; *p; ++p) {
            if (std::towlower(*p) == L'q' || std::towlower(*p) == L'r') {
                wchar_t letter = std::towlower(*p) == L'q' ? m_first.letter() : m_second.letter();
                out += *p == L'q' || *p == L'r' ? static_cast<wchar_t>(std::towlower(letter)) : letter;
            } else {
                out += *p;
            }
        }
        return out;
    }

    sim::ReservedLetter m_first, m_second;
    unsigned int Q = 0, R = 0;
};

TEST_F(WinMeRegistry, LetterOfTheInstanceMustBeTheRecords) {
    struct Case {
        const wchar_t* assignment;
        bool both;  // the record has both letters, else only Q
        bool match;
    };
    const Case cases[] = {
        {L"Q", false, true},  {L"R", false, false}, {L"RQ", false, true},
        {L"1Q", false, true}, {L"q", false, false},  // only upper-case letters count
        {L"Q", true, true},
    };
    for (const Case& c : cases) {
        const std::wstring assignment = text(c.assignment);
        setAssignment(kDeviceKey, instance(), assignment.c_str());
        EXPECT_EQ(c.match, CDeviceEventConnectWinMe::matchesLetterAssignment(record(c.both ? R | Q : Q)))
            << c.assignment;
        removeKey(kDeviceKey);
    }
}

TEST_F(WinMeRegistry, InstancesWithoutTheValueAndOtherDevicesAreSkipped) {
    const std::wstring q = text(L"Q");
    setAssignment(kOtherKey, instance(), q.c_str());  // neither vendor nor product in the device key
    EXPECT_FALSE(CDeviceEventConnectWinMe::matchesLetterAssignment(record(Q)));
    setAssignment(kDeviceKey, instance(L"0-A"), nullptr);
    setAssignment(kDeviceKey, instance(L"0-B"), q.c_str());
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
