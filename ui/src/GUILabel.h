#pragma once
// Skinned static text: a static control that paints itself with its own
// font, a transparent, solid or gradient background, text colours with an
// optional one-pixel shade, and optionally rotated text.

#include <afxwin.h>

#include "GUIElement.h"
#include "GUIGradient.h"

class CGUILabel : public CStatic, public CGUIElement {
public:
    CGUILabel();
    ~CGUILabel() override;

    // 0 without a window; sets the window text and redraws.
    virtual BOOL SetText(LPCWSTR lpszText);
    virtual CString GetText() const;
    // The font setters rebuild the font, redraw and say whether the label has a font.
    virtual BOOL SetBold(BOOL bBold);
    virtual BOOL SetFaceName(LPCWSTR lpszFace, BYTE nCharSet);
    virtual BOOL SetUnderline(BYTE bUnderline);
    virtual BOOL SetItalic(BYTE bItalic);
    virtual BOOL SetPointSize(int nPoints);
    virtual BOOL SetLogFont(const LOGFONTW& logFont);
    virtual BOOL SetSunken(BOOL bSunken);
    virtual BOOL SetBorder(BOOL bBorder);
    // 0 to 3 (plain, shade below-right, and two raised forms); other values give 0.
    virtual BOOL SetFType(int nType);
    virtual BOOL SetFontAngle(int nDegrees);
    virtual BOOL GetGradient() const { return m_bGradientBack; }
    virtual BOOL SetGradient(BOOL bGradient);
    // 0xFF000000 means the active caption colour (left) or its gradient colour (right).
    virtual BOOL SetGradientColors(COLORREF clrLeft, COLORREF clrRight);
    // Returns the previous format; 0 means derived from the window style.
    virtual UINT SetDrawTextFormat(UINT nFormat);
    virtual UINT GetDrawTextFormat() const;
    virtual void Paint(CDC* pDC, const CRect& rect);
    virtual void DrawText(CDC* pDC, const CRect& rect);

    BOOL ReadProperties(const CUTXMLPropertiesReader& reader) override;
    COLORREF SetBkColor(COLORREF clr) override;
    COLORREF SetTxtColor(COLORREF clr) override;
    COLORREF SetTxtShadeColor(COLORREF clr) override;
    BOOL SetTransparent(BOOL bTransparent) override;
    BOOL SetTxtID(UINT nTxtID) override;

    BOOL SetOwnerDraw(BOOL bOwnerDraw);
    // Repaints the label at once and what lies behind it in the parent.
    void Redraw();
    // Deletes the font and builds it again from the attributes.
    BOOL ReconstructFont();

    const LOGFONTW& GetFontAttributes() const { return m_logFont; }
    HFONT GetFontHandle() const { return static_cast<HFONT>(m_font.GetSafeHandle()); }
    int GetFType() const { return m_nFType; }
    BOOL GetAngleMode() const { return m_bAngleMode; }
    const CGUIGradient& GetGradientFill() const { return m_gradient; }

protected:
    void PreSubclassWindow() override;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnSysColorChange();

    // The font's rebuild, redraw and the result of the font setters.
    BOOL FontChanged();

    LOGFONTW m_logFont;
    CFont m_font;
    CGUIGradient m_gradient;
    BOOL m_bAngleMode = FALSE;
    BOOL m_bGradientBack = FALSE;
    UINT m_nTextFormat = 0;
    int m_nFType = 0;

    DECLARE_MESSAGE_MAP()
};
