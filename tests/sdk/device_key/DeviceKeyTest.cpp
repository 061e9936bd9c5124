// The per-drive key: its path, and its life in Wine's registry under the
// root and prefix of the process's rights.

#include "RegistryHandler.h"

#include "../common/RightsMode.h"
#include "DeviceParams.h"
#include "Registry.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vorn::CDeviceParams;
using vorn::CRegistryHandler;

TEST(DeviceKeyPath, FormatValueWritesDecimal) {
    std::wstring text;
    const int values[] = {0, 1, 7, -1, 2147483647};
    const wchar_t* texts[] = {L"0", L"1", L"7", L"-1", L"2147483647"};
    for (size_t i = 0; i < 5; ++i) {
        // The value is passed by pointer and written as signed decimal, so -1 gives "-1". In key
        // paths the same -1 appears as hex ffffffff.
        EXPECT_TRUE(CRegistryHandler::formatValue(&values[i], text));
        EXPECT_EQ(texts[i], text);
    }
    // A null pointer is reported by the return value.
    EXPECT_FALSE(CRegistryHandler::formatValue(nullptr, text));
}

// The vendor is fixed to a non-blank text because a drive with a blank vendor gets no key. It does
// not appear in the path.
CDeviceParams drive(const wchar_t* serial, const wchar_t* version, int vid, int pid, unsigned int flags) {
    CDeviceParams params;
    params.setVendor(L"VENDOR");
    params.setSerialNumber(serial);
    // A null version leaves the version unset, which is different from setting one that reads as
    // zero.
    if (version) params.setVersion(vorn::CVersion(version));
    params.setUsbVendorId(vid);
    params.setUsbProductId(pid);
    params.setTypeFlags(flags);
    return params;
}

