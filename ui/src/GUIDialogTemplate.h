#pragma once
// Builder of a dialog template in memory, in the DLGTEMPLATE and
// DLGITEMTEMPLATE format (not the extended one): header, no menu, the
// predefined dialog class, a title, an optional font and the items.

#include <afxwin.h>

#include <vector>

class CGUIDialogItem {
public:
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    WORD id = 0;
    CString className;  // always a name, never an atom
    CString title;
    std::vector<BYTE> data;

    // The item's bytes with the padding to a multiple of 4.
    size_t GetSize() const;
};

class CGUIDialogTemplate {
public:
    CGUIDialogTemplate() = default;
    CGUIDialogTemplate(const CGUIDialogTemplate&) = delete;
    CGUIDialogTemplate& operator=(const CGUIDialogTemplate&) = delete;
    ~CGUIDialogTemplate() { ReleaseTemplate(); }

    BOOL Create(DWORD dwStyle, DWORD dwExStyle, short x, short y, short cx, short cy);
    // Null: an empty title.
    void SetCaption(LPCWSTR lpszCaption);
    // A face (null or empty removes the font and DS_SETFONT).
    void SetFont(WORD wPointSize, LPCWSTR lpszFace);
    // 0 when the item cannot be stored (more than 65535 items or data).
    BOOL AddItem(short x, short y, short cx, short cy, WORD id, DWORD dwStyle, LPCWSTR lpszClass, LPCWSTR lpszTitle,
                 WORD wDataLength = 0, const void* pData = nullptr, DWORD dwExStyle = 0);
    // A locked, zero-filled movable block holding the template; null while a
    // template is already out or when memory is short.
    LPCDLGTEMPLATEW GetTemplate();
    void ReleaseTemplate();

    // Header part (with the padding) and whole template sizes in bytes.
    size_t GetHeaderSize() const;
    size_t GetSize() const;
    DWORD GetStyle() const;
    size_t GetItemCount() const { return m_items.size(); }

private:
    DWORD m_dwStyle = 0;
    DWORD m_dwExStyle = 0;
    short m_x = 0, m_y = 0, m_cx = 0, m_cy = 0;
    CString m_strCaption;
    WORD m_wPointSize = 0;
    CString m_strFace;
    std::vector<CGUIDialogItem> m_items;
    HLOCAL m_hTemplate = nullptr;
};
