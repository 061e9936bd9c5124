/*
 * Drives the private area of a smart drive through the q7 service classes. Init must run first: it
 * fetches the address of the first domain, binds the cookie store and works out which operations
 * to offer. The area methods then fetch the device proxy afresh, check it and pass that address on
 * where the service needs it. Service statuses become UFD_RESULT codes, or a fallback such as
 * false or 0 where a method returns a plain value. Confirmation settings and the language live in
 * cookies, while the administrator verdict and the domain addresses are shared by the whole
 * process.
 */
#include "UFDOperationsJ1.h"

#include "DeviceConfig.h"
#include "LogScope.h"
#include "VEXProxy.h"

#include "DepositConfig.h"
#include "q7/CD.h"
#include "q7/ConfigService.h"
#include "q7/PrivateArea.h"
#include "q7/Utils.h"
#include "sysdev/SysDev.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// The confirmations and the language are written under this name; changing it would leave values
// stored earlier behind under the old one.
const wchar_t kCookieApplication[] = L"Brimsel";
// Each of these keys serves one getter and its setter, so both sides must keep using the same
// constant.
const wchar_t kLoginCookie[] = L"LoginConfirmation";
const wchar_t kLogoutCookie[] = L"LogoutConfirmation";
const wchar_t kWelcomeCookie[] = L"WelcomeConfirmation";
const wchar_t kLangCookie[] = L"Lang";
const wchar_t kNoProxyGeneral[] = L"pProxy == NULL, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR";

// Cached verdict of IsAdmin, shared by the objects of the process; once it leaves DAS_UNTESTED the
// system is not probed again.
int g_nCanAccess = CUFDOperationsJ1::DAS_UNTESTED;

// The domain addresses that facade objects made, released at process end.
std::vector<std::unique_ptr<vorn::CDomainAddress>>& DomainAddresses() {
    // The vector may move its elements when it grows, but each address sits in its own heap block,
    // so pointers handed out earlier stay valid.
    static std::vector<std::unique_ptr<vorn::CDomainAddress>> addresses;
    return addresses;
}

UFD_RESULT General() {
    return CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR;
}

void TraceStatus(LPCWSTR lpszFormat, vorn::STATUS status) {
    CLogScope log(lpszFormat, TRUE, vorn::getStatusName(status));
}

// The text in the ANSI code page, for a volume label.
std::string ToAnsi(const CString& strText) {
    // Passing -1 makes the count include the terminator: a label of 4 single-byte characters gives
    // 5.
    const int nLength = ::WideCharToMultiByte(CP_ACP, 0, strText, -1, nullptr, 0, nullptr, nullptr);
    // Zero means the conversion failed, and the label is then left empty.
    if (nLength <= 0) return std::string();
    std::string text(static_cast<size_t>(nLength), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, strText, -1, &text[0], nLength, nullptr, nullptr);
    // Cuts off the terminator that the call wrote, so the string's own length is 4 in that
    // example, not 5.
    text.resize(static_cast<size_t>(nLength - 1));
    return text;
}

}  // namespace

// The address stays null until Init has read the domain, and the methods that need it test for
// that.
CUFDOperationsJ1::CUFDOperationsJ1() : m_pcDomainAddress(nullptr) {
    CLogScope log(L"CUFDOperationsJ1::CUFDOperationsJ1");
}

// m_pcDomainAddress is not deleted here because the list in DomainAddresses owns it.
CUFDOperationsJ1::~CUFDOperationsJ1() {
    CLogScope log(L"CUFDOperationsJ1::~CUFDOperationsJ1");
}

