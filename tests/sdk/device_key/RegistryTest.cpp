// The registry key wrapper on Wine's registry.

#include "Registry.h"

#include "../common/LogCapture.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vorn::CRegistry;

// Fixture that gives a test its own key path under HKEY_CURRENT_USER. The path contains the
// process id, so two test processes running at once do not delete each other's keys. SetUp
// computes the path and clears it but does not create the key, which the tests of a missing key
// rely on; the key comes into being with the first createChild.
class RegistryTest : public testing::Test {
protected:
    void SetUp() override {
        m_path = L"Software\\QhRegistryTest" + std::to_wstring(GetCurrentProcessId());
        // The result is ignored because the key is normally absent here. Process ids are reused,
        // so a run that died before TearDown may have left a tree under the same name.
        RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
    }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str()); }

    // RegCreateKeyExW also creates the missing keys on the way, so one call makes m_path itself as
    // well as the child, and a nested name such as beta\inner works too. A failed ASSERT leaves
    // this helper but not the calling test.
    void createChild(const std::wstring& name) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, (m_path + L"\\" + name).c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        RegCloseKey(key);
    }

    std::wstring m_path;
};

TEST_F(RegistryTest, KeyExistsOpensForReading) {
    EXPECT_TRUE(CRegistry::keyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"));
    EXPECT_FALSE(CRegistry::keyExists(HKEY_CURRENT_USER, m_path.c_str()));
    createChild(L"x");
    EXPECT_TRUE(CRegistry::keyExists(HKEY_CURRENT_USER, m_path.c_str()));
}

TEST_F(RegistryTest, OpenCloseAndModes) {
    CRegistry registry;
    EXPECT_EQ(CRegistry::omClose, registry.mode());
    // The key does not exist yet. A failed open must leave the mode at omClose and the handle
    // null, so that the same object can be opened below without a close in between.
    EXPECT_FALSE(registry.open(CRegistry::ROOT_CURRENT_USER, CRegistry::omRead, m_path.c_str()));
    EXPECT_EQ(CRegistry::omClose, registry.mode());
    EXPECT_EQ(nullptr, registry.key());

    createChild(L"x");
    ASSERT_TRUE(registry.open(CRegistry::ROOT_CURRENT_USER, CRegistry::omWrite, m_path.c_str()));
    EXPECT_EQ(CRegistry::omWrite, registry.mode());
    // Opened for writing: a value can be set.
    const DWORD one = 1;
    EXPECT_EQ(ERROR_SUCCESS,
              RegSetValueExW(registry.key(), L"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one)));
    registry.close();
    EXPECT_EQ(CRegistry::omClose, registry.mode());
    EXPECT_EQ(nullptr, registry.key());

    // Asking for existence must not leave the object open, hence the mode check after it.
    EXPECT_TRUE(registry.exists(CRegistry::ROOT_CURRENT_USER, m_path.c_str()));
    EXPECT_EQ(CRegistry::omClose, registry.mode());
    EXPECT_TRUE(registry.exists(CRegistry::ROOT_LOCAL_MACHINE, L"SOFTWARE"));
    EXPECT_TRUE(registry.exists(CRegistry::ROOT_CLASSES_ROOT, L""));
    EXPECT_FALSE(registry.exists(3, L"SOFTWARE"));
}

TEST_F(RegistryTest, OpeningAnOpenRegistryIsAnAssertion) {
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    createChild(L"x");
    CRegistry registry;
    ASSERT_TRUE(registry.open(CRegistry::ROOT_CURRENT_USER, CRegistry::omRead, m_path.c_str()));
    log.clear();
    // The assertion is written to the log and does not stop the call: the second open is still
    // expected to succeed.
    EXPECT_TRUE(registry.open(CRegistry::ROOT_CURRENT_USER, CRegistry::omRead, (m_path + L"\\x").c_str()));
    EXPECT_TRUE(log.contains(L"vex_assert --- [m_CurrentMode == omClose]"));
    registry.close();
}

TEST_F(RegistryTest, EnumerateListsTheSubKeys) {
    createChild(L"beta");
    createChild(L"alpha");
    // A grandchild of the opened key. It must not appear in the result, so two names are expected
    // and not three.
    createChild(L"beta\\inner");
    CRegistry registry;
    ASSERT_TRUE(registry.open(CRegistry::ROOT_CURRENT_USER, CRegistry::omRead, m_path.c_str()));
    std::vector<std::wstring> names;
    EXPECT_TRUE(registry.enumerate(names));
    registry.close();
    ASSERT_EQ(2u, names.size());
    // beta was created first, so the expected order is by name and not by creation.
    EXPECT_EQ(L"alpha", names[0]);
    EXPECT_EQ(L"beta", names[1]);

    ASSERT_TRUE(registry.open(CRegistry::ROOT_CURRENT_USER, CRegistry::omRead, (m_path + L"\\alpha").c_str()));
    std::vector<std::wstring> none;
    // A key without subkeys answers false although it was opened successfully, so false does not
    // by itself mean that the registry could not be read.
    EXPECT_FALSE(registry.enumerate(none));
    EXPECT_TRUE(none.empty());
    registry.close();
}

TEST_F(RegistryTest, DestroyingAnOpenRegistryIsAnAssertionAndClosesTheKey) {
    qh::test::LogCapture& log = qh::test::LogCapture::instance();
    createChild(L"x");
    // Declared outside the inner scope so that the handle value can still be tested after the
    // registry object is gone.
    HKEY key = nullptr;
    {
        CRegistry registry;
        ASSERT_TRUE(registry.open(CRegistry::ROOT_CURRENT_USER, CRegistry::omRead, m_path.c_str()));
        key = registry.key();
        log.clear();
    }
    EXPECT_TRUE(log.contains(L"vex_assert --- [m_CurrentMode == omClose]"));
    DWORD subKeys = 0;
    EXPECT_NE(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr))
        << "the handle was closed";
}

}  // namespace
