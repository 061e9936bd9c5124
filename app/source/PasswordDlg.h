#pragma once
// Base of the dialogs that take passwords (login, format, change password):
// the password policy of the customisation document and the drive's limit of
// failed attempts, the policy's and the confirmation's messages, and the
// failed-attempt processing (a warning near the limit, the offer to
// reformat at it). Every text it shows is in the user-interface language.

#include <afxwin.h>

#include "GUIDialog.h"

// Before the policy, which names the unknown maximum as a macro only where
// the facade has not declared it.
#include "UFDOperations.h"

#include "PasswordHandler.h"

class CPasswordDlg : public CGUIDialog {
public:
    CPasswordDlg(UINT nIDTemplate, CWnd* pParent = nullptr);
    ~CPasswordDlg() override;

    // The skinned initialisation, then the policy: the document's values and
    // the drive's maximum of failed attempts; TRUE.
    BOOL OnInitDialog() override;

    // TRUE when the policy accepts the password; otherwise its message is
    // shown and FALSE returned.
    BOOL ValidatePassword(const CString& strPassword);
    // TRUE when both texts are equal (case-sensitive); otherwise message 34.
    BOOL ConfirmPassword(const CString& strPassword, const CString& strConfirmation);

    // The drive's failed-attempt counter against the policy.
    int GetLeftNOA();
    BOOL IsMaxNOA();
    BOOL IsNearMaxNOA();

    // TRUE when the caller may go on asking for the password, FALSE when it
    // should end. At the limit the user may reformat; *pbFormatted tells
    // whether that happened.
    BOOL ProcessNOA(BOOL* pbFormatted = nullptr);

    UINT GetPasswordMaxLength() const { return m_nPasswordMaxLength; }
    UINT GetPasswordMinLength() const { return m_nPasswordMinLength; }
    UINT GetHintMaxLength() const { return m_nHintMaxLength; }
    int GetNotify() const { return m_nNotify; }
    int GetVerifyType() const { return m_nVerifyType; }
    BOOL GetIsAlpha() const { return m_bIsAlpha; }
    CPasswordHandler& GetPasswordHandler() { return m_passwordHandler; }

protected:
    // The format dialog, modal with this dialog as parent; its result.
    virtual INT_PTR RunFormatDialog();
    // A warning box of one OK button, caption and button in the current language.
    INT_PTR ShowWarning(const CString& strText);
    int GetCurNOA() const;

    UINT m_nPasswordMaxLength = MAX_PASSWORD_LENGTH;
    UINT m_nPasswordMinLength = MIN_PASSWORD_LENGTH;
    UINT m_nHintMaxLength = 32;
    int m_nNotify = 1;
    int m_nVerifyType = 0;
    BOOL m_bIsAlpha = TRUE;
    CPasswordHandler m_passwordHandler;
};
