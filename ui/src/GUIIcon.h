#pragma once
// An owned icon handle and its square size.

#include <afxwin.h>

class CGUIIcon {
public:
    CGUIIcon() = default;
    CGUIIcon(const CGUIIcon&) = delete;
    CGUIIcon& operator=(const CGUIIcon&) = delete;
    virtual ~CGUIIcon() { Destroy(); }

    // Size codes: 0 system default, 1 16, 2 24, 3 32, 4 48, 5 64, 6 96 pixels.
    // Any other code is logged and counts as 0.
    static int SizeFromCode(int nSizeCode);

    // Loads the icon resource at the code's size (the previous icon is destroyed).
    BOOL Load(UINT nIconId, int nSizeCode);
    // Takes over the handle; the size becomes 0 (unknown).
    BOOL Attach(HICON hIcon);
    BOOL IsLoaded() const { return m_hIcon != nullptr; }
    HICON GetHandle() const { return m_hIcon; }
    CSize GetSize() const { return CSize(m_wSize, m_wSize); }
    BOOL Draw(CDC* pDC, int x, int y, int cx, int cy, UINT istepIfAniCur = 0, HBRUSH hbrFlickerFreeDraw = nullptr,
              UINT diFlags = DI_NORMAL);
    BOOL DrawState(CDC* pDC, int x, int y, int cx, int cy, UINT nFlags = DSS_NORMAL);
    // DrawState at the code's size, or at the stored size when the code gives 0.
    BOOL DrawSized(CDC* pDC, int x, int y, int nSizeCode);
    void Destroy();

private:
    HICON m_hIcon = nullptr;
    WORD m_wSize = 0;
};
