// Regions, gradients, layered windows, icons and the off-screen drawing
// context, checked on memory bitmaps and on windows of Wine's null driver.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <string>
#include <vector>

#include "GUIBitmap.h"
#include "GUIGradient.h"
#include "GUIIcon.h"
#include "GUILayeredSupport.h"
#include "MemDC.h"
#include "UTLog.h"
#include "resource.h"

namespace {

// A 32-bit top-down bitmap selected into a memory DC, read back directly.
class Surface {
public:
    // The negative height makes the DIB top-down, so row 0 comes first in memory. At 32 bits a row
    // needs no padding, which lets at() index with y * width + x.
    Surface(int w, int h, COLORREF fill) : width(w), height(h) {
        dc.CreateCompatibleDC(nullptr);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
        old = SelectObject(dc, bitmap);
        dc.FillSolidRect(0, 0, w, h, fill);
    }
    // The former object goes back first, since GDI does not delete a bitmap that is still selected
    // into a DC. After release() the bitmap is null and there is nothing left to delete.
    ~Surface() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
    }
    // GDI may batch its calls, so they are flushed before memory is read. The DIB keeps red in the
    // high byte of the three and COLORREF keeps it in the low one: 0x00FF8000 becomes RGB(255,
    // 128, 0). The coordinates are not checked and must lie inside the bitmap.
    COLORREF at(int x, int y) const {
        GdiFlush();
        DWORD v = bits[y * width + x];
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    // Passes ownership of the bitmap to the caller. It is deselected first because a bitmap can be
    // selected into just one DC at a time.
    HBITMAP release() {
        SelectObject(dc, old);
        HBITMAP b = bitmap;
        bitmap = nullptr;
        // Selecting a font returns the previous font, so old again holds something the destructor
        // can validly select back.
        old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        return b;
    }
    CDC dc;
    int width, height;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    DWORD* bits = nullptr;
};

// The first call, without a buffer, yields the size needed; the second fills in the header
// followed by the rectangles. They are copied out, so the result outlives the buffer and the
// region. The region must not be null.
std::vector<RECT> rectsOf(HRGN region) {
    DWORD size = GetRegionData(region, 0, nullptr);
    std::vector<BYTE> data(size);
    GetRegionData(region, size, reinterpret_cast<RGNDATA*>(data.data()));
    const RGNDATA* rd = reinterpret_cast<const RGNDATA*>(data.data());
    const RECT* r = reinterpret_cast<const RECT*>(rd->Buffer);
    return std::vector<RECT>(r, r + rd->rdh.nCount);
}

TEST(BitmapRegion, SingleOpaquePixel) {
    Surface s(8, 6, RGB(255, 255, 255));
    SetPixel(s.dc, 3, 2, RGB(0, 0, 0));
    CGUIBitmap bmp;
    bmp.Attach(s.release());
    EXPECT_EQ(8, bmp.GetWidth());
    EXPECT_EQ(6, bmp.GetHeight());
    HRGN region = bmp.CreateRegion(FALSE, RGB(255, 255, 255));
    ASSERT_NE(nullptr, region);
    std::vector<RECT> rects = rectsOf(region);
    ASSERT_EQ(1u, rects.size());
    // Right and bottom are exclusive, so the pixel at (3, 2) becomes the rectangle 3, 2, 4, 3.
    EXPECT_EQ(3, rects[0].left);
    EXPECT_EQ(2, rects[0].top);
    EXPECT_EQ(4, rects[0].right);
    EXPECT_EQ(3, rects[0].bottom);
    DeleteObject(region);
    // With the top-left pixel as transparent colour the same.
    region = bmp.CreateRegion(TRUE, RGB(1, 2, 3));
    ASSERT_NE(nullptr, region);
    EXPECT_EQ(1u, rectsOf(region).size());
    DeleteObject(region);
}

// A bitmap with no opaque pixel yields a null handle and not an empty region, so callers have to
// test for null. A bitmap object that holds no image answers the same way and reports width 0.
TEST(BitmapRegion, AllTransparentGivesNone) {
    Surface s(5, 5, RGB(10, 20, 30));
    CGUIBitmap bmp;
    bmp.Attach(s.release());
    EXPECT_EQ(nullptr, bmp.CreateRegion(FALSE, RGB(10, 20, 30)));
    EXPECT_EQ(nullptr, bmp.CreateRegion(TRUE, 0));
    CGUIBitmap empty;
    EXPECT_EQ(nullptr, empty.CreateRegion(FALSE, 0));
    EXPECT_EQ(0, empty.GetWidth());
}

TEST(BitmapRegion, RunsOfARowAndRowsAreUnited) {
    // Row 0: pixels 0-1 and 4 opaque; row 1: the whole row; row 2 nothing.
    Surface s(6, 3, RGB(255, 255, 255));
    for (int x : {0, 1, 4}) SetPixel(s.dc, x, 0, RGB(0, 0, 0));
    for (int x = 0; x < 6; ++x) SetPixel(s.dc, x, 1, RGB(9, 9, 9));
    CGUIBitmap bmp;
    bmp.Attach(s.release());
    HRGN region = bmp.CreateRegion(FALSE, RGB(255, 255, 255));
    ASSERT_NE(nullptr, region);
    // The expected shape is built by hand: columns 0-1 and column 4 of row 0, then columns 0-5 of
    // row 1. Row 2 stays out because it is all white.
    HRGN expected = CreateRectRgn(0, 0, 2, 1);
    HRGN part = CreateRectRgn(4, 0, 5, 1);
    CombineRgn(expected, expected, part, RGN_OR);
    SetRectRgn(part, 0, 1, 6, 2);
    CombineRgn(expected, expected, part, RGN_OR);
    // EqualRgn compares the covered area, so the order in which the runs were joined does not
    // matter.
    EXPECT_TRUE(EqualRgn(expected, region));
    DeleteObject(part);
    DeleteObject(expected);
    DeleteObject(region);
}

TEST(BitmapRegion, ButtonMaskCutsRoundedCorners) {
    CGUIBitmap mask;
    ASSERT_TRUE(mask.Load(IDB_BUTTON_MASK));
    EXPECT_TRUE(mask.IsLoaded());
    EXPECT_FALSE(mask.Load(0));
    // Loaded again so that the region below does not depend on what the failed Load(0) left
    // behind.
    ASSERT_TRUE(mask.Load(IDB_BUTTON_MASK));
    HRGN region = mask.CreateRegion(FALSE, RGB(255, 255, 255));
    ASSERT_NE(nullptr, region);
    // The mask is 15 by 26 pixels, which makes (14, 25) its last pixel. The corners must be cut
    // while the middle of each edge stays in.
    for (POINT corner : {POINT{0, 0}, POINT{14, 0}, POINT{0, 25}, POINT{14, 25}})
        EXPECT_FALSE(PtInRegion(region, corner.x, corner.y)) << corner.x << "," << corner.y;
    for (POINT inside : {POINT{7, 0}, POINT{0, 13}, POINT{14, 13}, POINT{7, 25}, POINT{3, 3}})
        EXPECT_TRUE(PtInRegion(region, inside.x, inside.y)) << inside.x << "," << inside.y;
    RECT box;
    GetRgnBox(region, &box);
    // The box still spans the full mask although the corners are missing, since the edges reach
    // all four sides.
    EXPECT_EQ(15, box.right - box.left);
    EXPECT_EQ(26, box.bottom - box.top);
    DeleteObject(region);
}

TEST(Gradient, BandsOfOnePixelOver100AndTwoOver600) {
    for (int width : {100, 600}) {
        SCOPED_TRACE(width);
        // The surface is two columns wider and two rows higher than the gradient, leaving a
        // one-pixel border that shows any overrun.
        Surface s(width + 2, 3, RGB(1, 2, 3));
        CGUIGradient g;
        g.SetColors(RGB(0, 0, 200), RGB(200, 100, 0));
        ASSERT_TRUE(g.Draw(&s.dc, CRect(1, 1, width + 1, 2), TRUE));
        // Integer division gives 100 / 255 = 0, raised to 1, and 600 / 255 = 2.
        int band = width / 255 < 1 ? 1 : width / 255;
        for (int p = 0; p < width; ++p) {
            // Each pixel has the colour of its band's first offset: with bands of 2, p = 11 starts
            // at 11 - 1 = 10.
            int start = p - p % band;
            ASSERT_EQ(CGUIGradient::BandColor(RGB(0, 0, 200), RGB(200, 100, 0), width, start), s.at(p + 1, 1))
                << "column " << p;
        }
        // Nothing outside the rectangle.
        EXPECT_EQ(RGB(1, 2, 3), s.at(0, 1));
        EXPECT_EQ(RGB(1, 2, 3), s.at(width + 1, 1));
        EXPECT_EQ(RGB(1, 2, 3), s.at(5, 0));
        EXPECT_EQ(RGB(1, 2, 3), s.at(5, 2));
        if (band == 2) {
            // The rectangle begins at x = 1, so columns 11 and 12 are offsets 10 and 11, which
            // share a band.
            EXPECT_EQ(s.at(11, 1), s.at(12, 1));
        }
    }
}

TEST(Gradient, BlackToWhiteOver255PixelsGivesGreyOfTheOffset) {
    Surface s(255, 4, RGB(1, 2, 3));
    CGUIGradient g;
    g.SetColors(RGB(0, 0, 0), RGB(255, 255, 255));
    ASSERT_TRUE(g.Draw(&s.dc, CRect(0, 0, 255, 4), TRUE));
    // The colour rises by one per pixel from 0, so the last column is grey 254 and pure white is
    // not reached.
    for (int p = 0; p < 255; ++p) ASSERT_EQ(RGB(p, p, p), s.at(p, 2)) << p;
}

TEST(Gradient, VerticalFillStaysInsideItsRectangle) {
    // 601 rows: bands of 2 from row 599 up; the last band starts above the top.
    Surface s(3, 603, RGB(1, 2, 3));
    CGUIGradient g;
    g.SetColors(RGB(0, 0, 0), RGB(250, 250, 250));
    ASSERT_TRUE(g.Draw(&s.dc, CRect(1, 1, 2, 602), FALSE));
    EXPECT_EQ(RGB(1, 2, 3), s.at(1, 0));
    EXPECT_EQ(RGB(1, 2, 3), s.at(1, 602));
    EXPECT_NE(RGB(1, 2, 3), s.at(1, 1));
    // Offset 599 is row 600 because the rectangle starts at row 1. The bands begin at 599, 597 and
    // so on down to 1 and -1.
    EXPECT_EQ(CGUIGradient::BandColor(0, RGB(250, 250, 250), 601, 599), s.at(1, 600));
    // The last band covers offsets -1 and 0. Its colour is computed for -1, but just offset 0,
    // which is row 1, may be painted.
    EXPECT_EQ(CGUIGradient::BandColor(0, RGB(250, 250, 250), 601, -1), s.at(1, 1));
}

TEST(Gradient, OffOrEmptyDrawsNothingAndCaptionColoursAreDefaults) {
    Surface s(10, 10, RGB(1, 2, 3));
    CGUIGradient g;
    EXPECT_TRUE(g.IsOn());
    EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), g.GetFirstColor());
    EXPECT_EQ(GetSysColor(COLOR_GRADIENTACTIVECAPTION), g.GetSecondColor());
    // Left equals right, so the rectangle has no width and Draw reports FALSE even though the
    // gradient is on.
    EXPECT_FALSE(g.Draw(&s.dc, CRect(2, 2, 2, 8), TRUE));
    g.SetOn(FALSE);
    EXPECT_FALSE(g.Draw(&s.dc, CRect(0, 0, 10, 10), TRUE));
    EXPECT_EQ(RGB(1, 2, 3), s.at(5, 5));
    // This value in place of a colour brings the caption colours of the system back.
    g.SetColors(0xFF000000, 0xFF000000);
    EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), g.GetFirstColor());
    EXPECT_EQ(GetSysColor(COLOR_GRADIENTACTIVECAPTION), g.GetSecondColor());
}

