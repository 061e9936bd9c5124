/*
 * Loads an XML document from a program resource into MSXML and answers node lookups on it.
 * LoadDocument runs ResLoad, which creates the DOM document through Init, copies the resource into
 * a memory stream, parses it and keeps the root element. The searches build XPath expressions and
 * run them through SelectSingleNode; the property getters wrap the node found in a reader.
 * GetDialogProperties, GetControlProperties and GetGeneralNode yield nothing until LoadDocument
 * has succeeded.
 */
#include "UTXMLParser.h"

#include <qh/WideFormat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "UTLog.h"
#include "UTResourceExtract.h"

namespace {

// Version-independent DOM document class of MSXML and its interfaces.
const CLSID kClsidDomDocument = {0x2933bf90, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
const IID kIidDomDocument = {0x2933bf81, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
const IID kIidDomDocument2 = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// Holds the one instance pointer; returning a reference lets GetInstance fill it and Teardown
// clear it.
CUTXMLParser*& InstanceSlot() {
    static CUTXMLParser* instance = nullptr;
    return instance;
}

// Falls back to the code in hex, such as 0x80040154, when the system has no text for it.
CString SystemMessage(HRESULT hr) {
    wchar_t* text = nullptr;
    DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    CString message = n != 0 && text != nullptr ? CString(text) : CString(qh::format(L"0x%08lX", hr));
    // FormatMessageW allocated this buffer itself, so it is freed here once the CString has its
    // own copy.
    if (text != nullptr) ::LocalFree(text);
    // System messages end in a line break, which would split the log line.
    message.TrimRight(L"\r\n");
    return message;
}

}  // namespace

CUTXMLParser* CUTXMLParser::GetInstance() {
    CUTXMLParser*& instance = InstanceSlot();
    if (instance == nullptr) {
        ::CoInitialize(nullptr);
        instance = new (std::nothrow) CUTXMLParser;
        if (instance != nullptr) std::atexit(&CUTXMLParser::Teardown);
    }
    return instance;
}

void CUTXMLParser::Teardown() {
    CUTXMLParser*& instance = InstanceSlot();
    delete instance;
    // Clearing the slot keeps it from holding a dangling pointer after the delete.
    instance = nullptr;
}

BOOL CUTXMLParser::Init() {
    // The DOM document is created once and reused by later loads.
    if (m_document) return TRUE;
    HRESULT hr = ::CoCreateInstance(kClsidDomDocument, nullptr, CLSCTX_SERVER, kIidDomDocument,
                                    reinterpret_cast<void**>(m_document.Receive()));
    if (FAILED(hr) || !m_document) {
        m_document.Release();
        CString message = SystemMessage(hr);
        UT_LOG_ERROR(qh::format(L"CUTXMLParser Init - %s", static_cast<LPCWSTR>(message)).c_str());
        return FALSE;
    }
    // With synchronous loading, load returns only after parsing, so its result and the parse error
    // can be read at once.
    m_document->put_async(VARIANT_FALSE);
    // Node selection is XPath (the class's default is the older pattern language).
    CUTComPtr<IXMLDOMDocument2> document2;
    if (SUCCEEDED(m_document->QueryInterface(kIidDomDocument2, reinterpret_cast<void**>(document2.Receive())))) {
        VARIANT value;
        ::VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = ::SysAllocString(L"XPath");
        BSTR name = ::SysAllocString(L"SelectionLanguage");
        if (FAILED(document2->setProperty(name, value))) UT_LOG_ERROR(L"Com Exception\n");
        ::SysFreeString(name);
        ::VariantClear(&value);
    }
    return TRUE;
}

// Only this method sets m_bLoaded. Calling ResLoad directly can change m_root while the flag keeps
// its old value, and the property getters go by the flag.
BOOL CUTXMLParser::LoadDocument(int nId) {
    m_bLoaded = ResLoad(23, nId);
    return m_bLoaded;
}

BOOL CUTXMLParser::ResLoad(int nType, int nId) {
    if (!Init()) return FALSE;
    // A failed reload leaves no document element behind.
    m_root.Release();

    std::unique_ptr<CUTResourceBuffer> bytes(CUTResourceExtract::ExtractById(MAKEINTRESOURCEW(nType), nId));
    // A size of 0 means that memory ran out or that the resource has no bytes; both end the load
    // before the DOM document is touched.
    if (!bytes || bytes->GetSize() == 0) {
        UT_LOG_ERROR(L"CUTXMLParser::ResLoad fail to extract data!");
        return FALSE;
    }

    CUTComPtr<IStream> stream;
    HGLOBAL hGlobal = ::GlobalAlloc(GMEM_MOVEABLE, bytes->GetSize());
    if (hGlobal != nullptr) {
        void* p = ::GlobalLock(hGlobal);
        if (p != nullptr) {
            std::memcpy(p, bytes->GetData(), bytes->GetSize());
            ::GlobalUnlock(hGlobal);
        }
        // TRUE hands the memory to the stream, which frees it on its last release; only when
        // creation fails must it be freed here.
        if (FAILED(::CreateStreamOnHGlobal(hGlobal, TRUE, stream.Receive()))) {
            stream.Release();
            ::GlobalFree(hGlobal);
        }
    }
    if (!stream) UT_LOG_ERROR(L"Create Stream fail");
    bytes.reset();

    VARIANT source;
    ::VariantInit(&source);
    if (stream) {
        source.vt = VT_UNKNOWN;
        source.punkVal = stream.Get();
        // VariantClear at the end releases the variant's reference, so it needs one of its own
        // besides the one that stream holds.
        source.punkVal->AddRef();
    }
    VARIANT_BOOL success = VARIANT_FALSE;
    HRESULT hr = m_document->load(source, &success);
    // A document that does not parse is reported by S_FALSE, or (by some
    // implementations) by a failure code together with a parse error.
    CUTComPtr<IXMLDOMParseError> error;
    long errorCode = 0;
    if (success != VARIANT_TRUE && SUCCEEDED(m_document->get_parseError(error.Receive())) && error)
        error->get_errorCode(&errorCode);
    BOOL result = FALSE;
    // A failure code counts as a COM error only when no parse error was recorded; otherwise it
    // goes to the last branch, which logs reason, line and position.
    if (FAILED(hr) && errorCode == 0) {
        UT_LOG_ERROR(L"Com Exception\n");
    } else if (success == VARIANT_TRUE) {
        if (SUCCEEDED(m_document->get_documentElement(m_root.Receive())) && m_root) {
            result = TRUE;
        } else {
            m_root.Release();
            UT_LOG_ERROR(L"documentElement - FAILED!");
        }
    } else {
        CString reason;
        long line = 0, position = 0;
        if (error) {
            BSTR text = nullptr;
            if (SUCCEEDED(error->get_reason(&text)) && text != nullptr) reason = text;
            ::SysFreeString(text);
            error->get_line(&line);
            error->get_linepos(&position);
        }
        reason.TrimRight(L"\r\n");
        UT_LOG_ERROR(L"\nResLoad - XML Document FAILED to load!");
        CUTLog::Raw(
            qh::format(L"XML Error: %s (Line : %ld; Char : %ld)\n\n", static_cast<LPCWSTR>(reason), line, position)
                .c_str());
    }
    ::VariantClear(&source);
    return result;
}

CUTComPtr<IXMLDOMNode> CUTXMLParser::SelectSingleNode(IXMLDOMNode* pNode, LPCWSTR lpszExpression) {
    CUTComPtr<IXMLDOMNode> found;
    if (pNode == nullptr || lpszExpression == nullptr) return found;
    BSTR query = ::SysAllocString(lpszExpression);
    HRESULT hr = pNode->selectSingleNode(query, found.Receive());
    ::SysFreeString(query);
    if (FAILED(hr)) {
        found.Release();
        UT_LOG_ERROR(L"Com Exception\n");
    }
    return found;
}

CUTComPtr<IXMLDOMNode> CUTXMLParser::FindNodeByID(int nId, IXMLDOMNode* pParent) {
    std::wstring predicate = qh::format(L"[ID=\"%d\"]", nId);
    if (pParent != nullptr) return SelectSingleNode(pParent, (L".//*" + predicate).c_str());
    if (!m_root) return CUTComPtr<IXMLDOMNode>();
    return SelectSingleNode(m_root.Get(), (L"//*" + predicate).c_str());
}

CUTComPtr<IXMLDOMNode> CUTXMLParser::FindNodeByName(LPCWSTR lpszName, IXMLDOMNode* pParent) {
    if (lpszName == nullptr) return CUTComPtr<IXMLDOMNode>();
    if (pParent != nullptr) return SelectSingleNode(pParent, (std::wstring(L".//") + lpszName).c_str());
    if (!m_root) return CUTComPtr<IXMLDOMNode>();
    return SelectSingleNode(m_root.Get(), (std::wstring(L"//") + lpszName).c_str());
}

CUTXMLPropertiesReader CUTXMLParser::GetDialogProperties(int nId) {
    if (!m_bLoaded) return CUTXMLPropertiesReader();
    return CUTXMLPropertiesReader(FindNodeByID(nId).Get());
}

CUTXMLPropertiesReader CUTXMLParser::GetControlProperties(const CUTXMLPropertiesReader& dialog, int nId) {
    if (!m_bLoaded || !dialog.IsValid()) return CUTXMLPropertiesReader();
    // Searching below the dialog's node lets the same control id appear under several windows
    // without a mix-up.
    return CUTXMLPropertiesReader(FindNodeByID(nId, dialog.GetNode()).Get());
}

CUTComPtr<IXMLDOMNode> CUTXMLParser::GetGeneralNode() {
    if (!m_bLoaded) return CUTComPtr<IXMLDOMNode>();
    return FindNodeByName(L"General");
}
