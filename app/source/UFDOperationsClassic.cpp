/*
 * Serves classic drives by turning most facade calls into one call on an SDK wrapper built on the
 * spot over the device object's device. Init has to succeed first, since it binds the cookie
 * object and adds the operation flags. The usual path opens a trace scope, fetches the device
 * object, gives a fixed fallback when there is none, calls the SDK and turns the status into a
 * UFD_RESULT or a plain value. Confirmations and the language are integers kept in cookies through
 * m_cookie instead. What differs between the generations is read from m_traits.
 */
#include "UFDOperationsClassic.h"

#include "LogScope.h"
#include "VEXProxy.h"

#include "DepositConfig.h"
#include "VexCD.h"
#include "VexDeposit.h"
#include "VexTwin.h"
#include "VexUtils.h"

#include <string>

namespace {

// WriteCookie stores every setting under this application name. Changing it, or one of the key
// names, makes writes go to a different entry from the one already on a drive.
const wchar_t kCookieApplication[] = L"Brimsel";
const wchar_t kLoginCookie[] = L"LoginConfirmation";
const wchar_t kLogoutCookie[] = L"LogoutConfirmation";
const wchar_t kWelcomeCookie[] = L"WelcomeConfirmation";
const wchar_t kLangCookie[] = L"Lang";
const wchar_t kNoProxyFalse[] = L"pProxy == NULL, return false";
const wchar_t kNoProxyGeneral[] = L"pProxy == NULL, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR";

UFD_RESULT General() {
    return CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR;
}

// The format needs exactly one %s, which takes the status name.
void TraceStatus(LPCWSTR lpszFormat, vorn::STATUS status) {
    CLogScope log(lpszFormat, TRUE, vorn::getStatusName(status));
}

void Trace(LPCWSTR lpszLine) {
    CLogScope log(lpszLine, TRUE);
}

// Converts to the system ANSI code page in two passes, the first only measuring. Characters the
// code page lacks are replaced, so the result can differ from the input. An empty input measures 1
// and comes back empty.
std::string ToAnsi(const CString& strText) {
    const int nLength = ::WideCharToMultiByte(CP_ACP, 0, strText, -1, nullptr, 0, nullptr, nullptr);
    if (nLength <= 0) return std::string();
    // The length of -1 passed to the conversion makes it count and write the terminator, so the
    // buffer needs room for it.
    std::string text(static_cast<size_t>(nLength), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, strText, -1, &text[0], nLength, nullptr, nullptr);
    // Drops the terminator from the string's length: "abc" measures 4, fills 4 bytes and is cut
    // back to 3.
    text.resize(static_cast<size_t>(nLength - 1));
    return text;
}

}  // namespace

// Keeps a reference to the table, not a copy, so the table must outlive this object.
CUFDOperationsClassic::CUFDOperationsClassic(const Traits& traits) : m_traits(traits) {}

CUFDOperationsClassic::~CUFDOperationsClassic() = default;

// With the class name "CUFDOperationsR7" and the operation "Login" this gives
// "CUFDOperationsR7::Login".
CString CUFDOperationsClassic::ScopeName(LPCWSTR lpszOperation) const {
    return CString(m_traits.pszClassName) + L"::" + lpszOperation;
}

// The base steps run first because they record the device id. On either failure return the cookie
// object is not bound and the flags from the table are not added.
bool CUFDOperationsClassic::Init(const std::wstring& strDeviceId) {
    CLogScope log(ScopeName(L"Init"));
    if (!CUFDOperations::Init(strDeviceId)) {
        Trace(L"init fail, return false");
        return false;
    }
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        Trace(L"pProxy == NULL, return false");
        return false;
    }
    // Until this assignment m_cookie is default-constructed and tied to no drive, so settings must
    // not be read or written before Init.
    m_cookie = vorn::CVexCookie(pProxy->GetDevice());
    AddSupportedOperations(m_traits.dwFlags);
    bool bHasCD = false;
    // The status is not looked at. bHasCD starts as false, so a query that leaves it alone adds no
    // autorun flag.
    vorn::CVexCD(pProxy->GetDevice()).isCDAvailable(bHasCD);
    if (bHasCD) {
        if (m_traits.bTraceAutorun) Trace(L"E_SUPPORTED_OPERATIONS_AUTORUN");
        // The base Init may have set this flag already; flags are combined with OR, so adding it
        // twice changes nothing.
        AddSupportedOperations(E_SUPPORTED_OPERATIONS_AUTORUN);
    }
    return true;
}

