/*
 * Shows and edits the facade's settings and opens the format, password and about dialogs.
 * OnInitDialog loads the controls; the check boxes and the language are stored only by OnOK, which
 * saves step by step and leaves the dialog open at the first failure. The drive picture carries a
 * band for the zone: UpdateSizes computes its percentage, UpdateCtrls requests the repaint and
 * OnPaint draws it, so the two updates are called in that order after a change. The text language
 * is shared by the whole program, so m_wLanguage keeps the one found at opening for the preview
 * and for cancelling to restore.
 */
#include "DlgSettings.h"

#include <shlwapi.h>

#include "BRMessageBox.h"
#include "BusyCursor.h"
#include "DlgAbout.h"
#include "DlgChangePassword.h"
#include "DlgFormat.h"
#include "LogScope.h"
#include "MemDC.h"
#include "UTMLString.h"
#include "resource.h"

namespace {

// The drive picture is drawn this far right and down of label 1013's rectangle.
const int kBandOffsetX = 15;
const int kBandOffsetY = 5;

}  // namespace

CDlgSettings::CDlgSettings(CWnd* pParent) : CGUIDialog(IDD_SETTINGS, pParent) {}

CDlgSettings::~CDlgSettings() = default;

BEGIN_MESSAGE_MAP(CDlgSettings, CGUIDialog)
ON_WM_PAINT()
ON_CBN_SELCHANGE(IDC_COMBO_LANGUAGE, OnSelChangeLanguage)
ON_BN_CLICKED(IDC_BUTTON_FORMAT, OnFormat)
ON_BN_CLICKED(IDC_BUTTON_CHANGE_PASSWORD, OnChangePassword)
ON_BN_CLICKED(IDC_BUTTON_ABOUT, OnAbout)
END_MESSAGE_MAP()

CString CDlgSettings::FormatSizeText(ULONGLONG ullSize) {
    // The system function would return a text with a unit for zero; here it is the bare digit.
    if (ullSize == 0) return CString(L"0");
    wchar_t szText[30] = {};
    ::StrFormatByteSizeW(static_cast<LONGLONG>(ullSize), szText, 30);
    return CString(szText);
}

// The share is cut off, not rounded: 1,500,000,000 of 4,000,000,000 bytes is 37.5 and gives 37. A
// zone below one percent gives 0 and so gets no band. The scaling by 1e-6 cancels out.
int CDlgSettings::ZonePercent(ULONGLONG ullZone, ULONGLONG ullTotal) {
    if (ullTotal == 0) return 0;
    const long double percent =
        100.0L * (static_cast<long double>(ullZone) * 1e-6L) / (static_cast<long double>(ullTotal) * 1e-6L);
    return static_cast<int>(percent);
}

// Scales the percentage to rows against the slider's range, not against 100: height 200, 50
// percent and range 107 give 10000 / 107, cut off to 93. If the percentage exceeds the range, as
// 80 does with a range of 50, the result is limited to the full height.
int CDlgSettings::BandHeight(int nHeight, int nPercent, int nRange) {
    if (nHeight <= 0 || nPercent <= 0 || nRange <= 0) return 0;
    const int h = static_cast<int>(static_cast<double>(nHeight) * static_cast<unsigned>(nPercent) /
                                   static_cast<unsigned>(nRange));
    return h < nHeight ? h : nHeight;
}

BOOL CDlgSettings::ReadProperties(const CUTXMLPropertiesReader& reader) {
    // Without a node the base class is not asked either, and the slider range keeps its value.
    if (!reader.IsValid()) return FALSE;
    CGUIDialog::ReadProperties(reader);
    reader.GetInt(L"SliderRange", m_nSliderRange);
    return TRUE;
}