TEST(Layered, OpacityPercentToAlpha) {
    struct {
        UINT percent;
        // Fractions are cut off: 50 * 255 / 100 = 127.5 gives 127, and 1 percent gives 2.55, so 2.
        // Anything above 100 counts as 100, including -1 cast to an unsigned number.
        BYTE alpha;
    } cases[] = {{150, 255}, {100, 255}, {50, 127}, {1, 2}, {0, 0}, {static_cast<UINT>(-1), 255}};
    for (const auto& c : cases) EXPECT_EQ(c.alpha, CGUILayeredSupport::AlphaFromPercent(c.percent)) << c.percent;
}

// Follows one window through switching on, changing opacity and switching off, then repeats the
// calls with the system function unloaded. The loaded state is static and shared by the whole
// process, so Load() has to follow Unload() before the test ends.
TEST(Layered, SwitchesTheLayeredStyleAndAttributes) {
    HWND wnd = CreateWindowExW(0, L"Static", L"layered", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                               nullptr);
    ASSERT_NE(nullptr, wnd);
    ASSERT_TRUE(CGUILayeredSupport::HasLayeredAttributes());
    EXPECT_NE(nullptr, CGUILayeredSupport::GetAnimateWindow());
    EXPECT_FALSE(CGUILayeredSupport::IsLayered(wnd));
    EXPECT_TRUE(CGUILayeredSupport::SetLayered(wnd, TRUE));
    EXPECT_TRUE(CGUILayeredSupport::IsLayered(wnd));
    BYTE alpha = 0;
    DWORD flags = 0;
    COLORREF key = 1;
    ASSERT_TRUE(GetLayeredWindowAttributes(wnd, &key, &alpha, &flags));
    // Switching the style on also sets alpha 255, which keeps the window fully visible; a layered
    // window does not appear until its attributes are set.
    EXPECT_EQ(255, alpha);
    EXPECT_EQ(static_cast<DWORD>(LWA_ALPHA), flags);
    EXPECT_TRUE(CGUILayeredSupport::SetLayeredAttributes(wnd, 0, 127, LWA_ALPHA));
    ASSERT_TRUE(GetLayeredWindowAttributes(wnd, &key, &alpha, &flags));
    EXPECT_EQ(127, alpha);
    EXPECT_TRUE(CGUILayeredSupport::SetLayered(wnd, FALSE));
    EXPECT_FALSE(CGUILayeredSupport::IsLayered(wnd));
    // Without the system function nothing happens.
    EXPECT_TRUE(CGUILayeredSupport::Unload());
    // The second call returns FALSE because nothing is loaded any more.
    EXPECT_FALSE(CGUILayeredSupport::Unload());
    EXPECT_FALSE(CGUILayeredSupport::SetLayered(wnd, TRUE));
    EXPECT_FALSE(CGUILayeredSupport::IsLayered(wnd));
    EXPECT_FALSE(CGUILayeredSupport::SetLayeredAttributes(wnd, 0, 10, LWA_ALPHA));
    EXPECT_TRUE(CGUILayeredSupport::Load());
    EXPECT_TRUE(CGUILayeredSupport::HasLayeredAttributes());
    DestroyWindow(wnd);
    // The function is loaded again here, so the failure comes from the destroyed window handle.
    EXPECT_FALSE(CGUILayeredSupport::SetLayered(wnd, TRUE));
    EXPECT_FALSE(CGUILayeredSupport::IsLayered(wnd));
}

