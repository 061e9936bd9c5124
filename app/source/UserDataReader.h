#pragma once
// The application's own keys of the customisation document, all below its
// General node: password policy numbers, the list of served drives, the
// install folder name and the device wait.

#include <afxwin.h>
#include <msxml2.h>

#include <sstream>
#include <string>

#include "UTComPtr.h"
#include "UTXMLNode.h"

// Reads a decimal integer from the text: true only when a number was read and
// nothing but white space follows it; otherwise the value is left unchanged.
template <class T>
bool FromString(const std::wstring& strText, T& value) {
    std::wistringstream stream(strText);
    T read{};
    if (!(stream >> read)) return false;
    stream >> std::ws;
    if (!stream.eof()) return false;
    value = read;
    return true;
}

// One served drive: vendor and product names as the drive reports them.
struct MatchingDeviceCriteria {
    CString m_strVendor;
    CString m_strProduct;

    MatchingDeviceCriteria() = default;
    MatchingDeviceCriteria(LPCWSTR lpszVendor, LPCWSTR lpszProduct)
        : m_strVendor(lpszVendor), m_strProduct(lpszProduct) {}
};

// Ordered by vendor, then product; code units compared, case-sensitive.
bool operator<(const MatchingDeviceCriteria& a, const MatchingDeviceCriteria& b);

// Walk over the entries of the MatchingDevices list.
class CMatchingDevicesIterator {
public:
    CMatchingDevicesIterator() = default;
    explicit CMatchingDevicesIterator(IXMLDOMNode* pCollection) : m_pCollection(pCollection) {}

    BOOL IsValid() const { return m_pCollection.IsValid(); }

private:
    friend class CUserDataReader;
    CUTXMLNode m_pCollection;
    bool m_bStarted = false;
};

class CUserDataReader {
public:
    // The process's reader; its construction loads the document (resource
    // type 23, id 301) and sets the framework's default font.
    static CUserDataReader* Instance();

    // A reader over a General node of the caller's (null: nothing found).
    explicit CUserDataReader(IXMLDOMNode* pGeneral);
    virtual ~CUserDataReader();

    // The first element of that name below the General node, or null.
    CUTComPtr<IXMLDOMNode> GetSection(LPCWSTR lpszName) const;
    // The text of the first element of that name below the node; empty when
    // there is none.
    static CString GetElementText(IXMLDOMNode* pNode, LPCWSTR lpszName);
    // That text as a decimal integer; 0 when the element is absent or its
    // text is not a number.
    static int GetIntValue(IXMLDOMNode* pNode, LPCWSTR lpszName);

    int GetPasswordMaxLength() const;
    int GetPasswordMinLength() const;
    int GetPasswordMaxNOANotify() const;
    bool GetPasswordIsAlpha() const;
    int GetPasswordVerifyType() const;
    int GetHintMaxLength() const;
    // "Brimsel" when the name is absent or empty.
    CString GetInstallFolderName() const;
    // How long the program waits for its drive, in milliseconds:
    // CustomizationSettings/DeviceWaitTime, or 25000 when it is absent, not a
    // number or not positive.
    int GetDeviceWaitTime() const;
    enum { DEFAULT_DEVICE_WAIT_TIME = 25000 };

    // An iterator over the children of the first MatchingDevices element.
    CMatchingDevicesIterator GetMatchingDevices() const;
    // The next entry (the first on the first call) as a new object the caller
    // owns, or null after the last one or without a list.
    MatchingDeviceCriteria* GetNextMatchingDevice(CMatchingDevicesIterator& iterator) const;

protected:
    // Loads the embedded document and reads from its General node.
    CUserDataReader();
    BOOL LoadDocument();

private:
    CUserDataReader(const CUserDataReader&) = delete;
    CUserDataReader& operator=(const CUserDataReader&) = delete;

    int GetPasswordValue(LPCWSTR lpszName) const;

    CUTComPtr<IXMLDOMNode> m_general;
};
