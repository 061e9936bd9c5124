/*
 * Gives tests off-screen surfaces of a known colour that a control can draw on and whose pixels
 * can then be examined. Each class keeps a bitmap selected into a memory DC for its whole life:
 * the constructor fills it, the test passes the DC to the drawing code, and the query methods read
 * the result back with GetPixel. Canvas offers an MFC device context and can report where
 * something was drawn, while PrintCanvas holds a raw handle and can be compared with another of
 * its kind. Both free their GDI handles on destruction and therefore cannot be copied.
 */
#pragma once
// Memory bitmaps that controls paint or print into, read back pixel by pixel.

#include <afxwin.h>

#include <algorithm>
#include <utility>

namespace qh::uitest {

// A memory bitmap filled with a sentinel colour, compatible with the screen
// or 32-bit.
class Canvas {
public:
    // A pixel with this colour counts as untouched, so drawing in exactly this colour would go
    // unnoticed.
    static constexpr COLORREF kSentinel = RGB(1, 2, 3);
    enum Kind { Compatible, Dib32 };

    Canvas(int w, int h, Kind kind = Compatible) : w(w), h(h) {
        HDC screen = ::GetDC(nullptr);
        dc.Attach(::CreateCompatibleDC(screen));
        if (kind == Dib32) {
            BITMAPINFO info = {};
            info.bmiHeader.biSize = sizeof(info.bmiHeader);
            info.bmiHeader.biWidth = w;
            // A negative height makes the bitmap top-down, with row 0 first in memory.
            info.bmiHeader.biHeight = -h;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            void* bits = nullptr;
            m_bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        } else {
            // Made from the screen DC on purpose: a new memory DC holds a monochrome bitmap, and a
            // bitmap compatible with it would be monochrome too.
            m_bitmap = ::CreateCompatibleBitmap(screen, w, h);
        }
        ::ReleaseDC(nullptr, screen);
        m_old = ::SelectObject(dc, m_bitmap);
        dc.FillSolidRect(0, 0, w, h, kSentinel);
    }
    // The bitmap is deselected before it is deleted, and Detach takes the handle from the CDC so
    // that its destructor does not delete it again.
    ~Canvas() {
        ::SelectObject(dc, m_old);
        ::DeleteDC(dc.Detach());
        ::DeleteObject(m_bitmap);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    // Outside the bitmap GetPixel returns CLR_INVALID, which equals no real colour.
    COLORREF at(int x, int y) const { return dc.GetPixel(x, y); }
    // Pixels of the colour in the columns from x0 on.
    int count(COLORREF clr, int x0 = 0) const {
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = x0; x < w; ++x) n += at(x, y) == clr;
        return n;
    }
    // First and last rows holding a pixel of any colour but the background.
    std::pair<int, int> rows(COLORREF background) const {
        // Both stay -1 when the whole canvas has the background colour.
        int first = -1, last = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (at(x, y) != background) {
                    if (first < 0) first = y;
                    last = y;
                }
        return {first, last};
    }
    // Smallest rectangle (right and bottom inclusive) around the pixels of any colour but the background.
    CRect box(COLORREF background) const {
        // Starts inverted so that the first pixel found sets all four sides: a lone pixel at (3,
        // 2) gives (3, 2, 3, 2). As the far sides are inclusive, Width() is one less than the
        // columns covered. An empty canvas returns (w, h, -1, -1).
        CRect r(w, h, -1, -1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (at(x, y) != background) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x);
                    r.bottom = std::max<LONG>(r.bottom, y);
                }
        return r;
    }
    CDC dc;
    int w, h;

private:
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
};

// A 32-bit memory bitmap, grey at the start, that controls print into.
class PrintCanvas {
public:
    static constexpr COLORREF kGrey = RGB(128, 128, 128);

    PrintCanvas(int width, int height) : m_width(width), m_height(height) {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = width;
        bi.bmiHeader.biHeight = -height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        m_dc = CreateCompatibleDC(nullptr);
        // The header sets the 32-bit format, so the monochrome default of the memory DC does not
        // matter here.
        m_bitmap = CreateDIBSection(m_dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_old = SelectObject(m_dc, m_bitmap);
        RECT all = {0, 0, width, height};
        HBRUSH grey = CreateSolidBrush(kGrey);
        FillRect(m_dc, &all, grey);
        DeleteObject(grey);
    }
    ~PrintCanvas() {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    PrintCanvas(const PrintCanvas&) = delete;
    PrintCanvas& operator=(const PrintCanvas&) = delete;
    HDC dc() const { return m_dc; }
    // FromHandle may return a temporary object that MFC deletes in idle time, so the pointer
    // should be used at once and not stored.
    CDC* cdc() const { return CDC::FromHandle(m_dc); }
    COLORREF at(int x, int y) const { return GetPixel(m_dc, x, y); }
    int count(COLORREF clr) const {
        int n = 0;
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                if (at(x, y) == clr) ++n;
        return n;
    }
    // Scans this canvas's size: extra pixels of a larger one are ignored, while a smaller one
    // differs because reads outside it give CLR_INVALID.
    bool sameAs(const PrintCanvas& other) const {
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                if (at(x, y) != other.at(x, y)) return false;
        return true;
    }

private:
    int m_width, m_height;
    HDC m_dc;
    HBITMAP m_bitmap;
    HGDIOBJ m_old;
};

}  // namespace qh::uitest
