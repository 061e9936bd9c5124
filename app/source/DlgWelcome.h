#pragma once
// The welcome dialog: greets the user in a language chosen from the offered
// ones (the dialog follows the choice at once) and stores the language and
// whether the window shows again.
#include <afxwin.h>

#include "ComboBoxLanguages.h"
#include "GUIButtonML.h"
#include "GUICheckBox.h"
#include "GUIDialog.h"
#include "GUILabel.h"

class CDlgWelcome : public CGUIDialog {
public:
    explicit CDlgWelcome(CWnd* pParent = nullptr);
    ~CDlgWelcome() override;

    // Number of offered user-interface languages.
    static int GetLanguageCount();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg void OnSelChangeLanguage();

    // Texts and title in the current language, laid out again.
    void ReloadAll();

    CGUILabel m_lblWelcome;
    CGUILabel m_lblLanguageTest;
    CGUICheckBox m_chkDontShowAgain;
    CGUIButtonML m_btnOK;
    CGUIButtonML m_btnExit;
    CComboBoxLanguages m_cmbLanguages;

    DECLARE_MESSAGE_MAP()
};
