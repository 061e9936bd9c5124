// The AutoPlay cancel handler: registry value, running-object-table entry
// under the class moniker, and AllowAutoPlay's answers.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <objbase.h>
#include <shobjidl.h>

#include "AutoplayMgr.h"

namespace {

// Exercises CAutoplayMgr against the machine registry and COM's running object table, then asks
// the registered object which drives may play. The helpers look from outside the manager:
// ReadValue and DeleteValue go to the registry, FindRegistered and CountRegistered to the table,
// so its own state is checked against what others would see. The AutoplayTest fixture starts COM
// and deletes the value before each of its tests. The AutoplayDrives tests need neither, as they
// use just the drive mask and a cancel object built by hand.
const wchar_t kKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers\\CancelAutoplay\\CLSID";
const wchar_t kValue[] = L"C1378F03-FDA3-462F-9597-4B62D46137A4";

// Type and size of the handler's value; false when it is absent.
bool ReadValue(DWORD& type, DWORD& size) {
    HKEY hKey = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    // The two 0xCC bytes give the zero test below its meaning: data[0] and data[1] are zero only
    // if the query wrote them.
    BYTE data[16] = {0xCC, 0xCC};
    size = sizeof(data);
    LONG r = ::RegQueryValueExW(hKey, kValue, nullptr, &type, data, &size);
    ::RegCloseKey(hKey);
    // An empty REG_SZ with its terminator is two zero bytes and passes; a value of 0 or 1 byte
    // passes without the byte test. A value over 16 bytes makes the query fail with
    // ERROR_MORE_DATA, so it counts as absent too.
    return r == ERROR_SUCCESS && (size < 2 || (data[0] == 0 && data[1] == 0));
}

bool ValueExists() {
    DWORD type = 0, size = 0;
    return ReadValue(type, size);
}

void DeleteValue() {
    HKEY hKey = nullptr;
    // The deletion result is not checked: a missing key or value is already the state the callers
    // want.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE, &hKey) == ERROR_SUCCESS) {
        ::RegDeleteValueW(hKey, kValue);
        ::RegCloseKey(hKey);
    }
}

// The object the shell finds in the running object table, or null.
IQueryCancelAutoPlay* FindRegistered() {
    // The pointer returned carries its own reference, which the caller must release. A failed
    // moniker, table or lookup gives null.
    IMoniker* pMoniker = nullptr;
    IRunningObjectTable* pRot = nullptr;
    IQueryCancelAutoPlay* pQuery = nullptr;
    if (SUCCEEDED(::CreateClassMoniker(CAutoplayMgr::CLSID_CancelAutoplay, &pMoniker)) &&
        SUCCEEDED(::GetRunningObjectTable(0, &pRot))) {
        IUnknown* pUnk = nullptr;
        if (pRot->GetObject(pMoniker, &pUnk) == S_OK && pUnk != nullptr) {
            pUnk->QueryInterface(__uuidof(IQueryCancelAutoPlay), reinterpret_cast<void**>(&pQuery));
            // Drops the reference from GetObject; pQuery holds a separate one from QueryInterface.
            pUnk->Release();
        }
    }
    // Either pointer can be null here, because the && chain stops at the first call that fails.
    if (pRot != nullptr) pRot->Release();
    if (pMoniker != nullptr) pMoniker->Release();
    return pQuery;
}

// How many entries of the running object table carry the handler's moniker.
int CountRegistered() {
    IMoniker* pMoniker = nullptr;
    IRunningObjectTable* pRot = nullptr;
    IEnumMoniker* pEnum = nullptr;
    int count = 0;
    if (SUCCEEDED(::CreateClassMoniker(CAutoplayMgr::CLSID_CancelAutoplay, &pMoniker)) &&
        SUCCEEDED(::GetRunningObjectTable(0, &pRot)) && SUCCEEDED(pRot->EnumRunning(&pEnum))) {
        IMoniker* pItem = nullptr;
        while (pEnum->Next(1, &pItem, nullptr) == S_OK) {
            // IsEqual answers S_FALSE for a different moniker, which SUCCEEDED would accept, so
            // the result is compared with S_OK itself.
            if (pItem->IsEqual(pMoniker) == S_OK) ++count;
            pItem->Release();
        }
        pEnum->Release();
    }
    if (pRot != nullptr) pRot->Release();
    if (pMoniker != nullptr) pMoniker->Release();
    return count;
}

class AutoplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // COM has to be up before any moniker or table call in the test body.
        ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
        DeleteValue();
    }
    // Runs after the test body has returned, so its local managers are destroyed while COM is
    // still up.
    void TearDown() override { ::CoUninitialize(); }
};

TEST_F(AutoplayTest, RegisteredWhileInitialisedAndRemovedAfter) {
    CAutoplayMgr mgr;
    EXPECT_FALSE(ValueExists());
    EXPECT_EQ(nullptr, FindRegistered());

    ASSERT_EQ(S_OK, mgr.Initialize());
    EXPECT_TRUE(mgr.IsInitialized());
    EXPECT_NE(0u, mgr.GetRotCookie());
    DWORD type = 0, size = 0;
    ASSERT_TRUE(ReadValue(type, size));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ(2u, size);
    EXPECT_EQ(1, CountRegistered());

    // 'e' - 'a' is 4, the index of E: counted from A: as 0.
    mgr.AddDrive('e' - 'a');
    IQueryCancelAutoPlay* pQuery = FindRegistered();
    ASSERT_NE(nullptr, pQuery);
    EXPECT_EQ(S_FALSE, pQuery->AllowAutoPlay(L"E:\\", 0x40, L"LABEL", 0x1234));
    // 0x40 | 0x8 is 0x48, which still holds bit 0x40, so the extra bit changes nothing; nor do the
    // letter's case, the label or the serial number.
    EXPECT_EQ(S_FALSE, pQuery->AllowAutoPlay(L"e:\\", 0x40 | 0x8, L"label", 0));
    EXPECT_EQ(S_OK, pQuery->AllowAutoPlay(L"F:\\", 0x40, L"", 0));
    EXPECT_EQ(S_OK, pQuery->AllowAutoPlay(L"E:\\", 0x8, L"", 0));  // no unknown-content bit
    IUnknown* pUnk = nullptr;
    EXPECT_EQ(S_OK, pQuery->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pUnk)));
    ASSERT_NE(nullptr, pUnk);
    pUnk->Release();
    // Starts as a non-null pointer, so the check below can tell that a refused QueryInterface
    // wrote null to it.
    void* pOther = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, pQuery->QueryInterface(IID_IDispatch, &pOther));
    EXPECT_EQ(nullptr, pOther);

    EXPECT_EQ(S_OK, mgr.Uninitialize());
    EXPECT_FALSE(mgr.IsInitialized());
    EXPECT_EQ(0u, mgr.GetRotCookie());
    EXPECT_FALSE(ValueExists());
    EXPECT_EQ(0, CountRegistered());
    EXPECT_EQ(nullptr, FindRegistered());
    // The object we still hold no longer reaches the manager: it allows.
    EXPECT_EQ(S_OK, pQuery->AllowAutoPlay(L"E:\\", 0x40, L"", 0));
    // Zero means this was the last reference: the manager and the table have given up theirs.
    EXPECT_EQ(0u, pQuery->Release());
}

TEST_F(AutoplayTest, SecondInitializeDoesNothing) {
    CAutoplayMgr mgr;
    ASSERT_EQ(S_OK, mgr.Initialize());
    const DWORD cookie = mgr.GetRotCookie();
    // With the value deleted behind the manager's back, a second registration would show by
    // bringing it back.
    DeleteValue();
    EXPECT_EQ(S_OK, mgr.Initialize());
    EXPECT_EQ(cookie, mgr.GetRotCookie());
    EXPECT_FALSE(ValueExists());  // not written again
    EXPECT_EQ(1, CountRegistered());
    EXPECT_EQ(S_OK, mgr.Initialize());
    EXPECT_EQ(1, CountRegistered());
    mgr.Uninitialize();
    EXPECT_EQ(0, CountRegistered());
    // A new round registers again.
    ASSERT_EQ(S_OK, mgr.Initialize());
    EXPECT_TRUE(ValueExists());
    EXPECT_EQ(1, CountRegistered());
}

