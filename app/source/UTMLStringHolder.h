#pragma once
// The text of one string-table entry in the current user-interface language,
// held as an object.

#include <afxwin.h>

class CUTMLStringHolder {
public:
    // Empty for id 0, before a language is current, and for an id without
    // text in the current language.
    explicit CUTMLStringHolder(UINT uStringId);
    virtual ~CUTMLStringHolder();

    const CString& GetText() const { return m_strText; }
    operator LPCWSTR() const { return m_strText; }

private:
    CString m_strText;
};