// False means either not secured or not known: a missing device object and an SDK error give the
// same answer, told apart only in the trace.
bool CUFDOperationsClassic::IsSecured() {
    CLogScope log(ScopeName(L"IsSecured"));
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        Trace(kNoProxyFalse);
        return false;
    }
    bool bSecured = false;
    const vorn::STATUS status = vorn::CVexDeposit(pProxy->GetDevice()).isSecured(bSecured);
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s, return false", status);
        return false;
    }
    return bSecured;
}

// As in IsSecured, false also covers a state that could not be read.
bool CUFDOperationsClassic::IsWriteProtected() {
    CLogScope log(ScopeName(L"IsWriteProtected"));
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        Trace(kNoProxyFalse);
        return false;
    }
    bool bProtected = false;
    const vorn::STATUS status = vorn::MakeVexUtils(&pProxy->GetDevice()).isWriteProtected(bProtected);
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s, return false", status);
        return false;
    }
    return bProtected;
}

// Asks the drive itself, while IsLoggedInByApp reports the flag that Login and Logout keep in this
// object. The two can differ, for example when another program opened the secured area.
bool CUFDOperationsClassic::IsLoggedIn() {
    CLogScope log(ScopeName(L"IsLoggedIn"));
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        Trace(kNoProxyFalse);
        return false;
    }
    bool bOpen = false;
    const vorn::STATUS status = vorn::CVexDeposit(pProxy->GetDevice()).isLoggedIn(bOpen);
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s, return false", status);
        return false;
    }
    return bOpen;
}

UFD_RESULT CUFDOperationsClassic::Login(const CString& strPassword) {
    CLogScope log(ScopeName(L"Login"));
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        Trace(kNoProxyGeneral);
        return General();
    }
    const vorn::STATUS status = vorn::CVexDeposit(pProxy->GetDevice()).login(strPassword, 1);
    // Set on success only, so a rejected password leaves the flag as it was.
    if (status == vorn::kStatusOk) SetLoggedInByApp(true);
    return CUFDOperationsErrors::GetError(status);
}

// GetError keeps a volume that could not be locked apart from other failures: SDK status 202 comes
// back as MEDIA_LOCK_FAIL (2), and any other nonzero status as GENERAL_ERROR (1).
UFD_RESULT CUFDOperationsClassic::Logout(bool bForce) {
    CLogScope log(ScopeName(L"Logout"));
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        Trace(m_traits.pszNoProxyGeneral);
        return General();
    }
    // A forced logout flushes the volume first and gives up if that fails, so the SDK logout is
    // not reached and the logged-in flag stays unchanged. An unforced logout skips the flush and
    // passes 1 instead of 0.
    if (bForce && !Flush()) {
        Trace(m_traits.pszFlushFail);
        return General();
    }
    const vorn::STATUS status = vorn::CVexDeposit(pProxy->GetDevice()).logout(bForce ? 0 : 1);
    if (status == vorn::kStatusOk) SetLoggedInByApp(false);
    return CUFDOperationsErrors::GetError(status);
}

// Returns 0 on failure too, so a caller cannot tell a count of zero from an unreadable one.
int CUFDOperationsClassic::GetCurNOA() {
    CLogScope log(ScopeName(L"GetCurNOA"));
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        Trace(m_traits.pszNoProxyCurNOA);
        return 0;
    }
    vorn::CVexNOA attempts = {};
    const vorn::STATUS status = vorn::CVexDeposit(pProxy->GetDevice()).getNOA(attempts);
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s, return 0", status);
        return 0;
    }
    return static_cast<int>(attempts.current);
}