void CDlgSettings::DoDataExchange(CDataExchange* pDX) {
    CGUIDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_STATIC_TITLE_SETTINGS, m_lblTitle);
    DDX_Control(pDX, IDC_STATIC_SUB_TITLE_SETTINGS, m_lblSubTitle);
    DDX_Control(pDX, IDC_CHECK_WELCOME_CONFIRM, m_chkWelcome);
    DDX_Control(pDX, IDC_CHECK_LOGIN_CONFIRM, m_chkLogin);
    DDX_Control(pDX, IDC_CHECK_LOGOUT_CONFIRM, m_chkLogout);
    DDX_Control(pDX, IDC_CHECK_ENABLE_AUTORUN, m_chkAutorun);
    DDX_Control(pDX, IDC_STATIC_LANGUAGE, m_lblLanguage);
    DDX_Control(pDX, IDC_COMBO_LANGUAGE, m_cmbLanguages);
    DDX_Control(pDX, IDC_STATIC_WELCOME_HEADER, m_lblWelcome);
    DDX_Control(pDX, IDC_STATIC_CAPACITY_HEADER, m_lblCapacityHeader);
    DDX_Control(pDX, IDC_STATIC_PRIVACY_ZONE_SIZE_HEADER, m_lblZoneSizeHeader);
    DDX_Control(pDX, IDC_STATIC_CAPACITY, m_lblCapacity);
    DDX_Control(pDX, IDC_STATIC_PRIVACY_ZONE_SIZE, m_lblZoneSize);
    DDX_Control(pDX, IDC_STATIC_DEVICE, m_lblDevice);
    DDX_Control(pDX, IDC_BUTTON_FORMAT, m_btnFormat);
    DDX_Control(pDX, IDC_BUTTON_CHANGE_PASSWORD, m_btnChangePassword);
    DDX_Control(pDX, IDC_BUTTON_ABOUT, m_btnAbout);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
}

