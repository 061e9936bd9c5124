/*
 * Lets the user choose the size of the secured zone with a slider, then formats the drive with a
 * zone of that size, or removes the zone when the size is 0. The percent and the byte size
 * describe the same choice and must change together: OnInitDialog and OnVScroll set both, and
 * UpdateCtrls shows them. OnOK validates, asks, lifts write protection and calls the facade, with
 * a busy flag that makes PreTranslateMessage drop keys meanwhile. A successful format goes on to
 * FinishFormat, which copies the program back to the drive and closes the dialog.
 */
#include "DlgFormat.h"

#include <shlwapi.h>

#include "BRMessageBox.h"
#include "BusyCursor.h"
#include "LogScope.h"
#include "MemDC.h"
#include "SHWinExplorer.h"
#include "UTAppOperations.h"
#include "UTFileOperations.h"
#include "resource.h"

namespace {

// Message-box type words: buttons in the low nibble, default button, icon.
const UINT kOneButtonError = 0x101;
const UINT kOneButtonWarning = 0x201;
const UINT kOneButtonInformation = 0x401;
const UINT kTwoButtonsSecondWarning = 0x222;

// The slider's code when the user lets the thumb go.
const UINT kEndTrack = TB_ENDTRACK;
// Milliseconds to wait before the second and last attempt to copy the program to the drive.
const UINT kCopyRetryWait = 1500;
// Milliseconds ProcessWriteProtected waits before it reports that the format may start.
const UINT kWriteProtectionSettle = 2000;
// Shrinks the zone picture's band on a screen of 120 dots per inch, which is 125 percent of the
// usual 96.
const double kDpiFactor120 = 0.81;

// Scales bytes to millions before a division. Both sides of the ratio are scaled alike, so the
// percentage stays the same apart from rounding.
const long double kMega = 0.000001L;

void WipeString(CString& str) {
    if (str.GetLength() > 0) {
        // The characters are overwritten in place before the string lets go of its buffer, since
        // freeing memory does not clear it. SecureZeroMemory is used because the compiler may not
        // drop it as a useless write. Six characters make 12 bytes; the terminator is zero
        // already.
        LPWSTR buffer = str.GetBuffer();
        ::SecureZeroMemory(buffer, static_cast<size_t>(str.GetLength()) * sizeof(wchar_t));
        // The buffer now holds only zeros, so the length is set to 0 to match.
        str.ReleaseBuffer(0);
    }
    str.Empty();
}

// Wipes the texts it holds when it goes out of scope.
class CWipedStrings {
public:
    // Holds references, not copies, so the three strings must outlive this object. Declare it
    // after them: locals are destroyed in reverse order, and the wipe then runs while they still
    // exist.
    CWipedStrings(CString& a, CString& b, CString& c) : m_a(a), m_b(b), m_c(c) {}
    CWipedStrings(const CWipedStrings&) = delete;
    CWipedStrings& operator=(const CWipedStrings&) = delete;
    ~CWipedStrings() {
        WipeString(m_a);
        WipeString(m_b);
        WipeString(m_c);
    }

private:
    CString& m_a;
    CString& m_b;
    CString& m_c;
};

}  // namespace

CDlgFormat::CDlgFormat(CWnd* pParent) : CPasswordDlg(IDD_FORMAT, pParent) {}

CDlgFormat::~CDlgFormat() = default;

BEGIN_MESSAGE_MAP(CDlgFormat, CPasswordDlg)
ON_WM_VSCROLL()
ON_MESSAGE(WM_FORMAT_PROGRESS, OnFormatProgress)
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
END_MESSAGE_MAP()

