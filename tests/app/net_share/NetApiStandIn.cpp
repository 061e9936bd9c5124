// A network library with a domain controller query that answers a fixed
// domain, and a buffer release that counts its calls.
#define _DSGETDCAPI_
#include <windows.h>

#include <dsgetdc.h>

#include <cstring>
#include <cwchar>

namespace {

LONG g_freeCount = 0;
// Stays in force until it is set again or the library is unloaded.
DWORD g_result = 0;
const wchar_t kDomain[] = L"corp.quillhaven.test";

}  // namespace

extern "C" DWORD WINAPI DsGetDcNameW(LPCWSTR, LPCWSTR, GUID*, LPCWSTR, ULONG flags, PDOMAIN_CONTROLLER_INFOW* ppInfo) {
    *ppInfo = nullptr;
    // Any other flags are refused, so getting the domain proves that the caller passed exactly
    // this one.
    if (flags != DS_RETURN_DNS_NAME) return ERROR_INVALID_FLAGS;
    // One block holds the structure and the name behind it, so a single release frees both.
    BYTE* p = static_cast<BYTE*>(
        ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(DOMAIN_CONTROLLER_INFOW) + sizeof(kDomain)));
    auto* pInfo = reinterpret_cast<PDOMAIN_CONTROLLER_INFOW>(p);
    pInfo->DomainName = reinterpret_cast<LPWSTR>(p + sizeof(DOMAIN_CONTROLLER_INFOW));
    // The size includes the terminator: 21 characters, 42 bytes.
    memcpy(pInfo->DomainName, kDomain, sizeof(kDomain));
    *ppInfo = pInfo;
    // The buffer is handed over even with an error set, which lets a test see whether the caller
    // frees it then.
    return g_result;
}

extern "C" DWORD WINAPI NetApiBufferFree(LPVOID p) {
    ::InterlockedIncrement(&g_freeCount);
    ::HeapFree(::GetProcessHeap(), 0, p);
    return 0;
}

extern "C" LONG WINAPI StandInFreeCount() {
    return g_freeCount;
}

extern "C" void WINAPI StandInSetResult(DWORD result) {
    g_result = result;
}
