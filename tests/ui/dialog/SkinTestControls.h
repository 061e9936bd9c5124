#pragma once
// Skinned test controls and a test dialog over the dialog base: labels and
// buttons that are elements (texts from the string table, fonts and text
// colours from their nodes), an owner-drawn button, and hooks for the tests.

#include <afxwin.h>

#include <functional>

#include "GUIDialog.h"
#include "GUIElement.h"

// Shows its text id's text, reads Font, paints its text transparently in RGBTxt.
class CSkinTestLabel : public CStatic, public CGUIElement {
public:
    int txtCalls = 0;
    BOOL SetTxtID(UINT nTxtID) override;
    BOOL ReadProperties(const CUTXMLPropertiesReader& reader) override;

protected:
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
    CFont m_font;
    DECLARE_MESSAGE_MAP()
};

class CSkinTestButton : public CButton, public CGUIElement {
public:
    BOOL SetTxtID(UINT nTxtID) override;
    BOOL ReadProperties(const CUTXMLPropertiesReader& reader) override;

protected:
    CFont m_font;
};

class CSkinDrawButton : public CButton {
public:
    int drawCalls = 0;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;
};

class CSkinTestDialog : public CGUIDialog {
public:
    explicit CSkinTestDialog(UINT nIDTemplate, CWnd* pParent = nullptr) : CGUIDialog(nIDTemplate, pParent) {}

    CSkinTestLabel m_one, m_two, m_three;
    CSkinTestButton m_ok, m_cancel;
    CSkinDrawButton m_drawn;

    bool autoRegister = true;
    bool reverseOrder = false;
    int registered = 0;
    int okCalls = 0;
    int cancelCalls = 0;
    // The font last set on the dialog window (WM_SETFONT) during its initialisation.
    HFONT setFont = nullptr;
    LPARAM setFontRedraw = 0;
    std::function<void(CSkinTestDialog&)> onInit;
    // Return true when the message was handled (result in *pResult).
    std::function<bool(CSkinTestDialog&, UINT, WPARAM, LPARAM, LRESULT*)> onMessage;

    static const UINT_PTR kFailsafeTimer = 77;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;
    void OnCancel() override;
};
