/*
 * Copies a resource of the program's resource module into a heap buffer that the caller owns;
 * ExtractById only builds the name and leaves the work to Extract.
 */
#include "UTResourceExtract.h"

#include <afxwin.h>
#include <qh/WideFormat.h>

#include <cstring>
#include <new>

#include "UTLog.h"

CUTResourceBuffer* CUTResourceExtract::Extract(LPCWSTR lpszType, LPCWSTR lpszName) {
    HMODULE hModule = AfxGetResourceHandle();
    HRSRC hResource = ::FindResourceW(hModule, lpszName, lpszType);
    if (hResource == nullptr) {
        UT_LOG_ERROR(L"FindResource - fail");
        return nullptr;
    }
    HGLOBAL hGlobal = ::LoadResource(hModule, hResource);
    if (hGlobal == nullptr) {
        UT_LOG_ERROR(L"LoadResource - fail");
        return nullptr;
    }
    DWORD dwSize = ::SizeofResource(hModule, hResource);
    const void* pBytes = ::LockResource(hGlobal);
    if (pBytes == nullptr) {
        UT_LOG_ERROR(L"LockResource - fail");
        return nullptr;
    }
    CUTResourceBuffer* pBuffer = new CUTResourceBuffer;
    // For 10 resource bytes this allocates 12, with the zeros at 10 and 11, and m_dwSize stays 10.
    // A failed allocation leaves a null pointer and size 0.
    pBuffer->m_pData = new (std::nothrow) BYTE[static_cast<size_t>(dwSize) + 2];
    if (pBuffer->m_pData != nullptr) {
        std::memcpy(pBuffer->m_pData, pBytes, dwSize);
        pBuffer->m_pData[dwSize] = 0;
        pBuffer->m_pData[dwSize + 1] = 0;
        pBuffer->m_dwSize = dwSize;
    }
    return pBuffer;
}

CUTResourceBuffer* CUTResourceExtract::ExtractById(LPCWSTR lpszType, int nId) {
    // FindResourceW reads a name of # and decimal digits as an integer identifier, so 101 becomes
    // "#101" and finds resource 101.
    std::wstring name = qh::format(L"#%d", nId);
    return Extract(lpszType, name.c_str());
}
