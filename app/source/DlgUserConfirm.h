#pragma once
// The confirmations shown after a login and before a logout, each with a
// "don't show this message next time" box whose answer is stored on the
// drive (checked: no confirmation next time).

#include "GUIButtonML.h"
#include "GUICheckBox.h"
#include "GUIDialog.h"
#include "GUILabel.h"
#include "UFDOperations.h"

class CDlgUserConfirm : public CGUIDialog {
public:
    CDlgUserConfirm(UINT nIDTemplate, CWnd* pParent = nullptr);

    // Registers the text, the box and the two buttons.
    BOOL OnInitDialog() override;

    // Message 18 for a failed result; true when it was shown.
    bool HandleError(UFD_RESULT result);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    // Stores the negated box through the setter and ends with IDOK; stays
    // after message 18 when the setting could not be stored.
    void StoreAndEnd(UFD_RESULT (CUFDOperations::*pSetter)(bool));

    CGUILabel m_labelConfirm;
    CGUICheckBox m_checkDontShowAgain;
    CGUIButtonML m_buttonOK;
    CGUIButtonML m_buttonCancel;
};

// After a login: OK only.
class CDlgUserConfirmLogin : public CDlgUserConfirm {
public:
    explicit CDlgUserConfirmLogin(CWnd* pParent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
};

// Before a logout: Cancel means no logout.
class CDlgUserConfirmLogout : public CDlgUserConfirm {
public:
    explicit CDlgUserConfirmLogout(CWnd* pParent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
};