// GetIconInfo creates new bitmaps that the caller must delete. An icon without a colour bitmap
// stacks two masks in one bitmap, so a height of 64 there means an icon of 32. The icon handle
// must be valid.
SIZE iconSize(HICON icon) {
    ICONINFO info = {};
    GetIconInfo(icon, &info);
    BITMAP bm = {};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bm), &bm);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return SIZE{bm.bmWidth, info.hbmColor ? bm.bmHeight : bm.bmHeight / 2};
}

TEST(Icon, SizeCodesLoadTheMatchingImage) {
    struct {
        int code, pixels;
    } cases[] = {{1, 16}, {2, 24}, {3, 32}, {4, 48}, {5, 64}, {6, 96}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        CGUIIcon icon;
        ASSERT_TRUE(icon.Load(IDI_QUILLHAVEN, c.code));
        EXPECT_EQ(CSize(c.pixels, c.pixels), icon.GetSize());
        EXPECT_EQ(c.pixels, iconSize(icon.GetHandle()).cx);
    }
    CGUIIcon system;
    ASSERT_TRUE(system.Load(IDI_QUILLHAVEN, 0));
    // Code 0 takes the system's icon size instead of a fixed one.
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), system.GetSize().cx);
    EXPECT_FALSE(system.Load(0, 3));
    EXPECT_FALSE(system.Load(9999, 3));
    // The icon loaded with code 0 is gone too: a failed load leaves the object empty.
    EXPECT_FALSE(system.IsLoaded());
}

