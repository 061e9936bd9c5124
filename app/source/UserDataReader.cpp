/*
 * Turns the embedded customisation document into typed settings. The process's reader has the
 * shared XML parser load the document and keeps its General node; a getter then finds its section
 * below that node, takes an element's text and converts it. A missing node, section or element
 * travels through these steps as null and then as empty text, so the getters need no error path of
 * their own. The device list is walked with an iterator that holds the position between calls.
 */
#include "UserDataReader.h"

#include "GUIFontInfo.h"
#include "LogScope.h"
#include "Singleton.h"
#include "UTXMLParser.h"

namespace {

const int kDocumentResourceId = 301;

}  // namespace

// The product decides only between equal vendors: (A, Z) sorts before (B, A). This is a strict
// ordering, as sorted containers need, and equal pairs compare false both ways.
bool operator<(const MatchingDeviceCriteria& a, const MatchingDeviceCriteria& b) {
    const int vendor = wcscmp(a.m_strVendor, b.m_strVendor);
    if (vendor != 0) return vendor < 0;
    return wcscmp(a.m_strProduct, b.m_strProduct) < 0;
}

CUserDataReader* CUserDataReader::Instance() {
    return vorn::TSimpleSingleton<CUserDataReader, 1>::Instance();
}

CUserDataReader::CUserDataReader() {
    LoadDocument();
}

CUserDataReader::CUserDataReader(IXMLDOMNode* pGeneral) : m_general(pGeneral) {}

CUserDataReader::~CUserDataReader() = default;

// A document that the shared parser already holds is not loaded again. The default font is set
// even when loading failed; the result reports only whether the document is there.
BOOL CUserDataReader::LoadDocument() {
    CUTXMLParser* parser = CUTXMLParser::GetInstance();
    if (parser == nullptr) return FALSE;
    if (!parser->IsLoaded()) parser->LoadDocument(kDocumentResourceId);
    m_general = parser->GetGeneralNode();

    LOGFONTW font = {};
    // A negative height asks for character height instead of cell height: 11 pixels is about 8
    // points at 96 dpi.
    font.lfHeight = -11;
    font.lfWidth = 0;
    font.lfWeight = FW_NORMAL;
    font.lfItalic = FALSE;
    font.lfUnderline = FALSE;
    font.lfStrikeOut = FALSE;
    font.lfCharSet = ANSI_CHARSET;
    font.lfOutPrecision = OUT_STRING_PRECIS;
    font.lfClipPrecision = CLIP_STROKE_PRECIS;
    font.lfQuality = NONANTIALIASED_QUALITY;
    font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    wcscpy_s(font.lfFaceName, L"Tahoma");
    CGUIFontInfo::SetDefault(font);
    return parser->IsLoaded();
}

// The node is returned in an owning pointer, so it outlives the temporary wrapper used for the
// search.
CUTComPtr<IXMLDOMNode> CUserDataReader::GetSection(LPCWSTR lpszName) const {
    if (!m_general) return CUTComPtr<IXMLDOMNode>();
    return CUTComPtr<IXMLDOMNode>(CUTXMLNode(m_general.Get()).FindDescendant(lpszName).GetNode());
}

CString CUserDataReader::GetElementText(IXMLDOMNode* pNode, LPCWSTR lpszName) {
    CString text;
    // Text that a failed look-up may have left behind is dropped, so failure always reads as
    // empty.
    if (pNode == nullptr || !CUTXMLItem(pNode).GetText(lpszName, text)) text.Empty();
    return text;
}

int CUserDataReader::GetIntValue(IXMLDOMNode* pNode, LPCWSTR lpszName) {
    // FromString leaves the value alone on failure, so this 0 is the fallback: "12" gives 12,
    // while "12a", an empty text or a number too large for int gives 0.
    int value = 0;
    FromString<int>(std::wstring(GetElementText(pNode, lpszName)), value);
    return value;
}

int CUserDataReader::GetPasswordValue(LPCWSTR lpszName) const {
    // The section's owning pointer is a temporary that lives until the call returns, which keeps
    // the raw pointer valid.
    return GetIntValue(GetSection(L"PasswordConfiguration").Get(), lpszName);
}

int CUserDataReader::GetPasswordMaxLength() const {
    return GetPasswordValue(L"PasswordMaxLength");
}
int CUserDataReader::GetPasswordMinLength() const {
    return GetPasswordValue(L"PasswordMinLength");
}
int CUserDataReader::GetPasswordMaxNOANotify() const {
    return GetPasswordValue(L"PasswordMaxNOANotify");
}
bool CUserDataReader::GetPasswordIsAlpha() const {
    return GetPasswordValue(L"PasswordIsAlpha") != 0;
}
int CUserDataReader::GetPasswordVerifyType() const {
    return GetPasswordValue(L"PasswordVerifyType");
}
int CUserDataReader::GetHintMaxLength() const {
    return GetPasswordValue(L"HintMaxLength");
}

CString CUserDataReader::GetInstallFolderName() const {
    CString name = GetElementText(GetSection(L"CustomizationSettings").Get(), L"InstallFolderName");
    if (name.IsEmpty()) {
        CLogScope trace(L"can't find installation folder name in pack file, return Brimsel", TRUE);
        name = L"Brimsel";
    }
    return name;
}

int CUserDataReader::GetDeviceWaitTime() const {
    int value = 0;
    const CString text = GetElementText(GetSection(L"CustomizationSettings").Get(), L"DeviceWaitTime");
    // Zero and negative numbers fall back too: "40000" gives 40000, but "0", "-5" and "abc" give
    // 25000.
    if (!FromString<int>(std::wstring(text), value) || value <= 0) return DEFAULT_DEVICE_WAIT_TIME;
    return value;
}

CMatchingDevicesIterator CUserDataReader::GetMatchingDevices() const {
    return CMatchingDevicesIterator(GetSection(L"MatchingDevices").Get());
}

MatchingDeviceCriteria* CUserDataReader::GetNextMatchingDevice(CMatchingDevicesIterator& iterator) const {
    if (!iterator.IsValid()) {
        CLogScope trace(L"m_pCollection not valid", TRUE);
        return nullptr;
    }
    // The collection wrapper keeps the walk's position, so the first call must use FirstChild and
    // later ones NextChild. An iterator therefore serves one pass.
    CUTXMLItem entry = iterator.m_bStarted ? iterator.m_pCollection.NextChild() : iterator.m_pCollection.FirstChild();
    iterator.m_bStarted = true;
    if (!entry.IsValid()) return nullptr;
    // An entry that lacks one of the names is still returned, with that text empty.
    return new MatchingDeviceCriteria(GetElementText(entry.GetNode(), L"VendorSCSIName"),
                                      GetElementText(entry.GetNode(), L"ProductSCSIName"));
}
