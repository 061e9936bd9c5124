#pragma once
// Base of the skinned push buttons: an owner-drawn button that paints one of
// five face bitmaps by its state, clips it with a mask, tracks the mouse for
// the hot state and draws its text itself with an optional shade.

#include <afxwin.h>

#include "GUIBitmap.h"
#include "GUIElement.h"

class CGUIButtonBase : public CButton, public CGUIElement {
public:
    // Face indexes; the state is also the index of the face it shows.
    enum { FACE_UP = 0, FACE_DEFAULT = 1, FACE_DISABLED = 2, FACE_DOWN = 3, FACE_OVER = 4, FACE_COUNT = 5 };
    enum { STATE_NORMAL = 0, STATE_FOCUSED = 1, STATE_PRESSED = 3, STATE_HOT = 4 };

    CGUIButtonBase();
    ~CGUIButtonBase() override;

    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
    virtual BOOL SetBitmaps(UINT nUp, UINT nDown, UINT nOver, UINT nDefault, UINT nDisabled) = 0;
    virtual BOOL SetMask(UINT nMaskId) = 0;
    // Shows the text and sets the window text; 1.
    virtual BOOL SetText(LPCWSTR lpszText);
    // 0 for null; TRUE when the font was created (it goes to the window).
    virtual BOOL SetFont(const LOGFONTW* pLogFont);
    using CButton::SetFont;

    BOOL ReadProperties(const CUTXMLPropertiesReader& reader) override;
    BOOL SetTxtID(UINT nTxtID) override;

    UINT SetDrawTextFormat(UINT nFormat);
    UINT GetDrawTextFormat() const { return m_nTextFormat; }
    void SetDrawFocus(BOOL bDraw) { m_bDrawFocus = bDraw; }
    void SetTextShade(BOOL bShade) { m_bTextShade = bShade; }

    UINT GetState() const { return m_nState; }
    BOOL IsPressed() const { return m_bPressed; }
    BOOL IsTracking() const { return m_bTracking; }
    BOOL IsPushButton() const { return m_bPushButton; }
    BOOL IsDefaultButton() const { return m_bDefaultButton; }
    UINT GetButtonType() const { return m_nButtonType; }
    BOOL GetShowText() const { return m_bShowText; }
    BOOL GetDrawFocus() const { return m_bDrawFocus; }
    BOOL GetTextShade() const { return m_bTextShade; }
    WORD GetTextMargin() const { return m_nTextMargin; }
    UINT GetFaceID(int nFace) const { return m_nFaceIDs[nFace]; }
    UINT GetMaskID() const { return m_nMaskID; }
    HBITMAP GetFace(int nFace) const { return static_cast<HBITMAP>(m_faces[nFace].GetSafeHandle()); }
    HBITMAP GetMaskBitmap() const { return static_cast<HBITMAP>(m_mask.GetSafeHandle()); }
    HFONT GetFontHandle() const { return static_cast<HFONT>(m_font.GetSafeHandle()); }

    // Copies the face into the rectangle, clipped by the mask when there is one.
    void DrawFaceBitmap(CDC* pDC, CBitmap& face, const CRect& rect);
    void DrawButtonText(CDC* pDC, const CRect& rect);
    // The face without bitmaps: filled, edged and framed by state and style.
    void DrawPlainFace(CDC* pDC, const CRect& rect, UINT nItemState);

protected:
    void PreSubclassWindow() override;
    void Repaint() { Invalidate(TRUE); }

    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg UINT OnGetDlgCode();
    afx_msg LRESULT OnSetStyle(WPARAM wParam, LPARAM lParam);

    UINT m_nFaceIDs[FACE_COUNT] = {0, 0, 0, 0, 0};
    UINT m_nMaskID = 0;
    CGUIBitmap m_faces[FACE_COUNT];
    CGUIBitmap m_mask;
    CFont m_font;
    UINT m_nState = STATE_NORMAL;
    BOOL m_bCheck = FALSE;
    BOOL m_bTextShade = FALSE;
    BOOL m_bDrawFocus = TRUE;
    BOOL m_bShowText = TRUE;
    UINT m_nTextFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    WORD m_nTextMargin = 8;
    BOOL m_bPushButton = FALSE;
    BOOL m_bDefaultButton = FALSE;
    UINT m_nButtonType = 0;
    BOOL m_bTracking = FALSE;
    BOOL m_bPressed = FALSE;

    DECLARE_MESSAGE_MAP()
};