void CDlgFormat::DoDataExchange(CDataExchange* pDX) {
    CPasswordDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_STATIC_TITLE_FORMAT, m_staticTitle);
    DDX_Control(pDX, IDC_STATIC_SUB_TITLE_FORMAT, m_staticSubTitle);
    DDX_Control(pDX, IDC_STATIC_FORMAT_HELP, m_staticHelp);
    DDX_Control(pDX, IDC_STATIC_PASSWORD, m_staticPassword);
    DDX_Control(pDX, IDC_EDIT_PASSWORD, m_editPassword);
    DDX_Control(pDX, IDC_STATIC_CONFIRM_PASSWORD, m_staticConfirmPassword);
    DDX_Control(pDX, IDC_EDIT_CONFIRM_PASSWORD, m_editConfirmPassword);
    DDX_Control(pDX, IDC_STATIC_HINT, m_staticHint);
    DDX_Control(pDX, IDC_EDIT_HINT, m_editHint);
    DDX_Control(pDX, IDC_PROGRESS_FORMAT, m_progress);
    DDX_Control(pDX, IDC_STATIC_DEVICE, m_staticDevice);
    DDX_Control(pDX, IDC_SLIDER_FORMAT_PRECENTS, m_slider);
    DDX_Control(pDX, IDC_STATIC_CAPACITY_HEADER, m_staticCapacityHeader);
    DDX_Control(pDX, IDC_STATIC_CAPACITY, m_staticCapacity);
    DDX_Control(pDX, IDC_STATIC_OLD_SIZE_HEADER, m_staticOldSizeHeader);
    DDX_Control(pDX, IDC_STATIC_OLD_SIZE, m_staticOldSize);
    DDX_Control(pDX, IDC_STATIC_NEW_SIZE_HEADER, m_staticNewSizeHeader);
    DDX_Control(pDX, IDC_STATIC_NEW_SIZE, m_staticNewSize);
    DDX_Control(pDX, IDC_STATIC_MAX_SIZE, m_staticMaxSize);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
}

// A value missing from the settings keeps what the member already holds. The colour has to be read
// before OnInitDialog, which makes the slider's brush from it.
BOOL CDlgFormat::ReadProperties(const CUTXMLPropertiesReader& reader) {
    if (!reader.IsValid()) return FALSE;
    CPasswordDlg::ReadProperties(reader);
    int nRange = 0;
    if (reader.GetInt(L"SliderRange", nRange)) m_nSliderRange = nRange;
    COLORREF clr = 0;
    if (reader.GetColor(L"SliderColor", clr)) m_clrSlider = clr;
    return TRUE;
}

int CDlgFormat::GetMaxPercent(ULONGLONG ullTotal) {
    // The subtraction below is unsigned and would wrap to a huge size for a drive smaller than the
    // reserve.
    if (ullTotal < RESERVED_SIZE) return 0;
    const long double total = static_cast<long double>(ullTotal) * kMega;
    const long double free = static_cast<long double>(ullTotal - RESERVED_SIZE) * kMega;
    // The cast cuts the fraction off, so the slider's top never claims more than what is left
    // beside the reserve: a share of 97.8 percent gives 97.
    return static_cast<int>(100.0L * free / total);
}

// Rounds down, as GetMaxPercent does: 1,000,000,000 bytes of 3,000,000,000 give 33. A zone smaller
// than one percent gives 0 although its size is not 0.
int CDlgFormat::GetPercent(ULONGLONG ullSize, ULONGLONG ullTotal) {
    if (ullTotal == 0) return 0;
    const long double total = static_cast<long double>(ullTotal) * kMega;
    const long double size = static_cast<long double>(ullSize) * kMega;
    return static_cast<int>(100.0L * size / total);
}

// The way back from GetPercent, but not its exact inverse, since whole percents lose detail: 50
// percent of 1,000,000,000 bytes is 500,000,000. The percent must not be negative, because the
// unsigned cast would make it enormous.
ULONGLONG CDlgFormat::GetSliderSize(int nPercent, ULONGLONG ullTotal) {
    const long double percent = static_cast<long double>(static_cast<UINT>(nPercent));
    return static_cast<ULONGLONG>(percent * 0.01L * static_cast<long double>(ullTotal));
}

// The height in pixels of the part of the picture that shows the zone. With percent 50, range 100
// and height 200 it is 100 pixels at factor 1.0 and 81 at factor 0.81. A range of 0 is answered
// first, because it is the divisor.
UINT CDlgFormat::GetBandHeight(int nPercent, int nRange, int nHeight, double dFactor) {
    if (nRange == 0 || nHeight <= 0) return 0;
    const double ratio =
        static_cast<double>(static_cast<UINT>(nPercent)) / static_cast<double>(static_cast<UINT>(nRange));
    return static_cast<UINT>(ratio * nHeight * dFactor);
}

