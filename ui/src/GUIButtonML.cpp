/*
 * Builds the button's faces by copying a left edge, repeated middle strips and a right edge out of
 * source bitmaps, at a width derived from the text. The setters for text, font, slices and bitmaps
 * store their value and then call Rebuild, which measures the text, composes the faces and falls
 * back to the measured size when composing fails. Measuring has to come first, because m_nWidth
 * carries the width from there into ComposeFace, for the mask as well as the faces.
 */
#include "GUIButtonML.h"

#include <algorithm>

#include "UTXMLKeys.h"

// Rounds the strip count up: with edges of 10 and 10 and a middle of 8, a width of 75 gives (75 -
// 20 + 7) / 8 = 7 strips and returns 76. Passing 76 in again returns 76, so ComposeFace can snap a
// measured width a second time without changing it.
int CGUIButtonML::SnapWidth(int nWidth) const {
    int w = std::max(nWidth, kMinWidth);
    if (m_nImgMid == 0) return w;
    int n = 1;
    int edges = m_nImgLeft + m_nImgRight;
    if (w > edges + m_nImgMid) n = (w - edges + m_nImgMid - 1) / m_nImgMid;
    return edges + n * m_nImgMid;
}

void CGUIButtonML::MeasureText() {
    CSize extent(0, 0);
    if (m_hWnd != nullptr) {
        CString text;
        GetWindowText(text);
        CClientDC dc(this);
        HGDIOBJ hOld = m_font.GetSafeHandle() != nullptr ? dc.SelectObject(m_font.GetSafeHandle()) : nullptr;
        extent = dc.GetTextExtent(text);
        if (hOld != nullptr) dc.SelectObject(hOld);
    }
    m_nWidth = SnapWidth(extent.cx + 2 * (m_nTextMargin + kTextSpacing));
    m_nHeight = std::max<int>(extent.cy + m_nTextMargin, kMinHeight);
}

BOOL CGUIButtonML::ComposeFace(CBitmap& face, UINT nBitmapId) {
    if (m_nImgLeft == 0 || m_nImgMid == 0 || m_nImgRight == 0 || nBitmapId == 0) return FALSE;
    face.DeleteObject();
    CGUIBitmap source;
    if (!source.Load(nBitmapId) || m_hWnd == nullptr) return FALSE;
    const int sw = source.GetWidth();
    const int h = source.GetHeight();
    const int w = SnapWidth(m_nWidth);
    m_nWidth = w;

    CClientDC dc(this);
    CDC srcDC, dstDC;
    // The face is made compatible with the window's DC, because a fresh memory DC holds a
    // monochrome bitmap and would yield a monochrome face.
    if (!srcDC.CreateCompatibleDC(&dc) || !dstDC.CreateCompatibleDC(&dc) || !face.CreateCompatibleBitmap(&dc, w, h))
        return FALSE;
    CBitmap* pOldSrc = srcDC.SelectObject(&source);
    CBitmap* pOldDst = dstDC.SelectObject(&face);
    dstDC.BitBlt(0, 0, m_nImgLeft, h, &srcDC, 0, 0, SRCCOPY);
    // The last strip starts exactly where the right edge begins, at x = 66 for a width of 76 with
    // slices 10, 8 and 10, so the right edge must be copied after this loop to cover it.
    for (int x = m_nImgLeft; x <= w - m_nImgRight; x += m_nImgMid)
        dstDC.BitBlt(x, 0, m_nImgMid, h, &srcDC, m_nImgLeft, 0, SRCCOPY);
    dstDC.BitBlt(w - m_nImgRight, 0, m_nImgRight, h, &srcDC, sw - m_nImgRight, 0, SRCCOPY);
    dstDC.SelectObject(pOldDst);
    srcDC.SelectObject(pOldSrc);
    return TRUE;
}

