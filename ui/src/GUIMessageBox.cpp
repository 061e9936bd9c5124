/*
 * Runs a modal message box from a dialog template made in memory. DoModal builds the template and
 * starts the dialog; OnInitDialog then binds the controls, applies fonts and properties, and calls
 * SetupButtons. The layout passes through m_nContentWidth and m_nContentHeight: LayoutText sets
 * them, LayoutButtons enlarges them and ResizeToContent turns them into the window size, so these
 * three must run in that order. The default font, skin icon ids and icon size are shared by the
 * boxes of the process and outlive each of them.
 */
#include "GUIMessageBox.h"

#include <algorithm>
#include <cstring>

#include "UTXMLKeys.h"

namespace {

// Process-wide state of every message box.
LOGFONTW g_defaultFont = {};
// Filled by ReadProperties in the order used by IconOfType; a 0 entry makes LoadBoxIcon take the
// system icon.
UINT g_skinIcons[4] = {0, 0, 0, 0};
// Both sizes stay 0 until a box has read its properties; until then IconWidth and IconHeight ask
// the system.
int g_cxIcon = 0;
int g_cyIcon = 0;

const wchar_t* const kButtonNames[4] = {L"MB_1STBUTTON_ID", L"MB_2NDBUTTON_ID", L"MB_3EDBUTTON_ID",
                                        L"MB_4THBUTTON_ID"};

// Shown by the box (the box itself may not be visible yet).
bool IsShown(const CWnd& wnd) {
    // Reads the control's own style bit, because IsWindowVisible would also be FALSE while the
    // parent is hidden.
    return (wnd.GetStyle() & WS_VISIBLE) != 0;
}

int IconWidth() {
    return g_cxIcon != 0 ? g_cxIcon : ::GetSystemMetrics(SM_CXICON);
}

int IconHeight() {
    return g_cyIcon != 0 ? g_cyIcon : ::GetSystemMetrics(SM_CYICON);
}

}  // namespace

CGUIMessageBox::CGUIMessageBox(CWnd* pParent) : CGUIDialog(0, pParent) {}

CGUIMessageBox::~CGUIMessageBox() {
    // The window is destroyed only if its handle still maps to this object, and while the controls
    // held as members still exist.
    if (m_hWnd != nullptr && CWnd::FromHandlePermanent(m_hWnd) == this) DestroyWindow();
    FreeTemplate();
}

// The range must match IDC_MB_BUTTON1 to IDC_MB_BUTTON4 and the ids given to the buttons in
// BuildTemplate.
BEGIN_MESSAGE_MAP(CGUIMessageBox, CGUIDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_DESTROY()
ON_COMMAND_RANGE(1001, 1004, OnButton)
END_MESSAGE_MAP()

BOOL CGUIMessageBox::SetDefaultFont(const LOGFONTW* pLogFont) {
    // An empty face name is the mark for no default font, and OnInitDialog tests just that.
    if (pLogFont == nullptr || pLogFont->lfFaceName[0] == L'\0') {
        memset(&g_defaultFont, 0, sizeof(g_defaultFont));
        return FALSE;
    }
    g_defaultFont = *pLogFont;
    return TRUE;
}

UINT CGUIMessageBox::GetSkinIconID(int nIndex) {
    return nIndex >= 0 && nIndex < 4 ? g_skinIcons[nIndex] : 0;
}

void CGUIMessageBox::SetButtonText(int nButton, LPCWSTR lpszText) {
    if (nButton >= 1 && nButton <= 4) m_strButtons[nButton - 1] = lpszText;
}

void CGUIMessageBox::DoDataExchange(CDataExchange* pDX) {
    CGUIDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MB_TEXT, m_label);
    for (int i = 0; i < 4; ++i) DDX_Control(pDX, IDC_MB_BUTTON1 + i, m_buttons[i]);
}

