#pragma once
// Skinned replacement of the system message box: a message label, up to four
// multi-slice buttons and an optional icon, chosen by a type word, in a
// dialog template built in memory. Its looks come from document node 7000.

#include <afxwin.h>

#include <memory>

#include "GUIButtonML.h"
#include "GUIDialog.h"
#include "GUIDialogTemplate.h"
#include "GUIIcon.h"
#include "GUILabel.h"

// Type word: number of buttons, default button and icon.
#define GUI_MB_BUTTONS_MASK 0x000F
#define GUI_MB_DEFAULT_MASK 0x00F0
#define GUI_MB_DEFBUTTON2 0x0020
#define GUI_MB_DEFBUTTON3 0x0030
#define GUI_MB_DEFBUTTON4 0x0040
#define GUI_MB_ICON_MASK 0x0F00
#define GUI_MB_ICONERROR 0x0100
#define GUI_MB_ICONWARNING 0x0200
#define GUI_MB_ICONQUESTION 0x0300
#define GUI_MB_ICONINFORMATION 0x0400

class CGUIMessageBox : public CGUIDialog {
public:
    enum { IDC_MB_TEXT = 1000, IDC_MB_BUTTON1 = 1001, IDC_MB_BUTTON4 = 1004, NODE_ID = 7000 };

    explicit CGUIMessageBox(CWnd* pParent = nullptr);
    ~CGUIMessageBox() override;

    // The message font of every box; null (or an empty face) for none. 0 for none, else 1.
    static BOOL SetDefaultFont(const LOGFONTW* pLogFont);

    // 1 to 4 for the button pressed, 2 when closed; 0 when the template
    // could not be built.
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;
    BOOL ApplyControlProperties() override;
    BOOL ReadProperties(const CUTXMLPropertiesReader& reader) override;

    virtual BOOL BuildTemplate();
    virtual void FreeTemplate();
    virtual BOOL SetupButtons();
    virtual BOOL LoadBoxIcon();
    virtual BOOL LayoutText();
    virtual BOOL LayoutButtons();
    virtual BOOL ResizeToContent();
    virtual void EndWithButton(UINT nID);

    void SetType(UINT nType) { m_nType = nType; }
    UINT GetType() const { return m_nType; }
    void SetMessage(LPCWSTR lpszText) { m_strMessage = lpszText; }
    void SetCaption(LPCWSTR lpszText) { m_strCaption = lpszText; }
    // Buttons 1 to 4.
    void SetButtonText(int nButton, LPCWSTR lpszText);
    void SetTemplateStyle(DWORD dwStyle) { m_dwStyle = dwStyle; }

    CGUILabel& GetLabel() { return m_label; }
    CGUIButtonML& GetButton(int nButton) { return m_buttons[nButton - 1]; }
    const CGUIIcon& GetIcon() const { return m_icon; }
    int GetContentWidth() const { return m_nContentWidth; }
    int GetContentHeight() const { return m_nContentHeight; }
    const CGUIDialogTemplate* GetTemplateBuilder() const { return m_pTemplate.get(); }
    // The skin's icon ids (error, warning, question, information), 0 when absent.
    static UINT GetSkinIconID(int nIndex);
    // The icon a type word asks for: its index in the skin's icon list and the
    // system icon; FALSE when the type asks for none.
    static BOOL IconOfType(UINT nType, int& nIndex, LPCWSTR& lpszSystem);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg void OnButton(UINT nID);
    // Number of buttons the type word shows.
    int ButtonCount() const;

    CGUILabel m_label;
    CGUIButtonML m_buttons[4];
    CGUIIcon m_icon;
    DWORD m_dwStyle = 0x10C80A80;
    UINT m_nType = 1;
    int m_nContentWidth = 0;
    int m_nContentHeight = 0;
    CString m_strMessage;
    CString m_strCaption;
    CString m_strButtons[4];
    std::unique_ptr<CGUIDialogTemplate> m_pTemplate;

    DECLARE_MESSAGE_MAP()
};