double CDlgFormat::GetDpiFactor(int nLogPixelsX) {
    return nLogPixelsX == 120 ? kDpiFactor120 : 1.0;
}

CString CDlgFormat::FormatSizeText(ULONGLONG ullSize) {
    // Zero is handled apart to show a bare "0"; the shell function would add a unit.
    if (ullSize == 0) return CString(L"0");
    wchar_t text[30] = {};
    if (::StrFormatByteSizeW(static_cast<LONGLONG>(ullSize), text, 30) == nullptr) return CString();
    return CString(text);
}

CString CDlgFormat::ErrorString(DWORD dwCode) {
    LPWSTR buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the pointer argument, hence the cast; the caller has to free it with LocalFree.
    const DWORD dwLength = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwCode,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    CString strText;
    if (dwLength == 0 || buffer == nullptr) {
        strText.Format(L"FormatMessage, UNKNOWN_ERROR (%d)", static_cast<int>(dwCode));
    } else {
        strText = buffer;
        // System messages end in a line break, which would split the log line, so the text is cut
        // at the first carriage return: "Access is denied.\r\n" becomes "Access is denied."
        const int nEnd = strText.Find(L'\r');
        if (nEnd >= 0) strText = strText.Left(nEnd);
    }
    if (buffer != nullptr) ::LocalFree(buffer);
    return strText;
}

// The place of the drive picture in client coordinates, shared by UpdateCtrls, which invalidates
// it, and OnPaint, which draws there. The offset moves the rectangle without changing its size. It
// is empty while the control has no window.
CRect CDlgFormat::GetPictureRect() const {
    CRect rect;
    if (m_staticDevice.GetSafeHwnd() == nullptr) return rect;
    m_staticDevice.GetWindowRect(&rect);
    ScreenToClient(&rect);
    rect.OffsetRect(15, 5);
    return rect;
}