// Uses the same SDK query as GetCurNOA but answers INFINIT_MAX_NOA (-1) on failure, so test for
// that before comparing it with the current count.
int CUFDOperationsClassic::GetMaxNOA() {
    CLogScope log(ScopeName(L"GetMaxNOA"));
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        Trace(m_traits.pszNoProxyMaxNOA);
        return INFINIT_MAX_NOA;
    }
    vorn::CVexNOA attempts = {};
    const vorn::STATUS status = vorn::CVexDeposit(pProxy->GetDevice()).getNOA(attempts);
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s, return INFINIT_MAX_NOA", status);
        return INFINIT_MAX_NOA;
    }
    return static_cast<int>(attempts.maximum);
}

CString CUFDOperationsClassic::GetHint() {
    CLogScope log(ScopeName(L"GetHint"));
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        Trace(m_traits.pszNoProxyHint);
        return CString();
    }
    // The SDK call gets no buffer size, so this array must stay as large as getHint expects. It
    // leaves room for 39 characters and a terminator.
    wchar_t szHint[40] = {};
    const vorn::STATUS status = vorn::CVexDeposit(pProxy->GetDevice()).getHint(szHint);
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s, return", status);
        return CString();
    }
    // Forces an end even if all 40 places were filled; otherwise building the CString could read
    // past the array.
    szHint[39] = L'\0';
    return CString(szHint);
}

UFD_RESULT CUFDOperationsClassic::SetHint(const CString& strHint) {
    CLogScope log(ScopeName(L"SetHint"));
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        Trace(m_traits.pszNoProxyGeneral);
        return General();
    }
    return CUFDOperationsErrors::GetError(vorn::CVexDeposit(pProxy->GetDevice()).setHint(strHint));
}

// Does the work of both create and erase. bErase only selects the trace text; what makes an erase
// is the size of 0 with an empty password and hint.
UFD_RESULT CUFDOperationsClassic::Configure(const CString& strPassword, const CString& strHint, ULONGLONG ullSize,
                                            bool bErase, CWnd* pProgressWnd) {
    // Must be set before configure runs, because this object is passed as its progress callback
    // and onProgress sends to this window. A null window simply means no progress messages.
    m_hProgressWnd = pProgressWnd != nullptr ? pProgressWnd->GetSafeHwnd() : nullptr;
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        Trace(bErase ? kNoProxyGeneral : m_traits.pszNoProxyGeneral);
        return General();
    }
    vorn::CDepositConfigRemovable config;
    // An empty password is left unset in the configuration, not set to an empty string; this is
    // the erase case.
    if (!strPassword.IsEmpty()) config.setPassword(strPassword);
    config.setHint(strHint);
    config.setSize(ullSize);
    // Reads the current volume label before the drive is reconfigured, so the public area is given
    // the same name again.
    config.setPublicLabel(ToAnsi(GetVolumeLabel()).c_str());
    return CUFDOperationsErrors::GetError(vorn::CVexDeposit(pProxy->GetDevice()).configure(config, this, 1));
}

UFD_RESULT CUFDOperationsClassic::CreateSecuredArea(const CString& strPassword, const CString& strHint,
                                                    ULONGLONG ullSize, CWnd* pProgressWnd, BOOL) {
    CLogScope log(ScopeName(L"CreateSecuredArea"));
    return Configure(strPassword, strHint, ullSize, false, pProgressWnd);
}

// Size 0 and empty strings tell Configure that no secured area is wanted.
UFD_RESULT CUFDOperationsClassic::EraseSecuredArea(CWnd* pProgressWnd, BOOL) {
    CLogScope log(ScopeName(L"EraseSecuredArea"));
    return Configure(CString(), CString(), 0, true, pProgressWnd);
}

