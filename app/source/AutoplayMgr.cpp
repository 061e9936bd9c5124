/*
 * Stops the shell from starting AutoPlay on chosen drives. AddDrive marks a drive in a bit mask,
 * and Initialize lists the handler in the registry and puts a cancel object in the running object
 * table. The shell then calls AllowAutoPlay on that object, which asks its owning manager through
 * IsDriveAllowed. Uninitialize takes both entries back and cuts the link from object to manager;
 * the manager's destructor calls it too.
 */
#include "AutoplayMgr.h"

#include <new>

#include "LogScope.h"

namespace {

const wchar_t kCancelKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers\\CancelAutoplay\\CLSID";

CAutoplayMgr g_autoplayMgr;

// Packs a Win32 error into a failure HRESULT: 5, access denied, becomes 0x80070005. An input of 0
// would give 0x80070000, still a failure, so success has to be sorted out before the call.
HRESULT FromRegistryError(LONG lError) {
    return static_cast<HRESULT>(0x80070000u | (static_cast<DWORD>(lError) & 0xFFFFu));
}

}  // namespace

const CLSID CAutoplayMgr::CLSID_CancelAutoplay = {
    0xC1378F03, 0xFDA3, 0x462F, {0x95, 0x97, 0x4B, 0x62, 0xD4, 0x61, 0x37, 0xA4}};

// ---- CQueryCancelAutoPlay ----

