/*
 * Draws a button itself, from face bitmaps or as a plain face, and keeps its look in step with
 * mouse, keyboard and focus. PreSubclassWindow notes the button's type and then makes it
 * owner-drawn. From then on the input handlers set m_nState and m_bPressed, and DrawItem picks the
 * picture from them. ReadProperties sets up font, faces, mask, text and layout through the same
 * setters that other code can call.
 */
#include "GUIButtonBase.h"

#include "GUIFontInfo.h"
#include "UTLog.h"
#include "UTMLString.h"
#include "UTXMLKeys.h"

CGUIButtonBase::CGUIButtonBase() {
    m_RGBBack = ::GetSysColor(COLOR_BTNFACE);
    m_RGBTxtShade = ::GetSysColor(COLOR_BTNFACE);
    m_RGBShade = ::GetSysColor(COLOR_BTNSHADOW);
    m_RGBTxt = ::GetSysColor(COLOR_BTNTEXT);
}

CGUIButtonBase::~CGUIButtonBase() {
    // The window may still be using m_font, so it is told to drop the font before the font is
    // deleted below.
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd) && m_font.GetSafeHandle() != nullptr &&
        reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)) == m_font.GetSafeHandle())
        SendMessage(WM_SETFONT, 0, FALSE);
    for (CGUIBitmap& face : m_faces) face.DeleteObject();
    m_mask.DeleteObject();
    m_font.DeleteObject();
}

BEGIN_MESSAGE_MAP(CGUIButtonBase, CButton)
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
ON_WM_ERASEBKGND()
ON_WM_GETDLGCODE()
ON_MESSAGE(BM_SETSTYLE, OnSetStyle)
END_MESSAGE_MAP()

void CGUIButtonBase::PreSubclassWindow() {
    CButton::PreSubclassWindow();
    // The type must be read before ModifyStyle at the end replaces these four bits with
    // BS_OWNERDRAW. OnGetDlgCode later answers from the saved value.
    m_nButtonType = GetStyle() & 0xF;
    switch (m_nButtonType) {
        case BS_PUSHBUTTON:
            m_bPushButton = TRUE;
            break;
        case BS_DEFPUSHBUTTON:
            m_bPushButton = TRUE;
            m_bDefaultButton = TRUE;
            // A default push button is stored as a plain one plus a flag, so OnSetStyle can move
            // the default mark without touching the type.
            m_nButtonType = BS_PUSHBUTTON;
            break;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            m_bPushButton = FALSE;
            m_bDefaultButton = FALSE;
            break;
        default:
            UT_LOG_ERROR(L"CGUIButtonBase::PreSubclassWindow - unknown type");
            break;
    }

    // The button works with its own copy of the window's font, so deleting m_font leaves the font
    // the window was given untouched. The system font stands in when the window reports none.
    HFONT hFont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (hFont == nullptr) hFont = static_cast<HFONT>(::GetStockObject(SYSTEM_FONT));
    LOGFONTW lf = {};
    m_font.DeleteObject();
    if (::GetObjectW(hFont, sizeof(lf), &lf) != 0) m_font.CreateFontIndirect(&lf);

    ModifyStyle(0xF, BS_OWNERDRAW, SWP_FRAMECHANGED);
}

BOOL CGUIButtonBase::SetText(LPCWSTR lpszText) {
    m_bShowText = TRUE;
    if (m_hWnd != nullptr) SetWindowText(lpszText != nullptr ? lpszText : L"");
    return TRUE;
}

BOOL CGUIButtonBase::SetFont(const LOGFONTW* pLogFont) {
    if (pLogFont == nullptr) return FALSE;
    CFont old;
    old.Attach(m_font.Detach());  // deleted once the window has the new one
    BOOL bCreated = m_font.CreateFontIndirect(pLogFont);
    // If the new font could not be created and the window still uses the old one, the window goes
    // back to its default font, because the old one is deleted when this method returns.
    if (m_hWnd != nullptr) {
        if (bCreated)
            SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.GetSafeHandle()), TRUE);
        else if (reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)) == old.GetSafeHandle())
            SendMessage(WM_SETFONT, 0, TRUE);
    }
    return bCreated;
}

BOOL CGUIButtonBase::SetTxtID(UINT nTxtID) {
    CString text = CUTMLString::GetString(nTxtID);
    CGUIElement::SetTxtID(nTxtID);
    return SetText(text);
}

UINT CGUIButtonBase::SetDrawTextFormat(UINT nFormat) {
    UINT nOld = m_nTextFormat;
    m_nTextFormat = nFormat;
    return nOld;
}