// Reports success without touching the drive or looking up the device object.
UFD_RESULT CUFDOperationsClassic::EnableRemovable() {
    CLogScope log(ScopeName(L"EnableRemovable"));
    return CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS;
}

UFD_RESULT CUFDOperationsClassic::ChangePassword(const CString& strOld, const CString& strNew, const CString& strHint) {
    CLogScope log(ScopeName(L"ChangePassword"));
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        Trace(kNoProxyGeneral);
        return General();
    }
    return CUFDOperationsErrors::GetError(
        vorn::CVexDeposit(pProxy->GetDevice()).changePassword(strOld, strNew, strHint));
}

// Fetches both sizes in one query for the two capacity getters. It opens no scope of its own, so
// its traces fall under the getter that called it.
bool CUFDOperationsClassic::GetCapacity(ULONGLONG& ullPublic, ULONGLONG& ullPrivate) {
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        Trace(m_traits.pszNoProxyCapacity);
        return false;
    }
    unsigned long long publicSize = 0, privateSize = 0;
    const vorn::STATUS status = vorn::CVexDeposit(pProxy->GetDevice()).getCapacity(publicSize, privateSize);
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s, return 0", status);
        return false;
    }
    // The outputs are written only after success; on failure the caller's values stay as they
    // were.
    ullPublic = publicSize;
    ullPrivate = privateSize;
    return true;
}

ULONGLONG CUFDOperationsClassic::GetPublicCapacity() {
    CLogScope log(ScopeName(L"GetPublicCapacity"));
    ULONGLONG ullPublic = 0, ullPrivate = 0;
    return GetCapacity(ullPublic, ullPrivate) ? ullPublic : 0;
}

ULONGLONG CUFDOperationsClassic::GetSafeCapacity() {
    CLogScope log(ScopeName(L"GetSafeCapacity"));
    ULONGLONG ullPublic = 0, ullPrivate = 0;
    return GetCapacity(ullPublic, ullPrivate) ? ullPrivate : 0;
}

ULONGLONG CUFDOperationsClassic::GetMinPartitionSize() {
    CLogScope log(ScopeName(L"GetMinPartitionSize"));
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        Trace(L"pProxy == NULL, return 0");
        return 0;
    }
    unsigned long long size = 0;
    const vorn::STATUS status = vorn::CVexDeposit(pProxy->GetDevice()).getMinSize(size);
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s, return 0", status);
        return 0;
    }
    return size;
}

// Returns 0 when no size could be obtained. Check for that before passing the answer to
// CreateSecuredArea, since a size of 0 is what an erase passes to Configure.
ULONGLONG CUFDOperationsClassic::GetFixFormatSize(ULONGLONG ullSize) {
    CLogScope log(ScopeName(L"GetFixFormatSize"));
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        Trace(m_traits.pszNoProxyCapacity);
        return 0;
    }
    unsigned long long fixed = 0;
    const vorn::STATUS status = vorn::CVexDeposit(pProxy->GetDevice()).getFixFormatSize(ullSize, fixed);
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s, return 0", status);
        return 0;
    }
    return fixed;
}

UFD_RESULT CUFDOperationsClassic::DisableWriteProtected() {
    CLogScope log(ScopeName(L"DisableWriteProtected"));
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        Trace(kNoProxyGeneral);
        return General();
    }
    return CUFDOperationsErrors::GetError(vorn::MakeVexUtils(&pProxy->GetDevice()).disableWriteProtection(0, 1));
}

// Works on the cookie object bound in Init and does not look the device object up again. Use
// nValue only when this returns true.
bool CUFDOperationsClassic::ReadCookie(LPCWSTR lpszApplication, LPCWSTR lpszKey, int& nValue) {
    CLogScope log(ScopeName(L"ReadCookie"));
    return m_cookie.read(lpszApplication, lpszKey, nValue) == vorn::kStatusOk;
}