BOOL CDlgFormat::OnInitDialog() {
    CLogScope log(L"CDlgFormat::OnInitDialog");
    CPasswordDlg::OnInitDialog();

    CUFDOperations* pOperations = GetUFDOperations();
    if (pOperations == nullptr) {
        CLogScope line(L"GetUFDOperations() == NULL, EndDialog", TRUE);
        EndDialog(IDCANCEL);
        return TRUE;
    }
    // Asked before anything is set up, so a user who may not format gets the message and the
    // dialog ends. TRUE is still returned after EndDialog; it only leaves the initial focus to
    // Windows.
    if (!pOperations->CanFormat()) {
        CLogScope line(L"CanFormat FAIL, EndDialog", TRUE);
        BRMessageBox(this, IDS_ADMIN_REQUIRED, kOneButtonInformation, IDS_FORMAT_TITLE, IDS_OK);
        EndDialog(IDCANCEL);
        return TRUE;
    }

    RegisterControl(&m_staticTitle, &m_staticTitle, IDC_STATIC_TITLE_FORMAT, L"IDC_STATIC_TITLE_FORMAT");
    RegisterControl(&m_staticSubTitle, &m_staticSubTitle, IDC_STATIC_SUB_TITLE_FORMAT, L"IDC_STATIC_SUB_TITLE_FORMAT");
    RegisterControl(&m_staticHelp, &m_staticHelp, IDC_STATIC_FORMAT_HELP, L"IDC_STATIC_FORMAT_HELP");
    RegisterControl(&m_staticPassword, &m_staticPassword, IDC_STATIC_PASSWORD, L"IDC_STATIC_PASSWORD");
    RegisterControl(&m_staticConfirmPassword, &m_staticConfirmPassword, IDC_STATIC_CONFIRM_PASSWORD,
                    L"IDC_STATIC_CONFIRM_PASSWORD");
    RegisterControl(&m_staticHint, &m_staticHint, IDC_STATIC_HINT, L"IDC_STATIC_HINT");
    RegisterControl(&m_staticCapacityHeader, &m_staticCapacityHeader, IDC_STATIC_CAPACITY_HEADER,
                    L"IDC_STATIC_CAPACITY_HEADER");
    RegisterControl(&m_staticOldSizeHeader, &m_staticOldSizeHeader, IDC_STATIC_OLD_SIZE_HEADER,
                    L"IDC_STATIC_OLD_SIZE_HEADER");
    RegisterControl(&m_staticNewSizeHeader, &m_staticNewSizeHeader, IDC_STATIC_NEW_SIZE_HEADER,
                    L"IDC_STATIC_NEW_SIZE_HEADER");
    RegisterControl(&m_staticCapacity, &m_staticCapacity, IDC_STATIC_CAPACITY, L"IDC_STATIC_CAPACITY");
    RegisterControl(&m_staticOldSize, &m_staticOldSize, IDC_STATIC_OLD_SIZE, L"IDC_STATIC_OLD_SIZE");
    RegisterControl(&m_staticNewSize, &m_staticNewSize, IDC_STATIC_NEW_SIZE, L"IDC_STATIC_NEW_SIZE");
    RegisterControl(&m_staticMaxSize, &m_staticMaxSize, IDC_STATIC_MAX_SIZE, L"IDC_STATIC_MAX_SIZE");
    RegisterControl(&m_btnOK, &m_btnOK, IDOK, L"IDOK");
    RegisterControl(&m_btnCancel, &m_btnCancel, IDCANCEL, L"IDCANCEL");
    RegisterControl(&m_editPassword, &m_editPassword, IDC_EDIT_PASSWORD, L"IDC_EDIT_PASSWORD");
    RegisterControl(&m_editConfirmPassword, &m_editConfirmPassword, IDC_EDIT_CONFIRM_PASSWORD,
                    L"IDC_EDIT_CONFIRM_PASSWORD");
    RegisterControl(&m_editHint, &m_editHint, IDC_EDIT_HINT, L"IDC_EDIT_HINT");
    RegisterControl(&m_slider, &m_slider, IDC_SLIDER_FORMAT_PRECENTS, L"IDC_SLIDER_FORMAT_PRECENTS");
    RegisterControl(&m_progress, &m_progress, IDC_PROGRESS_FORMAT, L"IDC_PROGRESS_FORMAT");
    RegisterControl(&m_staticDevice, &m_staticDevice, IDC_STATIC_DEVICE, L"IDC_STATIC_DEVICE");

    m_editPassword.LimitText(m_nPasswordMaxLength);
    m_editConfirmPassword.LimitText(m_nPasswordMaxLength);
    m_editHint.LimitText(m_nHintMaxLength);
    m_staticNewSize.SetOwnerDraw(TRUE);
    m_staticDevice.SetOwnerDraw(TRUE);
    // The bar stays hidden until OnOK starts a format.
    m_progress.ShowWindow(SW_HIDE);

    // Both sizes start as the present zone, so pressing OK without touching the slider formats
    // with about the size the drive already has.
    m_ullTotalSize = pOperations->GetTotalCapacity();
    m_ullCurrentSize = m_ullNewSize = pOperations->GetSafeCapacity();
    // Also the capacity that could not be read (0): no zone fits.
    if (m_ullTotalSize < RESERVED_SIZE) {
        CLogScope line(L"Total capacity = %I64d, EndDialog", TRUE, m_ullTotalSize);
        BRMessageBox(this, IDS_FORMAT_FAILED, kOneButtonError, IDS_ERROR, IDS_OK);
        EndDialog(IDCANCEL);
        return TRUE;
    }

    // From here the total is known to be at least the reserve, so neither percentage divides by
    // zero or wraps, provided the reserve itself is not 0.
    m_nMaxPercent = GetMaxPercent(m_ullTotalSize);
    m_nFormatPrecents = GetPercent(m_ullCurrentSize, m_ullTotalSize);
    // The facade is asked for a size it can format only when the zone makes up at least one
    // percent; below that the size stays as it was read.
    if (m_nFormatPrecents > 0) {
        CLogScope line(L"m_nFormatPrecents > 0", TRUE);
        m_ullNewSize = pOperations->GetFixFormatSize(m_ullNewSize);
    }

    m_staticCapacity.SetText(FormatSizeText(m_ullTotalSize));
    m_staticOldSize.SetText(FormatSizeText(m_ullCurrentSize));
    // The range must be set before UpdateCtrls places the thumb, because a trackbar forces a
    // position into its current range.
    m_slider.SetRange(0, m_nMaxPercent, TRUE);
    m_pictureDevice.LoadFromResourceId(L"GIF", IDR_GIF_DEVICE);
    m_pictureZone.LoadFromResourceId(L"GIF", IDR_GIF_DEVICE_ZONE);
    // A brush object must be empty before a new brush is attached to it.
    m_brSlider.DeleteObject();
    m_brSlider.CreateSolidBrush(m_clrSlider);

    // WS_EX_APPWINDOW gives the dialog its own taskbar button.
    if (!pOperations->IsSecured() || IsMaxNOA()) ModifyStyleEx(0, WS_EX_APPWINDOW);

    UpdateCtrls();
    ApplyControlProperties();
    CenterWindow();
    return TRUE;
}

