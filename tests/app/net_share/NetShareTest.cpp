// The network library loader: entry points taken by system family, missing
// libraries and functions, the domain query and the 9x workgroup keys.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <dsgetdc.h>

#include "NetShare.h"

namespace {

CString StandInPath() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash != nullptr) slash[1] = L'\0';
    return CString(path) + L"NetApiStandIn.dll";
}

TEST(NetShare, InstanceLoadsTheSystemLibrary) {
    ASSERT_TRUE(CNetShare::IsRunningOnNT());
    CNetShare* p = CNetShare::Instance();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(p, CNetShare::Instance());
    EXPECT_TRUE(p->IsNTFamily());
    EXPECT_TRUE(p->IsLoaded());
    HMODULE hNetApi = ::GetModuleHandleW(L"netapi32.dll");
    ASSERT_NE(nullptr, hNetApi);
    // Comparing addresses shows that the pointer comes from this very library. Two nulls would
    // also be equal, which is why the null checks follow.
    EXPECT_EQ(reinterpret_cast<void*>(::GetProcAddress(hNetApi, "NetShareEnum")),
              reinterpret_cast<void*>(p->GetNetShareEnum()));
    EXPECT_EQ(reinterpret_cast<void*>(::GetProcAddress(hNetApi, "DsGetDcNameW")),
              reinterpret_cast<void*>(p->GetDsGetDcName()));
    EXPECT_EQ(reinterpret_cast<void*>(::GetProcAddress(hNetApi, "NetApiBufferFree")),
              reinterpret_cast<void*>(p->GetNetApiBufferFree()));
    EXPECT_NE(nullptr, p->GetNetShareEnum());
    ASSERT_NE(nullptr, p->GetDsGetDcName());

    // The answer agrees with the system's own query (no domain on this host).
    PDOMAIN_CONTROLLER_INFOW pInfo = nullptr;
    DWORD dwResult = p->GetDsGetDcName()(nullptr, nullptr, nullptr, nullptr, DS_RETURN_DNS_NAME, &pInfo);
    // Stays empty if the query fails, and GetDomainName must then be empty too.
    CString expected;
    if (dwResult == 0 && pInfo != nullptr) expected = pInfo->DomainName;
    if (pInfo != nullptr) p->GetNetApiBufferFree()(pInfo);
    EXPECT_EQ(expected, p->GetDomainName());
}

TEST(NetShare, LibraryWithoutTheFunctions) {
    // A library that surely loads but has none of the three functions: Init reports the loading,
    // not what was found, so callers must check each pointer for null.
    CNetShare share(TRUE, L"kernel32.dll");
    EXPECT_TRUE(share.Init());
    EXPECT_TRUE(share.IsLoaded());
    EXPECT_EQ(nullptr, share.GetNetShareEnum());
    EXPECT_EQ(nullptr, share.GetDsGetDcName());
    EXPECT_EQ(nullptr, share.GetNetApiBufferFree());
    EXPECT_TRUE(share.GetDomainName().IsEmpty());
}

TEST(NetShare, MissingLibrary) {
    CNetShare share(TRUE, L"QhNoSuchNetLibrary.dll");
    EXPECT_FALSE(share.Init());
    // The repeated call must give the same answer as the first.
    EXPECT_FALSE(share.Init());  // once per object
    EXPECT_FALSE(share.IsLoaded());
    EXPECT_EQ(nullptr, share.GetNetShareEnum());
    EXPECT_EQ(nullptr, share.GetDsGetDcName());
    EXPECT_TRUE(share.GetDomainName().IsEmpty());
}

typedef LONG(WINAPI* PFN_FREECOUNT)();
typedef void(WINAPI* PFN_SETRESULT)(DWORD);

