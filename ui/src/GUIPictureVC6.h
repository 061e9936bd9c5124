#pragma once
// An image held as a system picture object (IPicture) created from the
// image file's bytes (GIF, and whatever else the system decodes), drawn at
// its natural size, scaled, stretched or in part.

#include <afxwin.h>
#include <ocidl.h>

#include "UTComPtr.h"

class CGUIPictureVC6 {
public:
    CGUIPictureVC6() = default;
    CGUIPictureVC6(const CGUIPictureVC6&) = delete;
    CGUIPictureVC6& operator=(const CGUIPictureVC6&) = delete;

    virtual BOOL IsLoaded() const;
    // Each load releases a loaded picture first.
    virtual BOOL LoadFromFile(LPCWSTR lpszPath);
    // A type of 0 or a numeric type below 23 is refused.
    virtual BOOL LoadFromResource(LPCWSTR lpszType, LPCWSTR lpszName);
    // The resource named "#<id>" (a numeric type below 23 is refused).
    virtual BOOL LoadFromResourceId(LPCWSTR lpszType, int nId);
    // Not supported: logs and returns FALSE.
    virtual BOOL SaveAs(LPCWSTR lpszPath);
    virtual void Unload();
    // Every Render returns FALSE when nothing is loaded.
    virtual BOOL Render(CDC* pDC, int x, int y, double dScale);
    virtual BOOL Render(CDC* pDC, double dScale);
    virtual BOOL Render(CDC* pDC, int x, int y, int nWidth, int nHeight);
    virtual BOOL Render(CDC* pDC, int x, int y);
    virtual BOOL Render(CDC* pDC);
    // The source rectangle is in pixels of the natural size.
    virtual BOOL Render(CDC* pDC, int x, int y, int nWidth, int nHeight, int xSrc, int ySrc, int nSrcWidth,
                        int nSrcHeight);
    // The natural size in pixels for the device context; (0, 0) when nothing is loaded.
    virtual CSize GetSize(CDC* pDC) const;
    // Fixed answers of a still image.
    virtual void Refresh();
    virtual BYTE GetAlpha() const;
    virtual BOOL IsAnimated() const;
    virtual DWORD GetRenderModes() const;
    virtual BOOL SupportsRenderModes(DWORD dwModes) const;
    virtual ~CGUIPictureVC6();

    // Creates the picture object from the bytes of an image file.
    BOOL LoadFromMemory(const void* pData, DWORD dwLength);
    // The picture object itself (no reference added); null when nothing is loaded.
    IPicture* GetPicture() const { return m_picture.Get(); }

    // Conversions between HIMETRIC units and pixels at a resolution.
    static int HimetricToPixels(long lHimetric, int nPixelsPerInch) {
        return ::MulDiv(static_cast<int>(lHimetric), nPixelsPerInch, 2540);
    }
    static long PixelsToHimetric(int nPixels, int nPixelsPerInch) { return ::MulDiv(nPixels, 2540, nPixelsPerInch); }

private:
    // Draws the part (xSrc, ySrc, cxSrc, cySrc) in HIMETRIC, origin bottom-left.
    BOOL RenderHimetric(CDC* pDC, int x, int y, int nWidth, int nHeight, long xSrc, long ySrc, long cxSrc, long cySrc);
    CSize GetHimetricSize() const;

    CUTComPtr<IPicture> m_picture;
};