BOOL CGUIButtonBase::ReadProperties(const CUTXMLPropertiesReader& reader) {
    if (!reader.IsValid()) return FALSE;
    CGUIElement::ReadProperties(reader);

    CString strFont;
    if (reader.GetString(UTXMLKey(E_XMLKEY_FONT), strFont)) {
        CGUIFontInfo font;
        font.Parse(strFont);
        if (font.IsValid()) {
            LOGFONTW lf = font.GetLogFont();
            SetFont(&lf);
        }
    }
    int nUp = 0, nDown = 0, nOver = 0, nDisabled = 0, nDefault = 0;
    reader.GetInt(UTXMLKey(E_XMLKEY_IMGUPID), nUp);
    reader.GetInt(UTXMLKey(E_XMLKEY_IMGDNID), nDown);
    reader.GetInt(UTXMLKey(E_XMLKEY_IMGOVID), nOver);
    reader.GetInt(UTXMLKey(E_XMLKEY_IMGDSID), nDisabled);
    reader.GetInt(UTXMLKey(E_XMLKEY_IMGDFID), nDefault);
    // A zero among the five ids makes the bitmap button return before it changes any face, size or
    // text setting.
    SetBitmaps(static_cast<UINT>(nUp), static_cast<UINT>(nDown), static_cast<UINT>(nOver),
               static_cast<UINT>(nDefault), static_cast<UINT>(nDisabled));

    int nValue = 0;
    // The order matters for a bitmap button: SetMask needs the up face just loaded, and SetBitmaps
    // switches the text off, so SetTxtID has to follow to switch it on again.
    if (reader.GetInt(UTXMLKey(E_XMLKEY_MASKID), nValue)) SetMask(static_cast<UINT>(nValue));
    if (reader.GetInt(UTXMLKey(E_XMLKEY_TXTID), nValue)) SetTxtID(static_cast<UINT>(nValue));

    if (m_hWnd != nullptr) {
        CRect rect;
        GetWindowRect(&rect);
        HWND hParent = ::GetParent(m_hWnd);
        if (hParent != nullptr) ::MapWindowPoints(HWND_DESKTOP, hParent, reinterpret_cast<LPPOINT>(&rect), 2);
        // A layout at (0, 0) counts as not placed and moves to the window's position in its
        // parent; an empty one also takes the window's size. For an 80 by 24 window at (20, 30), a
        // layout of (0, 0, 64, 16) becomes (20, 30, 84, 46), and an empty one at the origin
        // becomes (20, 30, 100, 54).
        if (m_rcLayout.left == 0 && m_rcLayout.top == 0) m_rcLayout.OffsetRect(rect.left, rect.top);
        if (m_rcLayout.IsRectEmpty()) {
            m_rcLayout.right = m_rcLayout.left + rect.Width();
            m_rcLayout.bottom = m_rcLayout.top + rect.Height();
        }
    }
    return TRUE;
}

void CGUIButtonBase::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
    if (pDC == nullptr) return;
    CRect rect(lpDrawItemStruct->rcItem);
    // The state doubles as an index into the faces; a state with no bitmap gets the plain face.
    if (m_faces[m_nState].GetSafeHandle() == nullptr) {
        DrawPlainFace(pDC, rect, lpDrawItemStruct->itemState);
        return;
    }
    pDC->SetBkMode(TRANSPARENT);
    // Disabled wins over pressed, and pressed wins over the current state.
    int nFace = m_nState;
    if (!IsWindowEnabled())
        nFace = FACE_DISABLED;
    else if (m_bPressed)
        nFace = FACE_DOWN;
    DrawFaceBitmap(pDC, m_faces[nFace], rect);

    if ((lpDrawItemStruct->itemState & ODS_FOCUS) && m_bDrawFocus) {
        CRect focus = rect;
        focus.DeflateRect(3, 3);
        pDC->DrawFocusRect(&focus);
    }
    if (m_bShowText) {
        CRect text = rect;
        text.DeflateRect(m_nTextMargin, 0);
        DrawButtonText(pDC, text);
    }
}

