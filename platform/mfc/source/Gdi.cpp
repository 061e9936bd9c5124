/*
 * Wraps GDI drawing objects and device contexts in classes that hold their handles. The creating
 * methods of CGdiObject, CBrush, CFont and CBitmap end in CGdiObject::Attach, which deletes the
 * object held before; CDC::Attach only stores the handle. CDC sends drawing to m_hDC and measures
 * text and mapping through m_hAttribDC, two members that Attach and Detach set and clear together.
 * The paint, client and window DC classes get their DC in the constructor and must detach it in
 * the destructor, because ~CDC would otherwise call DeleteDC on it.
 */
#include <afxwin.h>

#include <cstdlib>

// A null handle, such as the result of a failed create call, leaves the current object in place.
// Otherwise the old object is deleted first, so hObject must not be the handle already held.
BOOL CGdiObject::Attach(HGDIOBJ hObject) {
    if (hObject == nullptr) return FALSE;
    DeleteObject();
    m_hObject = hObject;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ hObject = m_hObject;
    m_hObject = nullptr;
    return hObject;
}

BOOL CGdiObject::DeleteObject() {
    if (m_hObject == nullptr) return FALSE;
    // Detach runs before the system call, so the member is null even when the deletion fails and
    // the handle is not tried twice.
    return ::DeleteObject(Detach());
}

BOOL CGdiObject::CreateStockObject(int nIndex) {
    return Attach(::GetStockObject(nIndex));
}

BOOL CBrush::CreatePatternBrush(CBitmap* pBitmap) {
    return Attach(::CreatePatternBrush(static_cast<HBITMAP>(pBitmap->GetSafeHandle())));
}

BOOL CFont::CreatePointFont(int nPointSize, LPCWSTR lpszFaceName, CDC* pDC) {
    LOGFONTW logFont = {};
    logFont.lfCharSet = DEFAULT_CHARSET;
    // Not yet a height: the tenths of a point travel in lfHeight and are converted by
    // CreatePointFontIndirect, so 90 asks for 9 points.
    logFont.lfHeight = nPointSize;
    // Names longer than LF_FACESIZE - 1 characters are cut, and the copy is still null-terminated.
    if (lpszFaceName != nullptr) lstrcpynW(logFont.lfFaceName, lpszFaceName, LF_FACESIZE);
    return CreatePointFontIndirect(&logFont, pDC);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTW* lpLogFont, CDC* pDC) {
    // Without a DC the screen DC serves for measuring; it is borrowed and has to be released
    // below.
    HDC hDC = pDC != nullptr ? pDC->m_hAttribDC : ::GetDC(nullptr);
    // lfHeight holds tenths of a point: turn it into a character height in logical units.
    LOGFONTW logFont = *lpLogFont;
    // 720 is 72 points per inch times ten. At 96 pixels per inch, 90 tenths give 96 * 90 / 720 =
    // 12 pixels.
    POINT pt = {0, ::MulDiv(::GetDeviceCaps(hDC, LOGPIXELSY), logFont.lfHeight, 720)};
    ::DPtoLP(hDC, &pt, 1);
    // Converting the origin too and subtracting it removes any window or viewport offset, which
    // leaves the pure scale.
    POINT ptOrg = {0, 0};
    ::DPtoLP(hDC, &ptOrg, 1);
    // A negative lfHeight asks for character height instead of cell height; abs keeps the sign
    // right when the y axis points up.
    logFont.lfHeight = -std::abs(pt.y - ptOrg.y);
    if (pDC == nullptr) ::ReleaseDC(nullptr, hDC);
    return CreateFontIndirect(&logFont);
}

BOOL CBitmap::LoadBitmap(LPCWSTR lpszResourceName) {
    return Attach(::LoadBitmapW(AfxGetResourceHandle(), lpszResourceName));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight) {
    return Attach(::CreateCompatibleBitmap(pDC->m_hDC, nWidth, nHeight));
}

// Reached with a null handle for the classes whose own destructors have already detached, so a DC
// from BeginPaint or GetDC is not deleted here.
CDC::~CDC() {
    if (m_hDC != nullptr) ::DeleteDC(Detach());
}

// A DC already held is overwritten and not deleted: detach or delete it before attaching another.
BOOL CDC::Attach(HDC hDC) {
    if (hDC == nullptr) return FALSE;
    m_hDC = hDC;
    m_hAttribDC = hDC;
    return TRUE;
}

