#pragma once
// Creates, resizes or removes the Privacy Zone: the new size comes from a
// vertical slider beside a picture of the drive (size 0 removes the zone),
// the new password and hint from the edits; OK reformats the drive through
// the facade with a progress bar, revokes this computer's trust, copies the
// running program back onto the drive and reports.

#include <afxcmn.h>
#include <afxwin.h>

#include "BusyFlag.h"
#include "GUIButtonML.h"
#include "GUIEdit.h"
#include "GUILabel.h"
#include "GUIPicture.h"
#include "GUIProgress.h"
#include "GUISlider.h"
#include "PasswordDlg.h"
#include "PasswordEdit.h"
#include "UFDOperations.h"

class CDlgFormat : public CPasswordDlg {
public:
    // The zone leaves at least this many bytes of the drive public; a drive
    // smaller than this cannot be formatted.
    static constexpr ULONGLONG RESERVED_SIZE = 3000000;
    static constexpr int DEFAULT_SLIDER_RANGE = 107;

    explicit CDlgFormat(CWnd* pParent = nullptr);
    ~CDlgFormat() override;

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // The dialog's keys, then SliderRange and SliderColor; FALSE without a node.
    BOOL ReadProperties(const CUTXMLPropertiesReader& reader) override;

    // The largest zone in whole percent of the total (the total less the
    // reserved bytes); 0 for a total below the reserve.
    static int GetMaxPercent(ULONGLONG ullTotal);
    // Size in whole percent of the total, truncated; 0 for a total of 0.
    static int GetPercent(ULONGLONG ullSize, ULONGLONG ullTotal);
    // The bytes the slider's percent stands for, truncated.
    static ULONGLONG GetSliderSize(int nPercent, ULONGLONG ullTotal);
    // Rows of the zone picture drawn over the drive picture; 0 for a range of 0.
    static UINT GetBandHeight(int nPercent, int nRange, int nHeight, double dFactor);
    // 0.81 at exactly 120 dots per inch, else 1.
    static double GetDpiFactor(int nLogPixelsX);
    // "0" for zero, else the system's short byte-size text.
    static CString FormatSizeText(ULONGLONG ullSize);
    // The system's text of the error code up to its first line end.
    static CString ErrorString(DWORD dwCode);

    ULONGLONG GetTotalSize() const { return m_ullTotalSize; }
    ULONGLONG GetCurrentSize() const { return m_ullCurrentSize; }
    ULONGLONG GetNewSize() const { return m_ullNewSize; }
    int GetFormatPercent() const { return m_nFormatPrecents; }
    int GetMaxFormatPercent() const { return m_nMaxPercent; }
    int GetSliderRange() const { return m_nSliderRange; }
    COLORREF GetSliderColor() const { return m_clrSlider; }
    BOOL IsFormatting() const { return m_busyFlag.IsBusy(); }
    // Where the drive picture is painted: label 1013's rectangle in client
    // coordinates moved by (15, 5).
    CRect GetPictureRect() const;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;

    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg LRESULT OnFormatProgress(WPARAM wParam, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnDestroy();

    void UpdateCtrls();
    // FALSE when the user keeps write protection on or it cannot be switched off.
    BOOL ProcessWriteProtected();
    // TRUE when a facade error was shown.
    BOOL HandleError(UFD_RESULT result);
    void ClearForm();
    BOOL CopyAppToDevice();
    BOOL FlushPath(LPCWSTR lpszPath);
    // Revokes the trust, copies the program back, reports and ends with IDOK.
    void FinishFormat();

    CGUILabel m_staticTitle;
    CGUILabel m_staticSubTitle;
    CGUILabel m_staticHelp;
    CGUILabel m_staticPassword;
    CPasswordEdit m_editPassword;
    CGUILabel m_staticConfirmPassword;
    CPasswordEdit m_editConfirmPassword;
    CGUILabel m_staticHint;
    CGUIEdit m_editHint;
    CGUIProgress m_progress;
    CGUILabel m_staticDevice;
    CGUISlider m_slider;
    CGUILabel m_staticCapacityHeader;
    CGUILabel m_staticCapacity;
    CGUILabel m_staticOldSizeHeader;
    CGUILabel m_staticOldSize;
    CGUILabel m_staticNewSizeHeader;
    CGUILabel m_staticNewSize;
    CGUILabel m_staticMaxSize;
    CGUIButtonML m_btnOK;
    CGUIButtonML m_btnCancel;

    CGUIPicture m_pictureDevice;
    CGUIPicture m_pictureZone;
    ULONGLONG m_ullTotalSize = 0;
    ULONGLONG m_ullCurrentSize = 0;
    ULONGLONG m_ullNewSize = 0;
    int m_nFormatPrecents = 0;
    int m_nMaxPercent = 0;
    int m_nSliderRange = DEFAULT_SLIDER_RANGE;
    COLORREF m_clrSlider = 0;
    CBrush m_brSlider;
    CBusyFlag m_busyFlag;

    DECLARE_MESSAGE_MAP()
};