// Tries the cached verdict first, then the Windows version, and opens the volume only if neither
// settles the matter. Each outcome is cached, so a change of rights while the process runs goes
// unnoticed.
bool CUFDOperationsJ1::IsAdmin() {
    CLogScope log(L"CUFDOperationsJ1::IsAdmin");
    if (g_nCanAccess == DAS_ACCESS || g_nCanAccess == DAS_SERVICE) {
        CLogScope line(L"nCanAccess == DAS_ACCESS || nCanAccess == DAS_SERVICE, return true", TRUE);
        return true;
    }
    if (g_nCanAccess == DAS_NO_ACCESS) {
        CLogScope line(L"nCanAccess == DAS_NO_ACCESS, return false", TRUE);
        return false;
    }
    OSVERSIONINFOW osver = {};
    // GetVersionExW tells from this size which structure it was given, and fails if it is not set.
    osver.dwOSVersionInfoSize = sizeof(osver);
    ::GetVersionExW(&osver);
    if (osver.dwPlatformId != VER_PLATFORM_WIN32_NT) {
        g_nCanAccess = DAS_ACCESS;
        CLogScope line(L"NOT Win NT (2K or XP), return true", TRUE);
        return true;
    }
    CLogScope version(L"osver.dwMajorVersion == %d, osver.dwMinorVersion == %d", TRUE,
                      static_cast<int>(osver.dwMajorVersion), static_cast<int>(osver.dwMinorVersion));
    // Version 6.0 is accepted without touching the volume; 6.1, which is Windows 7, fails the
    // minor test and goes on to the volume, as does 5.1, which is XP.
    if (osver.dwMajorVersion == 6 && osver.dwMinorVersion == 0) {
        g_nCanAccess = DAS_ACCESS;
        CLogScope line(L"Microsoft Windows Vista or Longhorn family, return true ", TRUE);
        return true;
    }
    // Opening the raw volume for reading and writing needs administrator rights, so the open
    // itself is the test. Both share flags are required because the system already has the volume
    // in use.
    HANDLE hFile = sysdev::CreateFileW(L"\\\\.\\C:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile != INVALID_HANDLE_VALUE && hFile != nullptr) {
        g_nCanAccess = DAS_ACCESS;
        CLogScope line(L"INVALID_HANDLE_VALUE && hFile != NULL, return true(admin user))", TRUE);
        // Only the success of the open mattered; nothing is read or written through the handle.
        sysdev::CloseHandle(hFile);
        return true;
    }
    // Whatever made the open fail, the answer is the same, and it is kept for the rest of the
    // process.
    g_nCanAccess = DAS_NO_ACCESS;
    CLogScope line(L"non admin user", TRUE);
    return false;
}

// Asks the drive anew on each call rather than caching. Null covers a missing proxy, a failed
// status and an empty list alike, so only the trace tells them apart.
vorn::CDomainCfg* CUFDOperationsJ1::GetDomainConfig() {
    CLogScope log(L"CUFDOperationsJ1::GetDomainConfig");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        CLogScope line(L"pProxy == NULL, return NULL", TRUE);
        return nullptr;
    }
    vorn::CDomainCfgList list;
    const vorn::STATUS status = q7::CConfigService(pProxy->GetDevice()).getDomains(list);
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s, return NULL", status);
        return nullptr;
    }
    if (list.size() == 0) {
        CLogScope line(L"nDomains == 0, return NULL", TRUE);
        return nullptr;
    }
    // Copied to the heap because the list, and the element in it, end with this method.
    return new vorn::CDomainCfg(list.at(0));
}

// Turns the first domain's configuration into an address and gives ownership to the process-wide
// list. Each successful call adds another entry, and the caller gets a plain pointer that it must
// not delete.
vorn::CDomainAddress* CUFDOperationsJ1::GetDomainAddress() {
    CLogScope log(L"CUFDOperationsJ1::GetDomainAddress");
    // GetDomainConfig leaves the deletion to its caller, so the copy goes straight into a
    // unique_ptr.
    std::unique_ptr<vorn::CDomainCfg> pcDomainConfig(GetDomainConfig());
    if (!pcDomainConfig) {
        CLogScope line(L"pcDomainConfig == NULL, return NULL", TRUE);
        return nullptr;
    }
    std::unique_ptr<vorn::CDomainAddress> address(new vorn::CDomainAddress());
    address->domainIndex = vorn::CDomainAddress::UNKNOWN_INDEX;
    pcDomainConfig->getDriveAndName(address.get());
    // The move leaves the local pointer null, which is why the result is read back from the end of
    // the list.
    DomainAddresses().push_back(std::move(address));
    return DomainAddresses().back().get();
}

