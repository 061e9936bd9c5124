// Pictures through the system's picture objects: loading from resources and
// files, drawing at the natural size, scaled, stretched and in part (read
// back pixel by pixel from a memory bitmap), sizes and the failure cases.
#include <gtest/gtest.h>

#include <afxwin.h>
#include <olectl.h>

#include <memory>
#include <string>
#include <vector>

#include "GUIPicture.h"
#include "UTLog.h"

namespace {

// The quad image has four quadrants of 80 x 50: red and green above, blue and yellow below. Four
// different colours reveal a flipped, shifted or wrongly cut drawing.
const COLORREF kRed = RGB(200, 40, 40), kGreen = RGB(40, 160, 70), kBlue = RGB(40, 70, 200),
               kYellow = RGB(230, 200, 40);
// Colours of the bars image, from left to right.
const COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255), kGrey = RGB(128, 128, 128), kCyan = RGB(0, 170, 190);
// Used by neither image, so a pixel that still has this colour was not drawn on.
const COLORREF kSentinel = RGB(255, 0, 255);
const int kQuadW = 160, kQuadH = 100;

// Collects log lines for as long as it lives. The sink holds a pointer to this object, so the
// destructor has to remove it. It sets no sink at all instead of an earlier one, so captures
// cannot be nested.
class LogCapture {
public:
    LogCapture() {
        CUTLog::SetSink([this](const std::wstring& line) { lines.push_back(line); });
    }
    ~LogCapture() { CUTLog::SetSink(nullptr); }
    std::vector<std::wstring> lines;
};

// Wine maps drive Z: to the root of the Unix file system, so /a/b becomes Z:\a\b. The characters
// are widened one by one, which holds for ASCII paths only.
std::wstring FixturePath(const char* name) {
    std::wstring path = L"Z:";
    for (const char* p = QH_UI_FIXTURES; *p; ++p) path.push_back(*p == '/' ? L'\\' : static_cast<wchar_t>(*p));
    path += L"\\";
    for (const char* p = name; *p; ++p) path.push_back(static_cast<wchar_t>(*p));
    return path;
}

std::wstring TempFile(const char* name, const std::string& bytes) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    // GetTempPathW returns a path ending in a backslash, so the file name can follow directly.
    std::wstring path = std::wstring(dir) + L"qh_picture_";
    for (const char* p = name; *p; ++p) path.push_back(static_cast<wchar_t>(*p));
    // CREATE_ALWAYS empties a file left by an earlier run, so its old bytes cannot mix with the
    // new ones.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // An ASSERT is not possible here, since it returns without a value and this function has to
    // return a path.
    EXPECT_NE(INVALID_HANDLE_VALUE, h);
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return path;
}

// A 32-bit memory bitmap filled with the sentinel colour.
class Canvas {
public:
    Canvas(int width = 200, int height = 150) : m_width(width), m_height(height) {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = width;
        // A negative height makes the bitmap top-down, with its first row at the top.
        bi.bmiHeader.biHeight = -height;
        bi.bmiHeader.biPlanes = 1;
        // With 32 bits per pixel the colours are stored exactly, so the probes can test for
        // equality.
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_hdc = CreateCompatibleDC(nullptr);
        // The bitmap selected before is kept, because the destructor has to put it back: a bitmap
        // cannot be deleted while it is selected into a DC.
        m_old = SelectObject(m_hdc, m_bitmap);
        dc.Attach(m_hdc);
        clear();
    }
    ~Canvas() {
        // The CDC only borrows the handle. Without the detach, its destructor would delete a DC
        // that is already gone.
        dc.Detach();
        SelectObject(m_hdc, m_old);
        DeleteDC(m_hdc);
        DeleteObject(m_bitmap);
    }
    void clear() { dc.FillSolidRect(0, 0, m_width, m_height, kSentinel); }
    COLORREF at(int x, int y) const { return GetPixel(m_hdc, x, y); }
    // Looks at every third pixel in both directions, which is enough to notice any drawn block of
    // 3 x 3 or more.
    bool untouched() const {
        for (int y = 0; y < m_height; y += 3)
            for (int x = 0; x < m_width; x += 3)
                if (at(x, y) != kSentinel) return false;
        return true;
    }
    CDC dc;

private:
    int m_width, m_height;
    HBITMAP m_bitmap;
    HDC m_hdc;
    HGDIOBJ m_old;
};

