/*
 * Loads an image into an OLE IPicture and draws it. File and resource loads both end in
 * LoadFromMemory, which feeds the bytes to OleLoadPicture through a stream. A load drops the
 * former picture first, so a failed one leaves none. The Render overloads come down to
 * RenderHimetric, which takes the target in device units and the source in himetric units of 0.01
 * mm. Pixel sizes therefore depend on the resolution of the device context passed in.
 */
#include "GUIPictureVC6.h"

#include <olectl.h>
#include <qh/WideFormat.h>

#include <cstring>
#include <memory>
#include <new>

#include "UTLog.h"
#include "UTResourceExtract.h"

namespace {

// The lowest resource type that is not one of the system's predefined types.
const WORD kFirstCustomType = 23;

bool IsRefusedType(LPCWSTR lpszType) {
    // IS_INTRESOURCE is tested first, because the low word of a real string pointer could be below
    // 23 by chance. RT_BITMAP, which is 2, is refused; a type given by a string name passes.
    return lpszType == nullptr ||
           (IS_INTRESOURCE(lpszType) && LOWORD(reinterpret_cast<ULONG_PTR>(lpszType)) < kFirstCustomType);
}

// Pixels per logical inch of the device context, or of the screen without one.
CSize PixelsPerInch(CDC* pDC) {
    // GetSafeHdc accepts a null CDC pointer, so callers may pass none and get the screen's
    // resolution.
    HDC hDC = pDC->GetSafeHdc();
    if (hDC != nullptr) return CSize(::GetDeviceCaps(hDC, LOGPIXELSX), ::GetDeviceCaps(hDC, LOGPIXELSY));
    HDC hScreen = ::GetDC(nullptr);
    CSize ppi(::GetDeviceCaps(hScreen, LOGPIXELSX), ::GetDeviceCaps(hScreen, LOGPIXELSY));
    ::ReleaseDC(nullptr, hScreen);
    return ppi;
}

}  // namespace

CGUIPictureVC6::~CGUIPictureVC6() {
    Unload();
}

BOOL CGUIPictureVC6::IsLoaded() const {
    return m_picture ? TRUE : FALSE;
}

void CGUIPictureVC6::Unload() {
    m_picture.Release();
}

BOOL CGUIPictureVC6::LoadFromMemory(const void* pData, DWORD dwLength) {
    Unload();
    if (pData == nullptr || dwLength == 0) return FALSE;
    // CreateStreamOnHGlobal needs a movable block, and the copy lets callers free their bytes on
    // return.
    HGLOBAL hGlobal = ::GlobalAlloc(GMEM_MOVEABLE, dwLength);
    void* pBlock = hGlobal != nullptr ? ::GlobalLock(hGlobal) : nullptr;
    if (pBlock == nullptr) {
        if (hGlobal != nullptr) ::GlobalFree(hGlobal);
        UT_LOG_ERROR(L"Create Stream fail\n");
        return FALSE;
    }
    std::memcpy(pBlock, pData, dwLength);
    ::GlobalUnlock(hGlobal);

    // The stream owns the block and frees it when released.
    CUTComPtr<IStream> stream;
    if (FAILED(::CreateStreamOnHGlobal(hGlobal, TRUE, stream.Receive())) || !stream) {
        // Without a stream the block still belongs to this method and must be freed by hand. Once
        // the stream exists, its release does that, so the later failure path has no GlobalFree.
        stream.Release();
        ::GlobalFree(hGlobal);
        UT_LOG_ERROR(L"Create Stream fail\n");
        return FALSE;
    }
    HRESULT hr = ::OleLoadPicture(stream.Get(), static_cast<LONG>(dwLength), FALSE, IID_IPicture,
                                  reinterpret_cast<void**>(m_picture.Receive()));
    stream.Release();
    if (FAILED(hr) || !m_picture) {
        m_picture.Release();
        UT_LOG_ERROR(L"Ole Load fail\n");
        return FALSE;
    }
    return TRUE;
}

BOOL CGUIPictureVC6::LoadFromResource(LPCWSTR lpszType, LPCWSTR lpszName) {
    Unload();
    if (IsRefusedType(lpszType)) return FALSE;
    std::unique_ptr<CUTResourceBuffer> bytes(CUTResourceExtract::Extract(lpszType, lpszName));
    if (!bytes || bytes->GetSize() == 0) return FALSE;
    return LoadFromMemory(bytes->GetData(), bytes->GetSize());
}

BOOL CGUIPictureVC6::LoadFromResourceId(LPCWSTR lpszType, int nId) {
    // LoadFromResource refuses the type again, but unloads the old picture first, as the other
    // loads do.
    if (IsRefusedType(lpszType)) return LoadFromResource(lpszType, MAKEINTRESOURCEW(nId));
    // Windows reads a resource name such as #130 as the integer id 130.
    std::wstring name = qh::format(L"#%d", nId);
    return LoadFromResource(lpszType, name.c_str());
}