BOOL CDlgSettings::OnInitDialog() {
    CLogScope scope(L"CDlgSettings::OnInitDialog");
    CGUIDialog::OnInitDialog();
    // Each control appears twice in its row because RegisterControl takes it once as a window and
    // once as a GUI element, two different base classes of the same object.
    struct {
        CWnd* pWnd;
        CGUIElement* pElement;
        UINT nID;
        LPCWSTR lpszName;
    } controls[] = {
        {&m_lblTitle, &m_lblTitle, IDC_STATIC_TITLE_SETTINGS, L"IDC_STATIC_TITLE_SETTINGS"},
        {&m_lblSubTitle, &m_lblSubTitle, IDC_STATIC_SUB_TITLE_SETTINGS, L"IDC_STATIC_SUB_TITLE_SETTINGS"},
        {&m_chkWelcome, &m_chkWelcome, IDC_CHECK_WELCOME_CONFIRM, L"IDC_CHECK_WELCOME_CONFIRM"},
        {&m_chkLogin, &m_chkLogin, IDC_CHECK_LOGIN_CONFIRM, L"IDC_CHECK_LOGIN_CONFIRM"},
        {&m_chkLogout, &m_chkLogout, IDC_CHECK_LOGOUT_CONFIRM, L"IDC_CHECK_LOGOUT_CONFIRM"},
        {&m_chkAutorun, &m_chkAutorun, IDC_CHECK_ENABLE_AUTORUN, L"IDC_CHECK_ENABLE_AUTORUN"},
        {&m_lblLanguage, &m_lblLanguage, IDC_STATIC_LANGUAGE, L"IDC_STATIC_LANGUAGE"},
        {&m_cmbLanguages, &m_cmbLanguages, IDC_COMBO_LANGUAGE, L"IDC_COMBO_LANGUAGE"},
        {&m_lblWelcome, &m_lblWelcome, IDC_STATIC_WELCOME_HEADER, L"IDC_STATIC_WELCOME_HEADER"},
        {&m_lblCapacityHeader, &m_lblCapacityHeader, IDC_STATIC_CAPACITY_HEADER, L"IDC_STATIC_CAPACITY_HEADER"},
        {&m_lblZoneSizeHeader, &m_lblZoneSizeHeader, IDC_STATIC_PRIVACY_ZONE_SIZE_HEADER,
         L"IDC_STATIC_PRIVACY_ZONE_SIZE_HEADER"},
        {&m_lblCapacity, &m_lblCapacity, IDC_STATIC_CAPACITY, L"IDC_STATIC_CAPACITY"},
        {&m_lblZoneSize, &m_lblZoneSize, IDC_STATIC_PRIVACY_ZONE_SIZE, L"IDC_STATIC_PRIVACY_ZONE_SIZE"},
        {&m_lblDevice, &m_lblDevice, IDC_STATIC_DEVICE, L"IDC_STATIC_DEVICE"},
        {&m_btnFormat, &m_btnFormat, IDC_BUTTON_FORMAT, L"IDC_BUTTON_FORMAT"},
        {&m_btnChangePassword, &m_btnChangePassword, IDC_BUTTON_CHANGE_PASSWORD, L"IDC_BUTTON_CHANGE_PASSWORD"},
        {&m_btnAbout, &m_btnAbout, IDC_BUTTON_ABOUT, L"IDC_BUTTON_ABOUT"},
        {&m_btnOK, &m_btnOK, IDOK, L"IDOK"},
        {&m_btnCancel, &m_btnCancel, IDCANCEL, L"IDCANCEL"},
    };
    for (const auto& c : controls) RegisterControl(c.pWnd, c.pElement, c.nID, c.lpszName);

    // The picture's label takes part in tool tips.
    m_lblDevice.ModifyStyle(0, SS_NOTIFY);
    m_toolTip.Create(this);
    m_toolTip.AddTool(&m_chkWelcome, IDS_TIP_WELCOME);
    m_toolTip.AddTool(&m_chkLogin, IDS_TIP_LOGIN_CONFIRM);
    m_toolTip.AddTool(&m_chkLogout, IDS_TIP_LOGOUT_CONFIRM);
    m_toolTip.AddTool(&m_chkAutorun, IDS_TIP_AUTORUN);
    m_toolTip.AddTool(&m_lblDevice, IDS_TIP_DEVICE);

    CUFDOperations* pOperations = GetUFDOperations();
    if (pOperations != nullptr) {
        m_chkAutorun.EnableWindow(pOperations->CanAutorun());
        m_btnChangePassword.EnableWindow(pOperations->CanChangePassword());
        // These three boxes show the opposite of the stored flag: a stored confirmation leaves the
        // box cleared. OnOK negates again when saving, so both places must change together.
        m_chkWelcome.SetCheck(!pOperations->GetWelcomeConfirm());
        m_chkLogin.SetCheck(!pOperations->GetLoginConfirm());
        m_chkLogout.SetCheck(!pOperations->GetLogoutConfirm());
        m_chkAutorun.SetCheck(pOperations->GetAutorunOn());
    }
    m_chkAutorun.ShowWindow(SW_HIDE);

    // With fewer than two languages there is nothing to choose, so the list, its label and the
    // welcome controls disappear together.
    const int nShow = m_cmbLanguages.GetLanguageCount() < 2 ? SW_HIDE : SW_SHOW;
    m_chkWelcome.ShowWindow(nShow);
    m_cmbLanguages.ShowWindow(nShow);
    m_lblLanguage.ShowWindow(nShow);
    m_lblWelcome.ShowWindow(nShow);

    m_picDrive.LoadFromResourceId(L"GIF", 306);
    m_picZone.LoadFromResourceId(L"GIF", 307);
    // Must be set before UpdateSizes, which divides by it. It is read once and kept while the
    // dialog is open; only the zone's size is refreshed later.
    m_ullTotal = pOperations != nullptr ? pOperations->GetTotalCapacity() : 0;
    m_lblCapacity.SetText(FormatSizeText(m_ullTotal));
    // Taken before the user can pick another language, since the preview and OnCancel go back to
    // it.
    m_wLanguage = CUTMLString::GetLanguage();

    UpdateSizes();
    UpdateCtrls();
    ApplyControlProperties();
    CenterWindow();
    return TRUE;
}