struct Probe {
    int x, y;
    COLORREF colour;
};

// Uses EXPECT, so one run reports all wrong pixels, each with its position and the name of the
// drawing.
void ExpectPixels(const Canvas& canvas, const std::vector<Probe>& probes, const char* what) {
    for (const Probe& p : probes)
        EXPECT_EQ(p.colour, canvas.at(p.x, p.y)) << what << " at (" << p.x << ", " << p.y << ")";
}

class PictureTest : public ::testing::Test {
protected:
    // The system's picture objects are COM objects, so COM must be initialised on this thread
    // before the first load.
    static void SetUpTestSuite() { CoInitialize(nullptr); }
};

TEST_F(PictureTest, NothingLoaded) {
    CGUIPicture picture;
    Canvas canvas;
    EXPECT_FALSE(picture.IsLoaded());
    EXPECT_EQ(CSize(0, 0), picture.GetSize(&canvas.dc));
    EXPECT_FALSE(picture.Render(&canvas.dc));
    EXPECT_FALSE(picture.Render(&canvas.dc, 5, 5));
    // The floating-point argument selects the overload that scales; two integers, as in the call
    // before, give a position.
    EXPECT_FALSE(picture.Render(&canvas.dc, 0.5));
    EXPECT_FALSE(picture.Render(&canvas.dc, 5, 5, 2.0));
    EXPECT_FALSE(picture.Render(&canvas.dc, 0, 0, 50, 50));
    EXPECT_FALSE(picture.Render(&canvas.dc, 0, 0, 50, 50, 0, 0, 10, 10));
    EXPECT_TRUE(canvas.untouched());
    // The implementation object exists before anything is loaded and reports its missing picture
    // as null.
    EXPECT_EQ(nullptr, picture.GetImpl()->GetPicture());
}

TEST_F(PictureTest, GifResourceByIdAtItsNaturalSize) {
    CGUIPicture picture;
    Canvas canvas;
    ASSERT_TRUE(picture.LoadFromResourceId(L"GIF", 941));
    EXPECT_TRUE(picture.IsLoaded());
    // The pixel sizes expected below hold only at 96 dots per inch, so any other resolution stops
    // the test here.
    ASSERT_EQ(96, canvas.dc.GetDeviceCaps(LOGPIXELSX));
    ASSERT_EQ(96, canvas.dc.GetDeviceCaps(LOGPIXELSY));
    EXPECT_EQ(CSize(kQuadW, kQuadH), picture.GetSize(&canvas.dc));
    EXPECT_EQ(CSize(kQuadW, kQuadH), picture.GetSize(nullptr));  // the screen's resolution

    // The picture object reports HIMETRIC; pixels follow the DC's resolution.
    IPicture* object = picture.GetImpl()->GetPicture();
    ASSERT_NE(nullptr, object);
    OLE_XSIZE_HIMETRIC hmWidth = 0;
    OLE_YSIZE_HIMETRIC hmHeight = 0;
    object->get_Width(&hmWidth);
    object->get_Height(&hmHeight);
    // 160 pixels are 160 * 2540 / 96 = 4233 HIMETRIC units, rounded. Back in pixels that is
    // 159.99, so GetSize can report 160 only by rounding, not by cutting off.
    EXPECT_EQ(CGUIPictureVC6::PixelsToHimetric(kQuadW, 96), hmWidth);
    EXPECT_EQ(CGUIPictureVC6::PixelsToHimetric(kQuadH, 96), hmHeight);

    ASSERT_TRUE(picture.Render(&canvas.dc));
    // The probes lie on both sides of each edge: columns 79 and 80, rows 49 and 50, and the first
    // pixel outside at 160 and at 100. A shift by one pixel fails.
    ExpectPixels(canvas,
                 {{0, 0, kRed},
                  {40, 25, kRed},
                  {79, 49, kRed},
                  {80, 0, kGreen},
                  {159, 49, kGreen},
                  {0, 50, kBlue},
                  {79, 99, kBlue},
                  {80, 50, kYellow},
                  {159, 99, kYellow},
                  {160, 10, kSentinel},
                  {10, 100, kSentinel}},
                 "natural at the origin");
    // Without this, pixels of the previous drawing could satisfy the next probes.
    canvas.clear();
    // At (30, 40) the image covers columns 30 to 189 and rows 40 to 139.
    ASSERT_TRUE(picture.Render(&canvas.dc, 30, 40));
    ExpectPixels(canvas,
                 {{29, 45, kSentinel},
                  {30, 40, kRed},
                  {109, 89, kRed},
                  {110, 40, kGreen},
                  {30, 90, kBlue},
                  {189, 139, kYellow},
                  {190, 100, kSentinel},
                  {50, 39, kSentinel}},
                 "natural at (30, 40)");
}

