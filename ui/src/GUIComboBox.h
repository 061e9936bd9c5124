#pragma once
// Skinned combo box: colours its edit field and drop-down list through the
// control-colour messages of its own children, carries its own font, and
// draws its items itself when it is created owner-drawn with strings.

#include <afxwin.h>

#include "GUIElement.h"

class CGUIComboBox : public CComboBox, public CGUIElement {
public:
    CGUIComboBox();
    ~CGUIComboBox() override;

    // Adds the text and, when that worked, sets the item data; the index or CB_ERR.
    int AddItem(LPCWSTR lpszText, DWORD_PTR dwItemData);

    virtual BOOL SetFont(const LOGFONTW& logFont);
    using CWnd::SetFont;
    virtual void DrawNormalItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
    virtual void DrawSelectedItem(LPDRAWITEMSTRUCT lpDrawItemStruct);
    virtual void DrawItemText(CDC* pDC, const CString& strText, const CRect& rect, LPDRAWITEMSTRUCT lpDrawItemStruct);

    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
    void MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct) override;
    int CompareItem(LPCOMPAREITEMSTRUCT lpCompareItemStruct) override;

    BOOL ReadProperties(const CUTXMLPropertiesReader& reader) override;
    // Stores the colour and recreates the background brush.
    COLORREF SetBkColor(COLORREF clr) override;

    HBRUSH GetBackgroundBrush() const { return static_cast<HBRUSH>(m_brBack.GetSafeHandle()); }
    HFONT GetOwnFont() const { return static_cast<HFONT>(m_font.GetSafeHandle()); }
    HWND GetListWnd() const { return m_hWndList; }
    HWND GetItemWnd() const { return m_hWndItem; }

protected:
    void PreSubclassWindow() override;
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnPaint();
    BOOL HasStrings() const { return (GetStyle() & CBS_HASSTRINGS) != 0; }

    CBrush m_brBack;
    CFont m_font;
    // The drop-down list and the edit field, taken at subclassing.
    HWND m_hWndList = nullptr;
    HWND m_hWndItem = nullptr;

    DECLARE_MESSAGE_MAP()
};