STDMETHODIMP CQueryCancelAutoPlay::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, __uuidof(IQueryCancelAutoPlay)) || IsEqualIID(riid, IID_IUnknown)) {
        *ppv = static_cast<IQueryCancelAutoPlay*>(this);
        // The reference handed out belongs to the caller, who must release it.
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CQueryCancelAutoPlay::AddRef() {
    return static_cast<ULONG>(::InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CQueryCancelAutoPlay::Release() {
    // The count is kept in a local because the member is gone once the object deletes itself.
    const LONG cRef = ::InterlockedDecrement(&m_cRef);
    if (cRef == 0) delete this;
    return static_cast<ULONG>(cRef);
}

STDMETHODIMP CQueryCancelAutoPlay::AllowAutoPlay(LPCWSTR pszPath, DWORD dwContentType, LPCWSTR pszLabel,
                                                 DWORD /*dwSerialNumber*/) {
    CLogScope trace(L"AllowAutoPlay %s, %s\r\n", TRUE, pszPath != nullptr ? pszPath : L"",
                    pszLabel != nullptr ? pszLabel : L"");
    // Content without a bit in the mask is let through before the drive is looked at. The mask
    // starts at 0, which would let everything through, so Initialize sets it before registering
    // the object.
    if ((dwContentType & m_dwContentTypeMask) == 0) return S_OK;
    CString strPath(pszPath != nullptr ? pszPath : L"");
    strPath.MakeUpper();
    if (strPath.IsEmpty()) return S_OK;
    // "e:\" becomes 'E' - 'A' = 4, the same index AddDrive gets for 'e' - 'a'. A network path
    // starts with a backslash and gives 27, beyond the 25 of drive Z.
    const int nIndex = static_cast<int>(strPath[0]) - L'A';
    CLogScope traceIndex(L"AllowAutoPlay index = %d\r\n", TRUE, nIndex);
    if (m_pOwner != nullptr && !m_pOwner->IsDriveAllowed(nIndex)) {
        CLogScope traceCancel(L"AutoPlay CANCELED index = %d\r\n", TRUE, nIndex);
        return S_FALSE;
    }
    return S_OK;
}

// ---- CAutoplayMgr ----

CAutoplayMgr& CAutoplayMgr::Instance() {
    return g_autoplayMgr;
}

CAutoplayMgr::~CAutoplayMgr() {
    Uninitialize();
}

void CAutoplayMgr::AddDrive(int nIndex) {
    CLogScope trace(L"CAutoplayMgr::AddDrive start, drive = %c", TRUE, static_cast<wchar_t>(nIndex + 'a'));
    // A set bit means AutoPlay is cancelled for that drive: index 4 sets 0x10. The modulo keeps
    // the shift below 32, so an index of 32 lands on bit 0. Uninitialize leaves the mask as it is,
    // so marked drives stay marked for a later Initialize.
    m_dwDriveMask |= 1u << (static_cast<unsigned>(nIndex) % 32u);
}

BOOL CAutoplayMgr::IsDriveAllowed(int nIndex) {
    return (m_dwDriveMask & (1u << (static_cast<unsigned>(nIndex) % 32u))) == 0 ? TRUE : FALSE;
}

// The key is in the machine-wide hive, so without the rights to write there this fails, and
// Initialize fails with it.
HRESULT CAutoplayMgr::SetCancelAutoplayRegistry(BOOL bOn) {
    const REGSAM access = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;
    HKEY hKey = nullptr;
    LONG lResult = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCancelKey, 0, access, &hKey);
    if (lResult == ERROR_FILE_NOT_FOUND)
        lResult = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCancelKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                    nullptr, &hKey, nullptr);
    if (lResult != ERROR_SUCCESS) return FromRegistryError(lResult);

    LPOLESTR pszClsid = nullptr;
    HRESULT hr = ::StringFromCLSID(CLSID_CancelAutoplay, &pszClsid);
    if (FAILED(hr)) {
        ::RegCloseKey(hKey);
        return hr;
    }
    CString strName(pszClsid);
    ::CoTaskMemFree(pszClsid);
    // The value's name is the class id without braces, while StringFromCLSID writes it with them.
    strName.Remove(L'{');
    strName.Remove(L'}');

    if (bOn) {
        const wchar_t empty[1] = {L'\0'};
        // The size is in bytes and includes the terminator, here 2.
        lResult = ::RegSetValueExW(hKey, strName, 0, REG_SZ, reinterpret_cast<const BYTE*>(empty), sizeof(empty));
    } else {
        // Deleting a value that is not there is reported as an error, 0x80070002.
        lResult = ::RegDeleteValueW(hKey, strName);
    }
    ::RegCloseKey(hKey);
    return lResult == ERROR_SUCCESS ? S_OK : FromRegistryError(lResult);
}

HRESULT CAutoplayMgr::Initialize() {
    CLogScope trace(L"CAutoplayMgr::Initialize start", TRUE);
    if (m_bInitialized) return S_OK;

    HRESULT hr = SetCancelAutoplayRegistry(TRUE);
    if (FAILED(hr)) return hr;

    IMoniker* pMoniker = nullptr;
    IRunningObjectTable* pRot = nullptr;
    hr = ::CreateClassMoniker(CLSID_CancelAutoplay, &pMoniker);
    if (SUCCEEDED(hr)) hr = ::GetRunningObjectTable(0, &pRot);
    if (SUCCEEDED(hr)) {
        // Created with a count of 1, which is the manager's own reference.
        m_pCancel = new (std::nothrow) CQueryCancelAutoPlay;
        if (m_pCancel == nullptr) hr = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) {
        m_pCancel->SetContentTypeMask(CONTENT_TYPE_MASK);
        IQueryCancelAutoPlay* pQuery = nullptr;
        hr = m_pCancel->QueryInterface(__uuidof(IQueryCancelAutoPlay), reinterpret_cast<void**>(&pQuery));
        if (SUCCEEDED(hr)) {
            // This flag makes the table hold a strong reference, so the object stays alive after
            // pQuery is released. The cookie is the only means to revoke the entry later.
            hr = pRot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, pQuery, pMoniker, &m_dwRotCookie);
            pQuery->Release();
        }
        if (FAILED(hr)) {
            m_dwRotCookie = 0;
            // Drops the creation reference, so the object does not outlive a failed registration.
            m_pCancel->Release();
            m_pCancel = nullptr;
        }
    }
    if (pRot != nullptr) pRot->Release();
    if (pMoniker != nullptr) pMoniker->Release();

    if (SUCCEEDED(hr)) {
        // Linked only after everything has succeeded. Until then the object has no owner and
        // allows AutoPlay.
        m_pCancel->SetOwner(this);
        m_bInitialized = TRUE;
    }
    return hr;
}

HRESULT CAutoplayMgr::Uninitialize() {
    if (!m_bInitialized) return S_OK;
    // A failure here does not stop the revocation below, since the object must be detached in any
    // case.
    HRESULT hr = SetCancelAutoplayRegistry(FALSE);
    IRunningObjectTable* pRot = nullptr;
    HRESULT hrRevoke = ::GetRunningObjectTable(0, &pRot);
    if (SUCCEEDED(hrRevoke)) {
        hrRevoke = pRot->Revoke(m_dwRotCookie);
        pRot->Release();
    }
    if (m_pCancel != nullptr) {
        // Still registered or not, the object must not reach this manager any more.
        m_pCancel->SetOwner(nullptr);
        // The table held its own reference; this drops the one of creation.
        if (SUCCEEDED(hrRevoke)) m_pCancel->Release();
        m_pCancel = nullptr;
    }
    m_dwRotCookie = 0;
    m_bInitialized = FALSE;
    // A failed revocation takes precedence over a registry error; the latter is returned only when
    // the revocation went well.
    return FAILED(hrRevoke) ? hrRevoke : hr;
}