// The order is USB vendor id in hex, serial number, version, product id in hex, type flags. Each
// component brings its own leading backslash, hence two after the prefix, which already ends in
// one. The version gets three decimals: 4.30 becomes 4.300 and 4.70E becomes 4.700E. An unset
// version and 0.00 both drop the component.
TEST(DeviceKeyPath, ComponentsInOrder) {
    const struct {
        CDeviceParams params;
        const wchar_t* path;
    } cases[] = {
        {drive(L"AA00112233445566", L"4.30", 0x1B1C, 0x1A, 1), L"SOFTWARE\\\\1b1c\\AA00112233445566\\4.300\\1a\\1"},
        {drive(L"AA00112233445566", L"4.70E", 0x1B1C, 0x1A, 2), L"SOFTWARE\\\\1b1c\\AA00112233445566\\4.700E\\1a\\2"},
        {drive(L"AA00112233445566", nullptr, 0x1B1C, 0x1A, 4), L"SOFTWARE\\\\1b1c\\AA00112233445566\\1a\\4"},
        {drive(L"SN-1", L"0.00", -1, -1, 0), L"SOFTWARE\\\\ffffffff\\SN-1\\ffffffff\\0"},
        {drive(L"Q7 serial", L"1.000", 0xABCD, 0x10, 5), L"SOFTWARE\\\\abcd\\Q7 serial\\1.000\\10\\5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::wstring(c.path), CRegistryHandler::makeKeyPath(c.params, L"SOFTWARE\\"));
    }
    EXPECT_EQ(L"Software\\\\1b1c\\AA00112233445566\\1a\\1",
              CRegistryHandler::makeKeyPath(drive(L"AA00112233445566", nullptr, 0x1B1C, 0x1A, 1), L"Software\\"));
}

TEST(DeviceKeyPath, SerialNumbersThatCouldNameAnotherKeyGiveNoPath) {
    // One character above and exactly at the accepted limit of 255, which is also the registry's
    // limit for a key name.
    const std::wstring tooLong(256, L'S');
    const std::wstring longest(255, L'S');
    // A backslash would split the serial number into several components. The others are a control
    // character, DEL, and characters outside ASCII.
    const wchar_t* unsafe[] = {L"AB\\..\\CD",    L"\\",       L"AB\x01",      L"AB\x7f",
                               L"\x00e9t\x00e9", L"AB\x4e2d", tooLong.c_str()};
    for (const wchar_t* serial : unsafe) {
        // An empty path is the sign of refusal, which callers can tell from any real path because
        // those begin with the prefix.
        EXPECT_EQ(L"", CRegistryHandler::makeKeyPath(drive(serial, L"4.30", 1, 2, 1), L"SOFTWARE\\"))
            << wcslen(serial) << " characters";
    }
    EXPECT_EQ(L"SOFTWARE\\\\1\\" + longest + L"\\2\\1",
              CRegistryHandler::makeKeyPath(drive(longest.c_str(), nullptr, 1, 2, 1), L"SOFTWARE\\"));
    // Space and '~' are the two ends of printable ASCII, 0x20 and 0x7E, and both are accepted.
    EXPECT_EQ(L"SOFTWARE\\\\1\\ !~AZaz09\\2\\1",
              CRegistryHandler::makeKeyPath(drive(L" !~AZaz09", nullptr, 1, 2, 1), L"SOFTWARE\\"));
}

// False covers any failure to open, a missing right as well as a missing key.
bool keyOpens(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// An empty list means either no subkeys or a key that could not be opened, so tests that expect
// names also prove that the key exists.
std::vector<std::wstring> subKeys(HKEY root, const std::wstring& path) {
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    wchar_t name[260];
    for (DWORD i = 0;; ++i) {
        // RegEnumKeyExW takes the buffer size here and overwrites it with the length of the name,
        // so it must be set again on each pass.
        DWORD length = 260;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name);
    }
    RegCloseKey(key);
    return names;
}

// Each run uses its own USB vendor id, so that runs in one prefix stay apart.
class DeviceKey : public testing::Test {
protected:
    void SetUp() override {
        // The low 16 bits of the process id go under a fixed upper half: process 0x1234 gets
        // 0x7E501234. The value stays positive as an int.
        m_vid = 0x7E500000 | static_cast<int>(GetCurrentProcessId() & 0xFFFF);
        std::wostringstream hex;
        // Lower-case hex without a prefix is how makeKeyPath writes the vendor id, so m_vidText
        // names the same key.
        hex << std::hex << static_cast<unsigned int>(m_vid);
        m_vidText = hex.str();
        const bool limited = qh::test::runsAsLimitedUser();
        // Limited rights put the records under the current user, full rights under the local
        // machine. The other pair is kept to show that nothing lands there.
        m_root = limited ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        m_otherRoot = limited ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        m_base = (limited ? L"Software\\" : L"SOFTWARE\\") + m_vidText;
        m_otherBase = (limited ? L"SOFTWARE\\" : L"Software\\") + m_vidText;
        // Process ids recur, so an interrupted earlier run may have left keys under this very
        // vendor id.
        cleanUp();
    }
    void TearDown() override { cleanUp(); }
    // Both roots are cleared whatever the rights. The results are ignored because a missing tree
    // is the normal case.
    void cleanUp() {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\" + m_vidText).c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\" + m_vidText).c_str());
    }

    // Serial number and product id are fixed, so two of these drives differ in the path by flags
    // and version alone.
    CDeviceParams ourDrive(unsigned int flags, const wchar_t* version = L"4.30") {
        return drive(L"AA00112233445566", version, m_vid, 0x1A, flags);
    }

    int m_vid = 0;
    std::wstring m_vidText;
    HKEY m_root = nullptr;
    HKEY m_otherRoot = nullptr;
    std::wstring m_base;       // the vendor-id key under the root of our rights
    std::wstring m_otherBase;  // the same under the other root
};

TEST_F(DeviceKey, AppearsAndDisappearsAtItsExactPath) {
    const CDeviceParams params = ourDrive(1);
    const std::wstring leaf = m_base + L"\\AA00112233445566\\4.300\\1a\\1";

    EXPECT_FALSE(CRegistryHandler::deviceKeyExists(params));
    EXPECT_TRUE(CRegistryHandler::writeDeviceKey(params));
    // The path is spelled out by hand and opened directly, so a wrong location shows even if the
    // handler's own methods agree with one another.
    EXPECT_TRUE(keyOpens(m_root, leaf));
    EXPECT_TRUE(CRegistryHandler::deviceKeyExists(params));
    EXPECT_FALSE(keyOpens(m_otherRoot, m_otherBase)) << "the other rights' records stay apart";

    // The key holds no values.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(m_root, leaf.c_str(), 0, KEY_READ, &key));
    // 99 is a starting value that an empty key cannot report, so the zeros below must come from
    // the query.
    DWORD values = 99, subKeyCount = 99;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeyCount, nullptr, nullptr, &values,
                                              nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);
    EXPECT_EQ(0u, values);
    EXPECT_EQ(0u, subKeyCount);

    EXPECT_TRUE(CRegistryHandler::deleteDeviceKey(params));
    EXPECT_FALSE(keyOpens(m_root, leaf));
    EXPECT_FALSE(CRegistryHandler::deviceKeyExists(params));
    EXPECT_TRUE(keyOpens(m_root, m_base + L"\\AA00112233445566\\4.300\\1a")) << "only the leaf is deleted";
    // Deleting a key that is already gone reports failure.
    EXPECT_FALSE(CRegistryHandler::deleteDeviceKey(params));
}

