/*
 * Paints a progress control in one of several fill modes and keeps the native control's colours in
 * step with the members. The setters store their state and ask for a repaint; OnPaint then leaves
 * the work to the native control or picks one Draw method and writes the text on top. Position and
 * range are not copied into members: Scale, GetFilledRect and GetBarText read them from the window
 * whenever they are needed. Most setters also work before the window exists, storing values
 * without sending messages.
 */
#include "GUIProgress.h"

#include "GUIGradient.h"
#include "MemDC.h"
#include "UTMLString.h"

namespace {

// SetBorder(FALSE) strips all three edge styles, while SetBorder(TRUE) adds only the client edge.
const DWORD kBorderExStyles = WS_EX_STATICEDGE | WS_EX_CLIENTEDGE | WS_EX_DLGMODALFRAME;

// round(numerator / denominator * extent) for 0 <= numerator <= denominator, halves up.
int RoundedShare(long long numerator, long long denominator, int extent) {
    // Adding half the divisor before dividing rounds halves up: 1 of 8 over 100 gives (200 + 8) /
    // 16 = 13. The long long arguments keep the product in 64 bits.
    return static_cast<int>((2 * numerator * extent + denominator) / (2 * denominator));
}

}  // namespace

BEGIN_MESSAGE_MAP(CGUIProgress, CProgressCtrl)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CGUIProgress::CGUIProgress()
    : m_clrBar(::GetSysColor(COLOR_ACTIVECAPTION)), m_clrEnd(::GetSysColor(COLOR_GRADIENTACTIVECAPTION)) {
    // The element base holds this window until the destructor passes null.
    SetWnd(this);
    m_RGBBack = ::GetSysColor(COLOR_BTNFACE);
}

CGUIProgress::~CGUIProgress() {
    SetWnd(nullptr);
}

void CGUIProgress::PreSubclassWindow() {
    CProgressCtrl::PreSubclassWindow();
    // Orientation is read once, when the window is attached; a later change of the style goes
    // unnoticed.
    m_bVertical = (GetStyle() & PBS_VERTICAL) != 0;
    LOGFONTW logFont = {};
    // GetObject returns the number of bytes stored, so equality means the whole LOGFONT was filled
    // before its weight is changed.
    if (::GetObjectW(::GetStockObject(ANSI_VAR_FONT), sizeof(logFont), &logFont) == sizeof(logFont)) {
        logFont.lfWeight = FW_BOLD;
        SetFont(&logFont);
    }
}

COLORREF CGUIProgress::SetBarColor(COLORREF clrBar) {
    COLORREF old = m_clrBar;
    m_clrBar = clrBar;
    // Without a window only the member changes; the painting code reads that member, so the colour
    // still counts later.
    if (m_hWnd != nullptr) SendMessage(PBM_SETBARCOLOR, 0, static_cast<LPARAM>(clrBar));
    return old;
}

BOOL CGUIProgress::SetColors(COLORREF clrBar, COLORREF clrEnd, COLORREF clrBack, COLORREF clrFrame, BOOL bGradient) {
    m_clrEnd = clrEnd;
    m_clrFrame = clrFrame;
    m_nFillMode = bGradient ? GUI_PROGRESS_GRADIENT : GUI_PROGRESS_SOLID;
    SetBkColor(clrBack);
    SetBarColor(clrBar);
    SetBorder(FALSE);
    if (m_hWnd != nullptr) Invalidate();
    return TRUE;
}

BOOL CGUIProgress::SetText(LPCWSTR lpszText) {
    if (lpszText == nullptr) return FALSE;
    SetWindowText(lpszText);
    return TRUE;
}

BOOL CGUIProgress::ShowText(BOOL bShow) {
    m_bShowText = bShow;
    if (m_hWnd != nullptr) Invalidate();
    return TRUE;
}

UINT CGUIProgress::SetTextFormat(UINT nFormat) {
    UINT old = m_nTextFormat;
    m_nTextFormat = nFormat;
    if (m_hWnd != nullptr) Invalidate();
    return old;
}

