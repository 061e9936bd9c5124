// The about dialog (versions and copyright, in three languages) against the
// facade on drives of both families, and the splash window: the picture
// alone without a title bar, its text, Enter and Escape ignored.
#include <gtest/gtest.h>

#include <afxwin.h>

#include "DialogTestBed.h"
#include "DlgAbout.h"
#include "DlgSplash.h"
#include "GUIPicture.h"
#include "ScreenSteps.h"
#include "TestSupport.h"
#include "UTMLString.h"
#include "resource.h"

namespace qh::dlgtest {
namespace {

class AboutScreen : public DialogTest, public ::testing::WithParamInterface<Family> {};

TEST_P(AboutScreen, VersionsAndCopyrightInThreeLanguages) {
    DriveOptions options;
    options.family = GetParam();
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    const std::wstring firmware = static_cast<LPCWSTR>(operations->GetFirmwareVersion());
    ASSERT_FALSE(firmware.empty());
    for (LANGID language : {kEnglish, kGerman, kJapanese}) {
        SCOPED_TRACE(language);
        setLanguage(language);
        const std::wstring title = StringIn(language, IDS_ABOUT_TITLE);
        const std::wstring header = StringIn(language, IDS_APP_VERSION_LABEL);
        CDlgAbout dlg;
        Driver driver([&](Driver& d) {
            HWND w = d.findDialog(IDC_STATIC_APP_VERSION_NUM);
            d.expect(d.text(w) == title, "title");
            d.expect(d.text(d.item(w, IDC_STATIC_APP_VERSION)) == header, "version label");
            // This program carries the resources at version 2.7.1.8.
            d.expect(d.text(d.item(w, IDC_STATIC_APP_VERSION_NUM)) == L"2.7.1.8", "program version");
            d.expect(d.text(d.item(w, IDC_STATIC_FIRMWARE_VERSION)) == firmware, "firmware version");
            d.expect(d.text(d.item(w, IDC_STATIC_COPYRIGHT)) ==
                         L"Copyright (C) 2008-2024 Quillhaven Developers. All rights reserved.",
                     "copyright");
            d.screenshot(L"about", language);
            d.click(d.item(w, IDOK));
        });
        EXPECT_EQ(IDOK, dlg.DoModal());
        EXPECT_TRUE(driver.finish());
    }
}

INSTANTIATE_TEST_SUITE_P(Families, AboutScreen, ::testing::Values(Family::Smart, Family::Classic),
                         [](const ::testing::TestParamInfo<Family>& info) {
                             return info.param == Family::Smart ? "Smart" : "Classic";
                         });

// Dispatches messages as the program's loop does (the windows' own
// translation first) until the condition holds; false after the bound.
bool PumpTranslatedUntil(const std::function<bool(const MSG&)>& seen, DWORD timeoutMs = kDefaultTimeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            const bool done = seen(msg);
            if (!CWnd::WalkPreTranslateTree(nullptr, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (done) return true;
        }
        if (GetTickCount() - start > timeoutMs) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

void SendKey(WORD vk, DWORD flags) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, 0));
    input.ki.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

// Brings the window forward, then presses Enter, Escape and F9; 1 when the
// window came forward.
DWORD WINAPI SendCloseKeys(void* param) {
    HWND w = static_cast<HWND>(param);
    const DWORD start = GetTickCount();
    while (GetForegroundWindow() != w) {
        if (GetTickCount() - start > kDefaultTimeoutMs) return 0;
        SetForegroundWindow(w);
        Sleep(20);
    }
    for (WORD vk : {WORD(VK_RETURN), WORD(VK_ESCAPE), WORD(VK_F9)}) {
        SendKey(vk, 0);
        SendKey(vk, KEYEVENTF_KEYUP);
    }
    return 1;
}

using SplashScreen = DialogTest;

TEST_F(SplashScreen, PictureAloneIgnoringCloseKeys) {
    CGUIPicture picture;
    ASSERT_TRUE(picture.LoadFromResourceId(L"GIF", 308));
    CSize size;
    {
        CClientDC screen(nullptr);
        size = picture.GetSize(&screen);
    }
    for (LANGID language : {kEnglish, kGerman, kJapanese}) {
        SCOPED_TRACE(language);
        setLanguage(language);
        CDlgSplash splash;
        ASSERT_TRUE(splash.Init(nullptr));
        ASSERT_TRUE(splash.Init(nullptr));  // once made, shown again
        HWND w = splash.GetSafeHwnd();
        ASSERT_NE(nullptr, w);
        EXPECT_TRUE(IsWindowVisible(w));
        EXPECT_EQ(0, GetWindowLongW(w, GWL_STYLE) & (WS_CAPTION | WS_BORDER | WS_THICKFRAME));
        wchar_t text[64] = {};
        GetWindowTextW(w, text, 64);
        EXPECT_STREQ(L"Quillhaven", text);
        CRect window, client;
        GetWindowRect(w, &window);
        GetClientRect(w, &client);
        EXPECT_EQ(size, window.Size());
        EXPECT_EQ(size, client.Size());

        // Enter and Escape by the keyboard, then a key that marks their end;
        // the keys come from a thread of their own as a user's do.
        HANDLE keys = CreateThread(nullptr, 0, &SendCloseKeys, w, 0, nullptr);
        ASSERT_NE(nullptr, keys);
        EXPECT_TRUE(PumpTranslatedUntil(
            [&](const MSG& msg) { return msg.hwnd == w && msg.message == WM_KEYUP && msg.wParam == VK_F9; }));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(keys, kDefaultTimeoutMs));
        DWORD foreground = 0;
        GetExitCodeThread(keys, &foreground);
        CloseHandle(keys);
        EXPECT_EQ(1u, foreground) << "the splash did not come forward for the keys";
        EXPECT_TRUE(IsWindow(w));
        EXPECT_TRUE(IsWindowVisible(w));

        RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        // The X server shows what was drawn a little later (a picture for
        // people; no assertion reads it).
        pumpUntil([] { return false; }, 300);
        EXPECT_FALSE(qh::test::takeScreenshot(L"app/splash-" + std::to_wstring(language)).empty());

        EXPECT_TRUE(splash.UnInit());
        EXPECT_FALSE(IsWindow(w));
        EXPECT_EQ(nullptr, splash.GetSafeHwnd());
        EXPECT_TRUE(splash.UnInit());  // no window: nothing to do
    }
}

}  // namespace
}  // namespace qh::dlgtest