TEST_F(PictureTest, ScaledStretchedAndPartly) {
    CGUIPicture picture;
    Canvas canvas;
    ASSERT_TRUE(picture.LoadFromResourceId(L"GIF", 941));

    ASSERT_TRUE(picture.Render(&canvas.dc, 0.5));  // 80 x 50 at the origin
    // These probes keep clear of the quadrant edges, where scaling may shift or mix colours.
    ExpectPixels(canvas,
                 {{20, 12, kRed},
                  {60, 12, kGreen},
                  {20, 37, kBlue},
                  {60, 37, kYellow},
                  {85, 10, kSentinel},
                  {10, 55, kSentinel}},
                 "scaled by 0.5");
    canvas.clear();
    ASSERT_TRUE(picture.Render(&canvas.dc, 10, 5, 1.25));  // 200 x 125 at (10, 5), truncated
    // The drawing covers rows 5 to 129. Its columns would reach 209, but the canvas ends at 199,
    // so the right edge cannot be probed.
    ExpectPixels(canvas,
                 {{9, 20, kSentinel},
                  {20, 20, kRed},
                  {190, 20, kGreen},
                  {20, 120, kBlue},
                  {190, 120, kYellow},
                  {20, 4, kSentinel},
                  {20, 131, kSentinel}},
                 "scaled by 1.25");
    canvas.clear();
    ASSERT_TRUE(picture.Render(&canvas.dc, 10, 10, 60, 120));  // stretched
    // Width and height scale separately: the quadrants meet at column 10 + 30 = 40 and row 10 + 60
    // = 70.
    ExpectPixels(canvas,
                 {{15, 15, kRed},
                  {35, 65, kRed},
                  {45, 15, kGreen},
                  {65, 65, kGreen},
                  {15, 75, kBlue},
                  {65, 125, kYellow},
                  {75, 20, kSentinel},
                  {20, 135, kSentinel}},
                 "stretched into 60 x 120");
    canvas.clear();
    // The upper-right quadrant stretched into 50 x 40.
    ASSERT_TRUE(picture.Render(&canvas.dc, 0, 0, 50, 40, 80, 0, 80, 50));
    // The source rectangle is in image pixels counted from the top left. If its y ran from the
    // bottom, the yellow quadrant would appear instead of the green one.
    ExpectPixels(canvas, {{1, 1, kGreen}, {25, 20, kGreen}, {48, 38, kGreen}, {55, 20, kSentinel}, {20, 45, kSentinel}},
                 "upper-right quadrant");
    canvas.clear();
    // The middle of the image at 1:1: its four quadrants upright.
    ASSERT_TRUE(picture.Render(&canvas.dc, 100, 60, 80, 50, 40, 25, 80, 50));
    // Source point (40, 25) lands on (100, 60), so the image's centre (80, 50) comes out at (140,
    // 85). The probe at (110, 70) shows source pixel (50, 35), which is red.
    ExpectPixels(canvas,
                 {{110, 70, kRed},
                  {170, 70, kGreen},
                  {110, 100, kBlue},
                  {170, 100, kYellow},
                  {95, 70, kSentinel},
                  {110, 115, kSentinel}},
                 "middle part");
}

