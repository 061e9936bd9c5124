#pragma once
// Which icon a handle shows: its pixels drawn on a 32-bit canvas, compared
// with the system's icons (a copied icon has a handle of its own).

#include <windows.h>

#include <vector>

namespace qh::uitest {

// The icon drawn at size x size on white, row by row; empty for no icon.
inline std::vector<COLORREF> IconPixels(HICON hIcon, int size) {
    std::vector<COLORREF> pixels;
    if (hIcon == nullptr || size <= 0) return pixels;
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    RECT all = {0, 0, size, size};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    if (::DrawIconEx(dc, 0, 0, hIcon, size, size, 0, nullptr, DI_NORMAL)) {
        ::GdiFlush();
        const DWORD* p = static_cast<const DWORD*>(bits);
        pixels.assign(p, p + size * size);
    }
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    return pixels;
}

// The system icon (IDI_HAND, IDI_EXCLAMATION, ...) at the system's icon size.
inline HICON SystemIcon(LPCWSTR id) {
    return static_cast<HICON>(
        ::LoadImageW(nullptr, id, IMAGE_ICON, ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), LR_SHARED));
}

}  // namespace qh::uitest