HDC CDC::Detach() {
    HDC hDC = m_hDC;
    m_hDC = nullptr;
    m_hAttribDC = nullptr;
    return hDC;
}

BOOL CDC::CreateCompatibleDC(CDC* pDC) {
    return Attach(::CreateCompatibleDC(pDC->GetSafeHdc()));
}

BOOL CDC::DeleteDC() {
    if (m_hDC == nullptr) return FALSE;
    return ::DeleteDC(Detach());
}

// The result stands for the object selected before. Callers keep it and select it back before they
// delete their own object.
CGdiObject* CDC::SelectObject(CGdiObject* pObject) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, pObject->GetSafeHandle()));
}

CPen* CDC::SelectObject(CPen* pPen) {
    return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pPen->GetSafeHandle())));
}

CBrush* CDC::SelectObject(CBrush* pBrush) {
    return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, pBrush->GetSafeHandle())));
}

CFont* CDC::SelectObject(CFont* pFont) {
    return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, pFont->GetSafeHandle())));
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap) {
    return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, pBitmap->GetSafeHandle())));
}

// For a region the system returns a code for the kind of region, not a handle, so the value is
// cast to int and not wrapped.
int CDC::SelectObject(CRgn* pRgn) {
    return static_cast<int>(reinterpret_cast<INT_PTR>(::SelectObject(m_hDC, pRgn->GetSafeHandle())));
}

CGdiObject* CDC::SelectStockObject(int nIndex) {
    HGDIOBJ hObject = ::GetStockObject(nIndex);
    return CGdiObject::FromHandle(::SelectObject(m_hDC, hObject));
}

CBitmap* CDC::GetCurrentBitmap() const {
    return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP)));
}

CFont* CDC::GetCurrentFont() const {
    return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT)));
}

// Fills by drawing an empty opaque text, which needs no brush. The background colour of the DC
// stays at clr afterwards.
void CDC::FillSolidRect(LPCRECT lpRect, COLORREF clr) {
    CRect rect(lpRect);
    // Negative widths and heights are allowed because of this; Draw3dRect relies on it for its
    // right and bottom edges.
    rect.NormalizeRect();
    ::SetBkColor(m_hDC, clr);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr) {
    CRect rect(x, y, x + cx, y + cy);
    FillSolidRect(&rect, clr);
}

void CDC::Draw3dRect(LPCRECT lpRect, COLORREF clrTopLeft, COLORREF clrBottomRight) {
    Draw3dRect(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, clrTopLeft,
               clrBottomRight);
}

// Draws four edges one unit thick inside the rectangle. With x = 10 and cx = 20 the right edge is
// given as 30 to 29 and normalised to 29 to 30. The top and left edges stop one unit short, so the
// top right and bottom left corners take clrBottomRight.
void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF clrTopLeft, COLORREF clrBottomRight) {
    FillSolidRect(x, y, cx - 1, 1, clrTopLeft);
    FillSolidRect(x, y, 1, cy - 1, clrTopLeft);
    FillSolidRect(x + cx, y, -1, cy, clrBottomRight);
    FillSolidRect(x, y + cy, cx, -1, clrBottomRight);
}

// The image type is added here, so nFlags needs to carry only the state, such as disabled.
BOOL CDC::DrawState(CPoint pt, CSize size, HBITMAP hBitmap, UINT nFlags, HBRUSH hBrush) {
    return ::DrawStateW(m_hDC, hBrush, nullptr, reinterpret_cast<LPARAM>(hBitmap), 0, pt.x, pt.y, size.cx, size.cy,
                        nFlags | DST_BITMAP);
}

BOOL CDC::DrawState(CPoint pt, CSize size, CBitmap* pBitmap, UINT nFlags, CBrush* pBrush) {
    return DrawState(pt, size, static_cast<HBITMAP>(pBitmap->GetSafeHandle()), nFlags,
                     static_cast<HBRUSH>(pBrush->GetSafeHandle()));
}

BOOL CDC::DrawState(CPoint pt, CSize size, HICON hIcon, UINT nFlags, HBRUSH hBrush) {
    return ::DrawStateW(m_hDC, hBrush, nullptr, reinterpret_cast<LPARAM>(hIcon), 0, pt.x, pt.y, size.cx, size.cy,
                        nFlags | DST_ICON);
}