BOOL CDlgSettings::PreTranslateMessage(MSG* pMsg) {
    // The tool tip window has to be given the mouse messages to know when the pointer rests on a
    // control. Messages can arrive before OnInitDialog has created it, hence the test.
    if (m_toolTip.GetSafeHwnd() != nullptr) m_toolTip.RelayEvent(pMsg);
    return CGUIDialog::PreTranslateMessage(pMsg);
}

// Changes only the numbers; the label and the band on screen stay as they were until UpdateCtrls
// runs.
void CDlgSettings::UpdateSizes() {
    CUFDOperations* pOperations = GetUFDOperations();
    m_ullZone = pOperations != nullptr ? pOperations->GetSafeCapacity() : 0;
    m_nPercent = ZonePercent(m_ullZone, m_ullTotal);
}

void CDlgSettings::UpdateCtrls() {
    CUFDOperations* pOperations = GetUFDOperations();
    m_lblZoneSize.SetText(FormatSizeText(pOperations != nullptr ? pOperations->GetSafeCapacity() : 0));
    Invalidate();
}

// Follows the label wherever the layout has put it: a label at (20, 40) in client coordinates
// gives a rectangle at (35, 45) of the same size.
CRect CDlgSettings::GetBandRect() {
    CRect rect;
    m_lblDevice.GetWindowRect(&rect);
    ScreenToClient(&rect);
    rect.OffsetRect(kBandOffsetX, kBandOffsetY);
    return rect;
}

void CDlgSettings::OnPaint() {
    CPaintDC dc(this);
    // Declared after the paint DC and so destroyed before it, while its target is still valid.
    CMemDC memDC(&dc, nullptr, m_bPreserveOrientation);
    if (m_picture.IsLoaded()) m_picture.Render(&memDC, 0, 0);
    const CRect rect = GetBandRect();
    if (m_picDrive.IsLoaded()) m_picDrive.Render(&memDC, rect.left, rect.top);
    // The order of drawing is background, drive, zone; the band lies over the drive picture and
    // grows downwards from its top edge.
    const int h = BandHeight(rect.Height(), m_nPercent, m_nSliderRange);
    // Both size pairs are the same, so the zone picture is cut to the first h rows and not
    // squeezed into them.
    if (h > 0 && m_picZone.IsLoaded())
        m_picZone.Render(&memDC, rect.left, rect.top, rect.Width(), h, 0, 0, rect.Width(), h);
}

// Previews the selected language on the welcome label alone. The shared language is switched just
// for that reload and set back at once, so the other texts do not change before OK.
void CDlgSettings::OnSelChangeLanguage() {
    CLogScope scope(L"CDlgSettings::OnSelChangeLanguage");
    CUTMLString::SetLanguage(m_cmbLanguages.GetSelLanguage());
    m_lblWelcome.ReloadText();
    CUTMLString::SetLanguage(m_wLanguage);
}

bool CDlgSettings::HandleError(UFD_RESULT nResult) {
    if (nResult == CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS) return false;
    BRMessageBox(this, IDS_SAVE_SETTINGS_FAILED, 0x101, IDS_ERROR);
    return true;
}

// True means the caller may go on, either because nothing is protected or because the protection
// has been switched off. Answer 1 is consent; any other answer returns false without a further
// message.
bool CDlgSettings::ProcessWriteProtected() {
    CLogScope scope(L"CDlgSettings::ProcessWriteProtected");
    CUFDOperations* pOperations = GetUFDOperations();
    if (pOperations == nullptr || !pOperations->IsWriteProtected()) return true;
    if (BRMessageBox(this, IDS_AUTORUN_WRITE_PROTECTED, 0x202, IDS_WARNING, IDS_YES, IDS_NO) != 1) return false;
    if (pOperations->DisableWriteProtected() == CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS) return true;
    BRMessageBox(this, IDS_WRITE_PROTECT_OFF_FAILED, 0x101, IDS_ERROR);
    return false;
}