bool CUFDOperationsClassic::WriteCookie(LPCWSTR lpszKey, int nValue) {
    CLogScope log(ScopeName(L"WriteCookie"));
    return m_cookie.write(kCookieApplication, lpszKey, nValue) == vorn::kStatusOk;
}

// The two failures answer differently: no device object gives false, but an unreadable cookie
// gives true, so a confirmation counts as on until a choice has been stored.
bool CUFDOperationsClassic::GetConfirm(LPCWSTR lpszKey, LPCWSTR lpszReadFail, bool bLookUp) {
    if (bLookUp && GetVEXProxy() == nullptr) {
        Trace(kNoProxyFalse);
        return false;
    }
    int nRes = 0;
    // The qualified name picks the base version that takes just a key; this class overrides the
    // one that also takes an application.
    if (!CUFDOperations::ReadCookie(lpszKey, nRes)) {
        Trace(lpszReadFail);
        return true;
    }
    // Only 1 counts as on; a stored 0 or 2 both give false.
    return nRes == 1;
}

// With bLookUpForAllSettings a missing device object is reported before any write is tried;
// without it the write goes ahead and its own result decides.
UFD_RESULT CUFDOperationsClassic::SetSetting(LPCWSTR lpszKey, int nValue, LPCWSTR lpszWriteFail) {
    if (m_traits.bLookUpForAllSettings && GetVEXProxy() == nullptr) {
        Trace(kNoProxyGeneral);
        return General();
    }
    if (!WriteCookie(lpszKey, nValue)) {
        Trace(lpszWriteFail);
        return General();
    }
    return CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS;
}

bool CUFDOperationsClassic::GetLoginConfirm() {
    CLogScope log(ScopeName(L"GetLoginConfirm"));
    return GetConfirm(kLoginCookie, L"can't read BR_CONFIRM_LOGIN_COOKIE, return true", true);
}

UFD_RESULT CUFDOperationsClassic::SetLoginConfirm(bool bOn) {
    CLogScope log(ScopeName(L"SetLoginConfirm"));
    return SetSetting(kLoginCookie, bOn ? 1 : 0,
                      L"can't write BR_CONFIRM_LOGIN_COOKIE, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR");
}

bool CUFDOperationsClassic::GetLogoutConfirm() {
    CLogScope log(ScopeName(L"GetLogoutConfirm"));
    // Here the table decides whether the device object is checked, while the login and welcome
    // getters always check it.
    return GetConfirm(kLogoutCookie, L"can't read BR_CONFIRM_LOGOUT_COOKIE, return true",
                      m_traits.bLookUpForAllSettings);
}

UFD_RESULT CUFDOperationsClassic::SetLogoutConfirm(bool bOn) {
    CLogScope log(ScopeName(L"SetLogoutConfirm"));
    return SetSetting(kLogoutCookie, bOn ? 1 : 0,
                      L"can't write BR_CONFIRM_LOGOUT_COOKIE, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR");
}

bool CUFDOperationsClassic::GetWelcomeConfirm() {
    CLogScope log(ScopeName(L"GetWelcomeConfirm"));
    return GetConfirm(kWelcomeCookie, L"can't read BR_CONFIRM_WELCOME_COOKIE, return true", true);
}

UFD_RESULT CUFDOperationsClassic::SetWelcomeConfirm(bool bOn) {
    CLogScope log(ScopeName(L"SetWelcomeConfirm"));
    return SetSetting(kWelcomeCookie, bOn ? 1 : 0,
                      L"can't write BR_CONFIRM_WELCOME_COOKIE, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR");
}

// 0 stands for no usable language: no device object, or a cookie that cannot be read.
LANGID CUFDOperationsClassic::GetLanguage() {
    CLogScope log(ScopeName(L"GetLanguage"));
    if (m_traits.bLookUpForAllSettings && GetVEXProxy() == nullptr) {
        Trace(kNoProxyFalse);
        return 0;
    }
    int nRes = 0;
    if (!CUFDOperations::ReadCookie(kLangCookie, nRes)) {
        Trace(L"can't read BR_LANG_COOKIE, return 0");
        return 0;
    }
    // Cookies hold an int, but a LANGID is 16 bits: a stored 1033 comes back as 0x0409, and higher
    // bits are dropped.
    return LOWORD(static_cast<DWORD>(nRes));
}

