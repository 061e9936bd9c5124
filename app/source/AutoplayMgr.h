#pragma once
// Cancels the shell's AutoPlay for the drives the application manages: a
// cancel object registered in the running object table under a class moniker
// of the handler's class id, which is listed in the registry.

#include <afxwin.h>

#include <objbase.h>
#include <shobjidl.h>

class CAutoplayMgr;

// The cancel object the shell asks before it starts AutoPlay.
class CQueryCancelAutoPlay : public IQueryCancelAutoPlay {
public:
    CQueryCancelAutoPlay() = default;
    virtual ~CQueryCancelAutoPlay() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // S_OK: AutoPlay may run; S_FALSE: cancelled.
    STDMETHODIMP AllowAutoPlay(LPCWSTR pszPath, DWORD dwContentType, LPCWSTR pszLabel, DWORD dwSerialNumber) override;

    void SetContentTypeMask(DWORD dwMask) { m_dwContentTypeMask = dwMask; }
    DWORD GetContentTypeMask() const { return m_dwContentTypeMask; }
    void SetOwner(CAutoplayMgr* pOwner) { m_pOwner = pOwner; }
    CAutoplayMgr* GetOwner() const { return m_pOwner; }

private:
    LONG m_cRef = 1;
    DWORD m_dwContentTypeMask = 0;
    CAutoplayMgr* m_pOwner = nullptr;
};

class CAutoplayMgr {
public:
    // {C1378F03-FDA3-462F-9597-4B62D46137A4}
    static const CLSID CLSID_CancelAutoplay;
    // Content type of unknown content (ARCONTENT_UNKNOWNCONTENT).
    enum { CONTENT_TYPE_MASK = 0x40 };

    CAutoplayMgr() = default;
    CAutoplayMgr(const CAutoplayMgr&) = delete;
    CAutoplayMgr& operator=(const CAutoplayMgr&) = delete;
    virtual ~CAutoplayMgr();

    // The process-wide manager.
    static CAutoplayMgr& Instance();

    // Lists the handler in the registry and registers the cancel object; once.
    // COM must be initialised on the calling thread.
    HRESULT Initialize();
    HRESULT Uninitialize();
    // Index = drive letter - 'a'; taken modulo 32.
    void AddDrive(int nIndex);
    virtual BOOL IsDriveAllowed(int nIndex);
    // Sets (on) or deletes (off) the handler's value under the cancel key.
    HRESULT SetCancelAutoplayRegistry(BOOL bOn);

    BOOL IsInitialized() const { return m_bInitialized; }
    DWORD GetRotCookie() const { return m_dwRotCookie; }
    DWORD GetDriveMask() const { return m_dwDriveMask; }

private:
    DWORD m_dwRotCookie = 0;
    BOOL m_bInitialized = FALSE;
    DWORD m_dwDriveMask = 0;
    CQueryCancelAutoPlay* m_pCancel = nullptr;
};
