#pragma once
// Skinned check box: a bitmap button that keeps its own checked state,
// toggles on a click inside it or on the space bar, and draws the system
// check glyph or one of its faces, followed by its text.

#include "GUIBitmapButton.h"

class CGUICheckBox : public CGUIBitmapButton {
public:
    CGUICheckBox();
    ~CGUICheckBox() override = default;

    BOOL GetCheck() const { return m_bCheck; }
    void SetCheck(BOOL bCheck);
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
    BOOL SetBitmaps(UINT nUp, UINT nDown, UINT nOver, UINT nDefault, UINT nDisabled) override {
        return CGUIBitmapButton::SetBitmaps(nUp, nDown, nOver, nDefault, nDisabled);
    }
    // A transparent check box without faces follows its text's width.
    BOOL SetText(LPCWSTR lpszText) override;
    BOOL ReadProperties(const CUTXMLPropertiesReader& reader) override {
        return CGUIBitmapButton::ReadProperties(reader);
    }
    BOOL SetTxtID(UINT nTxtID) override { return CGUIBitmapButton::SetTxtID(nTxtID); }

    // The face the check box shows now, by check, hot and enabled state.
    int GetCurrentFace() const;
    BOOL IsFirstPaint() const { return m_bFirstPaint; }

    void DrawPlainGlyph(CDC* pDC, const CRect& rect, UINT nItemState, UINT nItemAction);
    void DrawBitmapGlyph(CDC* pDC, const CRect& rect, UINT nItemState);
    void DrawText(CDC* pDC, const CRect& rect);

protected:
    void Toggle();
    // Text rectangle right of the glyph.
    CRect TextRect(CDC* pDC, const CRect& rect);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg LRESULT OnGetCheck(WPARAM wParam, LPARAM lParam);

    BOOL m_bFirstPaint = TRUE;

    DECLARE_MESSAGE_MAP()
};
