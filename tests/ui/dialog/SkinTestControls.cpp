/*
 * Connects MFC controls to the skin's element interface and records what happens to them so that
 * tests can check it. In the dialog's initialisation the base class goes first, then the controls
 * are registered by id and name, and their properties are applied after the last registration.
 * Labels and buttons let CGUIElement read a node before they build their own font from it. Call
 * counters, the recorded WM_SETFONT and the two hooks give a test its view of the running dialog.
 */
#include "SkinTestControls.h"

#include "GUIFontInfo.h"
#include "UTMLString.h"

namespace {

// Without a Font property the present font stays as it is. The window uses the handle without
// owning it, so the CFont must be a member that lives as long as the control.
BOOL ApplyFont(const CUTXMLPropertiesReader& reader, CWnd* pWnd, CFont& font) {
    CString text;
    if (!reader.GetString(L"Font", text)) return FALSE;
    CGUIFontInfo info;
    info.Parse(text);
    font.DeleteObject();
    if (!info.CreateFont(font)) return FALSE;
    if (pWnd->m_hWnd != nullptr) pWnd->SetFont(&font);
    return TRUE;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSkinTestLabel, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

BOOL CSkinTestLabel::SetTxtID(UINT nTxtID) {
    ++txtCalls;
    CGUIElement::SetTxtID(nTxtID);
    CString text = CUTMLString::GetString(nTxtID);
    if (m_hWnd != nullptr) SetWindowText(text);
    return !text.IsEmpty();
}

BOOL CSkinTestLabel::ReadProperties(const CUTXMLPropertiesReader& reader) {
    if (!CGUIElement::ReadProperties(reader)) return FALSE;
    // The result is ignored on purpose: a node without Font still counts as read.
    ApplyFont(reader, this, m_font);
    return TRUE;
}

HBRUSH CSkinTestLabel::CtlColor(CDC* pDC, UINT) {
    pDC->SetBkMode(TRANSPARENT);
    if (m_RGBTxt != GUI_NO_COLOR) pDC->SetTextColor(m_RGBTxt);
    // A hollow stock brush leaves the background unpainted, and being a stock object it needs no
    // deletion.
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

BOOL CSkinTestButton::SetTxtID(UINT nTxtID) {
    CGUIElement::SetTxtID(nTxtID);
    CString text = CUTMLString::GetString(nTxtID);
    if (m_hWnd != nullptr) SetWindowText(text);
    return !text.IsEmpty();
}

BOOL CSkinTestButton::ReadProperties(const CUTXMLPropertiesReader& reader) {
    if (!CGUIElement::ReadProperties(reader)) return FALSE;
    ApplyFont(reader, this, m_font);
    return TRUE;
}

void CSkinDrawButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    ++drawCalls;
    CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
    pDC->FillSolidRect(&lpDrawItemStruct->rcItem, RGB(240, 180, 60));
}

void CSkinTestDialog::DoDataExchange(CDataExchange* pDX) {
    CGUIDialog::DoDataExchange(pDX);
    DDX_Control(pDX, 1001, m_one);
    DDX_Control(pDX, 1002, m_two);
    DDX_Control(pDX, 1003, m_three);
    DDX_Control(pDX, IDOK, m_ok);
    DDX_Control(pDX, IDCANCEL, m_cancel);
    DDX_Control(pDX, 1004, m_drawn);
}

BOOL CSkinTestDialog::OnInitDialog() {
    setFont = nullptr;  // the template's font came before
    CGUIDialog::OnInitDialog();
    // Ends a dialog that no test has closed after 20 seconds, with result -2.
    SetTimer(kFailsafeTimer, 20000, nullptr);
    registered = 0;
    if (autoRegister) {
        struct Entry {
            CWnd* wnd;
            CGUIElement* element;
            UINT id;
            LPCWSTR name;
        };
        // The same address is given twice because CWnd and CGUIElement are separate bases, each
        // with its own pointer.
        Entry entries[] = {{&m_one, &m_one, 1001, L"IDC_ONE"},
                           {&m_two, &m_two, 1002, L"IDC_TWO"},
                           {&m_three, &m_three, 1003, L"IDC_THREE"},
                           {&m_ok, &m_ok, IDOK, L"IDOK"},
                           {&m_cancel, &m_cancel, IDCANCEL, L"IDCANCEL"}};
        const int n = sizeof(entries) / sizeof(entries[0]);
        for (int i = 0; i < n; ++i) {
            // With five entries in reverse order, i = 0 takes index 4 and i = 4 takes index 0.
            const Entry& e = entries[reverseOrder ? n - 1 - i : i];
            registered += RegisterControl(e.wnd, e.element, e.id, e.name) ? 1 : 0;
        }
        ApplyControlProperties();
    }
    if (onInit) onInit(*this);
    return TRUE;
}

LRESULT CSkinTestDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Handled ahead of onMessage, so a hook that swallows messages cannot block the failsafe.
    if (message == WM_TIMER && wParam == kFailsafeTimer) {
        KillTimer(kFailsafeTimer);
        EndDialog(-2);
        return 0;
    }
    if (message == WM_SETFONT) {
        setFont = reinterpret_cast<HFONT>(wParam);
        setFontRedraw = lParam;
    }
    LRESULT result = 0;
    if (onMessage && onMessage(*this, message, wParam, lParam, &result)) return result;
    return CGUIDialog::WindowProc(message, wParam, lParam);
}

void CSkinTestDialog::OnOK() {
    ++okCalls;
    CGUIDialog::OnOK();
}

void CSkinTestDialog::OnCancel() {
    ++cancelCalls;
    CGUIDialog::OnCancel();
}
