#pragma once
// Skinned progress bar: a standard progress bar until it is given a fill
// mode; then it paints itself off-screen as a solid bar, a two-colour
// gradient, a pattern bitmap or a full picture growing over an empty one,
// and can write its text or its percentage over the bar.

#include <afxcmn.h>
#include <afxwin.h>

#include "GUIBitmap.h"
#include "GUIElement.h"
#include "GUIPicture.h"

#ifndef GUI_CLR_NONE
#define GUI_CLR_NONE 0xFF000000
#endif

// Fill modes.
#define GUI_PROGRESS_STANDARD 0
#define GUI_PROGRESS_SOLID 1
#define GUI_PROGRESS_GRADIENT 2
#define GUI_PROGRESS_PATTERN 4
#define GUI_PROGRESS_PICTURES 5

// Frame colour that draws no frame (GUI_CLR_NONE draws a three-dimensional one).
#define GUI_PROGRESS_NO_FRAME 0xFFFFFFFF

class CGUIProgress : public CProgressCtrl, public CGUIElement {
public:
    CGUIProgress();
    ~CGUIProgress() override;

    // Returns the previous bar colour.
    virtual COLORREF SetBarColor(COLORREF clrBar);
    // Solid (or with bGradient a gradient towards clrEnd) on clrBack, framed in clrFrame.
    virtual BOOL SetColors(COLORREF clrBar, COLORREF clrEnd, COLORREF clrBack, COLORREF clrFrame, BOOL bGradient);
    virtual BOOL SetText(LPCWSTR lpszText);
    virtual BOOL ShowText(BOOL bShow);
    // DrawText flags of the text; returns the previous flags.
    virtual UINT SetTextFormat(UINT nFormat);
    virtual BOOL SetPatternBitmap(UINT nBitmapId);
    // The empty bar and the full bar; the window takes the first picture's size.
    virtual BOOL SetPictures(UINT nFirstId, UINT nSecondId, LPCWSTR lpszType);
    virtual BOOL SetBorder(BOOL bBorder);
    virtual BOOL SetFont(const LOGFONTW* pLogFont);
    using CWnd::SetFont;
    virtual BOOL DrawSolid(CDC* pDC);
    virtual BOOL DrawGradient(CDC* pDC);
    virtual BOOL DrawReserved(CDC* pDC);
    virtual BOOL DrawPattern(CDC* pDC);
    virtual BOOL DrawPictures(CDC* pDC);
    virtual BOOL DrawFrame(CDC* pDC, CRect& rect);
    virtual BOOL DrawText(CDC* pDC);

    BOOL ReadProperties(const CUTXMLPropertiesReader& reader) override;
    // Also the standard bar's background; returns the previous colour.
    COLORREF SetBkColor(COLORREF clr) override;
    // The id's text in the current language becomes the window text; 0 for id 0.
    BOOL SetTxtID(UINT nTxtID) override;

    // round((position - lower) / (upper - lower) * extent), halves up; 0 for a
    // position outside the range or an empty range.
    int Scale(int nExtent, int nPos) const;
    // The part of rect that the current position fills (from the left, or
    // from the top for a vertical bar).
    CRect GetFilledRect(const CRect& rect) const;
    // The text drawn over the bar: the window text, else the percentage.
    CString GetBarText() const;

    int GetFillMode() const { return m_nFillMode; }
    BOOL IsVertical() const { return m_bVertical; }
    BOOL IsTextShown() const { return m_bShowText; }
    UINT GetTextFormat() const { return m_nTextFormat; }
    COLORREF GetBarColor() const { return m_clrBar; }
    COLORREF GetEndColor() const { return m_clrEnd; }
    COLORREF GetFrameColor() const { return m_clrFrame; }
    HFONT GetOwnFont() const { return static_cast<HFONT>(m_font.GetSafeHandle()); }

protected:
    void PreSubclassWindow() override;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);

    int m_nFillMode = GUI_PROGRESS_STANDARD;
    BOOL m_bVertical = FALSE;
    BOOL m_bShowText = FALSE;
    UINT m_nTextFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    COLORREF m_clrBar;
    COLORREF m_clrEnd;
    COLORREF m_clrFrame = GUI_CLR_NONE;
    CGUIBitmap m_pattern;
    CGUIPicture m_first;
    CGUIPicture m_second;
    CFont m_font;

    DECLARE_MESSAGE_MAP()
};