TEST(NetShare, DomainNameFromTheControllerQuery) {
    const CString path = StandInPath();
    CNetShare share(TRUE, path);
    ASSERT_TRUE(share.Init());
    EXPECT_EQ(nullptr, share.GetNetShareEnum());
    ASSERT_NE(nullptr, share.GetDsGetDcName());
    // The same loaded copy that share uses, so its counter and result are shared. No reference is
    // added: the handle is good only while share keeps the library loaded.
    HMODULE hStandIn = ::GetModuleHandleW(path);
    ASSERT_NE(nullptr, hStandIn);
    auto freeCount =
        reinterpret_cast<PFN_FREECOUNT>(reinterpret_cast<void*>(::GetProcAddress(hStandIn, "StandInFreeCount")));
    auto setResult =
        reinterpret_cast<PFN_SETRESULT>(reinterpret_cast<void*>(::GetProcAddress(hStandIn, "StandInSetResult")));
    ASSERT_NE(nullptr, freeCount);
    ASSERT_NE(nullptr, setResult);

    EXPECT_EQ(CString(L"corp.quillhaven.test"), share.GetDomainName());  // asked with the DNS-name flag only
    // The counter starts at 0 when the library is loaded, so the first query's release makes it 1.
    EXPECT_EQ(1, freeCount());
    // A failed query gives no name; what it returned is still freed.
    setResult(ERROR_NO_SUCH_DOMAIN);
    EXPECT_TRUE(share.GetDomainName().IsEmpty());
    EXPECT_EQ(2, freeCount());
    // The result lives in the library and not in share, so it is put back for later queries.
    setResult(0);
}

// The tests write real keys under HKEY_LOCAL_MACHINE, so both are deleted before and after each
// test. Deleting a key that does not exist just fails, and that result is ignored.
class Workgroup9x : public ::testing::Test {
protected:
    static constexpr const wchar_t* kFirst = L"SYSTEM\\CurrentControlSet\\Services\\MSNP32\\NetworkProvider";
    static constexpr const wchar_t* kSecond = L"SYSTEM\\CurrentControlSet\\Services\\VxD\\VNETSUP";
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear() {
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kFirst);
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSecond);
    }
    // The data size is in bytes and includes the terminator: FIRSTGROUP gives (10 + 1) * 2 = 22. A
    // failed ASSERT leaves only this function, and the test goes on.
    static void Set(const wchar_t* key, const wchar_t* value) {
        HKEY hKey = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr));
        ::RegSetValueExW(hKey, L"Workgroup", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                         static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
        ::RegCloseKey(hKey);
    }
};

TEST_F(Workgroup9x, TakesOnlyShareEnumAndReadsTheWorkgroupKeys) {
    // A library that has all three functions: on 9x only share enumeration is taken.
    CNetShare share(FALSE, StandInPath());
    EXPECT_FALSE(share.IsNTFamily());
    ASSERT_TRUE(share.Init());
    EXPECT_EQ(nullptr, share.GetDsGetDcName());
    EXPECT_EQ(nullptr, share.GetNetApiBufferFree());

    EXPECT_TRUE(share.GetDomainName().IsEmpty());  // neither key
    // The second key is written first, so that its value is seen before the first key exists and
    // then serves as the fallback in the steps below.
    Set(kSecond, L"SECONDGROUP");
    EXPECT_EQ(CString(L"SECONDGROUP"), share.GetDomainName());
    Set(kFirst, L"");
    EXPECT_EQ(CString(L"SECONDGROUP"), share.GetDomainName());  // empty first value: the second key
    Set(kFirst, L"FIRSTGROUP");
    EXPECT_EQ(CString(L"FIRSTGROUP"), share.GetDomainName());
    // The second key still holds SECONDGROUP, so an unreadable first value shows up as that name
    // and not as an empty one.
    const CString longName(L'W', 300);
    Set(kFirst, longName);  // more than 260 characters: not read
    EXPECT_EQ(CString(L"SECONDGROUP"), share.GetDomainName());
    // The longest name that fits: 259 characters and the terminator make 260.
    const CString fits(L'W', 259);
    Set(kFirst, fits);
    EXPECT_EQ(fits, share.GetDomainName());
}

TEST(NetShare, NineXLibraryName) {
    CNetShare share(FALSE);
    // The result is not checked, because whether the default 9x library exists depends on the
    // host.
    share.Init();
    // Whatever the host has: a 9x library never yields the NT-only functions.
    EXPECT_EQ(nullptr, share.GetDsGetDcName());
    EXPECT_EQ(nullptr, share.GetNetApiBufferFree());
    // If something was loaded, it must be the library expected for 9x.
    if (share.IsLoaded()) {
        EXPECT_NE(nullptr, ::GetModuleHandleW(L"svrapi.dll"));
    }
}

}  // namespace
