#pragma once
// The process-wide reader of the customisation document: loads it from the
// program's resources into an MSXML DOM document and finds window and
// control nodes by their child ID.

#include <afxwin.h>
#include <msxml2.h>

#include "UTComPtr.h"
#include "UTXMLPropertiesReader.h"

class CUTXMLParser {
public:
    // The parser; created on first use (with CoInitialize on the calling
    // thread) and torn down at process exit. Null when it cannot be created.
    static CUTXMLParser* GetInstance();

    // Creates the DOM document unless it exists; TRUE when it exists afterwards.
    BOOL Init();
    // Loads resource type 23 with that id; the result is kept as the loaded flag.
    BOOL LoadDocument(int nId);
    // The load itself; TRUE when a document element is available.
    BOOL ResLoad(int nType, int nId);
    BOOL IsLoaded() const { return m_bLoaded; }
    IXMLDOMElement* GetDocumentElement() const { return m_root.Get(); }

    // The first element whose child ID holds the decimal id: among the
    // descendants of pParent, or anywhere in the document without one.
    CUTComPtr<IXMLDOMNode> FindNodeByID(int nId, IXMLDOMNode* pParent = nullptr);
    // The first element of that name among the descendants of pParent, or anywhere.
    CUTComPtr<IXMLDOMNode> FindNodeByName(LPCWSTR lpszName, IXMLDOMNode* pParent = nullptr);
    // Readers on a window's node and on a control's node below it; empty when
    // nothing was loaded or nothing matches.
    CUTXMLPropertiesReader GetDialogProperties(int nId);
    CUTXMLPropertiesReader GetControlProperties(const CUTXMLPropertiesReader& dialog, int nId);
    // The node named General anywhere in the document.
    CUTComPtr<IXMLDOMNode> GetGeneralNode();
    // The first node the XPath expression selects relative to the node.
    CUTComPtr<IXMLDOMNode> SelectSingleNode(IXMLDOMNode* pNode, LPCWSTR lpszExpression);

private:
    CUTXMLParser() = default;
    ~CUTXMLParser() = default;
    static void Teardown();

    CUTComPtr<IXMLDOMDocument> m_document;
    CUTComPtr<IXMLDOMElement> m_root;
    BOOL m_bLoaded = FALSE;
};