BOOL CGUIMessageBox::BuildTemplate() {
    FreeTemplate();
    m_pTemplate.reset(new CGUIDialogTemplate);
    BOOL bOk = m_pTemplate->Create(m_dwStyle, 0, 50, 50, 250, 100);
    m_pTemplate->SetCaption(L"Caption");
    m_pTemplate->SetFont(8, L"MS Sans Serif");
    // The buttons lack WS_VISIBLE, so they stay hidden until SetupButtons shows the ones in use.
    // The positions below are provisional, as LayoutText and LayoutButtons move the controls.
    const DWORD dwButton = WS_CHILD | WS_TABSTOP;
    // bOk stands last in the condition so that AddItem still runs after an earlier failure.
    bOk = m_pTemplate->AddItem(50, 70, 50, 14, 1001, dwButton, L"Button", L"OK") && bOk;
    bOk = m_pTemplate->AddItem(50, 50, 50, 14, 1002, dwButton, L"Button", L"Cancel") && bOk;
    bOk = m_pTemplate->AddItem(50, 90, 50, 14, 1003, dwButton, L"Button", L"3rd") && bOk;
    bOk = m_pTemplate->AddItem(50, 90, 50, 14, 1004, dwButton, L"Button", L"4th") && bOk;
    bOk = m_pTemplate->AddItem(40, 10, 350, 35, 1000, WS_CHILD | WS_VISIBLE | WS_GROUP, L"Static", L"Message...") &&
          bOk;
    return bOk;
}

void CGUIMessageBox::FreeTemplate() {
    if (m_pTemplate) m_pTemplate->ReleaseTemplate();
    m_pTemplate.reset();
}

INT_PTR CGUIMessageBox::DoModal() {
    if (!BuildTemplate()) return 0;
    LPCDLGTEMPLATEW lpTemplate = m_pTemplate->GetTemplate();
    if (lpTemplate == nullptr) return 0;
    // The dialog works on memory held by m_pTemplate, which therefore has to live until the modal
    // loop ends.
    InitModalIndirect(lpTemplate, m_pParentWnd);
    INT_PTR nResult = CGUIDialog::DoModal();
    m_pTemplate->ReleaseTemplate();
    // This pointer came from the template just released, so it is cleared. The next DoModal builds
    // a new one.
    m_lpDialogTemplate = nullptr;
    return nResult;
}

BOOL CGUIMessageBox::OnInitDialog() {
    // The constructor passed 0 as the template id, so the node number is put in place before the
    // base class starts.
    m_nTemplateID = NODE_ID;
    CGUIDialog::OnInitDialog();
    // The font has to be set before SetupButtons, since LayoutText measures the message with it.
    if (g_defaultFont.lfFaceName[0] != L'\0') m_label.SetLogFont(g_defaultFont);
    RegisterControl(&m_label, &m_label, IDC_MB_TEXT, L"MB_TEXT_ID");
    for (int i = 0; i < 4; ++i) RegisterControl(&m_buttons[i], &m_buttons[i], IDC_MB_BUTTON1 + i, kButtonNames[i]);
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_label.GetFontHandle()), TRUE);
    CGUIDialog::ApplyControlProperties();
    SetupButtons();
    // Centring comes after SetupButtons, which gives the window its final size.
    CenterWindow(m_pParentWnd);
    return FALSE;  // the focus is set
}

BOOL CGUIMessageBox::ApplyControlProperties() {
    CGUIDialog::ApplyControlProperties();
    return TRUE;
}

BOOL CGUIMessageBox::ReadProperties(const CUTXMLPropertiesReader& reader) {
    if (!reader.IsValid()) return FALSE;
    CGUIDialog::ReadProperties(reader);
    ULONG ulStyle = 0;
    // Style bits are only added here; the document cannot take one away.
    if (reader.GetULong(UTXMLKey(E_XMLKEY_WINSTYLE), ulStyle) && m_hWnd != nullptr) ModifyStyle(0, ulStyle);
    const E_XMLKEY keys[4] = {E_XMLKEY_ICONERRORRESID, E_XMLKEY_ICONWARNINGRESID, E_XMLKEY_ICONQUESTIONRESID,
                              E_XMLKEY_ICONINFORESID};
    for (int i = 0; i < 4; ++i) {
        int nValue = 0;
        // A key that cannot be read leaves the id set by an earlier box in place.
        if (reader.GetInt(UTXMLKey(keys[i]), nValue)) g_skinIcons[i] = static_cast<UINT>(nValue);
    }
    g_cxIcon = ::GetSystemMetrics(SM_CXICON);
    g_cyIcon = ::GetSystemMetrics(SM_CYICON);
    return TRUE;
}

