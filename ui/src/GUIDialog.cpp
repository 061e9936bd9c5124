/*
 * Applies one node of the customisation document to a dialog window and keeps a map of controls
 * that get theirs from nodes below it. OnInitDialog stores the node in m_reader, and
 * RegisterControl looks up each control's node through that same reader, so registration has to
 * follow initialisation. ApplyControlProperties comes last, because GetLayoutOrder can only follow
 * references between controls already in the map. Painting depends on m_picture: once it is
 * loaded, OnEraseBkgnd does nothing and OnPaint draws the picture, while m_brBack answers the
 * dialog's own colour request.
 */
#include "GUIDialog.h"

#include <functional>
#include <set>

#include "GUIBitmap.h"
#include "GUIFontInfo.h"
#include "GUILayeredSupport.h"
#include "MemDC.h"
#include "UTMLString.h"
#include "UTXMLKeys.h"
#include "UTXMLParser.h"

namespace {

// Icon size codes of CGUIIcon.
const int kBigIconSize = 3;    // 32 pixels
const int kSmallIconSize = 1;  // 16 pixels

}  // namespace

// The system colours stand until the document supplies others. The brush is made here, so the
// dialog can answer its colour message even when its node sets no background.
CGUIDialog::CGUIDialog(UINT nIDTemplate, CWnd* pParent) : CDialog(nIDTemplate, pParent), m_nTemplateID(nIDTemplate) {
    m_RGBTxt = ::GetSysColor(COLOR_BTNTEXT);
    m_RGBTxtShade = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    m_RGBBack = ::GetSysColor(COLOR_BTNFACE);
    m_brBack.CreateSolidBrush(m_RGBBack);
    m_nPosType = GUI_POS_ABSOLUTE;
}

// The permanent handle map is asked first, so that the window is destroyed only while its handle
// still belongs to this object.
CGUIDialog::~CGUIDialog() {
    // While the object is still a skinned dialog, so that its handlers see the end.
    if (m_hWnd != nullptr && CWnd::FromHandlePermanent(m_hWnd) == this) DestroyWindow();
    m_controls.clear();
}

BEGIN_MESSAGE_MAP(CGUIDialog, CDialog)
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_MEASUREITEM()
ON_WM_DRAWITEM()
END_MESSAGE_MAP()

BOOL CGUIDialog::OnInitDialog() {
    // The base class runs the data exchange here, which attaches the controls bound with
    // DDX_Control; RegisterControl depends on that attachment.
    CDialog::OnInitDialog();
    // Drops the entries of an earlier run when the same object is shown again.
    m_controls.clear();
    CUTXMLParser* pParser = CUTXMLParser::GetInstance();
    // The reader is kept as a member because RegisterControl needs it later. Without a parser it
    // is a default-constructed one.
    m_reader =
        pParser != nullptr ? pParser->GetDialogProperties(static_cast<int>(m_nTemplateID)) : CUTXMLPropertiesReader();
    SetWnd(this);
    ReadProperties(m_reader);
    // TRUE lets Windows give the focus to the first suitable control.
    return TRUE;
}

BOOL CGUIDialog::ReadProperties(const CUTXMLPropertiesReader& reader) {
    if (!reader.IsValid()) return FALSE;
    // The common element keys go first; the dialog's own keys below are applied whatever this call
    // returns.
    CGUIElement::ReadProperties(reader);

    int nValue = 0;
    // nValue is shared by all the integer keys below, and each use is guarded by its own GetInt,
    // so a missing key cannot reuse the value of the one before.
    if (reader.GetInt(UTXMLKey(E_XMLKEY_IMAGEID), nValue)) {
        BOOL bPreserve = FALSE;
        reader.GetBool(UTXMLKey(E_XMLKEY_PRESERVEIMAGEORIENTATION), bPreserve);
        SetBackgroundImage(static_cast<UINT>(nValue), L"GIF", TRUE, bPreserve);
    }
    if (reader.GetInt(UTXMLKey(E_XMLKEY_MASKID), nValue)) SetMask(static_cast<UINT>(nValue), TRUE, 0);
    if (reader.GetInt(UTXMLKey(E_XMLKEY_OPACITY), nValue)) SetOpacity(nValue);

    CString strFont;
    if (reader.GetString(UTXMLKey(E_XMLKEY_FONT), strFont)) {
        CGUIFontInfo font;
        font.Parse(strFont);
        // A font text that does not parse leaves the present font in place.
        if (font.IsValid()) {
            m_font.DeleteObject();
            // The dialog's own font; the controls keep theirs.
            if (font.CreateFont(m_font) && m_hWnd != nullptr)
                SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.GetSafeHandle()), TRUE);
        }
    }
    if (reader.GetInt(UTXMLKey(E_XMLKEY_TXTID), nValue)) SetTxtID(static_cast<UINT>(nValue));
    if (reader.GetInt(UTXMLKey(E_XMLKEY_ICONID), nValue)) SetIcon(static_cast<UINT>(nValue));
    return TRUE;
}