TEST_F(AutoplayTest, DestructorUninitializes) {
    {
        // The inner block ends the manager's life before the checks, without a call to
        // Uninitialize.
        CAutoplayMgr mgr;
        ASSERT_EQ(S_OK, mgr.Initialize());
        EXPECT_EQ(1, CountRegistered());
    }
    EXPECT_EQ(0, CountRegistered());
    EXPECT_FALSE(ValueExists());
}

TEST_F(AutoplayTest, UninitializeWithoutInitializeTouchesNothing) {
    CAutoplayMgr mgr;
    // Writes the value without Initialize, so the manager is not initialised and the Uninitialize
    // below must leave the value in place.
    ASSERT_EQ(S_OK, mgr.SetCancelAutoplayRegistry(TRUE));
    EXPECT_EQ(S_OK, mgr.Uninitialize());
    EXPECT_TRUE(ValueExists());
    ASSERT_EQ(S_OK, mgr.SetCancelAutoplayRegistry(FALSE));
    EXPECT_FALSE(ValueExists());
    // Deleting an absent value: its registry error as an HRESULT.
    EXPECT_EQ(static_cast<HRESULT>(0x80070002), mgr.SetCancelAutoplayRegistry(FALSE));
}

TEST(AutoplayDrives, DriveMaskTakesIndexModulo32) {
    CAutoplayMgr mgr;
    for (int i = 0; i < 32; ++i) EXPECT_TRUE(mgr.IsDriveAllowed(i));
    // 'E' - 'a' is 69 - 97 = -28, and -28 modulo 32 is 4, the same bit as for 'e'.
    mgr.AddDrive('E' - 'a');  // an upper-case letter gives the same bit
    EXPECT_EQ(1u << 4, mgr.GetDriveMask());
    EXPECT_FALSE(mgr.IsDriveAllowed(4));
    // 36 is 32 + 4, so it wraps to the bit of E:.
    EXPECT_FALSE(mgr.IsDriveAllowed(36));
    EXPECT_TRUE(mgr.IsDriveAllowed(5));
    mgr.AddDrive(25);
    EXPECT_EQ((1u << 4) | (1u << 25), mgr.GetDriveMask());
    EXPECT_FALSE(mgr.IsDriveAllowed(25));
}

TEST(AutoplayDrives, CancelObjectAnswers) {
    CAutoplayMgr mgr;
    mgr.AddDrive('e' - 'a');
    CQueryCancelAutoPlay* p = new CQueryCancelAutoPlay;
    EXPECT_EQ(0u, p->GetContentTypeMask());
    EXPECT_EQ(nullptr, p->GetOwner());
    // Without a mask everything is allowed.
    EXPECT_EQ(S_OK, p->AllowAutoPlay(L"E:\\", 0x40, L"", 0));
    p->SetContentTypeMask(0x40);
    // Without an owner everything is allowed.
    EXPECT_EQ(S_OK, p->AllowAutoPlay(L"E:\\", 0x40, L"", 0));
    // A refusal needs both the mask and the owner; from here on both are set.
    p->SetOwner(&mgr);
    // 0xFFFFFFFF is refused because it contains 0x40, while 0x04 and 0 do not. D: and F: were not
    // added to the mask, and an empty or null path names no drive, so those are allowed.
    struct Case {
        const wchar_t* path;
        DWORD type;
        HRESULT result;
    } cases[] = {
        {L"E:\\", 0x40, S_FALSE}, {L"e:\\", 0x40, S_FALSE}, {L"e:", 0xFFFFFFFF, S_FALSE},
        {L"E:\\", 0x04, S_OK},    {L"E:\\", 0, S_OK},       {L"D:\\", 0x40, S_OK},
        {L"f:\\", 0x40, S_OK},    {L"", 0x40, S_OK},        {nullptr, 0x40, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.path ? c.path : L"(null)") << " " << c.type);
        EXPECT_EQ(c.result, p->AllowAutoPlay(c.path, c.type, nullptr, 0));
    }
    // A count of 2 shows that the new object started with one reference; p must not be used after
    // the second Release.
    EXPECT_EQ(2u, p->AddRef());
    EXPECT_EQ(1u, p->Release());
    EXPECT_EQ(0u, p->Release());
}

}  // namespace
