/*
 * Paints a rectangle as solid bands that blend two colours. SetColors and the constructor settle
 * the colours, Draw obeys the on switch, and Fill ignores it and does the painting with BandColor.
 */
#include "GUIGradient.h"

CGUIGradient::CGUIGradient()
    : m_bOn(TRUE),
      m_clrFirst(::GetSysColor(COLOR_ACTIVECAPTION)),
      m_clrSecond(::GetSysColor(COLOR_GRADIENTACTIVECAPTION)) {}

BOOL CGUIGradient::SetColors(COLORREF clrFirst, COLORREF clrSecond) {
    m_clrFirst = clrFirst == 0xFF000000 ? ::GetSysColor(COLOR_ACTIVECAPTION) : clrFirst;
    m_clrSecond = clrSecond == 0xFF000000 ? ::GetSysColor(COLOR_GRADIENTACTIVECAPTION) : clrSecond;
    return TRUE;
}

BOOL CGUIGradient::Draw(CDC* pDC, const CRect& rect, BOOL bAlongX) {
    if (!m_bOn || rect.IsRectEmpty()) return FALSE;
    return Fill(pDC, rect, bAlongX);
}

COLORREF CGUIGradient::BandColor(COLORREF clrFirst, COLORREF clrSecond, int nSize, int nOffset) {
    auto channel = [&](int shift) {
        int first = static_cast<int>((clrFirst >> shift) & 0xFF);
        int second = static_cast<int>((clrSecond >> shift) & 0xFF);
        // Offset 0 gives the first colour. With first 200, second 100, size 256 and offset 64 the
        // channel is 100 + 192 * 100 / 256 = 175. The size must not be 0, which Fill checks
        // beforehand.
        return second + (nSize - nOffset) * (first - second) / nSize;  // truncates toward zero
    };
    return RGB(channel(0), channel(8), channel(16));
}

BOOL CGUIGradient::Fill(CDC* pDC, const CRect& rect, BOOL bAlongX) {
    if (pDC == nullptr || pDC->GetSafeHdc() == nullptr) return FALSE;
    int size = bAlongX ? rect.Width() : rect.Height();
    if (size <= 0) return FALSE;
    int band = size / 255;
    if (band < 1) band = 1;
    for (int p = size - band;; p -= band) {
        CBrush brush;
        brush.CreateSolidBrush(BandColor(m_clrFirst, m_clrSecond, size, p));
        CBrush* pOld = pDC->SelectObject(&brush);
        if (bAlongX) {
            pDC->PatBlt(rect.left + p, rect.top, band, rect.Height(), PATCOPY);
        } else {
            // The last band may start above the rectangle: keep it inside.
            int top = p < 0 ? 0 : p;
            // With height 511 the band is 2 and the last p is -1: top becomes 0 and the band is 1
            // pixel high.
            pDC->PatBlt(rect.left, rect.top + top, rect.Width(), p + band - top, PATCOPY);
        }
        // A brush still selected into a DC cannot be deleted, so the old one goes back first.
        pDC->SelectObject(pOld);
        brush.DeleteObject();
        if (bAlongX ? p < band : p <= 0) break;
    }
    return TRUE;
}