BOOL CGUIProgress::SetPatternBitmap(UINT nBitmapId) {
    // The mode changes only after a successful load, so a failure leaves the current mode in
    // force.
    if (!m_pattern.Load(nBitmapId)) return FALSE;
    m_nFillMode = GUI_PROGRESS_PATTERN;
    if (m_hWnd != nullptr) Invalidate();
    return TRUE;
}

BOOL CGUIProgress::SetPictures(UINT nFirstId, UINT nSecondId, LPCWSTR lpszType) {
    BOOL bFirst = m_first.LoadFromResourceId(lpszType, static_cast<int>(nFirstId));
    BOOL bSecond = m_second.LoadFromResourceId(lpszType, static_cast<int>(nSecondId));
    if (!bFirst || !bSecond) return FALSE;
    // With no window yet, GetDC(nullptr) yields the screen's context, which is enough to measure
    // the picture in pixels.
    HDC hDC = ::GetDC(m_hWnd);
    if (hDC == nullptr) return FALSE;
    CDC dc;
    dc.Attach(hDC);
    CSize size = m_first.GetSize(&dc);
    // Detach must come before ReleaseDC: a CDC that still owned the handle would delete it in its
    // destructor.
    dc.Detach();
    ::ReleaseDC(m_hWnd, hDC);
    if (m_hWnd != nullptr) {
        // Edges go first, because they take space from the client area and the window is about to
        // get exactly the picture's size.
        SetBorder(FALSE);
        SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_nFillMode = GUI_PROGRESS_PICTURES;
    return TRUE;
}

BOOL CGUIProgress::SetBorder(BOOL bBorder) {
    if (m_hWnd == nullptr) return FALSE;
    if (bBorder) return ModifyStyleEx(0, WS_EX_CLIENTEDGE);
    // ModifyStyleEx returns FALSE when the style was already as wanted, so FALSE here does not
    // have to mean failure.
    return ModifyStyleEx(kBorderExStyles, 0);
}

BOOL CGUIProgress::SetFont(const LOGFONTW* pLogFont) {
    if (pLogFont == nullptr) return FALSE;
    // The new font is made before the old one is touched, so a failure keeps the current font.
    HFONT hNew = ::CreateFontIndirectW(pLogFont);
    if (hNew == nullptr) return FALSE;
    // The window takes the new font before the old one is deleted.
    HGDIOBJ hOld = m_font.Detach();
    // Attach needs an empty CFont, hence the Detach just before.
    m_font.Attach(hNew);
    if (m_hWnd != nullptr) {
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(hNew), TRUE);
        Invalidate();
    }
    if (hOld != nullptr) ::DeleteObject(hOld);
    return TRUE;
}

BOOL CGUIProgress::ReadProperties(const CUTXMLPropertiesReader& reader) {
    if (!CGUIElement::ReadProperties(reader)) return FALSE;
    // The standard bar shows the colours as well.
    SetBkColor(m_RGBBack);
    SetBarColor(m_clrBar);
    // Assigned after the base has read its keys, so the system caption colour wins whatever the
    // reader held.
    m_RGBTxt = ::GetSysColor(COLOR_CAPTIONTEXT);
    return TRUE;
}

COLORREF CGUIProgress::SetBkColor(COLORREF clr) {
    if (m_hWnd != nullptr) SendMessage(PBM_SETBKCOLOR, 0, static_cast<LPARAM>(clr));
    return CGUIElement::SetBkColor(clr);
}

BOOL CGUIProgress::SetTxtID(UINT nTxtID) {
    // The id is stored even when it is 0; in that case the window text stays as it was.
    CGUIElement::SetTxtID(nTxtID);
    if (nTxtID == 0) return FALSE;
    return SetText(CUTMLString::GetString(nTxtID));
}

