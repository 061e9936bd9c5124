#pragma once
// Skinned edit: colours itself through the reflected control-colour message,
// carries its own font and an optional one-pixel frame drawn around its
// client area, and takes its text from its text id.

#include <afxwin.h>

#include "GUIElement.h"

// A colour argument that means "no colour of the control's own".
#ifndef GUI_CLR_NONE
#define GUI_CLR_NONE 0xFF000000
#endif

class CGUIEdit : public CEdit, public CGUIElement {
public:
    CGUIEdit();
    ~CGUIEdit() override;

    virtual BOOL SetText(LPCWSTR lpszText);
    // TRUE adds, FALSE removes the edge styles and then the frame styles;
    // 1 when both changes were made (the second is not tried after a failed first).
    virtual BOOL SetBorders(BOOL bBorders);
    // Colours of a read-only edit; either one GUI_CLR_NONE switches them off (0).
    virtual BOOL SetColors(COLORREF clrBack, COLORREF clrText);
    // GUI_CLR_NONE removes the frame (0); otherwise 1 when its brush was created.
    virtual BOOL SetFrameBrush(COLORREF clrFrame);
    virtual BOOL SetFont(const LOGFONTW& logFont);
    using CWnd::SetFont;

    BOOL ReadProperties(const CUTXMLPropertiesReader& reader) override;
    // Stores the colour and recreates the background brush.
    COLORREF SetBkColor(COLORREF clr) override;
    // Stores the id and shows its text in the current language.
    BOOL SetTxtID(UINT nTxtID) override;

    COLORREF GetReadOnlyBkColor() const { return m_clrReadOnlyBack; }
    COLORREF GetReadOnlyTxtColor() const { return m_clrReadOnlyText; }
    HBRUSH GetBackgroundBrush() const { return static_cast<HBRUSH>(m_brBack.GetSafeHandle()); }
    HBRUSH GetReadOnlyBrush() const { return static_cast<HBRUSH>(m_brReadOnly.GetSafeHandle()); }
    HBRUSH GetFrameBrush() const { return static_cast<HBRUSH>(m_brFrame.GetSafeHandle()); }
    HFONT GetOwnFont() const { return static_cast<HFONT>(m_font.GetSafeHandle()); }

    // The reflected control colour: colours of the control type, or null for
    // the parent's handling.
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);

protected:
    void PreSubclassWindow() override;
    afx_msg void OnNcPaint();

    COLORREF m_clrReadOnlyBack = GUI_CLR_NONE;
    COLORREF m_clrReadOnlyText = GUI_CLR_NONE;
    CBrush m_brBack;
    CBrush m_brReadOnly;
    CBrush m_brFrame;
    CFont m_font;

    DECLARE_MESSAGE_MAP()
};
