// A dialog from a resource template under Xvfb, with texts of a two-language
// string table, read back from the window and captured as a screenshot.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "HarnessDialog.h"
#include "TestSupport.h"

namespace {

// Reads string `id` of exactly the language `lang` from the program's string table.
std::wstring loadString(UINT id, LANGID lang) {
    HRSRC res = FindResourceExW(nullptr, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), lang);
    if (!res) return std::wstring();
    const WCHAR* p = static_cast<const WCHAR*>(LockResource(LoadResource(nullptr, res)));
    for (UINT i = 0; i < id % 16; ++i) p += 1 + *p;
    return std::wstring(p + 1, *p);
}

INT_PTR CALLBACK dialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

void pumpFor(DWORD ms) {
    DWORD end = GetTickCount() + ms;
    MSG msg;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(10);
    }
}

TEST(HarnessDialog, ShowsEachLanguageAndWritesScreenshots) {
    struct Case {
        LANGID lang;
        const wchar_t* name;
        const wchar_t* text;
    } cases[] = {
        {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), L"harness-dialog-1033", L"Welcome to the test bed"},
        {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), L"harness-dialog-1031", L"Willkommen im Pr\x00fc" L"fstand"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring text = loadString(IDS_HARNESS_GREETING, c.lang);
        ASSERT_EQ(c.text, text);
        HWND dlg = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_HARNESS), nullptr, dialogProc, 0);
        ASSERT_NE(nullptr, dlg);
        SetDlgItemTextW(dlg, IDC_HARNESS_TEXT, text.c_str());
        EXPECT_TRUE(IsWindowVisible(dlg));
        pumpFor(300);

        wchar_t shown[128] = {};
        GetDlgItemTextW(dlg, IDC_HARNESS_TEXT, shown, 128);
        EXPECT_EQ(text, shown);
        std::wstring png = qh::test::takeScreenshot(c.name);
        EXPECT_FALSE(png.empty()) << "no screenshot";
        DestroyWindow(dlg);
    }
}

}  // namespace
