/*
 * A static control that paints its own text with a chosen font, colours, angle, shade effect and
 * background. m_logFont describes the font and m_font is the GDI object made from it, so a change
 * to the first takes effect only through ReconstructFont. Most setters store a value and call
 * FontChanged or Redraw; ReadProperties feeds them from the customisation node. The text lives in
 * the window itself, so it can be set only once a window is attached. Painting runs from OnPaint
 * through Paint to DrawText.
 */
#include "GUILabel.h"

#include <cstring>

#include "GUIFontInfo.h"
#include "UTLog.h"
#include "UTMLString.h"
#include "UTXMLKeys.h"

namespace {

// A face of this name means "keep the window's current face"; ReconstructFont puts the real one in
// its place.
const wchar_t kDefaultFace[] = L"Default";

}  // namespace

CGUILabel::CGUILabel() {
    memset(&m_logFont, 0, sizeof(m_logFont));
    m_gradient.SetOn(FALSE);
    m_gradient.SetColors(0xFF000000, 0xFF000000);
    m_RGBTxt = ::GetSysColor(COLOR_WINDOWTEXT);
    m_RGBTxtShade = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    m_RGBBack = ::GetSysColor(COLOR_BTNFACE);
    m_bTransparent = TRUE;
}

// The font is withdrawn only if the window still uses this label's own; a font set by other code
// stays.
CGUILabel::~CGUILabel() {
    // The window must not keep a font that is about to go.
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd) &&
        reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)) == m_font.GetSafeHandle() && m_font.GetSafeHandle())
        SendMessage(WM_SETFONT, 0, FALSE);
    m_font.DeleteObject();
}

BEGIN_MESSAGE_MAP(CGUILabel, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SYSCOLORCHANGE()
END_MESSAGE_MAP()

void CGUILabel::PreSubclassWindow() {
    CStatic::PreSubclassWindow();
    // The window's font becomes the starting description and overwrites font settings made before
    // attaching. WM_GETFONT gives null when the control uses the system font, hence the stock
    // font.
    HFONT hFont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (hFont == nullptr) hFont = static_cast<HFONT>(::GetStockObject(SYSTEM_FONT));
    ::GetObjectW(hFont, sizeof(m_logFont), &m_logFont);
    ReconstructFont();
}

BOOL CGUILabel::ReconstructFont() {
    // The window may still use the old font: it is replaced before deletion.
    CFont old;
    // The local object deletes the old handle when the function returns, on success and on
    // failure, after the window has been given something else.
    old.Attach(m_font.Detach());

    LOGFONTW lf = m_logFont;
    // The comparison is exact, including case. The current font may be the one held in old, which
    // is still valid here. The face found is written to m_logFont too, so later calls no longer
    // see the special name.
    if (wcscmp(lf.lfFaceName, kDefaultFace) == 0 && m_hWnd != nullptr) {
        HFONT hCurrent = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
        LOGFONTW current = {};
        if (hCurrent != nullptr && ::GetObjectW(hCurrent, sizeof(current), &current) != 0) {
            memcpy(m_logFont.lfFaceName, current.lfFaceName, sizeof(m_logFont.lfFaceName));
            m_logFont.lfCharSet = current.lfCharSet;
            lf = m_logFont;
        }
    }
    if (!m_font.CreateFontIndirect(&lf)) {
        UT_LOG_ERROR(L"CGUILabel::ReconstructFont - fail to create font\n");
        // The old font is about to be deleted, so a window still using it is sent back to the
        // system font.
        if (m_hWnd != nullptr && reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)) == old.GetSafeHandle())
            SendMessage(WM_SETFONT, 0, FALSE);
        return FALSE;
    }
    if (m_hWnd != nullptr) SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.GetSafeHandle()), TRUE);
    return TRUE;
}

BOOL CGUILabel::FontChanged() {
    ReconstructFont();
    Redraw();
    // Tells whether a font exists now. The redraw happens either way, because a failed rebuild
    // changes the look too.
    return m_font.GetSafeHandle() != nullptr;
}

void CGUILabel::Redraw() {
    if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) return;
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    // A transparent label paints no background, so its old text disappears only when the parent
    // repaints the area beneath.
    HWND hParent = ::GetParent(m_hWnd);
    if (hParent == nullptr) return;
    CRect rect;
    GetWindowRect(&rect);
    ::MapWindowPoints(HWND_DESKTOP, hParent, reinterpret_cast<LPPOINT>(&rect), 2);
    ::InvalidateRect(hParent, &rect, TRUE);
    ::UpdateWindow(hParent);
}

BOOL CGUILabel::SetText(LPCWSTR lpszText) {
    // Without a window there is nowhere to keep the text, so the call fails and the text is not
    // remembered.
    if (m_hWnd == nullptr) return FALSE;
    SetWindowText(lpszText != nullptr ? lpszText : L"");
    Redraw();
    return TRUE;
}

