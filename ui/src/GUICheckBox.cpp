/*
 * Keeps the checked state of an owner-drawn check box in m_bCheck and paints from it. A click or
 * the space bar goes through Toggle, which flips the flag, sends it to the window and invalidates;
 * the repaint then enters DrawItem, which picks a face by state and draws either that bitmap or
 * the system glyph. Both drawing paths share TextRect and DrawText, so measuring and drawing must
 * use the same font.
 */
#include "GUICheckBox.h"

// Leaves out the DT_CENTER of the base default, so the text starts at the left of its rectangle,
// next to the glyph.
CGUICheckBox::CGUICheckBox() {
    m_nTextFormat = DT_VCENTER | DT_SINGLELINE;
    m_bDrawFocus = TRUE;
    m_bTextShade = FALSE;
}

BEGIN_MESSAGE_MAP(CGUICheckBox, CGUIBitmapButton)
ON_WM_LBUTTONUP()
ON_MESSAGE(BM_GETCHECK, OnGetCheck)
END_MESSAGE_MAP()

void CGUICheckBox::SetCheck(BOOL bCheck) {
    // Stored before the window test, so the state can be set before the window exists. The value
    // is kept as given; only the message reduces it to 0 or 1.
    m_bCheck = bCheck;
    if (m_hWnd == nullptr) return;
    SendMessage(BM_SETCHECK, bCheck ? 1 : 0);
    Invalidate(TRUE);
}

// Unlike SetCheck this needs a live window, which both callers have because they run while a
// message for it is handled.
void CGUICheckBox::Toggle() {
    m_bCheck = !m_bCheck;
    SendMessage(BM_SETCHECK, m_bCheck ? 1 : 0);
    Invalidate(TRUE);
}

// Answers from m_bCheck, so code that sends BM_GETCHECK, such as IsDlgButtonChecked, sees the same
// state as GetCheck.
LRESULT CGUICheckBox::OnGetCheck(WPARAM, LPARAM) {
    return m_bCheck;
}

void CGUICheckBox::OnLButtonUp(UINT nFlags, CPoint point) {
    CRect client;
    GetClientRect(&client);
    // A release outside the client area leaves the check alone. PtInRect excludes the right and
    // bottom edges, so in a client 100 wide x = 99 counts and x = 100 does not.
    if (client.PtInRect(point) && m_bPressed) Toggle();
    CGUIBitmapButton::OnLButtonUp(nFlags, point);
}

BOOL CGUICheckBox::PreTranslateMessage(MSG* pMsg) {
    // The message still goes on to the base class after the toggle.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_SPACE && pMsg->hwnd == m_hWnd) Toggle();
    return CGUIBitmapButton::PreTranslateMessage(pMsg);
}

// The disabled face wins over check and hot state. FACE_DEFAULT serves here as the checked face
// under the mouse and FACE_DOWN as the checked face otherwise.
int CGUICheckBox::GetCurrentFace() const {
    if (m_hWnd != nullptr && !IsWindowEnabled()) return FACE_DISABLED;
    const BOOL bHot = m_nState == STATE_HOT;
    if (m_bCheck) return bHot ? FACE_DEFAULT : FACE_DOWN;
    return bHot ? FACE_OVER : FACE_UP;
}

void CGUICheckBox::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
    if (pDC == nullptr) return;
    CRect rect(lpDrawItemStruct->rcItem);
    if (m_faces[GetCurrentFace()].IsLoaded())
        DrawBitmapGlyph(pDC, rect, lpDrawItemStruct->itemState);
    else
        DrawPlainGlyph(pDC, rect, lpDrawItemStruct->itemState, lpDrawItemStruct->itemAction);
    // Cleared only after drawing, because DrawPlainGlyph reads it.
    m_bFirstPaint = FALSE;
}

CRect CGUICheckBox::TextRect(CDC* pDC, const CRect& rect) {
    CString text;
    GetWindowText(text);
    HGDIOBJ hOld = m_font.GetSafeHandle() != nullptr ? pDC->SelectObject(m_font.GetSafeHandle()) : nullptr;
    CSize extent = pDC->GetTextExtent(text);
    if (hOld != nullptr) pDC->SelectObject(hOld);
    // The 19 is the 16 wide glyph column plus a gap of 3; a text 50 wide in a rectangle starting
    // at 0 spans 19 to 72.
    return CRect(rect.left + 19, rect.top, rect.left + 19 + extent.cx + 3, rect.bottom);
}

