#pragma once
// Typed reading of one node of the customisation document: each value is the
// text of a child element of the node.

#include <afxwin.h>
#include <msxml2.h>

#include "UTComPtr.h"

class CUTXMLPropertiesReader {
public:
    CUTXMLPropertiesReader() = default;
    explicit CUTXMLPropertiesReader(IXMLDOMNode* pNode) : m_node(pNode) {}

    BOOL IsValid() const { return m_node ? TRUE : FALSE; }
    IXMLDOMNode* GetNode() const { return m_node.Get(); }

    // The text of the child element lpszName; TRUE only when the element
    // exists and its text is not empty.
    BOOL ReadValue(LPCWSTR lpszName, CString& strValue) const;

    // Each getter leaves its output untouched and returns 0 when the reader is
    // empty or the element is absent or empty; otherwise it converts and returns 1.
    BOOL GetBool(LPCWSTR lpszName, BOOL& bValue) const;
    BOOL GetInt(LPCWSTR lpszName, int& nValue) const;
    BOOL GetLong(LPCWSTR lpszName, long& lValue) const;
    BOOL GetULong(LPCWSTR lpszName, unsigned long& ulValue) const;
    BOOL GetColor(LPCWSTR lpszName, COLORREF& clrValue) const;
    BOOL GetString(LPCWSTR lpszName, CString& strValue) const;

    // The conversions (text already known not to be empty).
    static BOOL ToBool(const CString& text);            // first character not '0'
    static int ToInt(const CString& text);              // decimal, stops at the first non-digit
    static long ToLong(const CString& text);            // signed decimal
    static unsigned long ToULong(const CString& text);  // unsigned decimal, a minus wraps
    static COLORREF ToColor(const CString& text);       // "r,g,b"; 0xFFFFFFFF when incomplete

private:
    CUTComPtr<IXMLDOMNode> m_node;
};