void CDlgFormat::UpdateCtrls() {
    m_slider.SetPos(m_nFormatPrecents);
    m_staticNewSize.SetText(FormatSizeText(m_ullNewSize));
    // Size 0 means no zone, which needs no password or hint, so these edits are switched off; OnOK
    // does not read them in that case either.
    const BOOL bEnable = m_ullNewSize != 0;
    m_editPassword.EnableWindow(bEnable);
    m_editConfirmPassword.EnableWindow(bEnable);
    m_editHint.EnableWindow(bEnable);
    const BOOL bMaximum = static_cast<UINT>(m_nFormatPrecents) >= static_cast<UINT>(m_nMaxPercent);
    m_staticMaxSize.ShowWindow(bMaximum ? SW_SHOW : SW_HIDE);
    CRect rect = GetPictureRect();
    // Only the picture's area is marked for repainting. Without the erase flag the old picture
    // stays until OnPaint covers it, which avoids flicker.
    InvalidateRect(&rect, FALSE);
}

void CDlgFormat::OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar) {
    // A trackbar reports through the scroll messages and arrives here as the scroll bar pointer,
    // so its window handle tells it from any other source.
    if (pScrollBar == nullptr || pScrollBar->GetSafeHwnd() != m_slider.GetSafeHwnd()) {
        CPasswordDlg::OnVScroll(nSBCode, nPos, pScrollBar);
        return;
    }
    m_nFormatPrecents = m_slider.GetPos();
    // While the thumb moves, the size follows directly from the percent.
    m_ullNewSize = GetSliderSize(m_nFormatPrecents, m_ullTotalSize);
    CUFDOperations* pOperations = GetUFDOperations();
    // The facade corrects the size only when the drag ends, not at each step on the way. Position
    // 0 is left alone because it stands for no zone.
    if (m_nFormatPrecents != 0 && nSBCode == kEndTrack && pOperations != nullptr) {
        CLogScope(L"Slider Size = %I64d", TRUE, m_ullNewSize);
        m_ullNewSize = pOperations->GetFixFormatSize(m_ullNewSize);
        CLogScope(L"Fix Format Size  = %I64d", TRUE, m_ullNewSize);
        CLogScope(L"Old Format Percent  = %d", TRUE, m_nFormatPrecents);
        const int nPercent = GetPercent(m_ullNewSize, m_ullTotalSize);
        CLogScope(L"New Format Percent  = %d", TRUE, nPercent);
        // The corrected size may round down to a lower percent. Below the top the thumb follows
        // it, so 60 may become 59. At the top it stays: with a maximum of 97 and a corrected 96
        // both tests fail, the percent remains 97 and the maximum label stays visible, while the
        // size keeps its corrected value.
        if (m_nFormatPrecents < m_nMaxPercent || nPercent >= m_nMaxPercent)
            m_nFormatPrecents = nPercent;
        else
            CLogScope(L"don't change m_nFormatPrecents", TRUE);
        m_slider.SetPos(m_nFormatPrecents);
    }
    CLogScope(L"UpdateCtrls", TRUE);
    UpdateCtrls();
    CPasswordDlg::OnVScroll(nSBCode, nPos, pScrollBar);
}

LRESULT CDlgFormat::OnFormatProgress(WPARAM wParam, LPARAM) {
    m_progress.SetPos(static_cast<int>(wParam));
    return 1;
}

