#pragma once
// Documents for the settings tests: parsed from text with the system's DOM,
// to hand a General node to a reader.

#include <msxml2.h>
#include <windows.h>

#include "UTComPtr.h"

namespace qh::test {

// The first General element of the document text; null when the text does
// not parse or has none.
inline CUTComPtr<IXMLDOMNode> GeneralNodeOf(const wchar_t* xml) {
    static const CLSID kClsidDomDocument = {
        0x2933bf90, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
    static const IID kIidDomDocument = {0x2933bf81, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
    ::CoInitialize(nullptr);
    CUTComPtr<IXMLDOMDocument> document;
    CUTComPtr<IXMLDOMNode> general;
    if (FAILED(::CoCreateInstance(kClsidDomDocument, nullptr, CLSCTX_SERVER, kIidDomDocument,
                                  reinterpret_cast<void**>(document.Receive()))))
        return general;
    BSTR text = ::SysAllocString(xml);
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = document->loadXML(text, &ok);
    ::SysFreeString(text);
    if (FAILED(hr) || ok != VARIANT_TRUE) return general;
    BSTR query = ::SysAllocString(L"//General");
    document->selectSingleNode(query, general.Receive());
    ::SysFreeString(query);
    return general;
}

}  // namespace qh::test