// The order matters: base Init, proxy, address, cookie store, then the permission rules, whose
// area query needs the address. A failure stops at its step, and operations added before it are
// not taken back here.
bool CUFDOperationsJ1::Init(const std::wstring& strDeviceId) {
    CLogScope log(L"CUFDOperationsJ1::Init");
    if (!CUFDOperations::Init(strDeviceId)) {
        CLogScope line(L"fail init, return false", TRUE);
        return false;
    }
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        CLogScope line(L"pProxy == NULL, return false", TRUE);
        return false;
    }
    m_pcDomainAddress = GetDomainAddress();
    if (m_pcDomainAddress == nullptr) {
        CLogScope line(L"m_pcDomainAddress == NULL, return false", TRUE);
        return false;
    }
    {
        CLogScope line(L"getDomains", TRUE);
        vorn::CDomainCfgList cdDomains;
        // A failed query ends Init, whereas an empty list is acceptable and merely leaves autorun
        // out.
        if (q7::CCD(pProxy->GetDevice()).getDomains(cdDomains) != vorn::kStatusOk) {
            CLogScope fail(L"getDomains != STATUS_OK, return false", TRUE);
            return false;
        }
        if (cdDomains.size() > 0) {
            CLogScope found(L"nDomains > 0", TRUE);
            AddSupportedOperations(E_SUPPORTED_OPERATIONS_AUTORUN);
        }
    }
    // ReadCookie and WriteCookie go through this member, so they have this device behind them only
    // after Init has got this far.
    m_cookie = q7::CCookie(pProxy->GetDevice());

    const DWORD dwLoginTrustPassword =
        E_SUPPORTED_OPERATIONS_LOGIN | E_SUPPORTED_OPERATIONS_TRUST | E_SUPPORTED_OPERATIONS_CHANGE_PASSWORD;
    // bReadAreas decides whether the area sizes are queried and format may be offered;
    // bNonAdminFormat merely adds a trace line.
    bool bReadAreas = false;
    bool bNonAdminFormat = false;
    // An administrator gets login, trust and password change, and may get format. For other users
    // the system decides: kind 7 with service pack 3 gets nothing here, kind 7 with pack 4 gets
    // those three, and kind 8 gets them with any pack.
    if (IsAdmin()) {
        AddSupportedOperations(dwLoginTrustPassword);
        bReadAreas = true;
    } else if (m_nSystemKind > 7 || (m_nSystemKind == 7 && m_wServicePack >= 4)) {
        AddSupportedOperations(dwLoginTrustPassword);
        CLogScope line(
            L"E_SUPPORTED_OPERATIONS_LOGIN, E_SUPPORTED_OPERATIONS_TRUST, E_SUPPORTED_OPERATIONS_CHANGE_PASSWORD",
            TRUE);
        // Without administrator rights the drive's ASIC type must also reach this constant before
        // format is considered; below it bReadAreas stays false.
        if (CDeviceConfig::Instance()->GetAsicType(pProxy->GetDevice()) >= CDeviceConfig::J2_SUPPORT_FORMAT_NON_ADMIN) {
            CLogScope format(L"vex_type >= CDeviceConfig::J2_SUPPORT_FORMAT_NON_ADMIN", TRUE);
            bReadAreas = true;
            bNonAdminFormat = true;
        }
    }
    // With the flag false the query is skipped, so its failure cannot end Init for a user who
    // would not be offered format anyway.
    if (bReadAreas) {
        q7::CPrivateAreaParams params = {};
        const vorn::STATUS status = q7::CPrivateArea(pProxy->GetDevice()).getAreaParameters(*m_pcDomainAddress, params);
        if (status != vorn::kStatusOk) {
            TraceStatus(L"SDK result == %s, return false", status);
            return false;
        }
        // A drive that reports no public bytes still passes this step, but without the format
        // operation.
        if (params.publicBytes != 0) {
            CLogScope line(L"publicAreaSize > 0", TRUE);
            if (bNonAdminFormat) CLogScope allow(L"allow E_SUPPORTED_OPERATIONS_FORMAT for non admin mode", TRUE);
            AddSupportedOperations(E_SUPPORTED_OPERATIONS_FORMAT);
        }
    }
    // Checked last, and it outweighs what was granted above: the result is false even though the
    // operations were already added.
    if (IsDockhubExist()) {
        CLogScope line(L"DockhubExist, return false", TRUE);
        return false;
    }
    return true;
}

// False means either that the area is not secured or that the drive could not be asked; a failed
// status is traced, a plain no is not.
bool CUFDOperationsJ1::IsSecured() {
    CLogScope log(L"CUFDOperationsJ1::IsSecured");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr || m_pcDomainAddress == nullptr) {
        CLogScope line(L"pProxy == NULL, return false", TRUE);
        return false;
    }
    bool bSecured = false;
    const vorn::STATUS status = q7::CPrivateArea(pProxy->GetDevice()).isSecured(*m_pcDomainAddress, bSecured);
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s, return false", status);
        return false;
    }
    return bSecured;
}