BOOL CGUIButtonML::ApplyMask() {
    if (m_nMaskID == 0 || !ComposeFace(m_mask, m_nMaskID)) return FALSE;
    HRGN hRgn = m_mask.CreateRegion(FALSE, RGB(255, 255, 255));
    if (hRgn == nullptr) return FALSE;
    // Until SetRegion accepts the handle it belongs to this method, which has to delete it on
    // failure.
    if (!SetRegion(hRgn)) {
        ::DeleteObject(hRgn);
        return FALSE;
    }
    if (m_hWnd == nullptr || !SetWindowRgn(hRgn, TRUE)) return FALSE;
    m_region.Detach();  // the window owns it now
    return TRUE;
}

BOOL CGUIButtonML::ComposeFaces() {
    BOOL bAll = TRUE;
    for (int i = 0; i < FACE_COUNT && bAll; ++i) {
        bAll = ComposeFace(m_faces[i], m_nFaceIDs[i]);
        if (i == FACE_UP && m_faces[FACE_UP].IsLoaded() && m_hWnd != nullptr)
            SetWindowPos(nullptr, 0, 0, m_faces[FACE_UP].GetWidth(), m_faces[FACE_UP].GetHeight(),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ApplyMask();
    return bAll;
}

BOOL CGUIButtonML::Rebuild() {
    MeasureText();
    // The low four style bits hold the button type and BS_PUSHBUTTON is 0, so a button of that
    // type skips composing and takes the measured size below.
    if (m_hWnd != nullptr && (GetStyle() & 0xF) != 0 && ComposeFaces()) {
        CRect client;
        GetClientRect(&client);
        SetLayoutRect(client, FALSE);
        return TRUE;
    }
    m_rcLayout.right = m_rcLayout.left + m_nWidth;
    m_rcLayout.bottom = m_rcLayout.top + m_nHeight;
    if (m_hWnd != nullptr)
        SetWindowPos(nullptr, 0, 0, m_nWidth, m_nHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

BOOL CGUIButtonML::SetBitmaps(UINT nUp, UINT nDown, UINT nOver, UINT nDefault, UINT nDisabled) {
    if (nUp == 0 || nDown == 0 || nOver == 0 || nDefault == 0 || nDisabled == 0) return FALSE;
    m_nFaceIDs[FACE_UP] = nUp;
    m_nFaceIDs[FACE_DEFAULT] = nDefault;
    m_nFaceIDs[FACE_DISABLED] = nDisabled;
    m_nFaceIDs[FACE_DOWN] = nDown;
    m_nFaceIDs[FACE_OVER] = nOver;
    Rebuild();
    return TRUE;
}

BOOL CGUIButtonML::SetMask(UINT nMaskId) {
    if (nMaskId == 0) return FALSE;
    m_nMaskID = nMaskId;
    // A failure here does not change the result: the id is stored, and ComposeFaces applies the
    // mask again on the next rebuild.
    ApplyMask();
    return TRUE;
}

BOOL CGUIButtonML::SetText(LPCWSTR lpszText) {
    // The window text must change first, because MeasureText reads it back from the window.
    CGUIButtonBase::SetText(lpszText);
    Rebuild();
    return TRUE;
}

BOOL CGUIButtonML::SetFont(const LOGFONTW* pLogFont) {
    if (!CGUIButtonBase::SetFont(pLogFont)) return FALSE;
    Rebuild();
    return TRUE;
}

BOOL CGUIButtonML::SetSlices(WORD nLeft, WORD nMiddle, WORD nRight) {
    if (nLeft == 0 && nMiddle == 0 && nRight == 0) return FALSE;
    m_nImgLeft = nLeft;
    m_nImgMid = nMiddle;
    m_nImgRight = nRight;
    Rebuild();
    return TRUE;
}

BOOL CGUIButtonML::ReadProperties(const CUTXMLPropertiesReader& reader) {
    if (!reader.IsValid()) return FALSE;
    CGUIButtonBase::ReadProperties(reader);
    int nLeft = 0, nMid = 0, nRight = 0;
    reader.GetInt(UTXMLKey(E_XMLKEY_IMGLEFT), nLeft);
    reader.GetInt(UTXMLKey(E_XMLKEY_IMGMID), nMid);
    reader.GetInt(UTXMLKey(E_XMLKEY_IMGRIGHT), nRight);
    SetSlices(static_cast<WORD>(nLeft), static_cast<WORD>(nMid), static_cast<WORD>(nRight));
    return TRUE;
}