int CGUIProgress::Scale(int nExtent, int nPos) const {
    if (m_hWnd == nullptr) return 0;
    int nLower = 0, nUpper = 0;
    GetRange(nLower, nUpper);
    if (nUpper - nLower <= 0 || nPos < nLower || nPos > nUpper) return 0;
    // With range 10 to 110, position 35 and extent 150 the share is 25 of 100, so 37.5 becomes 38.
    return RoundedShare(static_cast<long long>(nPos) - nLower, static_cast<long long>(nUpper) - nLower, nExtent);
}

CRect CGUIProgress::GetFilledRect(const CRect& rect) const {
    CRect filled = rect;
    // Where Scale answers 0, the result has no width (or height), which the Draw methods detect
    // with IsRectEmpty.
    int nPos = m_hWnd != nullptr ? GetPos() : 0;
    if (m_bVertical)
        filled.bottom = filled.top + Scale(rect.Height(), nPos);
    else
        filled.right = filled.left + Scale(rect.Width(), nPos);
    return filled;
}

CString CGUIProgress::GetBarText() const {
    CString strText;
    if (m_hWnd == nullptr) return strText;
    GetWindowText(strText);
    if (!strText.IsEmpty()) return strText;
    int nLower = 0, nUpper = 0;
    GetRange(nLower, nUpper);
    if (nUpper - nLower <= 0) return strText;
    // The same rounding as the bar, for positions inside the range.
    long long offset = static_cast<long long>(GetPos()) - nLower;
    long long span = static_cast<long long>(nUpper) - nLower;
    long long twice = 2 * offset * 100 + span;
    // Integer division truncates towards zero, so a negative value needs its floor built by hand.
    // Offset -1 in a span of 3 gives twice = -197, then -((197 + 5) / 6) = -33.
    long long percent = twice >= 0 ? twice / (2 * span) : -((-twice + 2 * span - 1) / (2 * span));
    strText.Format(L"%d %%", static_cast<int>(percent));
    return strText;
}

BOOL CGUIProgress::DrawFrame(CDC* pDC, CRect& rect) {
    // A frame is drawn only while the window has the client edge style. The rectangle is the
    // caller's own and shrinks by the frame, so the bar drawn next stays inside it.
    if (GetExStyle() & WS_EX_CLIENTEDGE) {
        if (m_clrFrame == GUI_CLR_NONE) {
            pDC->Draw3dRect(&rect, ::GetSysColor(COLOR_3DDKSHADOW), ::GetSysColor(COLOR_3DLIGHT));
            rect.DeflateRect(1, 1);
        } else if (m_clrFrame != GUI_PROGRESS_NO_FRAME) {
            // Filling everything and then repainting the deflated inside leaves a one-pixel
            // border.
            pDC->FillSolidRect(&rect, m_clrFrame);
            rect.DeflateRect(1, 1);
        }
    }
    pDC->FillSolidRect(&rect, m_RGBBack);
    return TRUE;
}

BOOL CGUIProgress::DrawSolid(CDC* pDC) {
    CRect rect;
    GetClientRect(&rect);
    DrawFrame(pDC, rect);
    CRect filled = GetFilledRect(rect);
    if (!filled.IsRectEmpty()) pDC->FillSolidRect(&filled, m_clrBar);
    return TRUE;
}

BOOL CGUIProgress::DrawGradient(CDC* pDC) {
    CRect rect;
    GetClientRect(&rect);
    DrawFrame(pDC, rect);
    CRect filled = GetFilledRect(rect);
    if (filled.IsRectEmpty()) return TRUE;
    CRect first = filled, second = filled;
    if (m_bVertical) {
        // Both halves share this edge, so an odd width leaves no gap: 21 splits into 10 and 11. A
        // width of 1 makes the first half empty, hence the checks before each Fill.
        first.right = second.left = filled.left + filled.Width() / 2;
    } else {
        first.bottom = second.top = filled.top + filled.Height() / 2;
    }
    // The colour runs across the bar: out to the end colour and back.
    CGUIGradient gradient;
    gradient.SetColors(m_clrBar, m_clrEnd);
    if (!first.IsRectEmpty()) gradient.Fill(pDC, first, m_bVertical);
    gradient.SetColors(m_clrEnd, m_clrBar);
    if (!second.IsRectEmpty()) gradient.Fill(pDC, second, m_bVertical);
    return TRUE;
}

