/*
 * Builds and runs the application's message box on top of the skinned base dialog. BRMessageBox
 * turns string ids into texts, Message fills a box on the stack and runs it modally, and the
 * overrides supply the icon, the text size and the painting. ReadProperties takes the icon place,
 * bar and font from the skin description; LoadBoxIcon and ResizeText use the icon size from there,
 * and OnPaint the rest of the geometry. ResizeText also depends on whether m_icon is loaded, so
 * the icon has to be loaded before the text is measured.
 */
#include "BRMessageBox.h"

#include <algorithm>

#include "GUIFontInfo.h"
#include "UTMLString.h"
#include "resource.h"

namespace {

// An empty text counts as missing, just like null. Default id 0 gives an empty string without a
// lookup in the string table.
CString OrDefault(LPCWSTR lpszText, UINT nDefaultID) {
    if (lpszText != nullptr && lpszText[0] != L'\0') return lpszText;
    return nDefaultID != 0 ? CUTMLString::GetString(nDefaultID) : CString();
}

}  // namespace

CBRMessageBox::CBRMessageBox(CWnd* pParent) : CGUIMessageBox(pParent) {}

CBRMessageBox::~CBRMessageBox() = default;

BEGIN_MESSAGE_MAP(CBRMessageBox, CGUIMessageBox)
ON_WM_PAINT()
END_MESSAGE_MAP()

INT_PTR CBRMessageBox::Message(CWnd* pParent, LPCWSTR lpszText, UINT nType, LPCWSTR lpszCaption, LPCWSTR lpszButton1,
                               LPCWSTR lpszButton2, LPCWSTR /*lpszButton3*/, LPCWSTR /*lpszButton4*/) {
    CBRMessageBox box(pParent);
    box.SetType(nType);
    box.SetMessage(lpszText != nullptr ? lpszText : L"");
    box.SetCaption(OrDefault(lpszCaption, IDS_APP_TITLE));
    box.SetButtonText(1, OrDefault(lpszButton1, IDS_OK));
    box.SetButtonText(2, OrDefault(lpszButton2, IDS_CANCEL));
    box.SetButtonText(3, L"");
    box.SetButtonText(4, L"");
    return box.DoModal();
}

BOOL CBRMessageBox::OnInitDialog() {
    CGUIMessageBox::OnInitDialog();
    // FALSE tells Windows not to move the focus to the default control, so a focus set during
    // initialisation stays.
    return FALSE;
}

BOOL CBRMessageBox::ReadProperties(const CUTXMLPropertiesReader& reader) {
    if (!CGUIMessageBox::ReadProperties(reader)) return FALSE;
    reader.GetInt(L"IconPosX", m_nIconX);
    reader.GetInt(L"IconPosY", m_nIconY);
    reader.GetInt(L"IconWidth", m_nIconWidth);
    reader.GetInt(L"IconHeight", m_nIconHeight);
    reader.GetInt(L"BarHeight", m_nBarHeight);
    reader.GetColor(L"BarColor", m_clrBar);
    CString strFont;
    if (reader.GetString(L"Font", strFont)) {
        CGUIFontInfo font;
        font.Parse(strFont);
        LOGFONTW logFont = font.GetLogFont();
        CGUIMessageBox::SetDefaultFont(&logFont);
    }
    return TRUE;
}

// FALSE means the box has no icon: the type names none, or loading failed. A skin icon is
// preferred; the system icon is used only when GetSkinIconID answers 0.
BOOL CBRMessageBox::LoadBoxIcon() {
    int nIndex = -1;
    LPCWSTR lpszSystem = nullptr;
    if (!IconOfType(m_nType, nIndex, lpszSystem)) return FALSE;
    const UINT nSkinIcon = GetSkinIconID(nIndex);
    if (nSkinIcon != 0) return m_icon.Load(nSkinIcon, 4);
    HICON hShared =
        static_cast<HICON>(::LoadImageW(nullptr, lpszSystem, IMAGE_ICON, m_nIconWidth, m_nIconHeight, LR_SHARED));
    // An own copy: the shared icon must not be destroyed.
    return hShared != nullptr && m_icon.Attach(::CopyIcon(hShared));
}