UFD_RESULT CUFDOperationsClassic::SetLanguage(LANGID wLanguage) {
    CLogScope log(ScopeName(L"SetLanguage"));
    return SetSetting(kLangCookie, wLanguage,
                      L"can't write BR_LANG_COOKIE, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR");
}

// Has the drive create a trust token for this account id, then saves it through m_trustToken,
// where TrustLogin later finds it.
UFD_RESULT CUFDOperationsClassic::CreateTrust(const CString& strPassword) {
    CLogScope log(ScopeName(L"CreateTrust"));
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        Trace(kNoProxyGeneral);
        return General();
    }
    // An empty password skips the account id lookup and shares the null check below, so neither
    // case reaches the SDK.
    const BYTE* pID = strPassword.IsEmpty() ? nullptr : m_accountID.GetAccountID();
    if (pID == nullptr) {
        Trace(L"if state true, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR");
        return General();
    }
    // The token can open the drive without the password, so it is wiped before returning. Keep the
    // branches below free of early returns, or the wipe is skipped.
    BYTE abToken[CTrustToken::TRUST_TOKEN_SIZE] = {};
    const vorn::STATUS status = vorn::CVexTwin(pProxy->GetDevice()).createTrust(strPassword, pID, abToken);
    UFD_RESULT result = CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS;
    if (status != vorn::kStatusOk) {
        if (m_traits.bTraceTrustStatus) TraceStatus(L"SDK result == %s, return error", status);
        result = CUFDOperationsErrors::GetError(status);
    } else if (!m_trustToken.SetTrustToken(abToken)) {
        // The drive has accepted the trust by now, but without a saved token TrustLogin could not
        // use it, so the result becomes a general error.
        Trace(L"SetTrustToken fail, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR");
        result = General();
    }
    ::SecureZeroMemory(abToken, sizeof(abToken));
    return result;
}

// Logs in without a password by presenting the saved token together with the account id, the same
// pair CreateTrust used.
UFD_RESULT CUFDOperationsClassic::TrustLogin() {
    CLogScope log(ScopeName(L"TrustLogin"));
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        Trace(kNoProxyGeneral);
        return General();
    }
    BYTE abToken[CTrustToken::TRUST_TOKEN_SIZE] = {};
    if (!m_trustToken.GetTrustToken(abToken)) {
        Trace(L"GetTrustToken fail, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR");
        return General();
    }
    const BYTE* pID = m_accountID.GetAccountID();
    // The token is already in the buffer at this point, so this exit has to wipe it as well.
    if (pID == nullptr) {
        ::SecureZeroMemory(abToken, sizeof(abToken));
        Trace(L"GetAccountID fail, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR");
        return General();
    }
    // The token is needed for this call alone and is wiped right after it, before any tracing.
    const vorn::STATUS status = vorn::CVexTwin(pProxy->GetDevice()).trustLogin(pID, abToken);
    ::SecureZeroMemory(abToken, sizeof(abToken));
    if (status != vorn::kStatusOk && m_traits.bTraceTrustStatus) TraceStatus(L"SDK result == %s, return error", status);
    return CUFDOperationsErrors::GetError(status);
}

bool CUFDOperationsClassic::Reconnect() {
    CLogScope log(ScopeName(L"Reconnect"));
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        Trace(kNoProxyFalse);
        return false;
    }
    // Reconnect answers true on success, so it is tested directly and not compared with kStatusOk,
    // whose value of 0 would read the other way round.
    if (!vorn::MakeVexUtils(&pProxy->GetDevice()).reconnect(true)) {
        Trace(L"Reconnect failed");
        return false;
    }
    Trace(L"Reconnect success");
    return true;
}