BOOL CGUIDialog::RegisterControl(CWnd* pControl, CGUIElement* pElement, UINT nID, LPCWSTR) {
    if (pControl == nullptr || pElement == nullptr || pControl->m_hWnd == nullptr || m_hWnd == nullptr) return FALSE;
    // For a control that is not subclassed GetDlgItem returns a temporary object, so the
    // comparison also proves that pControl was attached to this item beforehand.
    if (GetDlgItem(static_cast<int>(nID)) != pControl) return FALSE;
    // Registering an id again replaces its entry. The old one goes first and the new one is stored
    // only after its properties have been read.
    m_controls.erase(nID);
    pElement->SetWnd(pControl);
    // Without a valid dialog node the control is still registered and simply keeps its defaults.
    if (m_reader.IsValid()) {
        CUTXMLParser* pParser = CUTXMLParser::GetInstance();
        if (pParser != nullptr)
            pElement->ReadProperties(pParser->GetControlProperties(m_reader, static_cast<int>(nID)));
    }
    m_controls[nID] = pElement;
    return TRUE;
}

CGUIElement* CGUIDialog::GetRegisteredControl(UINT nID) const {
    auto it = m_controls.find(nID);
    return it != m_controls.end() ? it->second : nullptr;
}

// With 1 aligned to 2, 2 aligned to 3 and 3 absolute, visiting 1 goes down to 3 first and yields
// 3, 2, 1; the later visits to 2 and 3 add nothing. If 1 and 2 refer to each other, the result is
// 2, 1.
std::vector<CGUIElement*> CGUIDialog::GetLayoutOrder(const std::map<UINT, CGUIElement*>& controls) {
    std::vector<CGUIElement*> order;
    std::set<UINT> visited;
    // Depth first: a control aligned to another comes after it; a cycle ends
    // at the first control visited again.
    std::function<void(UINT)> visit = [&](UINT nID) {
        // The id is marked before the recursion below, which is what stops a cycle from recursing
        // without end.
        if (!visited.insert(nID).second) return;
        auto it = controls.find(nID);
        // A reference to an id that is not registered ends here, and the control that refers to it
        // is still listed.
        if (it == controls.end() || it->second == nullptr) return;
        if (it->second->GetPosType() == GUI_POS_ALIGNED) visit(it->second->GetRefCtrlID());
        order.push_back(it->second);
    };
    for (const auto& entry : controls) visit(entry.first);
    return order;
}

BOOL CGUIDialog::ApplyControlProperties() {
    Relayout();
    for (CGUIElement* pElement : GetLayoutOrder(m_controls)) pElement->Relayout();
    return TRUE;
}

BOOL CGUIDialog::ReloadTexts() {
    for (const auto& entry : m_controls) entry.second->ReloadText();
    return TRUE;
}

// The picture is loaded before the window is looked at, so without a window the result is FALSE
// although the picture stays loaded.
BOOL CGUIDialog::SetBackgroundImage(UINT nPictureId, LPCWSTR lpszType, BOOL bCenter, BOOL bPreserveOrientation) {
    m_bPreserveOrientation = bPreserveOrientation;
    if (!m_picture.LoadFromResourceId(lpszType != nullptr ? lpszType : L"GIF", static_cast<int>(nPictureId)))
        return FALSE;
    if (m_hWnd == nullptr) return FALSE;

    CSize size;
    {
        CClientDC dc(this);
        size = m_picture.GetSize(&dc);
    }
    // The sizing frame goes first, so that the frame measured below is the
    // one the window keeps and the client area is exactly the picture.
    ModifyStyle(WS_THICKFRAME, 0, SWP_FRAMECHANGED);
    bool bChild = (GetStyle() & WS_CHILD) != 0;
    if (!bChild) {
        CRect rcWindow;
        CRect rcClient;
        GetWindowRect(&rcWindow);
        GetClientRect(&rcClient);
        // Adds what the frame takes: a window 320 wide with a client area of 304 adds 16, so a
        // picture 400 wide needs a window of 416.
        size.cx += rcWindow.Width() - rcClient.Width();
        size.cy += rcWindow.Height() - rcClient.Height();
    }
    BOOL bResized = SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetLayoutRect(CRect(0, 0, size.cx, size.cy), FALSE);
    // Centring uses the current window size, so it has to follow the resize.
    if (!bChild && bCenter) CenterWindow(GetDesktopWindow());
    return bResized;
}

// The region changes hands twice, from this function to the element and then to the window. Each
// failure path leaves exactly one owner to delete it.
BOOL CGUIDialog::SetMask(UINT nBitmapId, BOOL bUseTopLeft, COLORREF clrTransparent) {
    CGUIBitmap bitmap;
    if (!bitmap.Load(nBitmapId)) return FALSE;
    HRGN hRgn = bitmap.CreateRegion(bUseTopLeft, clrTransparent);
    if (hRgn == nullptr) return FALSE;
    if (!SetRegion(hRgn)) {
        ::DeleteObject(hRgn);
        return FALSE;
    }
    // Kept (and deleted) by the element unless the window takes it.
    if (m_hWnd == nullptr || !SetWindowRgn(hRgn, TRUE)) return FALSE;
    m_region.Detach();  // the window owns it now
    return TRUE;
}

