/*
 * Colours a combo box and draws its items with the element's text and background colours.
 * PreSubclassWindow looks up the handles of the inner edit and list windows, and OnCtlColor
 * compares against them to decide which colour requests to answer. Owner-drawn items go from
 * DrawItem to the normal or selected variant, which fills the row, sets the colours and leaves the
 * text to DrawItemText. The background colour and m_brBack are kept in step by the constructor and
 * SetBkColor.
 */
#include "GUIComboBox.h"

#include <cwchar>

#include "GUIFontInfo.h"
#include "UTLog.h"
#include "UTXMLKeys.h"

namespace {

// A value built with RGB has a zero top byte, so white, 0x00FFFFFF, is a colour, while CLR_NONE,
// 0xFFFFFFFF, and CLR_DEFAULT, 0xFF000000, are not.
bool IsNoColor(COLORREF clr) {
    return (clr & 0xFF000000) == 0xFF000000;
}

// Restores a device context's text and background colours when it goes.
class CColorKeeper {
public:
    // Keeps only the pointer, so the device context must outlive this object.
    explicit CColorKeeper(CDC* pDC) : m_pDC(pDC), m_clrText(pDC->GetTextColor()), m_clrBack(pDC->GetBkColor()) {}
    ~CColorKeeper() {
        m_pDC->SetTextColor(m_clrText);
        m_pDC->SetBkColor(m_clrBack);
    }
    // A copy would restore the colours a second time when it is destroyed, so copying is ruled
    // out.
    CColorKeeper(const CColorKeeper&) = delete;
    CColorKeeper& operator=(const CColorKeeper&) = delete;

private:
    CDC* m_pDC;
    COLORREF m_clrText;
    COLORREF m_clrBack;
};

}  // namespace

BEGIN_MESSAGE_MAP(CGUIComboBox, CComboBox)
ON_WM_CTLCOLOR()
ON_WM_PAINT()
END_MESSAGE_MAP()

CGUIComboBox::CGUIComboBox() {
    SetWnd(this);
    m_RGBTxt = ::GetSysColor(COLOR_BTNTEXT);
    m_RGBBack = ::GetSysColor(COLOR_WINDOW);
    m_brBack.CreateSolidBrush(m_RGBBack);
}

CGUIComboBox::~CGUIComboBox() {
    SetWnd(nullptr);
}

int CGUIComboBox::AddItem(LPCWSTR lpszText, DWORD_PTR dwItemData) {
    int nIndex = AddString(lpszText);
    // Both failure codes, CB_ERR and CB_ERRSPACE, reach the caller as CB_ERR, so one comparison is
    // enough. The data is attached by the returned index because a sorted list may not append the
    // string at the end.
    if (nIndex != CB_ERR && nIndex != CB_ERRSPACE) {
        SetItemData(nIndex, dwItemData);
        return nIndex;
    }
    return CB_ERR;
}

// When the font cannot be created the current one stays in use. WM_SETFONT does not hand over
// ownership, so m_font has to hold the handle for as long as the window draws with it.
BOOL CGUIComboBox::SetFont(const LOGFONTW& logFont) {
    HFONT hNew = ::CreateFontIndirectW(&logFont);
    if (hNew == nullptr) return FALSE;
    // The window takes the new font before the old one is deleted.
    HGDIOBJ hOld = m_font.Detach();
    m_font.Attach(hNew);
    if (m_hWnd != nullptr) SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(hNew), TRUE);
    if (hOld != nullptr) ::DeleteObject(hOld);
    return TRUE;
}

void CGUIComboBox::PreSubclassWindow() {
    wchar_t szClass[21] = {};
    ::GetClassNameW(m_hWnd, szClass, 21);
    // A window of another class, such as ComboBoxEx32, is only logged; subclassing carries on.
    if (::lstrcmpW(szClass, L"ComboBox") != 0) UT_LOG_ERROR(L"CGUIComboBox is derived from CComboBoxEX!!!");
    CComboBox::PreSubclassWindow();
    COMBOBOXINFO info = {};
    // GetComboBoxInfo fails unless the size is filled in beforehand.
    info.cbSize = sizeof(info);
    if (::GetComboBoxInfo(m_hWnd, &info)) {
        m_hWndList = info.hwndList;
        m_hWndItem = info.hwndItem;
    }
}

