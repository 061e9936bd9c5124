#include "DlgAbout.h"

#include "LogScope.h"
#include "SHVersionInfo.h"
#include "UFDOperations.h"
#include "resource.h"

namespace {

CString ModulePath() {
    wchar_t szPath[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    // The API returns the buffer size when it has to cut the path, so a length of MAX_PATH counts
    // as a failure just as 0 does; a cut path would name some other file.
    return n > 0 && n < MAX_PATH ? CString(szPath) : CString();
}

}  // namespace

CDlgAbout::CDlgAbout(CWnd* pParent) : CGUIDialog(IDD_ABOUT, pParent) {}

CDlgAbout::~CDlgAbout() = default;

void CDlgAbout::DoDataExchange(CDataExchange* pDX) {
    CGUIDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_STATIC_APP_VERSION, m_lblAppVersionHeader);
    DDX_Control(pDX, IDC_STATIC_APP_VERSION_NUM, m_lblAppVersion);
    DDX_Control(pDX, IDC_STATIC_COPYRIGHT, m_lblCopyright);
    DDX_Control(pDX, IDC_STATIC_FIRMWARE_VERSION_HEADER, m_lblFirmwareHeader);
    DDX_Control(pDX, IDC_STATIC_FIRMWARE_VERSION, m_lblFirmware);
    DDX_Control(pDX, IDOK, m_btnOK);
}

CString CDlgAbout::GetAppVersionText(LPCWSTR lpszPath) {
    CSHVersionRecord record;
    if (lpszPath == nullptr || !CSHVersionInfo::ReadVersionRecord(lpszPath, record)) return CString();
    CString text;
    text.Format(L"%d.%d.%d.%d", record.wFileMajor, record.wFileMinor, record.wFileBuild, record.wFileRevision);
    return text;
}

BOOL CDlgAbout::OnInitDialog() {
    CLogScope scope(L"CDlgAbout::OnInitDialog");
    CGUIDialog::OnInitDialog();
    RegisterControl(&m_lblAppVersionHeader, &m_lblAppVersionHeader, IDC_STATIC_APP_VERSION, L"IDC_STATIC_APP_VERSION");
    RegisterControl(&m_lblAppVersion, &m_lblAppVersion, IDC_STATIC_APP_VERSION_NUM, L"IDC_STATIC_APP_VERSION_NUM");
    RegisterControl(&m_lblCopyright, &m_lblCopyright, IDC_STATIC_COPYRIGHT, L"IDC_STATIC_COPYRIGHT");
    RegisterControl(&m_lblFirmwareHeader, &m_lblFirmwareHeader, IDC_STATIC_FIRMWARE_VERSION_HEADER,
                    L"IDC_STATIC_FIRMWARE_VERSION_HEADER");
    RegisterControl(&m_lblFirmware, &m_lblFirmware, IDC_STATIC_FIRMWARE_VERSION, L"IDC_STATIC_FIRMWARE_VERSION");
    RegisterControl(&m_btnOK, &m_btnOK, IDOK, L"IDOK");

    CUFDOperations* pOperations = GetUFDOperations();
    m_lblFirmware.SetText(pOperations != nullptr ? pOperations->GetFirmwareVersion() : CString());
    const CString strPath = ModulePath();
    m_lblAppVersion.SetText(GetAppVersionText(strPath));
    m_lblCopyright.SetText(CSHVersionInfo::GetLegalCopyright(strPath));

    ApplyControlProperties();
    CenterWindow();
    return TRUE;
}