void CGUIButtonBase::DrawPlainFace(CDC* pDC, const CRect& rect, UINT nItemState) {
    CRect item = rect;
    pDC->FillSolidRect(&item, m_RGBBack);
    const BOOL bFlat = (GetStyle() & BS_FLAT) != 0;
    if (m_bPressed) {
        pDC->DrawEdge(&item, bFlat ? EDGE_ETCHED : EDGE_SUNKEN, BF_RECT);
    } else if (bFlat) {
        CBrush brush(m_RGBShade);
        pDC->FrameRect(&item, &brush);
    } else {
        pDC->DrawEdge(&item, EDGE_RAISED, BF_RECT);
        // The focus frame is painted over the outer line of the raised edge.
        if (m_nState == STATE_FOCUSED) {
            CBrush brush(m_RGBTxt);
            pDC->FrameRect(&item, &brush);
        }
    }
    if ((nItemState & ODS_FOCUS) && m_bDrawFocus) {
        CRect focus = item;
        focus.DeflateRect(3, 3);
        pDC->DrawFocusRect(&focus);
    }
    if (m_bShowText) {
        CRect text = item;
        text.DeflateRect(m_nTextMargin, 0);
        DrawButtonText(pDC, text);
    }
}

void CGUIButtonBase::DrawFaceBitmap(CDC* pDC, CBitmap& face, const CRect& rect) {
    if (face.GetSafeHandle() == nullptr) return;
    CDC faceDC;
    if (!faceDC.CreateCompatibleDC(pDC)) return;
    CBitmap* pOldFace = faceDC.SelectObject(&face);
    // Without a mask the face is copied as it is, unscaled, from its top left corner.
    if (m_mask.GetSafeHandle() == nullptr) {
        pDC->BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), &faceDC, 0, 0, SRCCOPY);
        faceDC.SelectObject(pOldFace);
        return;
    }
    CDC workDC;
    CDC maskDC;
    CBitmap work;
    if (workDC.CreateCompatibleDC(pDC) && maskDC.CreateCompatibleDC(pDC) &&
        work.CreateCompatibleBitmap(pDC, rect.Width(), rect.Height())) {
        CBitmap* pOldWork = workDC.SelectObject(&work);
        CBitmap* pOldMask = maskDC.SelectObject(&m_mask);
        const int w = rect.Width(), h = rect.Height();
        // XOR, AND, XOR lets the background show where the mask is white and the face where it is
        // black. With background 0x0F and face 0x33 the first XOR gives 0x3C. White keeps that and
        // the last XOR returns 0x0F; black clears it to 0 and the last XOR gives 0x33. Working in
        // a memory bitmap keeps the steps off the screen.
        workDC.BitBlt(0, 0, w, h, pDC, rect.left, rect.top, SRCCOPY);
        workDC.BitBlt(0, 0, w, h, &faceDC, 0, 0, SRCINVERT);
        workDC.BitBlt(0, 0, w, h, &maskDC, 0, 0, SRCAND);
        workDC.BitBlt(0, 0, w, h, &faceDC, 0, 0, SRCINVERT);
        pDC->BitBlt(rect.left, rect.top, w, h, &workDC, 0, 0, SRCCOPY);
        // The bitmaps must leave their DCs before work is destroyed and before m_mask is selected
        // again, since GDI does not delete a selected bitmap or select one into two DCs.
        maskDC.SelectObject(pOldMask);
        workDC.SelectObject(pOldWork);
    }
    faceDC.SelectObject(pOldFace);
}

void CGUIButtonBase::DrawButtonText(CDC* pDC, const CRect& rect) {
    CString text;
    GetWindowText(text);
    CRect r = rect;
    if (m_nState == STATE_PRESSED) r.OffsetRect(1, 1);
    int nOldMode = pDC->SetBkMode(TRANSPARENT);
    HGDIOBJ hOldFont = m_font.GetSafeHandle() != nullptr ? pDC->SelectObject(m_font.GetSafeHandle()) : nullptr;
    COLORREF clrOld = pDC->GetTextColor();
    // The main text goes one pixel up and left of r, over a shade or highlight drawn at r. For a
    // left side of 8 that is 7 normally; when pressed, r moves to 9 and the text to 8, so both
    // shift together.
    CRect moved = r;
    moved.OffsetRect(-1, -1);
    if (IsWindowEnabled()) {
        if (m_bTextShade) {
            pDC->SetTextColor(m_RGBTxtShade);
            pDC->DrawText(text, &r, m_nTextFormat);
        }
        pDC->SetTextColor(m_RGBTxt);
        pDC->DrawText(text, &moved, m_nTextFormat);
    } else {
        // A light copy under a grey one gives disabled text its engraved look.
        pDC->SetTextColor(::GetSysColor(COLOR_HIGHLIGHTTEXT));
        pDC->DrawText(text, &r, m_nTextFormat);
        pDC->SetTextColor(::GetSysColor(COLOR_GRAYTEXT));
        pDC->DrawText(text, &moved, m_nTextFormat);
    }
    pDC->SetTextColor(clrOld);
    if (hOldFont != nullptr) pDC->SelectObject(hOldFont);
    pDC->SetBkMode(nOldMode);
}