// A failed query also reads as not protected, so false alone is no proof that the drive accepts
// writes.
bool CUFDOperationsJ1::IsWriteProtected() {
    CLogScope log(L"CUFDOperationsJ1::IsWriteProtected");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr || m_pcDomainAddress == nullptr) {
        CLogScope line(L"pProxy == NULL, return false", TRUE);
        return false;
    }
    bool bProtected = false;
    const vorn::STATUS status = q7::CUtils(pProxy->GetDevice()).isWriteProtected(*m_pcDomainAddress, bProtected);
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s, return false", status);
        return false;
    }
    return bProtected;
}

// The answer comes from the service on each call, not from the flag that Login and Logout set
// through SetLoggedInByApp.
bool CUFDOperationsJ1::IsLoggedIn() {
    CLogScope log(L"CUFDOperationsJ1::IsLoggedIn");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr || m_pcDomainAddress == nullptr) {
        CLogScope line(L"pProxy == NULL, return false", TRUE);
        return false;
    }
    bool bOpen = false;
    const vorn::STATUS status = q7::CPrivateArea(pProxy->GetDevice()).isLoggedIn(*m_pcDomainAddress, bOpen);
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s, return false", status);
        return false;
    }
    return bOpen;
}

UFD_RESULT CUFDOperationsJ1::Login(const CString& strPassword) {
    CLogScope log(L"CUFDOperationsJ1::Login");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr || m_pcDomainAddress == nullptr) {
        CLogScope line(kNoProxyGeneral, TRUE);
        return General();
    }
    const vorn::STATUS status = q7::CPrivateArea(pProxy->GetDevice()).login(*m_pcDomainAddress, strPassword, 0);
    // Set on success only; a refused password leaves the flag at its earlier value.
    if (status == vorn::kStatusOk) SetLoggedInByApp(true);
    return CUFDOperationsErrors::GetError(status);
}

// A forced logout flushes first and gives up if that fails, so the service is not called and the
// logged-in flag stays as it was. An unforced one goes straight to the service.
UFD_RESULT CUFDOperationsJ1::Logout(bool bForce) {
    CLogScope log(L"CUFDOperationsJ1::Logout");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr || m_pcDomainAddress == nullptr) {
        CLogScope line(kNoProxyGeneral, TRUE);
        return General();
    }
    if (bForce && !Flush()) {
        CLogScope line(L"!Flush, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR", TRUE);
        return General();
    }
    const vorn::STATUS status = q7::CPrivateArea(pProxy->GetDevice()).logout(*m_pcDomainAddress, bForce ? 9 : 0);
    // Cleared only once the service has confirmed the logout; after an error the flag keeps its
    // value.
    if (status == vorn::kStatusOk) SetLoggedInByApp(false);
    return CUFDOperationsErrors::GetError(status);
}

// A result of 0 may be the real count or a failed query, so callers cannot tell the two apart from
// the number.
int CUFDOperationsJ1::GetCurNOA() {
    CLogScope log(L"CUFDOperationsJ1::GetCurNOA");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr || m_pcDomainAddress == nullptr) {
        CLogScope line(L"pProxy == NULL, return false", TRUE);
        return 0;
    }
    unsigned long ulCount = 0;
    const vorn::STATUS status = q7::CPrivateArea(pProxy->GetDevice()).getCurNOA(*m_pcDomainAddress, ulCount);
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s, return 0", status);
        return 0;
    }
    return static_cast<int>(ulCount);
}

// Needs only the proxy, because this query takes no domain address. Failure gives INFINIT_MAX_NOA
// rather than the 0 that GetCurNOA falls back to, so a failed query does not look like a limit of
// zero.
int CUFDOperationsJ1::GetMaxNOA() {
    CLogScope log(L"CUFDOperationsJ1::GetMaxNOA");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        CLogScope line(L"pProxy == NULL, return INFINIT_MAX_NOA", TRUE);
        return INFINIT_MAX_NOA;
    }
    unsigned long ulCount = 0;
    const vorn::STATUS status = q7::CPrivateArea(pProxy->GetDevice()).getMaxNOA(ulCount);
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s, return INFINIT_MAX_NOA", status);
        return INFINIT_MAX_NOA;
    }
    return static_cast<int>(ulCount);
}