BOOL CGUIProgress::DrawReserved(CDC*) {
    return TRUE;
}

BOOL CGUIProgress::DrawPattern(CDC* pDC) {
    CRect rect;
    GetClientRect(&rect);
    DrawFrame(pDC, rect);
    CRect filled = GetFilledRect(rect);
    // Without a loaded bitmap the bar shows just its background.
    if (filled.IsRectEmpty() || !m_pattern.IsLoaded()) return TRUE;
    CBrush brush;
    if (!brush.CreatePatternBrush(&m_pattern)) return FALSE;
    pDC->FillRect(&filled, &brush);
    return TRUE;
}

BOOL CGUIProgress::DrawPictures(CDC* pDC) {
    if (!m_first.IsLoaded() || !m_second.IsLoaded()) return FALSE;
    CRect rect;
    GetClientRect(&rect);
    // This picture is stretched over the whole client area and takes the place of DrawFrame's
    // background.
    m_first.Render(pDC, rect.left, rect.top, rect.Width(), rect.Height());
    CRect filled = GetFilledRect(rect);
    if (filled.IsRectEmpty()) return TRUE;
    // Source and destination are the same rectangle, so the second picture is uncovered as the bar
    // grows, not stretched. It lines up with the first while the client area keeps the size set by
    // SetPictures.
    return m_second.Render(pDC, filled.left, filled.top, filled.Width(), filled.Height(), filled.left, filled.top,
                           filled.Width(), filled.Height());
}

BOOL CGUIProgress::DrawText(CDC* pDC) {
    if (!m_bShowText) return TRUE;
    CString strText = GetBarText();
    CRect rect;
    GetClientRect(&rect);
    int nOldMode = pDC->SetBkMode(TRANSPARENT);
    COLORREF clrOld = pDC->SetTextColor(m_RGBTxt);
    HFONT hFont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    // A null font means the control uses the system font; the context then keeps the font it has.
    HGDIOBJ hOldFont = hFont != nullptr ? ::SelectObject(pDC->GetSafeHdc(), hFont) : nullptr;
    ::DrawTextW(pDC->GetSafeHdc(), strText, strText.GetLength(), &rect, m_nTextFormat);
    if (hOldFont != nullptr) ::SelectObject(pDC->GetSafeHdc(), hOldFont);
    pDC->SetTextColor(clrOld);
    pDC->SetBkMode(nOldMode);
    return TRUE;
}

void CGUIProgress::OnPaint() {
    if (m_nFillMode == GUI_PROGRESS_STANDARD) {
        // This must happen before a CPaintDC exists, since BeginPaint would validate the region
        // and leave the native control nothing to paint.
        Default();
        return;
    }
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    // Declared after dc, so it is destroyed first and copies its bitmap while the paint context is
    // still open.
    CMemDC memDC(&dc, &client);
    switch (m_nFillMode) {
        case GUI_PROGRESS_SOLID:
            DrawSolid(&memDC);
            break;
        case GUI_PROGRESS_GRADIENT:
            DrawGradient(&memDC);
            break;
        case GUI_PROGRESS_PATTERN:
            DrawPattern(&memDC);
            break;
        case GUI_PROGRESS_PICTURES:
            DrawPictures(&memDC);
            break;
        default:
            // A mode without a case of its own, such as 3, gets only the memory context's
            // background and the text.
            DrawReserved(&memDC);
            break;
    }
    DrawText(&memDC);
}

BOOL CGUIProgress::OnEraseBkgnd(CDC*) {
    // The first picture covers the client area anyway, so erasing before it would only flicker.
    if (m_nFillMode == GUI_PROGRESS_PICTURES) return TRUE;
    return static_cast<BOOL>(Default());
}