BOOL CGUIPictureVC6::LoadFromFile(LPCWSTR lpszPath) {
    Unload();
    if (lpszPath == nullptr) return FALSE;
    HANDLE hFile =
        ::CreateFileW(lpszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return FALSE;
    BOOL bResult = FALSE;
    DWORD dwSize = ::GetFileSize(hFile, nullptr);
    if (dwSize != 0 && dwSize != INVALID_FILE_SIZE) {
        // The nothrow form turns lack of memory into a FALSE result, with the file handle still
        // closed below. The extra byte holds a closing zero that is not counted in the length
        // passed on.
        std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[static_cast<size_t>(dwSize) + 1]);
        DWORD dwRead = 0;
        // A short read counts as a failure, so a partly read image is not decoded.
        if (buffer && ::ReadFile(hFile, buffer.get(), dwSize, &dwRead, nullptr) && dwRead == dwSize) {
            buffer[dwSize] = 0;
            bResult = LoadFromMemory(buffer.get(), dwSize);
        }
    }
    ::CloseHandle(hFile);
    return bResult;
}

BOOL CGUIPictureVC6::SaveAs(LPCWSTR) {
    UT_LOG_ERROR(L"CGUIPictureVC6::SaveAs not imple\n");
    return FALSE;
}

CSize CGUIPictureVC6::GetHimetricSize() const {
    OLE_XSIZE_HIMETRIC cx = 0;
    OLE_YSIZE_HIMETRIC cy = 0;
    if (m_picture) {
        m_picture->get_Width(&cx);
        m_picture->get_Height(&cy);
    }
    return CSize(static_cast<int>(cx), static_cast<int>(cy));
}

CSize CGUIPictureVC6::GetSize(CDC* pDC) const {
    if (!m_picture) return CSize(0, 0);
    CSize himetric = GetHimetricSize();
    CSize ppi = PixelsPerInch(pDC);
    // A width of 2540 units is one inch, thus 96 pixels at 96 pixels per inch.
    return CSize(HimetricToPixels(himetric.cx, ppi.cx), HimetricToPixels(himetric.cy, ppi.cy));
}

BOOL CGUIPictureVC6::RenderHimetric(CDC* pDC, int x, int y, int nWidth, int nHeight, long xSrc, long ySrc, long cxSrc,
                                    long cySrc) {
    if (!m_picture || pDC->GetSafeHdc() == nullptr) return FALSE;
    HRESULT hr = m_picture->Render(pDC->GetSafeHdc(), x, y, nWidth, nHeight, xSrc, ySrc, cxSrc, cySrc, nullptr);
    return SUCCEEDED(hr) ? TRUE : FALSE;
}

BOOL CGUIPictureVC6::Render(CDC* pDC, int x, int y, int nWidth, int nHeight) {
    if (!m_picture) return FALSE;
    // The whole image from its bottom-left corner with a negative height: upright.
    CSize himetric = GetHimetricSize();
    return RenderHimetric(pDC, x, y, nWidth, nHeight, 0, himetric.cy, himetric.cx, -himetric.cy);
}

BOOL CGUIPictureVC6::Render(CDC* pDC, int x, int y, double dScale) {
    if (!m_picture) return FALSE;
    CSize size = GetSize(pDC);
    // The cast drops the fraction: 33 pixels at a scale of 0.5 become 16.
    return Render(pDC, x, y, static_cast<int>(size.cx * dScale), static_cast<int>(size.cy * dScale));
}

BOOL CGUIPictureVC6::Render(CDC* pDC, double dScale) {
    return Render(pDC, 0, 0, dScale);
}

BOOL CGUIPictureVC6::Render(CDC* pDC, int x, int y) {
    if (!m_picture) return FALSE;
    CSize size = GetSize(pDC);
    return Render(pDC, x, y, size.cx, size.cy);
}

BOOL CGUIPictureVC6::Render(CDC* pDC) {
    return Render(pDC, 0, 0);
}

BOOL CGUIPictureVC6::Render(CDC* pDC, int x, int y, int nWidth, int nHeight, int xSrc, int ySrc, int nSrcWidth,
                            int nSrcHeight) {
    if (!m_picture) return FALSE;
    // An empty source area or a negative origin is refused before any conversion.
    if (xSrc < 0 || ySrc < 0 || nSrcWidth <= 0 || nSrcHeight <= 0) return FALSE;
    CSize ppi = PixelsPerInch(pDC);
    CSize himetric = GetHimetricSize();
    long hmX = PixelsToHimetric(xSrc, ppi.cx);
    long hmY = PixelsToHimetric(ySrc, ppi.cy);
    long hmWidth = PixelsToHimetric(nSrcWidth, ppi.cx);
    long hmHeight = PixelsToHimetric(nSrcHeight, ppi.cy);
    // The source is counted from the bottom edge, so the pixel row is turned round. In an image
    // 2540 units high at 96 pixels per inch, row 48 is 1270 units down and the start is 2540 -
    // 1270 = 1270. The negative height then runs downwards from there.
    return RenderHimetric(pDC, x, y, nWidth, nHeight, hmX, himetric.cy - hmY, hmWidth, -hmHeight);
}

void CGUIPictureVC6::Refresh() {}

BYTE CGUIPictureVC6::GetAlpha() const {
    return 255;
}

BOOL CGUIPictureVC6::IsAnimated() const {
    return FALSE;
}

DWORD CGUIPictureVC6::GetRenderModes() const {
    return 7;
}

BOOL CGUIPictureVC6::SupportsRenderModes(DWORD dwModes) const {
    // One shared bit is enough: against 7, modes 12 give TRUE through bit 4, while 8 and 0 give
    // FALSE.
    return (dwModes & GetRenderModes()) != 0 ? TRUE : FALSE;
}
