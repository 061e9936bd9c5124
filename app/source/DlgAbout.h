#pragma once
// The about dialog: the program's version, the drive's firmware version and
// the copyright line.
#include <afxwin.h>

#include "GUIButtonML.h"
#include "GUIDialog.h"
#include "GUILabel.h"

class CDlgAbout : public CGUIDialog {
public:
    explicit CDlgAbout(CWnd* pParent = nullptr);
    ~CDlgAbout() override;

    // "a.b.c.d" of the file version of the program file; empty without one.
    static CString GetAppVersionText(LPCWSTR lpszPath);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    CGUILabel m_lblAppVersionHeader;
    CGUILabel m_lblAppVersion;
    CGUILabel m_lblCopyright;
    CGUILabel m_lblFirmwareHeader;
    CGUILabel m_lblFirmware;
    CGUIButtonML m_btnOK;
};