CString CGUILabel::GetText() const {
    CString text;
    if (m_hWnd != nullptr) GetWindowText(text);
    return text;
}

BOOL CGUILabel::SetBold(BOOL bBold) {
    m_logFont.lfWeight = bBold ? FW_BOLD : FW_NORMAL;
    return FontChanged();
}

BOOL CGUILabel::SetFaceName(LPCWSTR lpszFace, BYTE nCharSet) {
    wcsncpy(m_logFont.lfFaceName, lpszFace != nullptr ? lpszFace : L"", LF_FACESIZE - 1);
    // wcsncpy adds no terminator when the name fills the 31 characters, so it is written here.
    m_logFont.lfFaceName[LF_FACESIZE - 1] = L'\0';
    m_logFont.lfCharSet = nCharSet;
    return FontChanged();
}

BOOL CGUILabel::SetUnderline(BYTE bUnderline) {
    m_logFont.lfUnderline = bUnderline;
    return FontChanged();
}

BOOL CGUILabel::SetItalic(BYTE bItalic) {
    m_logFont.lfItalic = bItalic;
    return FontChanged();
}

BOOL CGUILabel::SetPointSize(int nPoints) {
    CFont temporary;
    // CreatePointFont takes tenths of a point: 12 points are passed as 120, which gives height -16
    // at 96 dpi. Only height and width are copied, so weight, italic and angle stay. If creation
    // fails, the old size remains.
    if (temporary.CreatePointFont(nPoints * 10, m_logFont.lfFaceName, nullptr)) {
        LOGFONTW lf = {};
        temporary.GetLogFont(&lf);
        m_logFont.lfHeight = lf.lfHeight;
        m_logFont.lfWidth = lf.lfWidth;
        temporary.DeleteObject();
    }
    return FontChanged();
}

BOOL CGUILabel::SetLogFont(const LOGFONTW& logFont) {
    m_logFont = logFont;
    return FontChanged();
}

BOOL CGUILabel::SetSunken(BOOL bSunken) {
    if (m_hWnd == nullptr) return FALSE;
    // SWP_FRAMECHANGED makes Windows recalculate the frame; otherwise the new edge would not show.
    // The result is 0 also when the style was already as asked.
    return ModifyStyleEx(bSunken ? 0 : WS_EX_STATICEDGE, bSunken ? WS_EX_STATICEDGE : 0, SWP_FRAMECHANGED);
}

BOOL CGUILabel::SetBorder(BOOL bBorder) {
    if (m_hWnd == nullptr) return FALSE;
    return ModifyStyle(bBorder ? 0 : WS_BORDER, bBorder ? WS_BORDER : 0, SWP_FRAMECHANGED);
}

BOOL CGUILabel::SetFType(int nType) {
    if (nType < 0 || nType > 3) return FALSE;
    m_nFType = nType;
    Redraw();
    return TRUE;
}

BOOL CGUILabel::SetFontAngle(int nDegrees) {
    // LOGFONT counts angles in tenths of a degree, so 45 becomes 450. Both fields get the same
    // value, as GDI expects in its compatible graphics mode. Angle 0 returns DrawText to normal
    // formatting.
    m_logFont.lfEscapement = nDegrees * 10;
    m_logFont.lfOrientation = nDegrees * 10;
    m_bAngleMode = nDegrees != 0;
    return FontChanged();
}

BOOL CGUILabel::SetGradient(BOOL bGradient) {
    // Paint fills no background for a transparent label, so a gradient needs transparency off.
    // Turning the gradient off later leaves the label opaque.
    if (bGradient) SetTransparent(FALSE);
    m_gradient.SetOn(bGradient);
    m_bGradientBack = bGradient;
    return TRUE;
}

BOOL CGUILabel::SetGradientColors(COLORREF clrLeft, COLORREF clrRight) {
    m_gradient.SetColors(clrLeft, clrRight);
    return TRUE;
}

UINT CGUILabel::SetDrawTextFormat(UINT nFormat) {
    UINT nOld = m_nTextFormat;
    m_nTextFormat = nFormat;
    return nOld;
}

UINT CGUILabel::GetDrawTextFormat() const {
    // A format set by the caller wins; 0 means derive it from the window style.
    if (m_nTextFormat != 0) return m_nTextFormat;
    DWORD dwStyle = m_hWnd != nullptr ? GetStyle() : 0;
    // DT_VCENTER works only with DT_SINGLELINE, so text with line breaks is centred just
    // horizontally.
    if (dwStyle & SS_CENTERIMAGE) {
        if (GetText().Find(L"\r\n") >= 0) return DT_CENTER;
        return DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    }
    switch (dwStyle & SS_TYPEMASK) {
        case SS_CENTER:
            return DT_CENTER | DT_WORDBREAK;
        case SS_RIGHT:
            return DT_RIGHT | DT_WORDBREAK;
        case SS_LEFTNOWORDWRAP:
            return DT_LEFT;
        default:
            return DT_WORDBREAK;
    }
}