TEST_F(PictureTest, PartWithAnInvalidSourceDrawsNothing) {
    CGUIPicture picture;
    Canvas canvas;
    ASSERT_TRUE(picture.LoadFromResourceId(L"GIF", 941));
    struct Source {
        int x, y, w, h;
    };
    // A width or height of zero or less and a negative source position are each refused, one fault
    // per case.
    for (const Source& s : {Source{0, 0, 0, 10}, Source{0, 0, 10, 0}, Source{0, 0, -5, 10}, Source{0, 0, 10, -5},
                            Source{-1, 0, 10, 10}, Source{0, -1, 10, 10}}) {
        EXPECT_FALSE(picture.Render(&canvas.dc, 0, 0, 50, 50, s.x, s.y, s.w, s.h)) << s.x << s.y << s.w << s.h;
    }
    // One look after the loop covers all six calls, since none of them may draw.
    EXPECT_TRUE(canvas.untouched());
    EXPECT_FALSE(picture.Render(nullptr));
    EXPECT_FALSE(picture.Render(nullptr, 0, 0, 10, 10));
}

TEST_F(PictureTest, ResourceTypesAndNames) {
    CGUIPicture picture;
    Canvas canvas;
    struct Load {
        LPCWSTR type;
        LPCWSTR name;
        BOOL loaded;
    };
    // A name such as L"#941" is read as a decimal id, and type names match in any case. The order
    // matters: the first failing row follows a successful one, so it also shows that a failure
    // drops the picture loaded before.
    const Load byName[] = {
        {L"GIF", L"QUAD", TRUE},
        {L"GIF", L"#941", TRUE},  // the integer id 941
        {L"gif", L"#942", TRUE},
        {MAKEINTRESOURCEW(23), MAKEINTRESOURCEW(945), TRUE},
        {L"GIF", L"#999", FALSE},
        {nullptr, L"#941", FALSE},
        {MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(944), FALSE},  // a predefined type, although present
        {MAKEINTRESOURCEW(22), L"#941", FALSE},
    };
    for (const Load& l : byName) {
        // The pointer difference gives the index of the row in a failure message.
        EXPECT_EQ(l.loaded, picture.LoadFromResource(l.type, l.name)) << (&l - byName);
        EXPECT_EQ(l.loaded, picture.IsLoaded()) << (&l - byName);
    }
    ASSERT_TRUE(picture.LoadFromResourceId(L"GIF", 942));
    // Resource 942 has its own size, 40 x 30, so the sizes here tell which image is loaded.
    EXPECT_EQ(CSize(40, 30), picture.GetSize(&canvas.dc));
    EXPECT_TRUE(picture.LoadFromResourceId(MAKEINTRESOURCEW(23), 945));
    EXPECT_EQ(CSize(kQuadW, kQuadH), picture.GetSize(&canvas.dc));
    EXPECT_FALSE(picture.LoadFromResourceId(MAKEINTRESOURCEW(2), 944));
    EXPECT_FALSE(picture.IsLoaded());  // a refused load still unloads
    EXPECT_FALSE(picture.LoadFromResourceId(nullptr, 941));
    EXPECT_FALSE(picture.LoadFromResourceId(L"GIF", 999));
}