TEST(Icon, ReloadDestroysThePreviousHandle) {
    CGUIIcon icon;
    ASSERT_TRUE(icon.Load(IDI_QUILLHAVEN, 3));
    HICON big = icon.GetHandle();
    ASSERT_TRUE(icon.Load(IDI_QUILLHAVEN, 1));
    EXPECT_EQ(16, icon.GetSize().cx);
    ICONINFO info = {};
    // GetIconInfo fails for a destroyed handle, which makes it a test of whether the old icon
    // still exists.
    EXPECT_FALSE(GetIconInfo(big, &info)) << "the 32-pixel icon is gone";
    EXPECT_TRUE(GetIconInfo(icon.GetHandle(), &info));
    // The successful call just above handed over two bitmaps that belong to the test.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    icon.Destroy();
    EXPECT_FALSE(icon.IsLoaded());
    EXPECT_EQ(0, icon.GetSize().cx);
}

TEST(Icon, UnknownCodeAndAttachedIcons) {
    std::vector<std::wstring> lines;
    // The sink refers to the local vector, so it must be removed before the test returns.
    CUTLog::SetSink([&](const std::wstring& l) { lines.push_back(l); });
    CGUIIcon icon;
    ASSERT_TRUE(icon.Load(IDI_QUILLHAVEN, 3));
    Surface s(64, 64, RGB(255, 0, 255));
    EXPECT_TRUE(icon.DrawSized(&s.dc, 0, 0, 7));  // unknown code: the stored 32 pixels
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::wstring::npos, lines[0].find(L") : ERROR Unknown icon size \n"));
    // Pixel (16, 20) lies within the stored 32 pixels and is painted. Pixel (40, 40) lies beyond
    // them and keeps the background, so the icon was not stretched over the surface.
    EXPECT_NE(RGB(255, 0, 255), s.at(16, 20));
    EXPECT_EQ(RGB(255, 0, 255), s.at(40, 40));
    EXPECT_FALSE(icon.DrawState(nullptr, 0, 0, 16, 16));
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(std::wstring::npos, lines[1].find(L"ERROR DrawState NULL DC \n"));
    EXPECT_FALSE(icon.Draw(nullptr, 0, 0, 16, 16));
    CUTLog::SetSink(nullptr);

    CGUIIcon shared;
    EXPECT_FALSE(shared.Attach(nullptr));
    // LoadIconW returns a shared system icon that must not be destroyed; the copy is a handle of
    // its own.
    ASSERT_TRUE(shared.Attach(CopyIcon(LoadIconW(nullptr, IDI_HAND))));
    // Attaching leaves the size at 0, so Draw has to rely on the width and height passed to it.
    EXPECT_EQ(0, shared.GetSize().cx);
    EXPECT_TRUE(shared.Draw(&s.dc, 0, 0, 32, 32));
}