CString CUFDOperationsJ1::GetHint() {
    CLogScope log(L"CUFDOperationsJ1::GetHint");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr || m_pcDomainAddress == nullptr) {
        CLogScope line(L"pProxy == NULL, return ", TRUE);
        return CString();
    }
    wchar_t szHint[40] = {};
    // Counted in wide characters to match the array above, not in bytes, which would be 80 on
    // Windows.
    unsigned long ulLength = 40;
    const vorn::STATUS status = q7::CPrivateArea(pProxy->GetDevice()).getHint(*m_pcDomainAddress, szHint, ulLength);
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s, return", status);
        return CString();
    }
    // Guarantees termination even if the service filled all 40 places; the text returned then has
    // 39 characters at most.
    szHint[39] = L'\0';
    return CString(szHint);
}

UFD_RESULT CUFDOperationsJ1::SetHint(const CString& strHint) {
    CLogScope log(L"CUFDOperationsJ1::SetHint");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr || m_pcDomainAddress == nullptr) {
        CLogScope line(kNoProxyGeneral, TRUE);
        return General();
    }
    return CUFDOperationsErrors::GetError(q7::CPrivateArea(pProxy->GetDevice()).setHint(*m_pcDomainAddress, strHint));
}

// Common path of CreateSecuredArea and EraseSecuredArea: it fills one configuration object and
// sends it to the service in a single call.
UFD_RESULT CUFDOperationsJ1::Configure(const CString& strPassword, const CString& strHint, ULONGLONG ullSize,
                                       bool bErase, CWnd* pProgressWnd) {
    // Set before configure receives this object, and reset to null when the caller has no window,
    // so a handle from an earlier run is not kept.
    m_hProgressWnd = pProgressWnd != nullptr ? pProgressWnd->GetSafeHwnd() : nullptr;
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr || m_pcDomainAddress == nullptr) {
        CLogScope line(kNoProxyGeneral, TRUE);
        return General();
    }
    vorn::CPrivateAreaConfig config;
    config.setHint(strHint);
    config.setPassword(strPassword);
    config.setSize(ullSize);
    // The present volume label is read and handed over as the public label, converted because
    // narrow text is passed here. The temporary string lives until the statement ends, so its
    // c_str pointer is valid during the call.
    config.setPublicLabel(ToAnsi(GetVolumeLabel()).c_str());
    // Has to follow the general setters: erasing sets the password a second time, overriding
    // whatever the caller passed.
    if (bErase) {
        config.setPrivateLabel("");
        config.setPassword(L"");
    }
    return CUFDOperationsErrors::GetError(
        q7::CPrivateArea(pProxy->GetDevice()).configure(*m_pcDomainAddress, config, this, 0));
}

// The trailing BOOL is unnamed and has no effect here; it is present because the signature
// overrides the base method.
UFD_RESULT CUFDOperationsJ1::CreateSecuredArea(const CString& strPassword, const CString& strHint, ULONGLONG ullSize,
                                               CWnd* pProgressWnd, BOOL) {
    CLogScope log(L"CUFDOperationsJ1::CreateSecuredArea");
    return Configure(strPassword, strHint, ullSize, false, pProgressWnd);
}

// Takes the same route as creation with a size of 0 and the erase flag, so the progress window and
// the error translation work alike.
UFD_RESULT CUFDOperationsJ1::EraseSecuredArea(CWnd* pProgressWnd, BOOL) {
    CLogScope log(L"CUFDOperationsJ1::EraseSecuredArea");
    return Configure(CString(), CString(), 0, true, pProgressWnd);
}

// Reports success without contacting the drive, so it succeeds even when no proxy is present.
UFD_RESULT CUFDOperationsJ1::EnableRemovable() {
    CLogScope log(L"CUFDOperationsJ1::EnableRemovable");
    return CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS;
}

// The hint travels in the same call as both passwords, so no separate SetHint follows. The
// logged-in flag is not touched, whatever the outcome.
UFD_RESULT CUFDOperationsJ1::ChangePassword(const CString& strOld, const CString& strNew, const CString& strHint) {
    CLogScope log(L"CUFDOperationsJ1::ChangePassword");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr || m_pcDomainAddress == nullptr) {
        CLogScope line(kNoProxyGeneral, TRUE);
        return General();
    }
    return CUFDOperationsErrors::GetError(
        q7::CPrivateArea(pProxy->GetDevice()).changePassword(*m_pcDomainAddress, strOld, strNew, strHint));
}