// Measures the wrapped message, places the label and derives the content size from it. With an
// icon the text starts at x = 12 + 32 + 24 = 68, otherwise at 12. A text of 400 by 50 beside an
// icon gives a content of 480 by 72; one of 100 by 16 gives the minimum width 300 and the height
// 32 + 22 = 54.
BOOL CBRMessageBox::ResizeText() {
    int nAvailable = 0;
    if (m_picture.IsLoaded()) {
        CRect client;
        GetClientRect(&client);
        nAvailable = client.Width();
    } else {
        // Without a background picture the screen sets the limit: 1920 pixels give 1060, and a 32
        // pixel icon reduces that to 980.
        nAvailable = ::GetSystemMetrics(SM_CXSCREEN) / 2 + 100;
    }
    const BOOL bIcon = m_icon.IsLoaded();
    if (bIcon) {
        const int nIconSize = m_icon.GetSize().cx != 0 ? m_icon.GetSize().cx : m_nIconWidth;
        nAvailable -= nIconSize + 48;
    }

    // At least one pixel is kept, since the subtraction above can leave nothing in a narrow client
    // area.
    CRect measured(0, 0, std::max(nAvailable, 1), 0);
    {
        CClientDC dc(&m_label);
        // A fresh DC holds the system font, so the label's own font must be selected or the
        // measured size would not fit the text shown.
        HGDIOBJ hOld = m_label.GetFontHandle() != nullptr ? dc.SelectObject(m_label.GetFontHandle()) : nullptr;
        // DT_CALCRECT draws nothing and only adjusts the rectangle to the wrapped text;
        // DT_NOPREFIX counts an ampersand as an ordinary character.
        dc.DrawText(m_strMessage, &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        if (hOld != nullptr) dc.SelectObject(hOld);
    }
    const int x = bIcon ? MARGIN + ICON_CELL + GAP : MARGIN;
    const int y = MARGIN;
    CRect rect(x, y, x + measured.Width(), y + measured.Height());
    m_label.MoveWindow(&rect, TRUE);
    m_label.SetLayoutRect(rect, TRUE);

    m_nContentHeight = std::max<int>(measured.Height(), ICON_CELL) + 22;
    m_nContentWidth = std::max<int>(MIN_CONTENT_WIDTH, measured.Width() + 2 * MARGIN + (bIcon ? ICON_CELL + GAP : 0));
    return TRUE;
}

// The base paints first, and the bar and icon go on top through a client DC. A client height of
// 200 and a bar of 40 fill y from 160 to 200.
void CBRMessageBox::OnPaint() {
    CGUIDialog::OnPaint();
    CClientDC dc(this);
    CRect client;
    GetClientRect(&client);
    CRect bar(0, client.bottom - m_nBarHeight, client.right, client.bottom);
    {
        CBrush brush;
        brush.CreateSolidBrush(m_clrBar);
        CPen pen;
        // Rectangle outlines with the current pen, so the pen takes the bar's colour to avoid a
        // visible border.
        pen.CreatePen(PS_SOLID, 1, m_clrBar);
        CBrush* pOldBrush = dc.SelectObject(&brush);
        CPen* pOldPen = dc.SelectObject(&pen);
        dc.Rectangle(&bar);
        // The former objects go back before the block ends, because a brush or pen still selected
        // in a DC cannot be deleted.
        dc.SelectObject(pOldPen);
        dc.SelectObject(pOldBrush);
    }
    if (m_icon.IsLoaded()) m_icon.Draw(&dc, m_nIconX, m_nIconY, m_nIconWidth, m_nIconHeight);
    // The bar has just been drawn over the button area, so each visible button is repainted at
    // once, without erasing its background.
    for (CGUIButtonML& button : m_buttons) {
        if ((button.GetStyle() & WS_VISIBLE) == 0) continue;
        button.Invalidate(FALSE);
        button.UpdateWindow();
    }
}

INT_PTR BRMessageBox(CWnd* pParent, UINT nTextID, UINT nType, UINT nCaptionID, UINT nButton1ID, UINT nButton2ID,
                     UINT nButton3ID, UINT nButton4ID) {
    const CString strText = CUTMLString::GetString(nTextID);
    const CString strCaption = CUTMLString::GetString(nCaptionID != 0 ? nCaptionID : IDS_APP_TITLE);
    const CString strButton1 = CUTMLString::GetString(nButton1ID != 0 ? nButton1ID : IDS_OK);
    const CString strButton2 = CUTMLString::GetString(nButton2ID != 0 ? nButton2ID : IDS_CANCEL);
    const CString strButton3 = CUTMLString::GetString(nButton3ID);
    const CString strButton4 = CUTMLString::GetString(nButton4ID);
    return CBRMessageBox::Message(pParent, strText, nType, strCaption, strButton1, strButton2, strButton3, strButton4);
}