TEST(MemDC, DrawsOffScreenAndCopiesAtTheEnd) {
    Surface target(60, 40, RGB(0, 0, 0));
    // The target's background colour is what the off-screen context is filled with at the start.
    SetBkColor(target.dc, RGB(10, 200, 30));
    CRect rect(10, 5, 50, 35);
    {
        // The copy to the target takes place when mem is destroyed, so the inner block decides the
        // moment between the two groups of checks.
        CMemDC mem(&target.dc, &rect);
        EXPECT_NE(target.dc.GetSafeHdc(), mem.GetSafeHdc());
        // Logical coordinates are the target's: the window origin is the rectangle's corner.
        mem.FillSolidRect(20, 10, 5, 5, RGB(255, 0, 0));
        EXPECT_EQ(RGB(10, 200, 30), mem.GetPixel(12, 6)) << "background of the target";
        EXPECT_EQ(RGB(0, 0, 0), target.at(22, 12)) << "nothing on the target before the end";
    }
    EXPECT_EQ(RGB(255, 0, 0), target.at(22, 12));
    EXPECT_EQ(RGB(10, 200, 30), target.at(12, 6));
    // Pixel (49, 34) is the last one inside, as right 50 and bottom 35 are exclusive.
    EXPECT_EQ(RGB(10, 200, 30), target.at(49, 34));
    EXPECT_EQ(RGB(0, 0, 0), target.at(9, 6)) << "outside the rectangle";
    EXPECT_EQ(RGB(0, 0, 0), target.at(50, 20));
}