// The caller's variables are written only after a successful query; on false they keep what they
// held.
bool CUFDOperationsJ1::GetAreaSizes(ULONGLONG& ullPublic, ULONGLONG& ullPrivate) {
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr || m_pcDomainAddress == nullptr) {
        CLogScope line(L"pProxy == NULL, return 0", TRUE);
        return false;
    }
    unsigned long long publicBytes = 0, privateBytes = 0;
    const vorn::STATUS status =
        q7::CPrivateArea(pProxy->GetDevice()).getAreaSizes(*m_pcDomainAddress, publicBytes, privateBytes);
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s, return 0", status);
        return false;
    }
    ullPublic = publicBytes;
    ullPrivate = privateBytes;
    return true;
}

// One query delivers both sizes and the private one is dropped. A 0 stands for a failed query as
// well as for an area of no bytes.
ULONGLONG CUFDOperationsJ1::GetPublicCapacity() {
    CLogScope log(L"CUFDOperationsJ1::GetPublicCapacity");
    ULONGLONG ullPublic = 0, ullPrivate = 0;
    return GetAreaSizes(ullPublic, ullPrivate) ? ullPublic : 0;
}

ULONGLONG CUFDOperationsJ1::GetSafeCapacity() {
    CLogScope log(L"CUFDOperationsJ1::GetSafeCapacity");
    ULONGLONG ullPublic = 0, ullPrivate = 0;
    return GetAreaSizes(ullPublic, ullPrivate) ? ullPrivate : 0;
}

// This query takes no domain address, so a missing one does not stop it; 0 stands for failure.
ULONGLONG CUFDOperationsJ1::GetMinPartitionSize() {
    CLogScope log(L"CUFDOperationsJ1::GetMinPartitionSize");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        CLogScope line(L"pProxy == NULL, return 0", TRUE);
        return 0;
    }
    unsigned long long bytes = 0;
    const vorn::STATUS status = q7::CPrivateArea(pProxy->GetDevice()).getMinSize(bytes);
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s, return 0", status);
        return 0;
    }
    return bytes;
}

// Hands the wished size to the service and returns the size it answers with, which is the one to
// use for formatting. 0 signals failure and must not be taken as a size.
ULONGLONG CUFDOperationsJ1::GetFixFormatSize(ULONGLONG ullSize) {
    CLogScope log(L"CUFDOperationsJ1::GetFixFormatSize");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr || m_pcDomainAddress == nullptr) {
        CLogScope line(L"pProxy == NULL, return 0", TRUE);
        return 0;
    }
    unsigned long long valid = 0;
    const vorn::STATUS status =
        q7::CPrivateArea(pProxy->GetDevice()).getFixFormatSize(*m_pcDomainAddress, ullSize, valid);
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s, return 0", status);
        return 0;
    }
    return valid;
}

UFD_RESULT CUFDOperationsJ1::DisableWriteProtected() {
    CLogScope log(L"CUFDOperationsJ1::DisableWriteProtected");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr || m_pcDomainAddress == nullptr) {
        CLogScope line(kNoProxyGeneral, TRUE);
        return General();
    }
    // The false argument asks for protection to be off, the state that IsWriteProtected reads for
    // the same domain.
    return CUFDOperationsErrors::GetError(
        q7::CUtils(pProxy->GetDevice()).configureWriteProtection(*m_pcDomainAddress, false, 0));
}

// Overrides the form that names the application. Declaring it hides the base's two-argument form,
// so the class brings that back with a using-declaration and the getters below call it with its
// qualified name.
bool CUFDOperationsJ1::ReadCookie(LPCWSTR lpszApplication, LPCWSTR lpszKey, int& nValue) {
    CLogScope log(L"CUFDOperationsJ1::ReadCookie");
    return m_cookie.read(lpszApplication, lpszKey, nValue) == vorn::kStatusOk;
}

// Takes no application, unlike ReadCookie above: writes made here go under kCookieApplication.
bool CUFDOperationsJ1::WriteCookie(LPCWSTR lpszKey, int nValue) {
    CLogScope log(L"CUFDOperationsJ1::WriteCookie");
    return m_cookie.write(kCookieApplication, lpszKey, nValue) == vorn::kStatusOk;
}