int CGUIMessageBox::ButtonCount() const {
    int n = static_cast<int>(m_nType & GUI_MB_BUTTONS_MASK);
    // Counts outside 2 to 4 become 1: type 0x0123 shows three buttons, while 0x0100 and 0x0105
    // show one.
    return n >= 2 && n <= 4 ? n : 1;
}

BOOL CGUIMessageBox::SetupButtons() {
    SetWindowText(m_strCaption);
    m_label.SetText(m_strMessage);
    // The icon is loaded before LayoutText, which leaves room for it only when it is loaded.
    if ((m_nType & GUI_MB_ICON_MASK) != 0) LoadBoxIcon();
    LayoutText();

    const int nCount = ButtonCount();
    for (int i = nCount - 1; i >= 0; --i) {
        m_buttons[i].SetText(m_strButtons[i]);
        m_buttons[i].ShowWindow(SW_SHOW);
    }

    // The default button asked for may be hidden. Type 0x0042 asks for button 4 but shows two, so
    // the loop below steps down from 4 to 2. It stops at 1 in any case.
    int nDefault = 1;
    switch (m_nType & GUI_MB_DEFAULT_MASK) {
        case GUI_MB_DEFBUTTON4:
            nDefault = 4;
            break;
        case GUI_MB_DEFBUTTON3:
            nDefault = 3;
            break;
        case GUI_MB_DEFBUTTON2:
            nDefault = 2;
            break;
        default:
            break;
    }
    while (nDefault > 1 && !IsShown(m_buttons[nDefault - 1])) --nDefault;
    SetDefID(IDC_MB_BUTTON1 + nDefault - 1);
    GotoDlgCtrl(&m_buttons[nDefault - 1]);

    LayoutButtons();
    ResizeToContent();
    return TRUE;
}

