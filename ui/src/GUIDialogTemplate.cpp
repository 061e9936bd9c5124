/*
 * Collects a dialog's header values and items, then serialises them into one memory block. The
 * size methods and the writing in GetTemplate describe the same layout and must be changed
 * together, since the block is allocated from the first and filled by the second. The block is a
 * snapshot: later setters or AddItem calls do not reach it, and a new one can be made only after
 * ReleaseTemplate.
 */
#include "GUIDialogTemplate.h"

#include <cstring>

namespace {

size_t TextBytes(const CString& text) {
    // Counts the terminating zero, so "OK" takes 6 bytes and an empty text 2.
    return (static_cast<size_t>(text.GetLength()) + 1) * sizeof(WCHAR);
}

size_t RoundDown4(size_t n) {
    // Callers add 3 first, which turns this into rounding up: 41 + 3 = 44 stays 44, and 40 + 3 =
    // 43 becomes 40.
    return n & ~static_cast<size_t>(3);
}

BYTE* PutWord(BYTE* p, WORD w) {
    // Copied bytewise, so p needs no particular alignment.
    memcpy(p, &w, sizeof(w));
    return p + sizeof(w);
}

BYTE* PutDword(BYTE* p, DWORD d) {
    memcpy(p, &d, sizeof(d));
    return p + sizeof(d);
}

BYTE* PutText(BYTE* p, const CString& text) {
    size_t n = TextBytes(text);
    memcpy(p, static_cast<LPCWSTR>(text), n);
    return p + n;
}

}  // namespace

size_t CGUIDialogItem::GetSize() const {
    // 18 is the fixed part: two DWORDs, four coordinates and the id. The 2 is the data length
    // word. Class "Button" and title "OK" without data give 18 + 14 + 6 + 2 = 40.
    return RoundDown4(18 + TextBytes(className) + TextBytes(title) + 2 + data.size() + 3);
}

BOOL CGUIDialogTemplate::Create(DWORD dwStyle, DWORD dwExStyle, short x, short y, short cx, short cy) {
    m_dwStyle = dwStyle;
    m_dwExStyle = dwExStyle;
    m_x = x;
    m_y = y;
    m_cx = cx;
    m_cy = cy;
    return TRUE;
}

void CGUIDialogTemplate::SetCaption(LPCWSTR lpszCaption) {
    m_strCaption = lpszCaption != nullptr ? lpszCaption : L"";
}

void CGUIDialogTemplate::SetFont(WORD wPointSize, LPCWSTR lpszFace) {
    m_wPointSize = wPointSize;
    m_strFace = lpszFace != nullptr ? lpszFace : L"";
}

DWORD CGUIDialogTemplate::GetStyle() const {
    // DS_SETFONT announces a point size and a face after the title, so it has to match whether
    // GetTemplate writes them; the caller's own bit is overruled.
    return m_strFace.IsEmpty() ? (m_dwStyle & ~static_cast<DWORD>(DS_SETFONT)) : (m_dwStyle | DS_SETFONT);
}

BOOL CGUIDialogTemplate::AddItem(short x, short y, short cx, short cy, WORD id, DWORD dwStyle, LPCWSTR lpszClass,
                                 LPCWSTR lpszTitle, WORD wDataLength, const void* pData, DWORD dwExStyle) {
    // The header stores the item count in a WORD, hence the limit of 65535.
    if (m_items.size() >= 0xFFFF || (wDataLength != 0 && pData == nullptr)) return FALSE;
    CGUIDialogItem item;
    item.style = dwStyle;
    item.exStyle = dwExStyle;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    item.id = id;
    item.className = lpszClass != nullptr ? lpszClass : L"";
    item.title = lpszTitle != nullptr ? lpszTitle : L"";
    if (wDataLength != 0) item.data.assign(static_cast<const BYTE*>(pData), static_cast<const BYTE*>(pData) + wDataLength);
    m_items.push_back(std::move(item));
    return TRUE;
}

size_t CGUIDialogTemplate::GetHeaderSize() const {
    // 18 fixed bytes, then the menu and class words and the title. An empty title without a font
    // gives 24.
    size_t n = 18 + 2 + 2 + TextBytes(m_strCaption);
    if (!m_strFace.IsEmpty()) n += 2 + TextBytes(m_strFace);
    return RoundDown4(n + 3);
}

size_t CGUIDialogTemplate::GetSize() const {
    size_t n = GetHeaderSize();
    for (const CGUIDialogItem& item : m_items) n += item.GetSize();
    return n;
}

LPCDLGTEMPLATEW CGUIDialogTemplate::GetTemplate() {
    if (m_hTemplate != nullptr) return nullptr;
    const size_t size = GetSize();
    // The zero fill supplies the padding bytes, which are never written below.
    HLOCAL hMem = ::LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, size);
    if (hMem == nullptr) return nullptr;
    BYTE* base = static_cast<BYTE*>(::LocalLock(hMem));
    if (base == nullptr) {
        ::LocalFree(hMem);
        return nullptr;
    }
    // From here on ReleaseTemplate, and so the destructor, frees the block.
    m_hTemplate = hMem;

    BYTE* p = base;
    p = PutDword(p, GetStyle());
    p = PutDword(p, m_dwExStyle);
    p = PutWord(p, static_cast<WORD>(m_items.size()));
    p = PutWord(p, static_cast<WORD>(m_x));
    p = PutWord(p, static_cast<WORD>(m_y));
    p = PutWord(p, static_cast<WORD>(m_cx));
    p = PutWord(p, static_cast<WORD>(m_cy));
    p = PutWord(p, 0);  // no menu
    p = PutWord(p, 0);  // the predefined dialog class
    p = PutText(p, m_strCaption);
    if (!m_strFace.IsEmpty()) {
        p = PutWord(p, m_wPointSize);
        p = PutText(p, m_strFace);
    }
    // Skips the padding, because each item has to start on a multiple of 4.
    p = base + GetHeaderSize();
    for (const CGUIDialogItem& item : m_items) {
        BYTE* start = p;
        p = PutDword(p, item.style);
        p = PutDword(p, item.exStyle);
        p = PutWord(p, static_cast<WORD>(item.x));
        p = PutWord(p, static_cast<WORD>(item.y));
        p = PutWord(p, static_cast<WORD>(item.cx));
        p = PutWord(p, static_cast<WORD>(item.cy));
        p = PutWord(p, item.id);
        p = PutText(p, item.className);
        p = PutText(p, item.title);
        p = PutWord(p, static_cast<WORD>(item.data.size()));
        if (!item.data.empty()) memcpy(p, item.data.data(), item.data.size());
        p = start + item.GetSize();
    }
    // The block stays locked, so the pointer holds until ReleaseTemplate.
    return reinterpret_cast<LPCDLGTEMPLATEW>(base);
}

void CGUIDialogTemplate::ReleaseTemplate() {
    if (m_hTemplate == nullptr) return;
    ::LocalUnlock(m_hTemplate);
    ::LocalFree(m_hTemplate);
    m_hTemplate = nullptr;
}