// No proxy gives false, while an unreadable cookie gives true, so a drive without the setting asks
// for confirmation. A stored value counts as yes only if it is exactly 1: both 0 and 2 give false.
bool CUFDOperationsJ1::GetLoginConfirm() {
    CLogScope log(L"CUFDOperationsJ1::GetLoginConfirm");
    if (GetVEXProxy() == nullptr) {
        CLogScope line(L"pProxy == NULL, return false", TRUE);
        return false;
    }
    int nRes = 0;
    if (!CUFDOperations::ReadCookie(kLoginCookie, nRes)) {
        CLogScope line(L"!ReadCookie(BR_CONFIRM_LOGIN_COOKIE, nRes), return true", TRUE);
        return true;
    }
    return nRes == 1;
}

UFD_RESULT CUFDOperationsJ1::SetLoginConfirm(bool bOn) {
    CLogScope log(L"CUFDOperationsJ1::SetLoginConfirm");
    // Only 1 and 0 are written, to match the comparison with 1 in the getter.
    if (!WriteCookie(kLoginCookie, bOn ? 1 : 0)) {
        CLogScope line(L"can't write BR_CONFIRM_LOGIN_COOKIE, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR", TRUE);
        return General();
    }
    return CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS;
}

// Makes no proxy test of its own, so the read alone decides: if it fails the answer is true,
// otherwise only a stored 1 is.
bool CUFDOperationsJ1::GetLogoutConfirm() {
    CLogScope log(L"CUFDOperationsJ1::GetLogoutConfirm");
    int nRes = 0;
    if (!CUFDOperations::ReadCookie(kLogoutCookie, nRes)) {
        CLogScope line(L"can't read BR_CONFIRM_LOGOUT_COOKIE, return true", TRUE);
        return true;
    }
    return nRes == 1;
}

UFD_RESULT CUFDOperationsJ1::SetLogoutConfirm(bool bOn) {
    CLogScope log(L"CUFDOperationsJ1::SetLogoutConfirm");
    if (!WriteCookie(kLogoutCookie, bOn ? 1 : 0)) {
        CLogScope line(L"can't write BR_CONFIRM_LOGOUT_COOKIE, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR", TRUE);
        return General();
    }
    return CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS;
}

// Follows the rules of GetLoginConfirm: false without a proxy, true when the cookie cannot be
// read, otherwise true only for 1.
bool CUFDOperationsJ1::GetWelcomeConfirm() {
    CLogScope log(L"CUFDOperationsJ1::GetWelcomeConfirm");
    if (GetVEXProxy() == nullptr) {
        CLogScope line(L"pProxy == NULL, return false", TRUE);
        return false;
    }
    int nRes = 0;
    if (!CUFDOperations::ReadCookie(kWelcomeCookie, nRes)) {
        CLogScope line(L"can't read BR_CONFIRM_WELCOME_COOKIE, return true", TRUE);
        return true;
    }
    return nRes == 1;
}

UFD_RESULT CUFDOperationsJ1::SetWelcomeConfirm(bool bOn) {
    CLogScope log(L"CUFDOperationsJ1::SetWelcomeConfirm");
    if (!WriteCookie(kWelcomeCookie, bOn ? 1 : 0)) {
        CLogScope line(L"can't write BR_CONFIRM_WELCOME_COOKIE, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR", TRUE);
        return General();
    }
    return CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS;
}

// Returns 0 when no language could be read, so callers must be ready for a value that names no
// chosen language.
LANGID CUFDOperationsJ1::GetLanguage() {
    CLogScope log(L"CUFDOperationsJ1::GetLanguage");
    int nRes = 0;
    if (!CUFDOperations::ReadCookie(kLangCookie, nRes)) {
        CLogScope line(L"can't read BR_LANG_COOKIE, return 0", TRUE);
        return 0;
    }
    // A LANGID has 16 bits while the cookie holds an int, so only the low word is kept: 0x00010409
    // gives 0x0409.
    return LOWORD(static_cast<DWORD>(nRes));
}

UFD_RESULT CUFDOperationsJ1::SetLanguage(LANGID wLanguage) {
    CLogScope log(L"CUFDOperationsJ1::SetLanguage");
    // The unsigned 16-bit value widens to int without loss, so GetLanguage gets back the same
    // number.
    if (!WriteCookie(kLangCookie, wLanguage)) {
        CLogScope line(L"can't write BR_LANG_COOKIE, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR", TRUE);
        return General();
    }
    return CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS;
}