BOOL CGUIDialog::SetOpacity(int nPercent) {
    // -1 is tested before the conversion to unsigned, which would turn it into a huge value and
    // then into 100. The stored opacity is not changed.
    if (nPercent == -1) return CGUILayeredSupport::SetLayered(m_hWnd, FALSE);
    UINT uPercent = static_cast<UINT>(nPercent);
    if (uPercent > 100) uPercent = 100;
    m_nOpacity = uPercent;
    // The layered style must be on the window before its alpha can be set.
    if (m_hWnd != nullptr && !CGUILayeredSupport::IsLayered(m_hWnd)) ModifyStyleEx(0, WS_EX_LAYERED);
    return CGUILayeredSupport::SetLayeredAttributes(m_hWnd, 0, CGUILayeredSupport::AlphaFromPercent(uPercent),
                                                    LWA_ALPHA);
}

// The two icons are replaced one after the other: if the small one fails to load, the new big icon
// stays and the old small one remains in use.
BOOL CGUIDialog::SetIcon(UINT nIconId) {
    if (m_hWnd == nullptr) return FALSE;
    std::unique_ptr<CGUIIcon> pBig(new CGUIIcon);
    if (!pBig->Load(nIconId, kBigIconSize)) return FALSE;
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(pBig->GetHandle()));
    m_pIcon = std::move(pBig);  // the previous icon is no longer in use
    std::unique_ptr<CGUIIcon> pSmall(new CGUIIcon);
    if (!pSmall->Load(nIconId, kSmallIconSize)) return FALSE;
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(pSmall->GetHandle()));
    m_pSmallIcon = std::move(pSmall);
    return TRUE;
}

COLORREF CGUIDialog::SetBkColor(COLORREF clr) {
    COLORREF clrOld = CGUIElement::SetBkColor(clr);
    // A CBrush has to be empty before a new brush is created in it.
    m_brBack.DeleteObject();
    // Without a colour of its own the dialog keeps the system's face colour.
    m_brBack.CreateSolidBrush(clr == GUI_NO_COLOR ? ::GetSysColor(COLOR_BTNFACE) : clr);
    return clrOld;
}

BOOL CGUIDialog::SetTxtID(UINT nTxtID) {
    CString strText = CUTMLString::GetString(nTxtID);
    if (strText.IsEmpty()) return FALSE;
    CGUIElement::SetTxtID(nTxtID);
    if (m_hWnd != nullptr) SetWindowText(strText);
    return TRUE;
}

// Returning TRUE ends the handling here, before the dialog key processing of CDialog can turn
// Enter into the default button or Escape into Cancel.
BOOL CGUIDialog::PreTranslateMessage(MSG* pMsg) {
    if (m_bBlockCloseKeys && (pMsg->message == WM_KEYDOWN || pMsg->message == WM_SYSCOMMAND) &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == SC_CLOSE))
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

// The element lets go of the window before the base class finishes the destruction.
void CGUIDialog::OnDestroy() {
    SetWnd(nullptr);
    CDialog::OnDestroy();
}

void CGUIDialog::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        CRect rect;
        GetClientRect(&rect);
        // Centres the icon, rounding up: a client width of 36 and an icon of 32 give (36 - 32 + 1)
        // / 2 = 2.
        int x = (rect.Width() - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
        int y = (rect.Height() - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
        if (m_pIcon) dc.DrawIcon(x, y, m_pIcon->GetHandle());
        return;
    }
    if (m_picture.IsLoaded()) {
        CPaintDC dc(this);
        // Declared after dc, so it is destroyed while the paint DC it was built on still exists.
        CMemDC memDC(&dc, nullptr, m_bPreserveOrientation);
        m_picture.Render(&memDC, 0, 0);
    }
    CDialog::OnPaint();
}

BOOL CGUIDialog::OnEraseBkgnd(CDC* pDC) {
    if (m_picture.IsLoaded()) return TRUE;  // the picture covers the background
    return CDialog::OnEraseBkgnd(pDC);
}

HBRUSH CGUIDialog::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    // Handles are compared because pWnd may be a temporary object. Messages of the controls go on
    // to the base class, which reflects them, so that a CGUIEdit can answer in its CtlColor.
    if (pWnd != nullptr && pWnd->m_hWnd == m_hWnd) return GetBackgroundBrush();
    return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

void CGUIDialog::OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct) {
    // Menu items go to the window's menu, the rest to the controls (reflected).
    CDialog::OnMeasureItem(nIDCtl, lpMeasureItemStruct);
}

void CGUIDialog::OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct) {
    CDialog::OnDrawItem(nIDCtl, lpDrawItemStruct);
}