TEST_F(DeviceKey, WritingAnExistingKeyCreatesNothing) {
    const CDeviceParams params = ourDrive(1);
    ASSERT_TRUE(CRegistryHandler::writeDeviceKey(params));
    EXPECT_TRUE(CRegistryHandler::writeDeviceKey(params));
    // One subkey after two writes: the second write succeeds by finding the key in place.
    EXPECT_EQ(std::vector<std::wstring>{L"1"}, subKeys(m_root, m_base + L"\\AA00112233445566\\4.300\\1a"));
}

TEST_F(DeviceKey, EachInterfaceHasItsOwnKey) {
    ASSERT_TRUE(CRegistryHandler::writeDeviceKey(ourDrive(1)));
    ASSERT_TRUE(CRegistryHandler::writeDeviceKey(ourDrive(2)));
    // The type flags are the last component, so the two interfaces of one drive are siblings under
    // the same product id key.
    EXPECT_EQ((std::vector<std::wstring>{L"1", L"2"}), subKeys(m_root, m_base + L"\\AA00112233445566\\4.300\\1a"));
    EXPECT_TRUE(CRegistryHandler::deleteDeviceKey(ourDrive(2)));
    EXPECT_EQ(std::vector<std::wstring>{L"1"}, subKeys(m_root, m_base + L"\\AA00112233445566\\4.300\\1a"));
    EXPECT_TRUE(CRegistryHandler::deviceKeyExists(ourDrive(1)));
}

TEST_F(DeviceKey, AnUnknownVersionHasNoVersionComponent) {
    ASSERT_TRUE(CRegistryHandler::writeDeviceKey(ourDrive(4, nullptr)));
    // The product id follows the serial number directly when the version is unset.
    EXPECT_EQ(std::vector<std::wstring>{L"1a"}, subKeys(m_root, m_base + L"\\AA00112233445566"));
    EXPECT_TRUE(keyOpens(m_root, m_base + L"\\AA00112233445566\\1a\\4"));
    // The same drive with a version has another path, so the record written without one does not
    // count for it.
    EXPECT_FALSE(CRegistryHandler::deviceKeyExists(ourDrive(4, L"4.30")));
}

TEST_F(DeviceKey, ADriveWithoutSerialOrVendorLeavesTheRegistryAlone) {
    CDeviceParams noSerial = ourDrive(1);
    // A serial number of blanks counts as none, and so does the blank vendor below.
    noSerial.setSerialNumber(L"   ");
    CDeviceParams noVendor = ourDrive(1);
    noVendor.setVendor(L"        ");
    for (const CDeviceParams* params : {&noSerial, &noVendor}) {
        EXPECT_FALSE(CRegistryHandler::writeDeviceKey(*params));
        EXPECT_FALSE(CRegistryHandler::deviceKeyExists(*params));
        EXPECT_FALSE(CRegistryHandler::deleteDeviceKey(*params));
    }
    // Not even the vendor id key exists, so the refusal came before any part of the path was
    // created.
    EXPECT_FALSE(keyOpens(m_root, m_base));
}

TEST_F(DeviceKey, AnUnsafeSerialNumberIsRefusedBeforeAnyKeyIsBuilt) {
    // A key that a '\' in the serial number would otherwise reach.
    ASSERT_TRUE(CRegistryHandler::writeDeviceKey(drive(L"VICTIM", nullptr, m_vid, 0x1A, 1)));
    // The record that must survive: serial number VICTIM, no version, product id 1a, flags 1.
    const std::wstring victim = m_base + L"\\VICTIM\\1a\\1";
    ASSERT_TRUE(keyOpens(m_root, victim));

    const std::wstring tooLong(300, L'S');
    // A separator, a control character, a non-ASCII letter and an over-long text, all tried
    // against write, lookup and delete.
    const wchar_t* unsafe[] = {L"VICTIM\\1a", L"AB\x01", L"\x00e9t\x00e9", tooLong.c_str()};
    for (const wchar_t* serial : unsafe) {
        const CDeviceParams params = drive(serial, nullptr, m_vid, 0x1A, 1);
        EXPECT_FALSE(CRegistryHandler::writeDeviceKey(params));
        EXPECT_FALSE(CRegistryHandler::deviceKeyExists(params));
        EXPECT_FALSE(CRegistryHandler::deleteDeviceKey(params));
    }
    // "VICTIM\1a" + "\1a\1" would have named VICTIM\1a\1a\1; nothing was created or deleted.
    EXPECT_TRUE(keyOpens(m_root, victim));
    // VICTIM is still the sole serial number under this vendor id, so none of the refused writes
    // left a partial path.
    EXPECT_EQ(std::vector<std::wstring>{L"VICTIM"}, subKeys(m_root, m_base));
    EXPECT_EQ(std::vector<std::wstring>{L"1"}, subKeys(m_root, m_base + L"\\VICTIM\\1a"));
}

}  // namespace