// Has the service make a token from the password and the account ID, then keeps it in
// m_trustToken, where TrustLogin later finds it.
UFD_RESULT CUFDOperationsJ1::CreateTrust(const CString& strPassword) {
    CLogScope log(L"CUFDOperationsJ1::CreateTrust");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr || m_pcDomainAddress == nullptr) {
        CLogScope line(kNoProxyGeneral, TRUE);
        return General();
    }
    // An empty password is refused before the account ID is looked up; both cases end in the same
    // null test.
    const BYTE* pID = strPassword.IsEmpty() ? nullptr : m_accountID.GetAccountID();
    if (pID == nullptr) {
        CLogScope line(L"if result == true, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR", TRUE);
        return General();
    }
    CLogScope line(L"createDeviceId", TRUE);
    // The service takes a 20-byte account buffer; the id fills its first 14 bytes.
    BYTE abAccount[20] = {};
    // ACCOUNT_ID_LENGTH must not exceed the 20 bytes of the buffer; the bytes after the ID stay
    // zero from the initialiser.
    memcpy(abAccount, pID, CAccountID::ACCOUNT_ID_LENGTH);
    BYTE abToken[CTrustToken::TRUST_TOKEN_SIZE] = {};
    const vorn::STATUS status =
        q7::CTrusted(pProxy->GetDevice()).createDeviceId(*m_pcDomainAddress, strPassword, abAccount, abToken);
    ::SecureZeroMemory(abAccount, sizeof(abAccount));
    // From here the outcome is collected instead of returned at once, so the token buffer is wiped
    // on success and failure alike.
    UFD_RESULT result = CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS;
    if (status != vorn::kStatusOk) {
        TraceStatus(L"SDK result == %s", status);
        result = CUFDOperationsErrors::GetError(status);
    } else if (!m_trustToken.SetTrustToken(abToken)) {
        // The service call has succeeded by now and only keeping the token failed, so the caller
        // sees a general error.
        CLogScope fail(L"can't SetTrustToken, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR", TRUE);
        result = General();
    }
    ::SecureZeroMemory(abToken, sizeof(abToken));
    return result;
}

// Logs in with the token kept by CreateTrust instead of a password; both the token and the account
// ID must be available. The local copies are zeroed after the call with SecureZeroMemory, which
// the compiler may not optimise away as it could a plain memset.
UFD_RESULT CUFDOperationsJ1::TrustLogin() {
    CLogScope log(L"CUFDOperationsJ1::TrustLogin");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr || m_pcDomainAddress == nullptr) {
        CLogScope line(kNoProxyGeneral, TRUE);
        return General();
    }
    BYTE abToken[CTrustToken::TRUST_TOKEN_SIZE] = {};
    if (!m_trustToken.GetTrustToken(abToken)) {
        CLogScope line(L"can't get trust token, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR", TRUE);
        return General();
    }
    const BYTE* pID = m_accountID.GetAccountID();
    // The token has been read by now, so this exit wipes it before leaving.
    if (pID == nullptr) {
        ::SecureZeroMemory(abToken, sizeof(abToken));
        CLogScope line(L"AccountID == NULL, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR", TRUE);
        return General();
    }
    // Built as in CreateTrust, with zeros after the ID, so the same account presents the same 20
    // bytes in both calls.
    BYTE abAccount[20] = {};
    memcpy(abAccount, pID, CAccountID::ACCOUNT_ID_LENGTH);
    const vorn::STATUS status = q7::CTrusted(pProxy->GetDevice()).login(*m_pcDomainAddress, abAccount, abToken, 0);
    ::SecureZeroMemory(abAccount, sizeof(abAccount));
    ::SecureZeroMemory(abToken, sizeof(abToken));
    // Traced on success too; the other methods trace a status only after a failure.
    TraceStatus(L"SDK result == %s", status);
    return CUFDOperationsErrors::GetError(status);
}

// Needs just the proxy, as the call concerns the device and not one domain. The domain address and
// cookie store that Init set up are not refreshed here.
bool CUFDOperationsJ1::Reconnect() {
    CLogScope log(L"CUFDOperationsJ1::Reconnect");
    CVEXDeviceHolder* pProxy = GetVEXProxy();
    if (pProxy == nullptr) {
        CLogScope line(kNoProxyGeneral, TRUE);
        return false;
    }
    const vorn::STATUS status = q7::CUtils(pProxy->GetDevice()).reconnect();
    if (status != vorn::kStatusOk) {
        TraceStatus(L"Reconnect failed. SDK result == %s, return false", status);
        return false;
    }
    CLogScope line(L"Reconnect success", TRUE);
    return true;
}