void CGUILabel::Paint(CDC* pDC, const CRect& rect) {
    if (pDC == nullptr || pDC->GetSafeHdc() == nullptr) return;
    CDC memDC;
    CBitmap bitmap;
    CBitmap* pOldBitmap = nullptr;
    CDC* pTarget = pDC;
    // A transparent label draws straight onto what is already on the screen, since copying a
    // bitmap would cover it. If the memory DC or bitmap cannot be created, painting goes directly
    // to pDC.
    const BOOL bBuffered = !m_bTransparent && memDC.CreateCompatibleDC(pDC) &&
                           bitmap.CreateCompatibleBitmap(pDC, rect.Width(), rect.Height());
    if (bBuffered) {
        pOldBitmap = memDC.SelectObject(&bitmap);
        pTarget = &memDC;
    }

    int nOldMode = pTarget->SetBkMode(TRANSPARENT);
    COLORREF clrOldText = pTarget->SetTextColor(m_RGBTxt);
    COLORREF clrOldBack = pTarget->SetBkColor(m_RGBBack);
    // Without a font of its own the label draws with the one already in the DC.
    HGDIOBJ hOldFont = m_font.GetSafeHandle() != nullptr ? pTarget->SelectObject(m_font.GetSafeHandle()) : nullptr;

    // m_bGradientBack decides here, not the gradient's own switch, because Fill does not look at
    // that switch.
    if (!m_bTransparent) {
        if (m_bGradientBack)
            m_gradient.Fill(pTarget, rect, TRUE);
        else
            pTarget->FillSolidRect(&rect, m_RGBBack);
        // FillSolidRect leaves the background colour set.
        pTarget->SetBkColor(m_RGBBack);
    }
    DrawText(pTarget, rect);

    pTarget->SetBkMode(nOldMode);
    if (hOldFont != nullptr) pTarget->SelectObject(hOldFont);
    pTarget->SetTextColor(clrOldText);
    pTarget->SetBkColor(clrOldBack);

    if (bBuffered) {
        // Copies to 0, 0, so rect is expected to start there, as the client rectangle from OnPaint
        // does.
        pDC->BitBlt(0, 0, rect.Width(), rect.Height(), &memDC, 0, 0, SRCCOPY);
        // The bitmap must leave the DC before its destructor runs, because a selected bitmap
        // cannot be deleted.
        memDC.SelectObject(pOldBitmap);
    }
}

void CGUILabel::DrawText(CDC* pDC, const CRect& rect) {
    CString text = GetText();
    UINT nFormat = GetDrawTextFormat();
    if (m_bAngleMode) {
        // Rotated text starts at the middle of the rectangle: for 100 by 40 the origin is 50, 20,
        // and the baseline begins there. The text format, the shade effect and the disabled look
        // do not apply on this path.
        UINT nOldAlign = pDC->SetTextAlign(TA_BASELINE | TA_LEFT);
        CPoint oldOrigin = pDC->SetViewportOrg(rect.Width() / 2, rect.Height() / 2);
        pDC->TextOut(0, 0, text);
        pDC->SetViewportOrg(oldOrigin);
        pDC->SetTextAlign(nOldAlign);
        return;
    }
    CRect moved = rect;
    moved.OffsetRect(1, 1);
    CRect plain = rect;
    // Disabled text looks engraved: a highlight copy one pixel right and down, then grey on top.
    // The label's own colours are not used.
    if (m_hWnd != nullptr && !IsWindowEnabled()) {
        pDC->SetTextColor(::GetSysColor(COLOR_HIGHLIGHTTEXT));
        pDC->DrawText(text, &moved, nFormat);
        pDC->SetTextColor(::GetSysColor(COLOR_GRAYTEXT));
        pDC->DrawText(text, &plain, nFormat);
        return;
    }
    // The later text covers the earlier one. Type 1 puts the shade one pixel right and down behind
    // the text; types 2 and 3 swap the colours, so the shade colour ends up on top.
    switch (m_nFType) {
        case 1:
            pDC->SetTextColor(m_RGBTxtShade);
            pDC->DrawText(text, &moved, nFormat);
            pDC->SetTextColor(m_RGBTxt);
            pDC->DrawText(text, &plain, nFormat);
            break;
        case 2:
        case 3:
            pDC->SetTextColor(m_RGBTxt);
            pDC->DrawText(text, &moved, nFormat);
            pDC->SetTextColor(m_RGBTxtShade);
            pDC->DrawText(text, &plain, nFormat);
            break;
        default:
            pDC->SetTextColor(m_RGBTxt);
            pDC->DrawText(text, &plain, nFormat);
            break;
    }
}

