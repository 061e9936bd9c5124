#pragma once
// Two-colour banded gradient fill.

#include <afxwin.h>

class CGUIGradient {
public:
    CGUIGradient();

    BOOL IsOn() const { return m_bOn; }
    void SetOn(BOOL bOn) { m_bOn = bOn; }
    // 0xFF000000 for the first colour means the active caption colour, for the
    // second the active caption's gradient colour (read at the call).
    BOOL SetColors(COLORREF clrFirst, COLORREF clrSecond);
    COLORREF GetFirstColor() const { return m_clrFirst; }
    COLORREF GetSecondColor() const { return m_clrSecond; }
    // 0 when off or when the rectangle is empty; otherwise fills it.
    BOOL Draw(CDC* pDC, const CRect& rect, BOOL bAlongX);
    // From the first colour at the near edge (left or top) to the second at the
    // far edge, in bands of size / 255 pixels (at least 1), far end first.
    BOOL Fill(CDC* pDC, const CRect& rect, BOOL bAlongX);

    // The colour of the band at offset p of size pixels.
    static COLORREF BandColor(COLORREF clrFirst, COLORREF clrSecond, int nSize, int nOffset);

private:
    BOOL m_bOn;
    COLORREF m_clrFirst;
    COLORREF m_clrSecond;
};