void CGUICheckBox::DrawPlainGlyph(CDC* pDC, const CRect& rect, UINT nItemState, UINT nItemAction) {
    if (!m_bTransparent) pDC->FillSolidRect(&rect, m_RGBBack);
    CRect glyph(rect.left, rect.top, rect.left + 16, rect.bottom);
    glyph.DeflateRect(1, 1);
    UINT nState = DFCS_BUTTONCHECK;
    if (!IsWindowEnabled()) nState |= DFCS_INACTIVE;
    if (m_bCheck) nState |= DFCS_CHECKED;
    pDC->DrawFrameControl(&glyph, DFC_BUTTON, nState);

    CRect text = TextRect(pDC, rect);
    if (m_bShowText) DrawText(pDC, text);
    if (m_bDrawFocus) {
        CRect focus = text;
        focus.left -= 2;
        // DrawFocusRect inverts pixels, and ODA_FOCUS arrives both when focus is gained and when
        // it is lost, so a second call on the same rectangle erases the first.
        if ((nItemAction & ODA_FOCUS) ||
            ((nItemAction & ODA_DRAWENTIRE) && (nItemState & ODS_FOCUS) && m_bFirstPaint))
            pDC->DrawFocusRect(&focus);
    }
}

void CGUICheckBox::DrawBitmapGlyph(CDC* pDC, const CRect& rect, UINT nItemState) {
    pDC->SetBkMode(TRANSPARENT);
    DrawFaceBitmap(pDC, m_faces[GetCurrentFace()], rect);
    CRect text = TextRect(pDC, rect);
    if (m_bShowText) DrawText(pDC, text);
    if ((nItemState & ODS_FOCUS) && m_bDrawFocus) {
        CRect focus = text;
        focus.InflateRect(3, 0);
        pDC->DrawFocusRect(&focus);
    }
}

void CGUICheckBox::DrawText(CDC* pDC, const CRect& rect) {
    CString text;
    GetWindowText(text);
    int nOldMode = pDC->SetBkMode(TRANSPARENT);
    COLORREF clrOld = pDC->GetTextColor();
    HGDIOBJ hOldFont = m_font.GetSafeHandle() != nullptr ? pDC->SelectObject(m_font.GetSafeHandle()) : nullptr;
    CRect r = rect;
    CRect moved = rect;
    // The main text sits one pixel up and left of the shade, and keeps that place when the shade
    // is off, so switching the shade does not move it.
    moved.OffsetRect(-1, -1);
    if (IsWindowEnabled()) {
        if (m_bTextShade) {
            pDC->SetTextColor(m_RGBTxtShade);
            pDC->DrawText(text, &r, m_nTextFormat);
        }
        pDC->SetTextColor(m_RGBTxt);
        pDC->DrawText(text, &moved, m_nTextFormat);
    } else {
        // White goes first and grey over it, which gives disabled text its engraved look.
        pDC->SetTextColor(RGB(255, 255, 255));
        pDC->DrawText(text, &r, m_nTextFormat);
        pDC->SetTextColor(::GetSysColor(COLOR_GRAYTEXT));
        pDC->DrawText(text, &moved, m_nTextFormat);
    }
    if (hOldFont != nullptr) pDC->SelectObject(hOldFont);
    pDC->SetTextColor(clrOld);
    pDC->SetBkMode(nOldMode);
}

// Both extents are taken before the base call replaces the window text, since the old one could
// not be measured afterwards.
BOOL CGUICheckBox::SetText(LPCWSTR lpszText) {
    CSize newExtent(0, 0), oldExtent(0, 0);
    if (m_hWnd != nullptr) {
        CString current;
        GetWindowText(current);
        CClientDC dc(this);
        HGDIOBJ hOld = m_font.GetSafeHandle() != nullptr ? dc.SelectObject(m_font.GetSafeHandle()) : nullptr;
        newExtent = dc.GetTextExtent(lpszText != nullptr ? lpszText : L"", lpszText != nullptr ? lstrlenW(lpszText) : 0);
        oldExtent = dc.GetTextExtent(current);
        if (hOld != nullptr) dc.SelectObject(hOld);
    }
    CGUIBitmapButton::SetText(lpszText);
    if (m_hWnd != nullptr && m_bTransparent && !m_faces[FACE_UP].IsLoaded() && newExtent != oldExtent) {
        CRect client;
        GetClientRect(&client);
        // Keeps the height and recomputes the width: with the default margin of 8, a text 50 wide
        // gives 50 + 16 + 16 = 82.
        CSize size(newExtent.cx + 2 * m_nTextMargin + 16, client.Height());
        SetLayoutRect(CRect(CPoint(0, 0), size), FALSE);
        SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return TRUE;
}