TEST(MemDC, WithoutARectangleUsesTheClipBox) {
    Surface target(40, 40, RGB(0, 0, 0));
    SetBkColor(target.dc, RGB(0, 0, 255));
    HRGN clip = CreateRectRgn(5, 6, 25, 26);
    SelectClipRgn(target.dc, clip);
    // SelectClipRgn works with a copy of the region, so the original can be deleted at once.
    DeleteObject(clip);
    {
        CMemDC mem(&target.dc);
        mem.FillSolidRect(8, 8, 2, 2, RGB(255, 255, 0));
    }
    SelectClipRgn(target.dc, nullptr);
    EXPECT_EQ(RGB(255, 255, 0), target.at(8, 8));
    EXPECT_EQ(RGB(0, 0, 255), target.at(5, 6));
    // The clip box runs from (5, 6) to (25, 26) exclusive, which makes (24, 25) its last pixel and
    // (25, 26) the first one outside.
    EXPECT_EQ(RGB(0, 0, 255), target.at(24, 25));
    EXPECT_EQ(RGB(0, 0, 0), target.at(4, 6));
    EXPECT_EQ(RGB(0, 0, 0), target.at(25, 26));
}

// While printing, CMemDC uses the target's own handle, so fills and drawing show up at once and
// nothing is copied at the end. Its destructor has to leave that handle alone.
TEST(MemDC, PrintingTargetIsDrawnDirectly) {
    Surface target(20, 20, RGB(0, 0, 0));
    target.dc.m_bPrinting = TRUE;
    SetBkColor(target.dc, RGB(0, 255, 0));
    CRect rect(0, 0, 10, 10);
    {
        CMemDC mem(&target.dc, &rect);
        EXPECT_EQ(target.dc.GetSafeHdc(), mem.GetSafeHdc());
        EXPECT_EQ(RGB(0, 255, 0), target.at(5, 5)) << "filled at once";
        mem.FillSolidRect(2, 2, 1, 1, RGB(255, 0, 0));
        EXPECT_EQ(RGB(255, 0, 0), target.at(2, 2));
    }
    EXPECT_NE(nullptr, target.dc.GetSafeHdc()) << "the borrowed context is not released";
    EXPECT_EQ(RGB(255, 0, 0), target.at(2, 2));
    target.dc.m_bPrinting = FALSE;
}

TEST(MemDC, PreservedOrientationKeepsPicturesUnmirroredInAMirroredTarget) {
    Surface target(20, 10, RGB(0, 0, 0));
    SetLayout(target.dc, LAYOUT_RTL);
    CRect rect(0, 0, 20, 10);
    {
        // The third argument asks for bitmaps to keep their orientation; the layout is masked so
        // that other layout bits do not affect the check.
        CMemDC mem(&target.dc, &rect, TRUE);
        EXPECT_EQ(static_cast<DWORD>(LAYOUT_BITMAPORIENTATIONPRESERVED),
                  mem.GetLayout() & LAYOUT_BITMAPORIENTATIONPRESERVED);
    }
    CRect plain(0, 0, 20, 10);
    // Declared after target, so it is destroyed first, while the context it draws to still exists.
    CMemDC other(&target.dc, &plain, FALSE);
    EXPECT_EQ(0u, other.GetLayout() & LAYOUT_BITMAPORIENTATIONPRESERVED);
}

}  // namespace
