#pragma once
// Walking and searching below one node of the customisation document.

#include <afxwin.h>
#include <msxml2.h>

#include "UTComPtr.h"

// A handle on one node found by a walk or a search.
class CUTXMLItem {
public:
    CUTXMLItem() = default;
    explicit CUTXMLItem(IXMLDOMNode* pNode) : m_node(pNode) {}

    BOOL IsValid() const { return m_node ? TRUE : FALSE; }
    IXMLDOMNode* GetNode() const { return m_node.Get(); }
    // The text of the first descendant element of that name; TRUE when it could be read.
    BOOL GetText(LPCWSTR lpszName, CString& strText) const;

private:
    CUTComPtr<IXMLDOMNode> m_node;
};

// A node with a cursor over its children.
class CUTXMLNode {
public:
    CUTXMLNode() = default;
    explicit CUTXMLNode(IXMLDOMNode* pNode) { Attach(pNode); }

    void Attach(IXMLDOMNode* pNode);
    BOOL IsValid() const { return m_node ? TRUE : FALSE; }
    void Release();
    IXMLDOMNode* GetNode() const { return m_node.Get(); }

    // The first child, which becomes the cursor; invalid when there is none.
    CUTXMLItem FirstChild();
    // The next sibling of the cursor, which becomes the cursor; invalid at the
    // end (the cursor then stays on the last child).
    CUTXMLItem NextChild();
    // The first descendant element of that name.
    CUTXMLItem FindDescendant(LPCWSTR lpszName) const;

private:
    CUTComPtr<IXMLDOMNode> m_node;
    CUTComPtr<IXMLDOMNode> m_cursor;
};
