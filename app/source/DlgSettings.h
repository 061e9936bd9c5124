#pragma once
// The settings dialog: start-up options and the user-interface language
// (with a preview of the welcome line in the chosen language), the drive's
// capacity and Privacy Zone size over the drive picture, and the way to the
// format, change-password and about dialogs. OK stores the options on the
// drive.
#include <afxwin.h>

#include "ComboBoxLanguages.h"
#include "GUIButtonML.h"
#include "GUICheckBox.h"
#include "GUIDialog.h"
#include "GUILabel.h"
#include "GUIPicture.h"
#include "GUIToolTip.h"
#include "UFDOperations.h"

class CDlgSettings : public CGUIDialog {
public:
    explicit CDlgSettings(CWnd* pParent = nullptr);
    ~CDlgSettings() override;

    BOOL ReadProperties(const CUTXMLPropertiesReader& reader) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // "0" for zero, else the platform's short byte-size text.
    static CString FormatSizeText(ULONGLONG ullSize);
    // Whole percent of the total that the zone takes; 0 when the total is 0.
    static int ZonePercent(ULONGLONG ullZone, ULONGLONG ullTotal);
    // Rows of the zone picture drawn over a drive picture of nHeight rows;
    // never more than nHeight, 0 for a range of 0.
    static int BandHeight(int nHeight, int nPercent, int nRange);

    int GetPercent() const { return m_nPercent; }
    int GetSliderRange() const { return m_nSliderRange; }
    // The drive picture's rectangle in client coordinates.
    CRect GetBandRect();
    const CGUIToolTip& GetToolTip() const { return m_toolTip; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg void OnPaint();
    afx_msg void OnSelChangeLanguage();
    afx_msg void OnFormat();
    afx_msg void OnChangePassword();
    afx_msg void OnAbout();

    void UpdateSizes();
    void UpdateCtrls();
    // True to go on: not write-protected, or protection switched off.
    bool ProcessWriteProtected();
    // True when an error was shown.
    bool HandleError(UFD_RESULT nResult);

    CGUILabel m_lblTitle;
    CGUILabel m_lblSubTitle;
    CGUICheckBox m_chkWelcome;
    CGUICheckBox m_chkLogin;
    CGUICheckBox m_chkLogout;
    CGUICheckBox m_chkAutorun;
    CGUILabel m_lblLanguage;
    CComboBoxLanguages m_cmbLanguages;
    CGUILabel m_lblWelcome;
    CGUILabel m_lblCapacityHeader;
    CGUILabel m_lblZoneSizeHeader;
    CGUILabel m_lblCapacity;
    CGUILabel m_lblZoneSize;
    CGUILabel m_lblDevice;
    CGUIButtonML m_btnFormat;
    CGUIButtonML m_btnChangePassword;
    CGUIButtonML m_btnAbout;
    CGUIButtonML m_btnOK;
    CGUIButtonML m_btnCancel;

    CGUIPicture m_picDrive;
    CGUIPicture m_picZone;
    CGUIToolTip m_toolTip;
    ULONGLONG m_ullTotal = 0;
    ULONGLONG m_ullZone = 0;
    int m_nPercent = 0;
    int m_nSliderRange = 107;
    LANGID m_wLanguage = 0;

    DECLARE_MESSAGE_MAP()
};