void CDlgFormat::OnPaint() {
    CPaintDC dc(this);
    // Drawing goes to a memory context. It is declared after the paint context and so destroyed
    // before it, while the paint context is still valid.
    CMemDC memDC(&dc, nullptr, GetPreserveOrientation());
    const CGUIPicture& background = GetBackgroundPicture();
    if (background.IsLoaded()) const_cast<CGUIPicture&>(background).Render(&memDC, 0, 0);

    const CRect rect = GetPictureRect();
    const double dFactor = GetDpiFactor(dc.GetDeviceCaps(LOGPIXELSX));
    // The whole drive is drawn first and the zone picture over it, so the order matters.
    if (m_pictureDevice.IsLoaded()) m_pictureDevice.Render(&memDC, rect.left, rect.top);
    const UINT nBand = GetBandHeight(m_nFormatPrecents, m_nSliderRange, rect.Height(), dFactor);
    if (nBand > 0 && m_pictureZone.IsLoaded()) {
        const int nHeight = static_cast<int>(nBand);
        // Source and target have the same size, so the zone picture is not stretched: only its top
        // nBand pixels are shown, and the band grows downwards with the percent.
        m_pictureZone.Render(&memDC, rect.left, rect.top, rect.Width(), nHeight, 0, 0, rect.Width(), nHeight);
    }
}

// Windows paints the slider's background with the returned brush but does not own it, so it has to
// live as long as the slider is drawn. Without a brush the base class answers.
HBRUSH CDlgFormat::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (pWnd != nullptr && m_slider.GetSafeHwnd() != nullptr && pWnd->GetSafeHwnd() == m_slider.GetSafeHwnd() &&
        m_brSlider.GetSafeHandle() != nullptr)
        return static_cast<HBRUSH>(m_brSlider.GetSafeHandle());
    return CPasswordDlg::OnCtlColor(pDC, pWnd, nCtlColor);
}

void CDlgFormat::OnDestroy() {
    CPasswordDlg::OnDestroy();
    // DeleteObject also empties the brush object, so a later colour request would find no handle
    // and go to the base class.
    m_brSlider.DeleteObject();
}

BOOL CDlgFormat::PreTranslateMessage(MSG* pMsg) {
    // Returning TRUE drops the message before the dialog sees it. Otherwise a key such as Escape
    // could close the dialog in the middle of a format.
    if (pMsg != nullptr && m_busyFlag.IsBusy() && (pMsg->message == WM_KEYDOWN || pMsg->message == WM_SYSCOMMAND))
        return TRUE;
    return CPasswordDlg::PreTranslateMessage(pMsg);
}

