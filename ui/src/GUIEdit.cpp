/*
 * Gives an edit control its own colours, font and frame by answering reflected colour messages and
 * painting in the non-client area. The brushes double as switches: the setters delete or recreate
 * them, and CtlColor and OnNcPaint fall back to the standard behaviour where the handle is null.
 * Setting colours or the frame does not repaint by itself.
 */
#include "GUIEdit.h"

#include "GUIFontInfo.h"
#include "UTMLString.h"
#include "UTXMLKeys.h"

namespace {

// Edge and frame styles that SetBorders switches.
const DWORD kBorderExStyles = WS_EX_STATICEDGE | WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE;
const DWORD kBorderStyles = WS_BORDER | WS_DLGFRAME | WS_THICKFRAME;

// GUI_CLR_NONE, or an incomplete colour of the document: no brush.
bool IsNoColor(COLORREF clr) {
    // Only the top byte counts: 0xFF000000 and 0xFF123456 are no colours, while white, 0x00FFFFFF,
    // is one.
    return (clr & 0xFF000000) == 0xFF000000;
}

// Replaces the font with one made from the LOGFONT; the window (if any) gets
// the new font before the old one is deleted.
BOOL ReplaceFont(CWnd& wnd, CFont& font, const LOGFONTW& logFont) {
    // Created before anything is touched, so a failure leaves the old font in use.
    HFONT hNew = ::CreateFontIndirectW(&logFont);
    if (hNew == nullptr) return FALSE;
    HGDIOBJ hOld = font.Detach();
    font.Attach(hNew);
    if (wnd.m_hWnd != nullptr) wnd.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(hNew), TRUE);
    if (hOld != nullptr) ::DeleteObject(hOld);
    return TRUE;
}

}  // namespace

BEGIN_MESSAGE_MAP(CGUIEdit, CEdit)
ON_WM_NCPAINT()
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CGUIEdit::CGUIEdit() {
    SetWnd(this);
    m_RGBTxt = ::GetSysColor(COLOR_BTNTEXT);
    m_RGBBack = ::GetSysColor(COLOR_WINDOW);
}

CGUIEdit::~CGUIEdit() {
    SetWnd(nullptr);
}

void CGUIEdit::PreSubclassWindow() {
    CEdit::PreSubclassWindow();
}

BOOL CGUIEdit::SetText(LPCWSTR lpszText) {
    SetWindowText(lpszText);
    return TRUE;
}

BOOL CGUIEdit::SetBorders(BOOL bBorders) {
    if (bBorders) {
        if (!ModifyStyleEx(0, kBorderExStyles)) return FALSE;
        return ModifyStyle(0, kBorderStyles);
    }
    if (!ModifyStyleEx(kBorderExStyles, 0)) return FALSE;
    return ModifyStyle(kBorderStyles, 0);
}

BOOL CGUIEdit::SetColors(COLORREF clrBack, COLORREF clrText) {
    // Reset first, so that switching the colours off leaves no old brush for CtlColor to find.
    m_clrReadOnlyBack = GUI_CLR_NONE;
    m_clrReadOnlyText = GUI_CLR_NONE;
    m_brReadOnly.DeleteObject();
    if (clrBack == GUI_CLR_NONE || clrText == GUI_CLR_NONE) return FALSE;
    m_clrReadOnlyBack = clrBack;
    m_clrReadOnlyText = clrText;
    return m_brReadOnly.CreateSolidBrush(clrBack);
}

BOOL CGUIEdit::SetFrameBrush(COLORREF clrFrame) {
    m_brFrame.DeleteObject();
    if (clrFrame == GUI_CLR_NONE) return FALSE;
    return m_brFrame.CreateSolidBrush(clrFrame);
}

BOOL CGUIEdit::SetFont(const LOGFONTW& logFont) {
    return ReplaceFont(*this, m_font, logFont);
}

BOOL CGUIEdit::ReadProperties(const CUTXMLPropertiesReader& reader) {
    if (!CGUIElement::ReadProperties(reader)) return FALSE;
    CString strFont;
    if (reader.GetString(UTXMLKey(E_XMLKEY_FONT), strFont)) {
        CGUIFontInfo font;
        font.Parse(strFont);
        SetFont(font.GetLogFont());
    }
    // TxtID was applied with the common keys (through SetTxtID).
    return TRUE;
}

COLORREF CGUIEdit::SetBkColor(COLORREF clr) {
    COLORREF old = CGUIElement::SetBkColor(clr);
    m_brBack.DeleteObject();
    if (!IsNoColor(clr)) m_brBack.CreateSolidBrush(clr);
    return old;
}

BOOL CGUIEdit::SetTxtID(UINT nTxtID) {
    // The id is stored even when its text turns out empty, unlike in CGUIDialog.
    CGUIElement::SetTxtID(nTxtID);
    return SetText(CUTMLString::GetString(nTxtID));
}

HBRUSH CGUIEdit::CtlColor(CDC* pDC, UINT nCtlColor) {
    switch (nCtlColor) {
        case CTLCOLOR_MSGBOX:
        case CTLCOLOR_EDIT:
            pDC->SetTextColor(m_RGBTxt);
            pDC->SetBkColor(m_RGBBack);
            // Null until SetBkColor has made a brush, and then the parent handles the message.
            return GetBackgroundBrush();
        case CTLCOLOR_STATIC:
            // Read-only and disabled edits both arrive as static. Only an enabled one gets the
            // read-only colours.
            if (!IsWindowEnabled() || m_brReadOnly.GetSafeHandle() == nullptr) return nullptr;
            pDC->SetTextColor(m_clrReadOnlyText);
            pDC->SetBkColor(m_clrReadOnlyBack);
            return GetReadOnlyBrush();
        default:
            return nullptr;
    }
}

void CGUIEdit::OnNcPaint() {
    // The standard borders and scroll bars are drawn first, so the frame ends up on top.
    Default();
    if (m_brFrame.GetSafeHandle() == nullptr) return;
    // The client rectangle in window coordinates, one pixel larger on every side.
    CRect window;
    GetWindowRect(&window);
    CRect client;
    GetClientRect(&client);
    ClientToScreen(&client);
    // A window DC has its origin at the window's corner. With the window at (100, 50) and the
    // client area starting at (103, 53), the offset gives (3, 3) and the inflation (2, 2).
    client.OffsetRect(-window.left, -window.top);
    client.InflateRect(1, 1);
    // A client DC would clip the frame away, since it lies just outside the client area.
    HDC hDC = ::GetWindowDC(m_hWnd);
    if (hDC == nullptr) return;
    ::FrameRect(hDC, &client, GetFrameBrush());
    ::ReleaseDC(m_hWnd, hDC);
}