void CGUIButtonBase::OnMouseMove(UINT nFlags, CPoint point) {
    // Windows sends WM_MOUSELEAVE once per request, so the first move after entering asks for it
    // and OnMouseLeave clears the flag for the next entry. Further moves inside cause no repaint
    // here.
    if (!m_bTracking) {
        TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, m_hWnd, 0};
        ::TrackMouseEvent(&tme);
        m_bTracking = TRUE;
        m_nState = m_bPressed ? STATE_PRESSED : STATE_HOT;
        Repaint();
    }
    CButton::OnMouseMove(nFlags, point);
}

LRESULT CGUIButtonBase::OnMouseLeave(WPARAM, LPARAM) {
    m_nState = STATE_NORMAL;
    m_bTracking = FALSE;
    // Leaving drops the pressed look even while the mouse button is held; coming back then shows
    // the hot state.
    m_bPressed = FALSE;
    Repaint();
    return 0;
}

void CGUIButtonBase::OnLButtonDown(UINT nFlags, CPoint point) {
    m_nState = STATE_PRESSED;
    m_bPressed = TRUE;
    Repaint();
    CButton::OnLButtonDown(nFlags, point);
}

void CGUIButtonBase::OnLButtonUp(UINT nFlags, CPoint point) {
    // The released look is set before the base handling, which can send the click to the parent
    // and run its handler before returning.
    m_nState = STATE_NORMAL;
    m_bPressed = FALSE;
    Repaint();
    CButton::OnLButtonUp(nFlags, point);
}

void CGUIButtonBase::OnLButtonDblClk(UINT nFlags, CPoint point) {
    // The second press of a double click is passed on as an ordinary press, so quick clicking
    // counts every click.
    SendMessage(WM_LBUTTONDOWN, nFlags, MAKELPARAM(point.x, point.y));
}

void CGUIButtonBase::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (nChar == VK_SPACE) {
        m_bPressed = TRUE;
        m_nState = STATE_PRESSED;
        Repaint();
    }
    CButton::OnKeyDown(nChar, nRepCnt, nFlags);
}

void CGUIButtonBase::OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags) {
    CButton::OnKeyUp(nChar, nRepCnt, nFlags);
    if (nChar == VK_SPACE) {
        m_bPressed = FALSE;
        m_nState = STATE_NORMAL;
        Repaint();
    }
}

void CGUIButtonBase::OnSetFocus(CWnd* pOldWnd) {
    // The state changes first so that drawing set off by the base handling already sees it.
    m_nState = STATE_FOCUSED;
    CButton::OnSetFocus(pOldWnd);
}

void CGUIButtonBase::OnKillFocus(CWnd* pNewWnd) {
    m_nState = STATE_NORMAL;
    CButton::OnKillFocus(pNewWnd);
}

BOOL CGUIButtonBase::OnEraseBkgnd(CDC*) {
    // Reporting the background as erased avoids a flash of it before DrawItem paints.
    return TRUE;
}

UINT CGUIButtonBase::OnGetDlgCode() {
    UINT nCode = CButton::OnGetDlgCode();
    // The owner-draw style hides the original type from the dialog manager, so the answer is
    // corrected from the saved type and flags. For push buttons both default bits are cleared
    // first, leaving just the one that matches m_bDefaultButton.
    if (m_nButtonType == BS_RADIOBUTTON || m_nButtonType == BS_AUTORADIOBUTTON) nCode |= DLGC_RADIOBUTTON;
    if (m_nButtonType == BS_GROUPBOX) nCode = DLGC_STATIC;
    if (m_bPushButton || m_bDefaultButton) {
        nCode &= ~(DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
        nCode |= m_bDefaultButton ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON;
    }
    return nCode;
}

LRESULT CGUIButtonBase::OnSetStyle(WPARAM wParam, LPARAM lParam) {
    // For a push button, a request for BS_DEFPUSHBUTTON (1) sets the flag and one for
    // BS_PUSHBUTTON (0) clears it, which changes what OnGetDlgCode reports; other types leave the
    // flag alone.
    const UINT nType = static_cast<UINT>(wParam) & 0xF;
    if (m_bPushButton) {
        if (nType == BS_DEFPUSHBUTTON)
            m_bDefaultButton = TRUE;
        else if (nType == BS_PUSHBUTTON)
            m_bDefaultButton = FALSE;
    }
    // The dialog manager's change of the default button keeps the button owner-drawn.
    return DefWindowProc(BM_SETSTYLE, (wParam & ~static_cast<WPARAM>(0xF)) | BS_OWNERDRAW, lParam);
}