TEST_F(PictureTest, BytesThatAreNoPictureAreLoggedAndLeaveNothingLoaded) {
    CGUIPicture picture;
    // A good picture comes first, so that the failing load has something to drop. The log is
    // captured only after it.
    ASSERT_TRUE(picture.LoadFromResourceId(L"GIF", 941));
    LogCapture log;
    EXPECT_FALSE(picture.LoadFromResourceId(L"GIF", 943));
    EXPECT_FALSE(picture.IsLoaded());
    ASSERT_EQ(1u, log.lines.size());
    // The match stops at the parenthesis, leaving the source line number open, so edits to that
    // source file do not break the test.
    EXPECT_NE(std::wstring::npos, log.lines[0].find(L"GUIPictureVC6.cpp(")) << log.lines[0];
    EXPECT_NE(std::wstring::npos, log.lines[0].find(L") : ERROR Ole Load fail\n \n")) << log.lines[0];
}

TEST_F(PictureTest, Files) {
    CGUIPicture picture;
    Canvas canvas;
    ASSERT_TRUE(picture.LoadFromFile(FixturePath("quad.gif").c_str()));
    EXPECT_EQ(CSize(kQuadW, kQuadH), picture.GetSize(&canvas.dc));
    ASSERT_TRUE(picture.Render(&canvas.dc));
    ExpectPixels(canvas, {{40, 25, kRed}, {120, 25, kGreen}, {40, 75, kBlue}, {120, 75, kYellow}}, "from the file");

    ASSERT_TRUE(picture.LoadFromFile(FixturePath("bars.gif").c_str()));
    canvas.clear();
    // The image is 40 x 30, so twice the width gives four bars of 20 pixels: columns 5, 25, 45 and
    // 75 each fall into a different one.
    ASSERT_TRUE(picture.Render(&canvas.dc, 0, 0, 80, 30));
    ExpectPixels(canvas, {{5, 10, kBlack}, {25, 10, kWhite}, {45, 10, kGrey}, {75, 10, kCyan}, {85, 10, kSentinel}},
                 "bars stretched twice as wide");

    EXPECT_FALSE(picture.LoadFromFile(FixturePath("missing.gif").c_str()));
    EXPECT_FALSE(picture.IsLoaded());
    // The temporary path lives until the end of the full expression, so the pointer stays valid
    // during the call.
    EXPECT_FALSE(picture.LoadFromFile(TempFile("empty.gif", std::string()).c_str()));
    EXPECT_FALSE(picture.LoadFromFile(nullptr));
    // Starts after the other failing loads, so the count below covers only the file with unusable
    // content.
    LogCapture log;
    // The file begins with a valid GIF signature but has no image data, so it is the system's
    // loader that has to reject it.
    EXPECT_FALSE(picture.LoadFromFile(TempFile("text.gif", "GIF89a, but nothing more").c_str()));
    ASSERT_EQ(1u, log.lines.size());
    EXPECT_NE(std::wstring::npos, log.lines[0].find(L"Ole Load fail")) << log.lines[0];
}

TEST_F(PictureTest, LoadingAgainUnloadingAndDestroyingReleaseThePicture) {
    std::unique_ptr<CGUIPicture> picture(new CGUIPicture);
    ASSERT_TRUE(picture->LoadFromResourceId(L"GIF", 941));
    // GetPicture lends its pointer without adding a reference; otherwise the count at the end
    // could not reach zero.
    IPicture* first = picture->GetImpl()->GetPicture();
    // The extra reference keeps the object alive after the wrapper drops its own. Release then
    // returns what is left: 0 means the wrapper gave up its reference, while more than 0 would be
    // a leak.
    first->AddRef();
    ASSERT_TRUE(picture->LoadFromResourceId(L"GIF", 942));
    EXPECT_EQ(0u, first->Release());  // ours was the last reference

    IPicture* second = picture->GetImpl()->GetPicture();
    second->AddRef();
    picture->Unload();
    EXPECT_FALSE(picture->IsLoaded());
    EXPECT_EQ(0u, second->Release());

    ASSERT_TRUE(picture->LoadFromFile(FixturePath("quad.gif").c_str()));
    IPicture* third = picture->GetImpl()->GetPicture();
    third->AddRef();
    // Destroying the wrapper without a call to Unload must release the picture as well.
    picture.reset();
    EXPECT_EQ(0u, third->Release());
}

