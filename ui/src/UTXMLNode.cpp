/*
 * Walks the direct children of one DOM node and searches below it by element name. CUTXMLNode
 * keeps a node and a cursor: FirstChild sets the cursor, NextChild moves it, and Attach and
 * Release clear it, so NextChild finds nothing until FirstChild has succeeded. GetText and
 * FindDescendant both search through Descendant.
 */
#include "UTXMLNode.h"

#include <string>

#include "UTLog.h"

namespace {

CUTComPtr<IXMLDOMNode> Descendant(IXMLDOMNode* pNode, LPCWSTR lpszName) {
    CUTComPtr<IXMLDOMNode> found;
    if (pNode == nullptr || lpszName == nullptr) return found;
    // The leading dot ties the search to pNode; "//" alone would search the whole document.
    BSTR query = ::SysAllocString((std::wstring(L".//") + lpszName).c_str());
    HRESULT hr = pNode->selectSingleNode(query, found.Receive());
    ::SysFreeString(query);
    if (FAILED(hr)) {
        found.Release();
        UT_LOG_ERROR(L"Com Exception\n");
    }
    return found;
}

}  // namespace

BOOL CUTXMLItem::GetText(LPCWSTR lpszName, CString& strText) const {
    CUTComPtr<IXMLDOMNode> element = Descendant(m_node.Get(), lpszName);
    if (!element) return FALSE;
    BSTR text = nullptr;
    if (FAILED(element->get_text(&text))) {
        UT_LOG_ERROR(L"Com Exception\n");
        return FALSE;
    }
    // An element without text still gives TRUE, with strText emptied; on FALSE strText is
    // untouched.
    strText = text != nullptr ? text : L"";
    ::SysFreeString(text);
    return TRUE;
}

void CUTXMLNode::Attach(IXMLDOMNode* pNode) {
    m_cursor.Release();
    m_node = CUTComPtr<IXMLDOMNode>(pNode);
}

void CUTXMLNode::Release() {
    m_cursor.Release();
    m_node.Release();
}

CUTXMLItem CUTXMLNode::FirstChild() {
    if (!m_node) return CUTXMLItem();
    CUTComPtr<IXMLDOMNode> child;
    if (m_node->get_firstChild(child.Receive()) != S_OK || !child) return CUTXMLItem();
    m_cursor = child;
    return CUTXMLItem(child.Get());
}

CUTXMLItem CUTXMLNode::NextChild() {
    if (!m_cursor) return CUTXMLItem();
    CUTComPtr<IXMLDOMNode> next;
    if (m_cursor->get_nextSibling(next.Receive()) != S_OK || !next) return CUTXMLItem();
    // The cursor moves only on success, so calls past the last child keep returning an invalid
    // item.
    m_cursor = next;
    return CUTXMLItem(next.Get());
}

CUTXMLItem CUTXMLNode::FindDescendant(LPCWSTR lpszName) const {
    return CUTXMLItem(Descendant(m_node.Get(), lpszName).Get());
}