BOOL CGUILabel::ReadProperties(const CUTXMLPropertiesReader& reader) {
    if (!reader.IsValid()) return FALSE;
    // The base calls virtual setters, so the label's own versions already run here.
    CGUIElement::ReadProperties(reader);

    BOOL bValue = FALSE;
    if (reader.GetBool(UTXMLKey(E_XMLKEY_GRDIENT), bValue)) SetGradient(bValue);

    COLORREF clrLeft = 0;
    COLORREF clrRight = 0;
    // Needs both colours; the background key doubles as the left one. It comes after the gradient
    // key, so two colours switch the gradient on even if that key said no.
    if (reader.GetColor(UTXMLKey(E_XMLKEY_RGBBACK), clrLeft) &&
        reader.GetColor(UTXMLKey(E_XMLKEY_RGBBACKRIGHT), clrRight)) {
        SetTransparent(FALSE);
        SetGradient(TRUE);
        SetGradientColors(clrLeft, clrRight);
    }

    CString strFont;
    if (reader.GetString(UTXMLKey(E_XMLKEY_FONT), strFont)) {
        CGUIFontInfo font;
        font.Parse(strFont);
        // Replaces the whole description, angle included, so the angle key must be read after the
        // font.
        m_logFont = font.GetLogFont();
        ReconstructFont();
    }

    int nValue = 0;
    if (reader.GetInt(UTXMLKey(E_XMLKEY_FANGLE), nValue)) SetFontAngle(nValue);
    if (reader.GetInt(UTXMLKey(E_XMLKEY_TXTID), nValue)) SetTxtID(static_cast<UINT>(nValue));
    if (reader.GetInt(UTXMLKey(E_XMLKEY_FTYPE), nValue)) SetFType(nValue);
    return TRUE;
}

COLORREF CGUILabel::SetBkColor(COLORREF clr) {
    COLORREF clrOld = CGUIElement::SetBkColor(clr);
    Redraw();
    return clrOld;
}

COLORREF CGUILabel::SetTxtColor(COLORREF clr) {
    COLORREF clrOld = CGUIElement::SetTxtColor(clr);
    Redraw();
    return clrOld;
}

COLORREF CGUILabel::SetTxtShadeColor(COLORREF clr) {
    COLORREF clrOld = CGUIElement::SetTxtShadeColor(clr);
    Redraw();
    return clrOld;
}

BOOL CGUILabel::SetTransparent(BOOL bTransparent) {
    CGUIElement::SetTransparent(bTransparent);
    // WS_EX_TRANSPARENT lets sibling windows beneath paint before the label does.
    if (m_hWnd != nullptr) ModifyStyleEx(bTransparent ? 0 : WS_EX_TRANSPARENT, bTransparent ? WS_EX_TRANSPARENT : 0);
    Redraw();
    return TRUE;
}

BOOL CGUILabel::SetTxtID(UINT nTxtID) {
    CString text = CUTMLString::GetString(nTxtID);
    // The id is stored even when SetText fails for lack of a window, so ReloadText can set the
    // text later.
    CGUIElement::SetTxtID(nTxtID);
    return SetText(text);
}

BOOL CGUILabel::SetOwnerDraw(BOOL bOwnerDraw) {
    if (m_hWnd == nullptr) return FALSE;
    DWORD dwStyle = GetStyle();
    // The control type is one number within SS_TYPEMASK, not a separate bit, so the old type is
    // cleared first. Switching owner draw off gives type 0, SS_LEFT, because the earlier type is
    // not kept.
    if (bOwnerDraw)
        dwStyle = (dwStyle & ~SS_TYPEMASK) | SS_OWNERDRAW;
    else if ((dwStyle & SS_TYPEMASK) == SS_OWNERDRAW)
        dwStyle &= ~SS_TYPEMASK;
    ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(dwStyle));
    return TRUE;
}

void CGUILabel::OnPaint() {
    // Constructing CPaintDC validates the window; without it WM_PAINT would keep arriving.
    CPaintDC dc(this);
    CRect rect;
    GetClientRect(&rect);
    Paint(&dc, rect);
}

BOOL CGUILabel::OnEraseBkgnd(CDC* pDC) {
    // Claims the background is erased, so the parent's picture stays visible behind the text.
    if (m_bTransparent) return TRUE;
    return CStatic::OnEraseBkgnd(pDC);
}

void CGUILabel::OnSysColorChange() {
    CStatic::OnSysColorChange();
    // The colours of disabled text are read from the system at each draw, so repainting picks up
    // the new ones.
    Redraw();
}
