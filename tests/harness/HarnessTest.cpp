// The Wine test bed's own guarantees that the system relies on: named kernel
// objects and the registry shared between processes, and the MSXML DOM.
#include <gtest/gtest.h>
#include <msxml2.h>
#include <objbase.h>
#include <windows.h>

#include <string>

#include "TestSupport.h"

using qh::test::besideProgram;
using qh::test::ChildProcess;

namespace {

// Starts HarnessChild.exe as a second process to show that named mutexes, events and registry
// values cross process borders, then loads and queries XML through MSXML's COM interfaces. The
// kernel-object and registry tests put this process's id into their names and hand those names to
// the child on its command line. The MSXML tests need a live ComScope around loadDocument and
// around every interface pointer it leads to.
std::wstring unique(const wchar_t* stem) { return stem + std::to_wstring(GetCurrentProcessId()); }

TEST(HarnessKernelObjects, NamedMutexHeldElsewhereThenAbandoned) {
    const std::wstring name = unique(L"QhHarnessMutex");
    const std::wstring readyName = unique(L"QhHarnessReady");
    const std::wstring quitName = unique(L"QhHarnessQuit");
    // Both events must exist before the child starts: it only opens them by name and exits with 3
    // when that fails.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
    HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, quitName.c_str());
    ASSERT_TRUE(ready && quit);

    ChildProcess child(L"\"" + besideProgram(L"HarnessChild.exe") + L"\" mutex-hold " + name + L" " + readyName +
                       L" " + quitName);
    ASSERT_TRUE(child.started());
    // The child signals only after it owns the mutex, so from here on the mutex is held elsewhere.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 20000));

    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(nullptr, mutex);
    // CreateMutexW succeeds for an existing name too; only the last error tells that the child's
    // object was opened.
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(mutex, 0));

    SetEvent(quit);
    // The handle opened above keeps the mutex alive after the child's exit; without it the
    // abandoned state would vanish with the object.
    EXPECT_EQ(0u, child.wait());
    EXPECT_EQ(static_cast<DWORD>(WAIT_ABANDONED), WaitForSingleObject(mutex, 5000));
    // WAIT_ABANDONED grants ownership like WAIT_OBJECT_0, so this release is due and must succeed.
    EXPECT_TRUE(ReleaseMutex(mutex));
    // Once released by its new owner the mutex is an ordinary one again.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    CloseHandle(ready);
    CloseHandle(quit);
}

TEST(HarnessRegistry, ValueWrittenByOneProcessIsReadByAnother) {
    const std::wstring subkey = L"Software\\QuillhavenHarness\\" + unique(L"p");
    const std::wstring data = L"written by the child \x00e9\x65e5";
    ASSERT_EQ(0u, qh::test::runProcess(L"\"" + besideProgram(L"HarnessChild.exe") + L"\" reg-write \"" + subkey +
                                       L"\" Answer \"" + data + L"\""));
    wchar_t buffer[128] = {};
    // In bytes, as RegGetValueW expects, not in characters.
    DWORD size = sizeof buffer;
    ASSERT_EQ(ERROR_SUCCESS,
              RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), L"Answer", RRF_RT_REG_SZ, nullptr, buffer, &size));
    EXPECT_EQ(data, buffer);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QuillhavenHarness");
}

// Declared first in a test, so that COM is left only after the test's interfaces are released.
class ComScope {
public:
    // S_FALSE (already initialized) counts as success and also needs its CoUninitialize.
    ComScope() { m_ok = SUCCEEDED(CoInitialize(nullptr)); }
    ~ComScope() {
        if (m_ok) CoUninitialize();
    }

private:
    bool m_ok;
};

// Asked for at creation because setProperty, which selects XPath, belongs to IXMLDOMDocument2 and
// not to IXMLDOMDocument.
const IID kIIDXMLDOMDocument2 = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// Loads a UTF-8 document from a stream over global memory.
IXMLDOMDocument2* loadDocument(const char* utf8) {
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(L"Msxml2.DOMDocument.3.0", &clsid))) return nullptr;
    IXMLDOMDocument2* doc = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kIIDXMLDOMDocument2,
                                reinterpret_cast<void**>(&doc))))
        return nullptr;
    size_t n = strlen(utf8);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, n);
    memcpy(GlobalLock(memory), utf8, n);
    GlobalUnlock(memory);
    IStream* stream = nullptr;
    // TRUE gives the memory to the stream, which frees it at its last release; no GlobalFree may
    // follow.
    CreateStreamOnHGlobal(memory, TRUE, &stream);
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_UNKNOWN;
    source.punkVal = stream;
    VARIANT_BOOL ok = VARIANT_FALSE;
    // With synchronous loading the tree and `ok` are final when load returns.
    doc->put_async(VARIANT_FALSE);
    HRESULT hr = doc->load(source, &ok);
    // `source` borrows the pointer without a reference of its own, so a VariantClear as well would
    // release it twice.
    stream->Release();
    // Malformed XML yields S_FALSE, which FAILED lets pass; `ok` catches it.
    if (FAILED(hr) || ok != VARIANT_TRUE) {
        doc->Release();
        return nullptr;
    }
    return doc;
}

std::wstring textOf(IXMLDOMNode* node) {
    BSTR text = nullptr;
    node->get_text(&text);
    std::wstring s = text ? text : L"";
    SysFreeString(text);
    return s;
}

TEST(HarnessMsxml, LoadsUtf8FromGlobalMemoryAndSelectsByChildText) {
    ComScope com;
    const char* xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<UserData><General><Title>Caf\xc3\xa9</Title></General>"
        "<Dialog><ID>204</ID><Name>first</Name></Dialog>"
        "<Dialog><ID>205</ID><Name>second \xe6\x97\xa5</Name></Dialog></UserData>";
    IXMLDOMDocument2* doc = loadDocument(xml);
    ASSERT_NE(nullptr, doc);
    BSTR lang = SysAllocString(L"SelectionLanguage");
    VARIANT xpath;
    VariantInit(&xpath);
    xpath.vt = VT_BSTR;
    xpath.bstrVal = SysAllocString(L"XPath");
    // MSXML 3.0 starts with its older XSLPattern language, so XPath must be chosen before the
    // queries.
    EXPECT_EQ(S_OK, doc->setProperty(lang, xpath));
    VariantClear(&xpath);
    SysFreeString(lang);

    IXMLDOMElement* root = nullptr;
    ASSERT_EQ(S_OK, doc->get_documentElement(&root));
    BSTR rootName = nullptr;
    root->get_tagName(&rootName);
    EXPECT_STREQ(L"UserData", rootName);
    SysFreeString(rootName);
    root->Release();

    // The predicate compares the text of the ID child, so 205 skips the first Dialog and yields
    // the second one's Name.
    BSTR query = SysAllocString(L"//*[ID=\"205\"]/Name");
    IXMLDOMNode* node = nullptr;
    ASSERT_EQ(S_OK, doc->selectSingleNode(query, &node));
    SysFreeString(query);
    EXPECT_EQ(L"second \x65e5", textOf(node));
    node->Release();

    query = SysAllocString(L"//*[ID=\"999\"]");
    node = nullptr;
    // No match is S_FALSE with a null node, not an error code.
    EXPECT_EQ(S_FALSE, doc->selectSingleNode(query, &node));
    EXPECT_EQ(nullptr, node);
    SysFreeString(query);
    doc->Release();
}

TEST(HarnessMsxml, BrokenDocumentDoesNotLoad) {
    ComScope com;
    EXPECT_EQ(nullptr, loadDocument("<UserData><Dialog></UserData>"));
}

}  // namespace
