/*
 * Hands the picture calls on to a CGUIPictureVC6 object without checks or state of its own, so
 * results and failures are those of that class. The object is created in the constructor and kept
 * until the destructor, which is why the forwarders use the pointer without a null test.
 */
#pragma once
// One image drawn at its natural size, scaled, stretched or in part; a
// facade over its implementation, to which every operation is forwarded.

#include "GUIPictureVC6.h"

class CGUIPicture {
public:
    CGUIPicture();
    // A copy would share the pointer, and both destructors would delete it.
    CGUIPicture(const CGUIPicture&) = delete;
    CGUIPicture& operator=(const CGUIPicture&) = delete;

    virtual BOOL IsLoaded() const { return m_pImpl->IsLoaded(); }
    virtual BOOL LoadFromFile(LPCWSTR lpszPath) { return m_pImpl->LoadFromFile(lpszPath); }
    virtual BOOL LoadFromResource(LPCWSTR lpszType, LPCWSTR lpszName) {
        return m_pImpl->LoadFromResource(lpszType, lpszName);
    }
    virtual BOOL LoadFromResourceId(LPCWSTR lpszType, int nId) { return m_pImpl->LoadFromResourceId(lpszType, nId); }
    virtual BOOL SaveAs(LPCWSTR lpszPath) { return m_pImpl->SaveAs(lpszPath); }
    // The implementation object itself stays, so another picture can be loaded afterwards.
    virtual void Unload() { m_pImpl->Unload(); }
    // The argument count picks the overload: Render(pDC, 2) doubles the size, while Render(pDC, 2,
    // 2) moves the image.
    virtual BOOL Render(CDC* pDC, int x, int y, double dScale) { return m_pImpl->Render(pDC, x, y, dScale); }
    virtual BOOL Render(CDC* pDC, double dScale) { return m_pImpl->Render(pDC, dScale); }
    virtual BOOL Render(CDC* pDC, int x, int y, int nWidth, int nHeight) {
        return m_pImpl->Render(pDC, x, y, nWidth, nHeight);
    }
    virtual BOOL Render(CDC* pDC, int x, int y) { return m_pImpl->Render(pDC, x, y); }
    virtual BOOL Render(CDC* pDC) { return m_pImpl->Render(pDC); }
    virtual BOOL Render(CDC* pDC, int x, int y, int nWidth, int nHeight, int xSrc, int ySrc, int nSrcWidth,
                        int nSrcHeight) {
        return m_pImpl->Render(pDC, x, y, nWidth, nHeight, xSrc, ySrc, nSrcWidth, nSrcHeight);
    }
    virtual CSize GetSize(CDC* pDC) const { return m_pImpl->GetSize(pDC); }
    virtual void Refresh() { m_pImpl->Refresh(); }
    virtual BYTE GetAlpha() const { return m_pImpl->GetAlpha(); }
    virtual BOOL IsAnimated() const { return m_pImpl->IsAnimated(); }
    virtual DWORD GetRenderModes() const { return m_pImpl->GetRenderModes(); }
    virtual BOOL SupportsRenderModes(DWORD dwModes) const { return m_pImpl->SupportsRenderModes(dwModes); }
    // Destroys the implementation, which releases a loaded picture.
    virtual ~CGUIPicture();

    // Ownership stays here: the pointer must not be deleted or used after this object is gone.
    CGUIPictureVC6* GetImpl() const { return m_pImpl; }

private:
    CGUIPictureVC6* m_pImpl;  // owned
};