HBRUSH CGUIComboBox::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HWND hWndFrom = pWnd != nullptr ? pWnd->m_hWnd : nullptr;
    bool own = (nCtlColor == CTLCOLOR_EDIT && hWndFrom != nullptr && hWndFrom == m_hWndItem) ||
               (nCtlColor == CTLCOLOR_LISTBOX && hWndFrom != nullptr && hWndFrom == m_hWndList) ||
               (nCtlColor == CTLCOLOR_STATIC && hWndFrom == m_hWnd);
    // Requests from other windows get the default handling and keep their own colours.
    if (!own) return reinterpret_cast<HBRUSH>(Default());
    pDC->SetTextColor(m_RGBTxt);
    // This colour fills the cells behind the characters and the returned brush fills the rest, so
    // a mismatch would show as boxes around the text.
    pDC->SetBkColor(m_RGBBack);
    return GetBackgroundBrush();
}

void CGUIComboBox::OnPaint() {
    // No CPaintDC may be created before this call: it would validate the update region and leave
    // the control's own painting with nothing to draw.
    Default();
}

BOOL CGUIComboBox::ReadProperties(const CUTXMLPropertiesReader& reader) {
    if (!CGUIElement::ReadProperties(reader)) return FALSE;
    CString strFont;
    // The font is optional; without the key the current font stays and the result is still TRUE.
    if (reader.GetString(UTXMLKey(E_XMLKEY_FONT), strFont)) {
        CGUIFontInfo font;
        font.Parse(strFont);
        SetFont(font.GetLogFont());
    }
    return TRUE;
}

COLORREF CGUIComboBox::SetBkColor(COLORREF clr) {
    COLORREF old = CGUIElement::SetBkColor(clr);
    // The old brush has to go before CreateSolidBrush can attach a new handle to the same object.
    // For a value without a colour m_brBack is left with no handle.
    m_brBack.DeleteObject();
    if (!IsNoColor(clr)) m_brBack.CreateSolidBrush(clr);
    return old;
}

void CGUIComboBox::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    if (lpDrawItemStruct == nullptr || lpDrawItemStruct->CtlType != ODT_COMBOBOX) return;
    // An item id of -1 means there is no item to draw, as in an empty list. GetLBText yields text
    // only if the combo box stores strings.
    if (lpDrawItemStruct->itemID == static_cast<UINT>(-1) || !HasStrings()) return;
    CString strText;
    GetLBText(static_cast<int>(lpDrawItemStruct->itemID), strText);
    if (strText.IsEmpty()) return;
    CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
    CColorKeeper keep(pDC);
    // ODA_SELECT is also sent when an item loses the selection; ODS_SELECTED is then clear and the
    // item is drawn as normal.
    if ((lpDrawItemStruct->itemAction & ODA_SELECT) && (lpDrawItemStruct->itemState & ODS_SELECTED))
        DrawSelectedItem(lpDrawItemStruct);
    else
        DrawNormalItem(lpDrawItemStruct);
}

void CGUIComboBox::DrawNormalItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
    // Needed before the fill, because FillSolidRect itself changes the background colour of the
    // device context.
    CColorKeeper keep(pDC);
    CRect rect(lpDrawItemStruct->rcItem);
    pDC->FillSolidRect(&rect, m_RGBBack);
    CString strText;
    GetLBText(static_cast<int>(lpDrawItemStruct->itemID), strText);
    if (strText.IsEmpty()) return;
    pDC->SetTextColor(m_RGBTxt);
    pDC->SetBkColor(m_RGBBack);
    DrawItemText(pDC, strText, rect, lpDrawItemStruct);
}

