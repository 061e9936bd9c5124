/*
 * Lets the user pick the interface language and stores that choice with the "show again" option on
 * the drive. OnInitDialog selects the stored language or a fallback, and a new selection switches
 * the text table and reloads the dialog at once. OnOK writes both settings and closes only if both
 * succeed. With a single language on offer the dialog ends itself during initialisation.
 */
#include "DlgWelcome.h"

#include <vector>

#include "BRMessageBox.h"
#include "BusyCursor.h"
#include "LogScope.h"
#include "UFDOperations.h"
#include "UTMLString.h"
#include "resource.h"

CDlgWelcome::CDlgWelcome(CWnd* pParent) : CGUIDialog(IDD_WELCOME, pParent) {}

CDlgWelcome::~CDlgWelcome() = default;

BEGIN_MESSAGE_MAP(CDlgWelcome, CGUIDialog)
ON_CBN_SELCHANGE(IDC_COMBO_LANGUAGE, OnSelChangeLanguage)
END_MESSAGE_MAP()

int CDlgWelcome::GetLanguageCount() {
    std::vector<LANGID> languages;
    CUTMLString::GetAvailableLanguages(languages);
    return static_cast<int>(languages.size());
}

void CDlgWelcome::DoDataExchange(CDataExchange* pDX) {
    CGUIDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_STATIC_WELCOME_HEADER, m_lblWelcome);
    DDX_Control(pDX, IDC_STATIC_LANGUAGE_TEST, m_lblLanguageTest);
    DDX_Control(pDX, IDC_CHECK_DONT_SHOW_AGAIN, m_chkDontShowAgain);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDCANCEL, m_btnExit);
    DDX_Control(pDX, IDC_COMBO_LANGUAGE, m_cmbLanguages);
}

BOOL CDlgWelcome::OnInitDialog() {
    CLogScope scope(L"CDlgWelcome::OnInitDialog");
    CGUIDialog::OnInitDialog();
    RegisterControl(&m_lblWelcome, &m_lblWelcome, IDC_STATIC_WELCOME_HEADER, L"IDC_STATIC_WELCOME_HEADER");
    RegisterControl(&m_lblLanguageTest, &m_lblLanguageTest, IDC_STATIC_LANGUAGE_TEST, L"IDC_STATIC_LANGUAGE_TEST");
    RegisterControl(&m_chkDontShowAgain, &m_chkDontShowAgain, IDC_CHECK_DONT_SHOW_AGAIN, L"IDC_CHECK_DONT_SHOW_AGAIN");
    RegisterControl(&m_btnOK, &m_btnOK, IDOK, L"IDOK");
    RegisterControl(&m_btnExit, &m_btnExit, IDCANCEL, L"IDCANCEL");
    RegisterControl(&m_cmbLanguages, &m_cmbLanguages, IDC_COMBO_LANGUAGE, L"IDC_COMBO_LANGUAGE");

    CUFDOperations* pOperations = GetUFDOperations();
    // 0 stands for "no stored language" when there is no operations object.
    LANGID wLanguage = pOperations != nullptr ? pOperations->GetLanguage() : 0;
    CLogScope(L"GetLanguage = %d", TRUE, static_cast<int>(wLanguage));
    // If the list cannot select the stored language, SetprimaryLangID makes the choice and
    // wLanguage takes its result, so the texts loaded below follow the list.
    if (!m_cmbLanguages.SelectLanguage(wLanguage)) {
        wLanguage = m_cmbLanguages.SetprimaryLangID();
        CLogScope(L"SetprimaryLangID result = %d", TRUE, static_cast<int>(wLanguage));
    }
    // 0 or a language not offered keeps the current one.
    CUTMLString::SetLanguage(wLanguage);
    ReloadAll();

    // With one language there is nothing to choose. Ending a modal dialog inside OnInitDialog
    // closes it before it is displayed; the caller gets IDOK although OnOK did not run and nothing
    // was stored.
    if (m_cmbLanguages.GetLanguageCount() == 1) {
        EndDialog(IDOK);
        return TRUE;
    }
    CenterWindow();
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return TRUE;
}

void CDlgWelcome::ReloadAll() {
    ReloadTexts();
    // Setting the same text id again makes the title follow the new language; 0 means that no
    // title id is set.
    if (GetTxtID() != 0) SetTxtID(GetTxtID());
    ApplyControlProperties();
    Invalidate();
}

void CDlgWelcome::OnSelChangeLanguage() {
    CLogScope scope(L"CDlgWelcome::OnSelChangeLanguage");
    CUTMLString::SetLanguage(m_cmbLanguages.GetSelLanguage());
    ReloadAll();
}

void CDlgWelcome::OnOK() {
    CLogScope scope(L"CDlgWelcome::OnOK");
    const LANGID wLanguage = m_cmbLanguages.GetSelLanguage();
    CUTMLString::SetLanguage(wLanguage);
    {
        CBusyCursor busy;
        CUFDOperations* pOperations = GetUFDOperations();
        // The language is stored first. If storing the welcome option then fails, the new language
        // is already on the drive, and the dialog stays open so that OK can be pressed again.
        if (pOperations == nullptr || pOperations->SetLanguage(wLanguage) != 0) {
            CLogScope(L"SetLanguage fail, return", TRUE);
            BRMessageBox(this, IDS_SETTINGS_CHANGE_FAILED, 0x101, IDS_ERROR);
            return;
        }
        // The option means "show the window", hence the negation: a checked box passes false.
        if (pOperations->SetWelcomeConfirm(!m_chkDontShowAgain.GetCheck()) != 0) {
            CLogScope(L"SetWelcomeConfirm fail, return", TRUE);
            BRMessageBox(this, IDS_SETTINGS_CHANGE_FAILED, 0x101, IDS_ERROR);
            return;
        }
    }
    EndDialog(IDOK);
}

void CDlgWelcome::OnCancel() {
    CLogScope scope(L"CDlgWelcome::OnCancel");
    EndDialog(IDCANCEL);
}
