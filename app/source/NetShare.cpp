/*
 * Loads a network library at run time and finds the computer's domain or workgroup name. Instance
 * creates the shared object once, runs Init and registers its deletion at exit. Init fills the
 * function pointers that GetDomainName uses on the NT family; on 9x the name comes from the
 * registry instead. A missing library or export leaves null pointers, which are tested before use.
 */
#include "NetShare.h"

#include <cstdlib>
#include <new>

#include "LogScope.h"

namespace {

CNetShare* g_pNetShare = nullptr;

void DeleteNetShare() {
    delete g_pNetShare;
    g_pNetShare = nullptr;
}

template <class T>
T EntryPoint(HMODULE hModule, const char* pszName) {
    // Gives null when the library does not export the name, so the result has to be tested before
    // a call.
    return reinterpret_cast<T>(reinterpret_cast<void*>(::GetProcAddress(hModule, pszName)));
}

}  // namespace

CNetShare* CNetShare::Instance() {
    if (g_pNetShare == nullptr) {
        CLogScope scope(L"CNetShare::Instance");
        g_pNetShare = new (std::nothrow) CNetShare(IsRunningOnNT());
        if (g_pNetShare == nullptr) {
            CLogScope trace(L"Pocketfob Instance fail!\n", TRUE);
            return nullptr;
        }
        // The result is not passed on: callers get the object even when the library did not load,
        // and can ask IsLoaded.
        g_pNetShare->Init();
        atexit(&DeleteNetShare);
    }
    return g_pNetShare;
}

BOOL CNetShare::IsRunningOnNT() {
    OSVERSIONINFOW info = {};
    // GetVersionExW needs the structure size filled in beforehand. If the call fails, the system
    // is treated as 9x.
    info.dwOSVersionInfoSize = sizeof(info);
    return ::GetVersionExW(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

CNetShare::CNetShare(BOOL bNTFamily, LPCWSTR lpszLibrary) : m_bNTFamily(bNTFamily) {
    CLogScope trace(L"CNetShare CTor\n", TRUE);
    if (lpszLibrary != nullptr)
        m_strLibrary = lpszLibrary;
    else
        m_strLibrary = bNTFamily ? L"NETAPI32.DLL" : L"SVRAPI.DLL";
}

CNetShare::~CNetShare() {
    CLogScope trace(L"CNetShare ~DTor\n", TRUE);
    // These point into the library, so they are cleared before it is unloaded.
    m_pfnNetShareEnum = nullptr;
    m_pfnDsGetDcName = nullptr;
    m_pfnNetApiBufferFree = nullptr;
    if (m_hLibrary != nullptr) ::FreeLibrary(m_hLibrary);
    m_hLibrary = nullptr;
}

BOOL CNetShare::Init() {
    CLogScope scope(L"CNetShare::Init");
    if (m_bInitDone) return IsLoaded();
    // Set before loading, so a failed load is not tried again; later calls just return IsLoaded.
    m_bInitDone = TRUE;
    CLogScope trace(L"CNetShare Init\n", TRUE);
    m_hLibrary = ::LoadLibraryW(m_strLibrary);
    if (m_hLibrary == nullptr) {
        CLogScope traceFail(L"LoadLibrary(%s) failed", TRUE, (LPCWSTR)m_strLibrary);
        return FALSE;
    }
    m_pfnNetShareEnum = EntryPoint<PFN_NETSHAREENUM>(m_hLibrary, "NetShareEnum");
    if (m_bNTFamily) {
        m_pfnDsGetDcName = EntryPoint<PFN_DSGETDCNAMEW>(m_hLibrary, "DsGetDcNameW");
        m_pfnNetApiBufferFree = EntryPoint<PFN_NETAPIBUFFERFREE>(m_hLibrary, "NetApiBufferFree");
    }
    // TRUE means that the library is loaded, not that every entry point was found.
    return TRUE;
}

CString CNetShare::GetDomainName() {
    CLogScope scope(L"CNetShare::GetDomainName");
    if (!m_bNTFamily) return GetWorkgroup();

    CString strDomain;
    if (m_pfnDsGetDcName == nullptr) {
        CLogScope trace(L"GetAccountID - DsGetDomainNameProc == NULL", TRUE);
        return strDomain;
    }
    PDOMAIN_CONTROLLER_INFOW pInfo = nullptr;
    // The null names ask about the local computer and its own domain. The function allocates the
    // result, which NetApiBufferFree has to release.
    const DWORD dwResult = m_pfnDsGetDcName(nullptr, nullptr, nullptr, nullptr, DS_RETURN_DNS_NAME, &pInfo);
    if (dwResult != 0) {
        CLogScope trace(L"GetAccountID - no domain name", TRUE);
    }
    if (pInfo != nullptr) {
        // Only what a successful query returned is read.
        if (dwResult == 0 && pInfo->DomainName != nullptr) strDomain = pInfo->DomainName;
        if (m_pfnNetApiBufferFree != nullptr) m_pfnNetApiBufferFree(pInfo);
    }
    return strDomain;
}

CString CNetShare::GetWorkgroup() {
    static const wchar_t* const kKeys[] = {L"SYSTEM\\CurrentControlSet\\Services\\MSNP32\\NetworkProvider",
                                           L"SYSTEM\\CurrentControlSet\\Services\\VxD\\VNETSUP"};
    CString strValue;
    for (const wchar_t* pszKey : kKeys) {
        CLogScope traceKey(L"GetDomainName - open key %s\n", TRUE, pszKey);
        HKEY hKey = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, pszKey, 0, KEY_READ, &hKey) == ERROR_SUCCESS) {
            wchar_t buffer[261] = {};
            DWORD dwType = 0;
            // Offers 260 of the 261 characters (520 bytes), which keeps the last one free for a
            // terminator, since registry strings may be stored without one. A longer value makes
            // the query fail and the next key is tried.
            DWORD cbData = 260 * sizeof(wchar_t);
            if (::RegQueryValueExW(hKey, L"Workgroup", nullptr, &dwType, reinterpret_cast<BYTE*>(buffer), &cbData) ==
                    ERROR_SUCCESS &&
                (dwType == REG_SZ || dwType == REG_EXPAND_SZ)) {
                buffer[260] = L'\0';
                strValue = buffer;
            }
            ::RegCloseKey(hKey);
        }
        // The first key with a non-empty value wins.
        if (!strValue.IsEmpty()) break;
    }
    CLogScope traceValue(L"GetDomainName - key value %s\n", TRUE, (LPCWSTR)strValue);
    return strValue;
}