void CDlgSettings::OnOK() {
    CLogScope scope(L"CDlgSettings::OnOK");
    CBusyCursor busy;
    CUFDOperations* pOperations = GetUFDOperations();
    const UFD_RESULT nNoFacade = CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_GENERAL_ERROR;
    // A missing facade is turned into an error code, so HandleError reports it and the method
    // returns here. The calls below rely on that and use the pointer without testing it.
    if (HandleError(pOperations != nullptr ? pOperations->SetWelcomeConfirm(!m_chkWelcome.GetCheck()) : nNoFacade)) {
        CLogScope trace(L"SetWelcomeConfirm fail, return", TRUE);
        return;
    }
    // Settings saved by earlier steps stay saved when a later one fails; the next OK simply writes
    // them again.
    if (HandleError(pOperations->SetLoginConfirm(!m_chkLogin.GetCheck()))) {
        CLogScope trace(L"SetLoginConfirm fail, return", TRUE);
        return;
    }
    if (HandleError(pOperations->SetLogoutConfirm(!m_chkLogout.GetCheck()))) {
        CLogScope trace(L"SetLogoutConfirm fail, return", TRUE);
        return;
    }
    const LANGID wLanguage = m_cmbLanguages.GetSelLanguage();
    if (HandleError(pOperations->SetLanguage(wLanguage))) {
        CLogScope trace(L"SetLanguage fail, return", TRUE);
        return;
    }
    // The program's texts switch only after the facade has accepted the language.
    CUTMLString::SetLanguage(wLanguage);
    if (!ProcessWriteProtected()) {
        CLogScope trace(L"ProcessWriteProtected fail, return", TRUE);
        return;
    }
    EndDialog(IDOK);
}

void CDlgSettings::OnCancel() {
    CLogScope scope(L"CDlgSettings::OnCancel");
    // Needed even though the preview restores the language itself: an OnOK that stopped at the
    // write protection has already switched it.
    CUTMLString::SetLanguage(m_wLanguage);
    EndDialog(IDCANCEL);
}

void CDlgSettings::OnAbout() {
    CLogScope scope(L"CDlgSettings::OnAbout");
    CDlgAbout dlg(this);
    dlg.DoModal();
}

void CDlgSettings::OnFormat() {
    CLogScope scope(L"CDlgSettings::OnFormat");
    CDlgFormat dlg(this);
    if (dlg.DoModal() != IDOK) {
        CLogScope trace(L"DoModal() != IDOK, return", TRUE);
        return;
    }
    // The zone may have a new size or be gone, so the percentage, the label and the band are
    // brought up to date.
    UpdateSizes();
    UpdateCtrls();
    CBusyCursor busy;
    CUFDOperations* pOperations = GetUFDOperations();
    // The zone was removed: nothing is left to log in to.
    if (pOperations == nullptr || !pOperations->IsSecured()) EndDialog(IDOK);
}

void CDlgSettings::OnChangePassword() {
    CLogScope scope(L"CDlgSettings::OnChangePassword");
    CDlgChangePassword dlg(this);
    if (dlg.DoModal() == IDOK) {
        UpdateSizes();
        UpdateCtrls();
        return;
    }
    // Cancelled or failed, the password dialog may still have left the drive without a zone; that
    // is tested first and closes the settings with IDOK.
    CUFDOperations* pOperations = GetUFDOperations();
    if (pOperations == nullptr || !pOperations->IsSecured()) {
        CLogScope trace(L"EndDialog(IDOK)", TRUE);
        EndDialog(IDOK);
        return;
    }
    // The dialog's window is gone after DoModal, but the object still holds its state and can be
    // asked.
    if (dlg.IsMaxNOA()) {
        CLogScope trace(L"EndDialog(IDCANCEL)", TRUE);
        EndDialog(IDCANCEL);
        return;
    }
    UpdateSizes();
    UpdateCtrls();
}
