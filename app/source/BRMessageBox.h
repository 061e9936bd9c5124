#pragma once
// The application's message box: the skinned box with a coloured button bar
// at the bottom, an icon at a configurable place and a text measured to fit.
// Every message of the application goes through BRMessageBox.

#include <afxwin.h>

#include "GUIMessageBox.h"

class CBRMessageBox : public CGUIMessageBox {
public:
    // Metrics of the text layout.
    enum { MARGIN = 12, GAP = 24, ICON_CELL = 32, MIN_CONTENT_WIDTH = 300 };

    explicit CBRMessageBox(CWnd* pParent = nullptr);
    ~CBRMessageBox() override;

    // Runs one box; null or empty caption and button texts take the program's
    // title, "OK" and "Cancel" in the current language. Buttons 3 and 4 stay
    // without text.
    static INT_PTR Message(CWnd* pParent, LPCWSTR lpszText, UINT nType, LPCWSTR lpszCaption = nullptr,
                           LPCWSTR lpszButton1 = nullptr, LPCWSTR lpszButton2 = nullptr, LPCWSTR lpszButton3 = nullptr,
                           LPCWSTR lpszButton4 = nullptr);

    BOOL OnInitDialog() override;
    BOOL LoadBoxIcon() override;
    BOOL LayoutText() override { return ResizeText(); }
    BOOL ReadProperties(const CUTXMLPropertiesReader& reader) override;
    virtual BOOL ResizeText();

    int GetIconX() const { return m_nIconX; }
    int GetIconY() const { return m_nIconY; }
    int GetIconWidth() const { return m_nIconWidth; }
    int GetIconHeight() const { return m_nIconHeight; }
    int GetBarHeight() const { return m_nBarHeight; }
    COLORREF GetBarColor() const { return m_clrBar; }

protected:
    afx_msg void OnPaint();

    int m_nIconX = 12;
    int m_nIconY = 12;
    int m_nIconWidth = 32;
    int m_nIconHeight = 32;
    int m_nBarHeight = 40;
    COLORREF m_clrBar = 0;

    DECLARE_MESSAGE_MAP()
};

// Shows a message of string-table ids in the current language; caption id 0
// is the program's title, button ids 0 give "OK" and "Cancel" (buttons 1 and
// 2) or no text. The parent may be null. Returns the button pressed (1 to 4),
// 2 when the box was closed.
INT_PTR BRMessageBox(CWnd* pParent, UINT nTextID, UINT nType, UINT nCaptionID = 0, UINT nButton1ID = 0,
                     UINT nButton2ID = 0, UINT nButton3ID = 0, UINT nButton4ID = 0);
