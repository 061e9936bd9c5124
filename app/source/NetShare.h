#pragma once
// Loader of the host's optional network functions: share enumeration, the
// domain controller query and the buffer release of the network library.

#include <afxwin.h>

#include <dsgetdc.h>

class CNetShare {
public:
    typedef DWORD(WINAPI* PFN_NETSHAREENUM)(LPVOID, DWORD, LPBYTE*, DWORD, LPDWORD, LPDWORD, LPDWORD);
    typedef DWORD(WINAPI* PFN_DSGETDCNAMEW)(LPCWSTR, LPCWSTR, GUID*, LPCWSTR, ULONG, PDOMAIN_CONTROLLER_INFOW*);
    typedef DWORD(WINAPI* PFN_NETAPIBUFFERFREE)(LPVOID);

    // The process-wide object, created and initialised by the first call and
    // deleted at exit; null when it cannot be allocated.
    static CNetShare* Instance();

    // The computer's domain (NT family, DNS name through the domain
    // controller query) or workgroup (9x); empty when unknown.
    CString GetDomainName();

    BOOL IsLoaded() const { return m_hLibrary != nullptr; }
    BOOL IsNTFamily() const { return m_bNTFamily; }
    PFN_NETSHAREENUM GetNetShareEnum() const { return m_pfnNetShareEnum; }
    PFN_DSGETDCNAMEW GetDsGetDcName() const { return m_pfnDsGetDcName; }
    PFN_NETAPIBUFFERFREE GetNetApiBufferFree() const { return m_pfnNetApiBufferFree; }

    // For the process-wide object and for tests: the system family and the
    // library to load (null: "NETAPI32.DLL" on NT, "SVRAPI.DLL" on 9x).
    explicit CNetShare(BOOL bNTFamily, LPCWSTR lpszLibrary = nullptr);
    CNetShare(const CNetShare&) = delete;
    CNetShare& operator=(const CNetShare&) = delete;
    virtual ~CNetShare();

    // Loads the library and takes the entry points, once; whether it is loaded.
    BOOL Init();

    static BOOL IsRunningOnNT();

private:
    CString GetWorkgroup();

    BOOL m_bNTFamily;
    CString m_strLibrary;
    BOOL m_bInitDone = FALSE;
    HMODULE m_hLibrary = nullptr;
    PFN_NETSHAREENUM m_pfnNetShareEnum = nullptr;
    PFN_DSGETDCNAMEW m_pfnDsGetDcName = nullptr;
    PFN_NETAPIBUFFERFREE m_pfnNetApiBufferFree = nullptr;
};