void CDlgFormat::OnOK() {
    CLogScope log(L"CDlgFormat::OnOK");
    CUFDOperations* pOperations = GetUFDOperations();
    if (pOperations == nullptr) {
        CLogScope line(L"GetUFDOperations() == NULL, return", TRUE);
        return;
    }
    // The size alone chooses the work: anything but 0 creates a zone with a password, 0 removes
    // the existing one.
    if (m_ullNewSize != 0) {
        CLogScope line(L"m_nNewSize != 0", TRUE);
        CString strPassword, strConfirm, strHint;
        // Clears the password, its confirmation and the hint on every return below, and at the end
        // of this block before FinishFormat runs.
        CWipedStrings wipe(strPassword, strConfirm, strHint);
        m_editPassword.GetWindowText(strPassword);
        m_editConfirmPassword.GetWindowText(strConfirm);
        m_editHint.GetWindowText(strHint);
        if (!ValidatePassword(strPassword)) {
            CLogScope fail(L"ValidatePassword fail, ClearForm and retrun", TRUE);
            ClearForm();
            return;
        }
        if (!ConfirmPassword(strPassword, strConfirm)) {
            ClearForm();
            return;
        }
        // The user is asked only after the input has passed its checks, and write protection is
        // lifted only after the user agrees, so cancelling here leaves the drive untouched.
        if (BRMessageBox(this, IDS_FORMAT_WARNING, kTwoButtonsSecondWarning, IDS_WARNING, IDS_OK, IDS_CANCEL) ==
            IDCANCEL) {
            ClearForm();
            return;
        }
        if (!ProcessWriteProtected()) {
            CLogScope fail(L"ProcessWriteProtected fail, ClearForm and return", TRUE);
            ClearForm();
            return;
        }
        UFD_RESULT result;
        m_progress.ShowWindow(SW_SHOW);
        {
            // The block ends the wait cursor and the busy flag before HandleError opens a message
            // box, where keys have to work again.
            CBusyCursor busy;
            CBusyFlagScope formatting(m_busyFlag);
            // Explorer windows showing the drive are closed first, since open handles on a volume
            // can keep it from being locked.
            CSHWinExplorer(pOperations->GetDriveLetter()).CloseDriveWindows();
            CLogScope changed(L"Changed Explorer Selection", TRUE);
            // The dialog is passed along with the request; its window handles WM_FORMAT_PROGRESS.
            result = pOperations->CreateSecuredArea(strPassword, strHint, m_ullNewSize, this, TRUE);
        }
        if (HandleError(result)) {
            ClearForm();
            return;
        }
    } else {
        CLogScope line(L"m_nNewSize == 0", TRUE);
        // A drive without a zone has nothing to remove, so the user is pointed to the slider and
        // the dialog stays open.
        if (!pOperations->IsSecured()) {
            BRMessageBox(this, IDS_NO_ZONE_USE_SLIDER, kOneButtonWarning, IDS_WARNING, IDS_OK);
            return;
        }
        CLogScope secured(L"Device secured", TRUE);
        // Two questions in a row: the first confirms that no zone is wanted, the second that the
        // drive will be formatted. The button captioned Yes answers as IDOK.
        if (BRMessageBox(this, IDS_NO_ZONE_CONFIRM, kTwoButtonsSecondWarning, IDS_WARNING, IDS_YES, IDS_NO) != IDOK)
            return;
        if (BRMessageBox(this, IDS_FORMAT_WARNING, kTwoButtonsSecondWarning, IDS_WARNING, IDS_OK, IDS_CANCEL) ==
            IDCANCEL)
            return;
        if (!ProcessWriteProtected()) {
            CLogScope fail(L"ProcessWriteProtected fail, return", TRUE);
            return;
        }
        UFD_RESULT result;
        m_progress.ShowWindow(SW_SHOW);
        {
            CBusyCursor busy;
            CBusyFlagScope formatting(m_busyFlag);
            CSHWinExplorer(pOperations->GetDriveLetter()).CloseDriveWindows();
            CLogScope changed(L"Changed Explorer Selection", TRUE);
            result = pOperations->EraseSecuredArea(this, TRUE);
        }
        if (HandleError(result)) {
            CLogScope fail(L"EraseSecuredArea fail, return", TRUE);
            return;
        }
    }
    FinishFormat();
}

// Reached only after a successful format. OnOK has already tested the facade, so it is used here
// without a test.
void CDlgFormat::FinishFormat() {
    CUFDOperations* pOperations = GetUFDOperations();
    pOperations->RevokeTrust();
    // The format removed the program's file from the drive, so it is put back. A second failure is
    // only logged, and the success message still follows because it speaks of the format.
    if (!CopyAppToDevice()) {
        // The error code is read before anything is logged, because another call could replace it.
        const CString strError = ErrorString(::GetLastError());
        CLogScope(L"-------------CopyAppToDevice(1) fail (%s)--------------------", TRUE, (LPCWSTR)strError);
        CLogScope(L"Sleep(1500), and try again", TRUE);
        ::Sleep(kCopyRetryWait);
        const BOOL bCopied = CopyAppToDevice();
        CLogScope(L"CopyAppToDevice(2) result = %d", TRUE, bCopied);
    }
    BRMessageBox(this, IDS_FORMAT_SUCCESSFUL, kOneButtonInformation, IDS_FORMAT_COMPLETE, IDS_OK);
    // Asked after the format, so this reflects the drive's new state, not the one the dialog
    // opened with.
    if (!pOperations->IsSecured()) BRMessageBox(this, IDS_NO_ZONE_SHUTDOWN, kOneButtonWarning, IDS_WARNING, IDS_OK);
    EndDialog(IDOK);
}