BOOL CDC::DrawState(CPoint pt, CSize size, HICON hIcon, UINT nFlags, CBrush* pBrush) {
    return DrawState(pt, size, hIcon, nFlags, static_cast<HBRUSH>(pBrush->GetSafeHandle()));
}

// With bPrefixText an ampersand underlines the character after it; otherwise it is drawn as it
// stands. A length of 0 means that the text is null-terminated.
BOOL CDC::DrawState(CPoint pt, CSize size, LPCWSTR lpszText, UINT nFlags, BOOL bPrefixText, int nTextLen,
                    HBRUSH hBrush) {
    return ::DrawStateW(m_hDC, hBrush, nullptr, reinterpret_cast<LPARAM>(lpszText), static_cast<WPARAM>(nTextLen), pt.x,
                        pt.y, size.cx, size.cy, nFlags | (bPrefixText ? DST_PREFIXTEXT : DST_TEXT));
}

CPoint CDC::MoveTo(int x, int y) {
    // Zeroed first, so a failed call returns (0, 0) and not garbage.
    POINT old = {};
    ::MoveToEx(m_hDC, x, y, &old);
    return old;
}

CSize CDC::GetTextExtent(LPCWSTR lpszString, int nCount) const {
    SIZE size = {};
    ::GetTextExtentPoint32W(m_hAttribDC, lpszString, nCount, &size);
    return size;
}

CPoint CDC::SetViewportOrg(int x, int y) {
    POINT old = {};
    ::SetViewportOrgEx(m_hDC, x, y, &old);
    return old;
}

CPoint CDC::GetViewportOrg() const {
    POINT point = {};
    ::GetViewportOrgEx(m_hAttribDC, &point);
    return point;
}

CPoint CDC::OffsetViewportOrg(int nWidth, int nHeight) {
    POINT old = {};
    ::OffsetViewportOrgEx(m_hDC, nWidth, nHeight, &old);
    return old;
}

CPoint CDC::SetWindowOrg(int x, int y) {
    POINT old = {};
    ::SetWindowOrgEx(m_hDC, x, y, &old);
    return old;
}

CPoint CDC::GetWindowOrg() const {
    POINT point = {};
    ::GetWindowOrgEx(m_hAttribDC, &point);
    return point;
}

// Scales by the ratio of the extents and ignores the origins, since a size has no position. With a
// window extent of 100 and a viewport extent of 200, a width of 30 becomes 60. The absolute values
// keep a flipped axis from turning sizes negative.
void CDC::LPtoDP(LPSIZE lpSize) const {
    SIZE window = {}, viewport = {};
    ::GetWindowExtEx(m_hAttribDC, &window);
    ::GetViewportExtEx(m_hAttribDC, &viewport);
    lpSize->cx = ::MulDiv(lpSize->cx, std::abs(viewport.cx), std::abs(window.cx));
    lpSize->cy = ::MulDiv(lpSize->cy, std::abs(viewport.cy), std::abs(window.cy));
}

// The inverse ratio of LPtoDP. MulDiv rounds to the nearest integer, so a round trip can lose a
// little.
void CDC::DPtoLP(LPSIZE lpSize) const {
    SIZE window = {}, viewport = {};
    ::GetWindowExtEx(m_hAttribDC, &window);
    ::GetViewportExtEx(m_hAttribDC, &viewport);
    lpSize->cx = ::MulDiv(lpSize->cx, std::abs(window.cx), std::abs(viewport.cx));
    lpSize->cy = ::MulDiv(lpSize->cy, std::abs(window.cy), std::abs(viewport.cy));
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_ps(), m_hWnd(pWnd->GetSafeHwnd()) {
    Attach(::BeginPaint(m_hWnd, &m_ps));
}

// EndPaint needs the m_ps that BeginPaint filled and gives the DC back itself; Detach then leaves
// nothing for ~CDC to delete.
CPaintDC::~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
    Detach();
}

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd->GetSafeHwnd()) {
    Attach(::GetDC(m_hWnd));
}

// Detach hands over the handle and clears it in one step, so the DC is released here and not
// deleted again by ~CDC.
CClientDC::~CClientDC() {
    ::ReleaseDC(m_hWnd, Detach());
}

CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(pWnd->GetSafeHwnd()) {
    Attach(::GetWindowDC(m_hWnd));
}

CWindowDC::~CWindowDC() {
    ::ReleaseDC(m_hWnd, Detach());
}