// The index must agree with the key order in ReadProperties. Both outputs are left untouched when
// the result is FALSE.
BOOL CGUIMessageBox::IconOfType(UINT nType, int& nIndex, LPCWSTR& lpszSystem) {
    switch (nType & GUI_MB_ICON_MASK) {
        case GUI_MB_ICONERROR:
            nIndex = 0;
            lpszSystem = IDI_HAND;
            return TRUE;
        case GUI_MB_ICONWARNING:
            nIndex = 1;
            lpszSystem = IDI_EXCLAMATION;
            return TRUE;
        case GUI_MB_ICONQUESTION:
            nIndex = 2;
            lpszSystem = IDI_QUESTION;
            return TRUE;
        case GUI_MB_ICONINFORMATION:
            nIndex = 3;
            lpszSystem = IDI_ASTERISK;
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL CGUIMessageBox::LoadBoxIcon() {
    int nIndex = -1;
    LPCWSTR lpszSystem = nullptr;
    if (!IconOfType(m_nType, nIndex, lpszSystem)) return FALSE;
    // A skin icon takes precedence over the system one: type 0x0300 gives index 2, so the third id
    // decides.
    if (g_skinIcons[nIndex] != 0) return m_icon.Load(g_skinIcons[nIndex], 0);
    HICON hShared = static_cast<HICON>(::LoadImageW(nullptr, lpszSystem, IMAGE_ICON, ::GetSystemMetrics(SM_CXICON),
                                                    ::GetSystemMetrics(SM_CYICON), LR_SHARED));
    // An own copy: the shared icon must not be destroyed.
    return hShared != nullptr && m_icon.Attach(::CopyIcon(hShared));
}

BOOL CGUIMessageBox::LayoutText() {
    int nAvailable = 0;
    if (m_picture.IsLoaded()) {
        CRect client;
        GetClientRect(&client);
        nAvailable = client.Width();
    } else {
        // Without a picture the text may take half the screen and 100 pixels more, 1060 on a
        // screen 1920 wide. A 32-pixel icon then lowers this to 980.
        nAvailable = ::GetSystemMetrics(SM_CXSCREEN) / 2 + 100;
    }
    const BOOL bIcon = m_icon.IsLoaded();
    if (bIcon) {
        int nIconSize = m_icon.GetSize().cx != 0 ? m_icon.GetSize().cx : IconWidth();
        nAvailable -= nIconSize + 48;
    }

    // DT_CALCRECT wraps at this width, sets the height and narrows the rectangle for short text.
    // The minimum of 1 guards against a client area too narrow for the icon.
    CRect measured(0, 0, std::max(nAvailable, 1), 0);
    {
        CClientDC dc(&m_label);
        // A new DC starts with the system font, so the label's own font is selected to get the
        // size it will really need.
        HGDIOBJ hOld = m_label.GetFontHandle() != nullptr ? dc.SelectObject(m_label.GetFontHandle()) : nullptr;
        dc.DrawText(m_strMessage, &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        if (hOld != nullptr) dc.SelectObject(hOld);
    }
    // With a 32-pixel icon the text starts at 68: the icon is drawn from 12 to 44 and a gap of 24
    // follows.
    const int x = bIcon ? IconWidth() + 36 : 12;
    const int y = 12;
    CRect rect(x, y, x + measured.Width(), y + measured.Height());
    m_label.MoveWindow(&rect, TRUE);
    m_label.SetLayoutRect(rect, TRUE);

    // The height is the lower edge of the text row, at least one icon high. Text of 200 by 16
    // beside a 32-pixel icon gives a height of 44 and a width of 280.
    m_nContentHeight = std::max<int>(measured.Height(), IconHeight()) + 12;
    m_nContentWidth = measured.Width() + 24 + (bIcon ? IconWidth() + 24 : 0);
    return TRUE;
}

BOOL CGUIMessageBox::LayoutButtons() {
    int nRow = 24;
    int nHeight = 0;
    BOOL bAny = FALSE;
    for (CGUIButtonML& button : m_buttons) {
        if (!IsShown(button)) continue;
        CRect r;
        button.GetWindowRect(&r);
        nRow += r.Width() + 6;
        nHeight = std::max<int>(nHeight, r.Height());
        bAny = TRUE;
    }
    // Two buttons of 75 by 23 make a row of 24 + 81 + 81 = 186. Below content of 280 by 44 they
    // get top 56 and height 91, the width stays 280, and x starts at (280 - 186 + 25) / 2 = 59.
    // When the row itself sets the width, x is 12, the text's own margin.
    const int nTop = m_nContentHeight + 12;
    m_nContentHeight = m_nContentHeight + 12 + nHeight + 12;
    m_nContentWidth = std::max(m_nContentWidth, nRow);
    int x = (m_nContentWidth - nRow + 25) / 2;
    for (CGUIButtonML& button : m_buttons) {
        if (!IsShown(button)) continue;
        CRect r;
        button.GetWindowRect(&r);
        // GetWindowRect answers in screen coordinates, so only the size is used from it.
        CRect placed(CPoint(x, nTop), r.Size());
        button.SetWindowPos(nullptr, placed.left, placed.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        button.SetLayoutRect(placed, TRUE);
        x += r.Width() + 6;
    }
    return bAny;
}

BOOL CGUIMessageBox::ResizeToContent() {
    int nHeight = m_nContentHeight;
    // SetWindowPos takes the outer size, while the content height counts client pixels.
    if (GetStyle() & 0xC00000) nHeight += ::GetSystemMetrics(SM_CYCAPTION);
    return SetWindowPos(nullptr, 0, 0, m_nContentWidth, nHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CGUIMessageBox::EndWithButton(UINT nID) {
    // Id 1001 gives 1 and 1004 gives 4.
    EndDialog(static_cast<int>(nID - IDC_MB_BUTTON1 + 1));
}

void CGUIMessageBox::OnButton(UINT nID) {
    EndWithButton(nID);
}

void CGUIMessageBox::OnSysCommand(UINT nID, LPARAM lParam) {
    // The system uses the low four bits of the command itself, so they are masked off. IDCANCEL is
    // 2, the same result as button 2.
    if ((nID & 0xFFF0) == SC_CLOSE) EndDialog(IDCANCEL);
    CGUIDialog::OnSysCommand(nID, lParam);
}

void CGUIMessageBox::OnPaint() {
    // The base class paints first, so that the icon lies on top of the background.
    CGUIDialog::OnPaint();
    if (m_icon.IsLoaded()) {
        CClientDC dc(this);
        m_icon.Draw(&dc, 12, 12, 32, 32);
    }
}