void CGUIComboBox::DrawSelectedItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
    CColorKeeper keep(pDC);
    CRect rect(lpDrawItemStruct->rcItem);
    const COLORREF clrHighlight = ::GetSysColor(COLOR_HIGHLIGHT);
    pDC->FillSolidRect(&rect, clrHighlight);
    CString strText;
    GetLBText(static_cast<int>(lpDrawItemStruct->itemID), strText);
    if (strText.IsEmpty()) return;
    pDC->SetTextColor(::GetSysColor(COLOR_HIGHLIGHTTEXT));
    pDC->SetBkColor(clrHighlight);
    DrawItemText(pDC, strText, rect, lpDrawItemStruct);
}

// The caller sets the text colour and fills the row first; the transparent mode then lays the
// characters over that fill.
void CGUIComboBox::DrawItemText(CDC* pDC, const CString& strText, const CRect& rect, LPDRAWITEMSTRUCT) {
    if (!HasStrings()) return;
    int nOldMode = pDC->SetBkMode(TRANSPARENT);
    // A null answer means the control uses the system font, so whatever font the device context
    // already has is kept.
    HFONT hFont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    HGDIOBJ hOldFont = hFont != nullptr ? ::SelectObject(pDC->GetSafeHdc(), hFont) : nullptr;
    CRect rcText = rect;
    // Leaves 2 pixels free at each side, so a row from 0 to 100 has its text between 2 and 98.
    rcText.DeflateRect(2, 0);
    ::DrawTextW(pDC->GetSafeHdc(), strText, strText.GetLength(), &rcText, DT_VCENTER | DT_SINGLELINE);
    if (hOldFont != nullptr) ::SelectObject(pDC->GetSafeHdc(), hOldFont);
    pDC->SetBkMode(nOldMode);
}

void CGUIComboBox::MeasureItem(LPMEASUREITEMSTRUCT lpMeasureItemStruct) {
    if (lpMeasureItemStruct == nullptr || lpMeasureItemStruct->CtlType != ODT_COMBOBOX || !HasStrings()) return;
    // The item data is read as a pointer to the text. Each early return leaves the height already
    // in the structure unchanged.
    LPCWSTR lpszText = reinterpret_cast<LPCWSTR>(lpMeasureItemStruct->itemData);
    if (lpszText == nullptr || *lpszText == L'\0') return;
    HDC hDC = ::GetDC(m_hWnd);
    if (hDC == nullptr) return;
    HFONT hFont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    // The item font must be selected before measuring, or the height would belong to a different
    // font than the one DrawItemText uses.
    HGDIOBJ hOldFont = hFont != nullptr ? ::SelectObject(hDC, hFont) : nullptr;
    SIZE size = {};
    if (::GetTextExtentPoint32W(hDC, lpszText, ::lstrlenW(lpszText), &size))
        lpMeasureItemStruct->itemHeight = static_cast<UINT>(size.cy);
    if (hOldFont != nullptr) ::SelectObject(hDC, hOldFont);
    ::ReleaseDC(m_hWnd, hDC);
}

// The second text is passed to wcscmp first, so "a" against "b" gives a positive result, which
// places the first item after the second. The comparison goes by character code and is
// case-sensitive; equal texts give 0.
int CGUIComboBox::CompareItem(LPCOMPAREITEMSTRUCT lpCompareItemStruct) {
    if (lpCompareItemStruct == nullptr || !(GetStyle() & (CBS_SORT | CBS_HASSTRINGS))) return 0;
    LPCWSTR lpszFirst = reinterpret_cast<LPCWSTR>(lpCompareItemStruct->itemData1);
    LPCWSTR lpszSecond = reinterpret_cast<LPCWSTR>(lpCompareItemStruct->itemData2);
    // Missing texts compare as empty ones.
    return ::wcscmp(lpszSecond != nullptr ? lpszSecond : L"", lpszFirst != nullptr ? lpszFirst : L"");
}