TEST_F(PictureTest, SaveAsIsNotSupported) {
    CGUIPicture picture;
    ASSERT_TRUE(picture.LoadFromResourceId(L"GIF", 941));
    LogCapture log;
    EXPECT_FALSE(picture.SaveAs(L"C:\\picture.gif"));
    ASSERT_EQ(1u, log.lines.size());
    const std::wstring& line = log.lines[0];
    EXPECT_NE(std::wstring::npos, line.find(L"GUIPictureVC6.cpp(")) << line;
    EXPECT_NE(std::wstring::npos, line.find(L") : ERROR CGUIPictureVC6::SaveAs not imple\n \n")) << line;
    // The refused save leaves the loaded picture alone, and the check below shows that no file was
    // created.
    EXPECT_TRUE(picture.IsLoaded());
    EXPECT_EQ(GetFileAttributesW(L"C:\\picture.gif"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(PictureTest, FixedAnswers) {
    CGUIPicture picture;
    ASSERT_TRUE(picture.LoadFromResourceId(L"GIF", 941));
    picture.Refresh();
    EXPECT_TRUE(picture.IsLoaded());
    EXPECT_EQ(255, picture.GetAlpha());
    EXPECT_FALSE(picture.IsAnimated());
    // 7 is the modes 1, 2 and 4 together.
    EXPECT_EQ(7u, picture.GetRenderModes());
    const struct {
        // A mask is supported as soon as it shares one bit with 7. 0x1A contains 2 and passes
        // despite its other bits, 0x18 shares nothing, and an empty mask is not supported.
        DWORD modes;
        BOOL answer;
    } cases[] = {{0, FALSE}, {1, TRUE},     {2, TRUE},    {4, TRUE},
                 {8, FALSE}, {0x18, FALSE}, {0x1A, TRUE}, {0xFFFFFFF8, FALSE}};
    for (const auto& c : cases) EXPECT_EQ(c.answer, picture.SupportsRenderModes(c.modes)) << c.modes;
    // The implementation answers the same.
    EXPECT_EQ(picture.GetImpl()->GetRenderModes(), picture.GetRenderModes());
    EXPECT_EQ(picture.GetImpl()->GetAlpha(), picture.GetAlpha());
}

TEST(PictureUnits, HimetricAndPixels) {
    const struct {
        long himetric;
        int ppi;
        // An inch is 2540 HIMETRIC units, and the result is rounded to the nearest pixel: 1000 *
        // 96 / 2540 = 37.8 gives 38.
        int pixels;
    } toPixels[] = {{2540, 96, 96}, {1270, 96, 48}, {2540, 120, 120}, {1270, 120, 60}, {1000, 96, 38}, {0, 96, 0}};
    for (const auto& c : toPixels)
        EXPECT_EQ(c.pixels, CGUIPictureVC6::HimetricToPixels(c.himetric, c.ppi)) << c.himetric << "@" << c.ppi;
    const struct {
        int pixels;
        int ppi;
        // The way back rounds to nearest too: 80 * 2540 / 96 = 2116.67 gives 2117, and 160 pixels
        // give 4233.33, so 4233.
        long himetric;
    } toHimetric[] = {{96, 96, 2540}, {48, 96, 1270}, {80, 96, 2117}, {120, 120, 2540}, {160, 96, 4233}};
    for (const auto& c : toHimetric)
        EXPECT_EQ(c.himetric, CGUIPictureVC6::PixelsToHimetric(c.pixels, c.ppi)) << c.pixels << "@" << c.ppi;
}

}  // namespace