// FALSE stops the format: there is no facade, the user declined, or the protection could not be
// turned off. Only the last case shows an error. The closing wait also applies to a drive that was
// not protected.
BOOL CDlgFormat::ProcessWriteProtected() {
    CUFDOperations* pOperations = GetUFDOperations();
    if (pOperations == nullptr) return FALSE;
    if (pOperations->IsWriteProtected()) {
        CLogScope line(L"device is write protected", TRUE);
        if (BRMessageBox(this, IDS_WRITE_PROTECTED_CONTINUE, kTwoButtonsSecondWarning, IDS_WARNING, IDS_YES, IDS_NO) !=
            IDOK)
            return FALSE;
        CSHWinExplorer(pOperations->GetDriveLetter()).CloseDriveWindows();
        CLogScope changed(L"Changed Explorer Selection", TRUE);
        if (pOperations->DisableWriteProtected() != CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS) {
            CLogScope fail(L"DisableWriteProtected fail", TRUE);
            BRMessageBox(this, IDS_WRITE_PROTECT_OFF_FAILED, kOneButtonError, IDS_ERROR, IDS_OK);
            return FALSE;
        }
    }
    ::Sleep(kWriteProtectionSettle);
    return TRUE;
}

// TRUE means that the format failed and the user has been told, so the caller must stop. A locked
// medium has its own message; every other failure shares the general one.
BOOL CDlgFormat::HandleError(UFD_RESULT result) {
    switch (result) {
        case CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS: {
            CLogScope line(L"E_UFDOPERATIONS_ERRORS_SUCCESS, return false", TRUE);
            return FALSE;
        }
        case CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_MEDIA_LOCK_FAIL:
            BRMessageBox(this, IDS_MEDIA_LOCKED, kOneButtonError, IDS_ERROR, IDS_OK);
            return TRUE;
        default:
            BRMessageBox(this, IDS_FORMAT_FAILED, kOneButtonError, IDS_ERROR, IDS_OK);
            return TRUE;
    }
}

void CDlgFormat::ClearForm() {
    m_editPassword.SetWindowText(L"");
    m_editConfirmPassword.SetWindowText(L"");
    m_editHint.SetWindowText(L"");
    m_editPassword.SetFocus();
}

// Copies the running executable to the root of the drive under its own file name; for drive letter
// E the target starts with "E:\".
BOOL CDlgFormat::CopyAppToDevice() {
    CUFDOperations* pOperations = GetUFDOperations();
    if (pOperations == nullptr) return FALSE;
    CUTAppOperations app;
    const CString strSource = app.GetModulePath();
    CString strDestination;
    strDestination.Format(L"%c:\\", pOperations->GetDriveLetter());
    strDestination += CUTFileOperations::GetFileName(strSource);
    if (!CUTFileOperations::CopyFile(strSource, strDestination)) {
        // Saved across the log call, which could change it, because FinishFormat reads the last
        // error to explain the failure.
        const DWORD dwError = ::GetLastError();
        CLogScope(L"CopyFile From: %s To: %s fail, return false", TRUE, (LPCWSTR)strSource, (LPCWSTR)strDestination);
        ::SetLastError(dwError);
        return FALSE;
    }
    CLogScope(L"CopyFile From: %s To: %s succeed, return true", TRUE, (LPCWSTR)strSource, (LPCWSTR)strDestination);
    // The flush result is not part of the answer: once the file is copied, the copy counts as
    // done.
    FlushPath(strDestination);
    return TRUE;
}

BOOL CDlgFormat::FlushPath(LPCWSTR lpszPath) {
    // FlushFileBuffers needs a handle with write access. OPEN_EXISTING keeps this from creating a
    // file when the path is wrong.
    HANDLE hFile = ::CreateFileW(lpszPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        CLogScope(L"CreateFile failed, le=%u", TRUE, ::GetLastError());
        return FALSE;
    }
    // A failed flush is only remembered, so the handle is still closed below; either failure makes
    // the result FALSE.
    BOOL bResult = TRUE;
    if (!::FlushFileBuffers(hFile)) {
        CLogScope(L"FlushFileBuffers failed, le=%u", TRUE, ::GetLastError());
        bResult = FALSE;
    }
    if (!::CloseHandle(hFile)) {
        CLogScope(L"CloseHandle failed, le=%u", TRUE, ::GetLastError());
        bResult = FALSE;
    }
    if (bResult) CLogScope(L"flush successfully", TRUE);
    return bResult;
}
