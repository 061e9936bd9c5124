// Helpers of the settings and about dialogs, and the splash template as the
// program carries it.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <cstring>
#include <string>

#include "DlgAbout.h"
#include "DlgSettings.h"
#include "resource.h"

namespace {

TEST(SettingsDialog, ZonePercentOfTheTotal) {
    const ULONGLONG MiB = 1024ull * 1024;
    struct Case {
        ULONGLONG zone, total;
        int percent;
    } cases[] = {
        {0, 0, 0},                     // unknown total: no division
        {64 * MiB, 0, 0},              // a zone without a total
        {0, 64 * MiB, 0},              // no zone
        {32 * MiB, 64 * MiB, 50},      // half
        {64 * MiB, 64 * MiB, 100},     // all
        {21 * MiB, 64 * MiB, 32},      // 32.8 is cut, not rounded
        {999999, 100000000, 0},        // just under one percent
        {1500000, 100000000, 1},       // one and a half
        {7ull << 40, 8ull << 40, 87},  // 87.5 of a large drive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " of " << c.total);
        EXPECT_EQ(c.percent, CDlgSettings::ZonePercent(c.zone, c.total));
    }
}

TEST(SettingsDialog, BandHeightFollowsPercentOverRange) {
    struct Case {
        int height, percent, range, rows;
    } cases[] = {
        {200, 0, 107, 0},      // no zone, no band
        {200, 50, 107, 93},    // 200 * 50 / 107 = 93.4
        {200, 100, 107, 186},  // the whole drive: the band keeps below the range
        {200, 107, 107, 200},  // the range itself fills the picture
        {200, 150, 107, 200},  // never past the picture
        {200, 50, 0, 0},       // no range: no band
        {200, 50, -5, 0},      // a negative range from the document
        {0, 50, 107, 0},       // an empty rectangle
        {195, 33, 100, 64},    // 64.35 is cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " " << c.percent << " " << c.range);
        EXPECT_EQ(c.rows, CDlgSettings::BandHeight(c.height, c.percent, c.range));
    }
}

TEST(SettingsDialog, SizeTextIsZeroOrThePlatformsByteSize) {
    EXPECT_STREQ(L"0", (LPCWSTR)CDlgSettings::FormatSizeText(0));
    // Wine writes its own unit names; the text follows the platform's.
    const ULONGLONG sizes[] = {1, 1023, 64ull * 1024 * 1024, 3000000000ull};
    for (ULONGLONG size : sizes) {
        SCOPED_TRACE(size);
        const CString text = CDlgSettings::FormatSizeText(size);
        EXPECT_FALSE(text.IsEmpty());
        EXPECT_LT(text.GetLength(), 30);
        EXPECT_NE(L'0', text[0]) << (LPCWSTR)text;
    }
    EXPECT_STREQ(L"64.0 MB", (LPCWSTR)CDlgSettings::FormatSizeText(64ull * 1024 * 1024));
}

TEST(AboutDialog, VersionTextOfAProgramFile) {
    wchar_t szPath[MAX_PATH] = {};
    ASSERT_GT(::GetModuleFileNameW(nullptr, szPath, MAX_PATH), 0u);
    // This program carries the resources at version 3.1.4.15.
    EXPECT_STREQ(L"3.1.4.15", (LPCWSTR)CDlgAbout::GetAppVersionText(szPath));
    // Wine's own program files have version resources of their own kind.
    wchar_t szSystem[MAX_PATH] = {};
    ASSERT_GT(::GetSystemDirectoryW(szSystem, MAX_PATH), 0u);
    const std::wstring noVersion = std::wstring(szSystem) + L"\\no-such-file.exe";
    EXPECT_TRUE(CDlgAbout::GetAppVersionText(noVersion.c_str()).IsEmpty());
    EXPECT_TRUE(CDlgAbout::GetAppVersionText(nullptr).IsEmpty());
}

INT_PTR CALLBACK NoDialogProc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// The splash template: a pop-up without a title bar or border whose window
// text is the program's name.
TEST(SplashTemplate, PictureAloneWithTheProgramsName) {
    HRSRC hRes = ::FindResourceW(nullptr, MAKEINTRESOURCEW(IDD_SPLASH), MAKEINTRESOURCEW(5));
    ASSERT_NE(nullptr, hRes);
    const BYTE* p = static_cast<const BYTE*>(::LockResource(::LoadResource(nullptr, hRes)));
    ASSERT_NE(nullptr, p);
    WORD version = 0, signature = 0;
    std::memcpy(&version, p, 2);
    std::memcpy(&signature, p + 2, 2);
    ASSERT_EQ(1, version);
    ASSERT_EQ(0xFFFF, signature);
    DWORD style = 0;
    std::memcpy(&style, p + 12, 4);
    EXPECT_EQ(0u, style & WS_CAPTION);
    EXPECT_EQ(0u, style & WS_BORDER);
    EXPECT_EQ(0u, style & WS_DLGFRAME);
    EXPECT_EQ(0u, style & WS_SYSMENU);
    EXPECT_NE(0u, style & WS_POPUP);
    // After the header (26 bytes): menu and class (none), then the caption.
    const wchar_t* q = reinterpret_cast<const wchar_t*>(p + 26);
    ASSERT_EQ(0, q[0]);
    ASSERT_EQ(0, q[1]);
    EXPECT_STREQ(L"Quillhaven", q + 2);

    // A window made from it has no caption and keeps that text.
    HWND hWnd = ::CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_SPLASH), nullptr, &NoDialogProc, 0);
    ASSERT_NE(nullptr, hWnd);
    wchar_t szText[64] = {};
    ::GetWindowTextW(hWnd, szText, 64);
    EXPECT_STREQ(L"Quillhaven", szText);
    EXPECT_EQ(0, ::GetWindowLongW(hWnd, GWL_STYLE) & WS_CAPTION);
    RECT window = {}, client = {};
    ::GetWindowRect(hWnd, &window);
    ::GetClientRect(hWnd, &client);
    EXPECT_EQ(window.right - window.left, client.right);
    EXPECT_EQ(window.bottom - window.top, client.bottom);
    ::DestroyWindow(hWnd);
}

}  // namespace
