// The skinned tool tip: tools take string-table texts in the current
// language, and long or multi-line texts switch the control to several lines.
#include <gtest/gtest.h>

#include <afxcmn.h>
#include <afxwin.h>

#include <string>
#include <vector>

#include "GUIToolTip.h"
#include "TestSupport.h"
#include "UTMLString.h"
#include "resource.h"

namespace {

struct StringEntry {
    UINT id;
    LANGID language;
    const wchar_t* text;
};

// Expected texts come from this table and not from CUTMLString, so an error in loading strings
// cannot hide in both sides of a comparison.
const StringEntry kStrings[] = {
#include "strings_table.inc"
};

// A pair that is not in the table gives a visible marker, which makes the comparison fail with a
// readable message.
std::wstring tableText(UINT id, LANGID language) {
    for (const StringEntry& e : kStrings)
        if (e.id == id && e.language == language) return e.text;
    return L"<missing>";
}

// Width the control gets for long texts on this system: 0xFFFF on the NT
// family, 360 on Windows 9x (the test run says which it expects).
int expectedLongWidth() {
    std::wstring value = qh::test::env(L"QH_EXPECT_LONG_TIP_WIDTH");
    // An unset or empty variable means 0xFFFF; "360" gives 360.
    return value.empty() ? 0xFFFF : _wtoi(value.c_str());
}

void pumpFor(DWORD ms) {
    // May wrap past zero. The signed difference in the loop condition copes: with end = 5 and the
    // tick count at 0xFFFFFFF0 it is 21, so pumping goes on.
    DWORD end = GetTickCount() + ms;
    MSG msg;
    do {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    } while (static_cast<LONG>(end - GetTickCount()) > 0);
}

// A parent window with one static control as the tool.
class ToolWindows {
public:
    ToolWindows() {
        parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_BORDER | WS_VISIBLE, 300, 250, 400, 200, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        // SS_NOTIFY makes the static control take mouse hits itself; without it they fall through
        // to the parent and no hover over the tool is seen. For a child window the menu argument
        // is the control's number.
        tool = CreateWindowExW(0, L"STATIC", L"Hover here", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 40, 40, 200, 40, parent,
                               reinterpret_cast<HMENU>(1013), GetModuleHandleW(nullptr), nullptr);
    }
    // Destroying the parent destroys the tool with it.
    ~ToolWindows() { DestroyWindow(parent); }
    // The wrapper from FromHandle is temporary and belongs to MFC, so it is passed on at once and
    // not stored.
    CWnd* toolWnd() const { return CWnd::FromHandle(tool); }
    CWnd* parentWnd() const { return CWnd::FromHandle(parent); }
    HWND parent = nullptr;
    HWND tool = nullptr;
};

std::wstring toolText(HWND tip, HWND parent, HWND tool) {
    wchar_t text[512] = {};
    TOOLINFOW ti = {};
    // The shorter first version of the structure is accepted by older and newer common controls
    // alike; older ones reject the full size.
    ti.cbSize = TTTOOLINFOW_V1_SIZE;
    ti.hwnd = parent;
    // A tool added by window is identified by its handle, together with the parent.
    ti.uId = reinterpret_cast<UINT_PTR>(tool);
    ti.lpszText = text;
    // 512 is the room in characters. For an unknown tool the zeroed buffer yields an empty string.
    SendMessageW(tip, TTM_GETTEXTW, 512, reinterpret_cast<LPARAM>(&ti));
    return text;
}

class ToolTipLanguage : public ::testing::TestWithParam<LANGID> {};

TEST_P(ToolTipLanguage, ToolsTakeTheTextOfTheCurrentLanguage) {
    CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
    // SetLanguage returns the language in force, so a fallback to another one stops the test here.
    ASSERT_EQ(GetParam(), CUTMLString::SetLanguage(GetParam()));
    ToolWindows windows;
    CGUIToolTip tip;
    ASSERT_TRUE(tip.Create(windows.parentWnd()));
    ASSERT_TRUE(tip.AddTool(windows.toolWnd(), IDS_TIP_LOGIN_CONFIRM));
    EXPECT_EQ(1, tip.GetToolCount());
    EXPECT_EQ(tableText(IDS_TIP_LOGIN_CONFIRM, GetParam()), toolText(tip.m_hWnd, windows.parent, windows.tool));
    tip.DestroyWindow();
}

// US English, German, Japanese and Simplified Chinese, so texts outside the Latin alphabet are
// covered too.
INSTANTIATE_TEST_SUITE_P(Languages, ToolTipLanguage, ::testing::Values(1033, 1031, 1041, 2052));

// Which texts switch the control to several lines.
struct WidthCase {
    const char* name;
    UINT id;              // 0: the text below
    const wchar_t* text;  // with id 0
    // Whether adding the tool is expected to succeed; if not, the tool count must stay 0.
    bool added;
    bool long_;
};

class ToolTipText : public ::testing::TestWithParam<WidthCase> {};

TEST_P(ToolTipText, LongTextsSetTheMaximumTipWidth) {
    const WidthCase& c = GetParam();
    CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
    ASSERT_EQ(1033, CUTMLString::SetLanguage(1033));
    ToolWindows windows;
    CGUIToolTip tip;
    ASSERT_TRUE(tip.Create(windows.parentWnd()));
    // -1 means that no maximum width is set, and the control then keeps its text on one line.
    int before = tip.GetMaxTipWidth();
    EXPECT_EQ(-1, before);
    // A non-zero id goes through the string table, otherwise the text itself is given; both ways
    // must follow the same rule for long texts.
    BOOL added = c.id != 0 ? tip.AddTool(windows.toolWnd(), c.id) : tip.AddToolText(windows.toolWnd(), c.text);
    EXPECT_EQ(c.added, added != FALSE);
    EXPECT_EQ(c.added ? 1 : 0, tip.GetToolCount());
    EXPECT_EQ(c.long_ ? expectedLongWidth() : -1, tip.GetMaxTipWidth());
    EXPECT_EQ(expectedLongWidth(), CGUIToolTip::LongTextMaxWidth());
    tip.DestroyWindow();
}

// Kept at namespace scope because the cases below store bare pointers into these strings.
const std::wstring k80(80, L'x');
const std::wstring k81(81, L'x');

// The limit lies between 80 and 81 characters, and a line feed counts as long at any length, as
// "a\nb" shows. Empty text is added as a short tip, while null is refused.
INSTANTIATE_TEST_SUITE_P(Texts, ToolTipText,
                         ::testing::Values(WidthCase{"short_string", IDS_TIP_LOGIN_CONFIRM, nullptr, true, false},
                                           WidthCase{"string_of_80", IDS_TIP_DEVICE, nullptr, true, false},
                                           WidthCase{"string_of_93", IDS_TIP_AUTORUN, nullptr, true, true},
                                           WidthCase{"string_with_line_feed", IDS_EMPTY_PASSWORD, nullptr, true, true},
                                           WidthCase{"text_of_80", 0, k80.c_str(), true, false},
                                           WidthCase{"text_of_81", 0, k81.c_str(), true, true},
                                           WidthCase{"short_text_with_line_feed", 0, L"a\nb", true, true},
                                           WidthCase{"empty_text", 0, L"", true, false},
                                           WidthCase{"null_text", 0, nullptr, false, false}),
                         [](const ::testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

TEST(ToolTipText, ToolRectangleAndIdReachTheControl) {
    ToolWindows windows;
    CGUIToolTip tip;
    ASSERT_TRUE(tip.Create(windows.parentWnd()));
    CRect rect(5, 6, 70, 30);
    ASSERT_TRUE(tip.AddToolText(windows.parentWnd(), L"Area tool", &rect, 42));
    TOOLINFOW ti = {};
    ti.cbSize = TTTOOLINFOW_V1_SIZE;
    ti.hwnd = windows.parent;
    // An area inside a window is found by the number given to AddToolText, 42, and not by a window
    // handle.
    ti.uId = 42;
    ASSERT_TRUE(SendMessageW(tip.m_hWnd, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti)));
    EXPECT_EQ(rect, CRect(ti.rect));
    // With TTF_IDISHWND set, the control would take 42 for a window handle and ignore the
    // rectangle.
    EXPECT_EQ(0u, ti.uFlags & TTF_IDISHWND);
    tip.DestroyWindow();
}

// Shows the tip of the tool by hovering over it; returns its window rectangle.
CRect hoverAndShow(CToolTipCtrl& tip, HWND tool) {
    // A short initial delay makes the tip appear quickly, and the long display time keeps it from
    // vanishing while it is measured.
    tip.SetDelayTime(TTDT_INITIAL, 10);
    tip.SetDelayTime(TTDT_AUTOPOP, 30000);
    RECT rc;
    GetWindowRect(tool, &rc);
    POINT pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    SetCursorPos(pt.x, pt.y);
    // The display reports the move back a little later.
    pumpFor(100);
    CRect shown;
    // Up to 100 rounds of about 30 ms, so roughly three seconds before giving up.
    for (int i = 0; i < 100 && !IsWindowVisible(tip.m_hWnd); ++i) {
        // A tip sees the mouse only through relayed messages, so a move over the tool's centre is
        // built by hand, with the position in client coordinates.
        MSG msg = {};
        msg.hwnd = tool;
        msg.message = WM_MOUSEMOVE;
        POINT client = pt;
        ScreenToClient(tool, &client);
        msg.lParam = MAKELPARAM(client.x, client.y);
        msg.pt = pt;
        msg.time = GetTickCount();
        tip.RelayEvent(&msg);
        pumpFor(30);
    }
    // If the tip never came up the rectangle stays empty, which callers test with IsRectEmpty.
    if (IsWindowVisible(tip.m_hWnd)) GetWindowRect(tip.m_hWnd, &shown);
    return shown;
}

TEST(ToolTipShown, TextWithALineFeedIsShownOnTwoLines) {
    CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
    ASSERT_EQ(1033, CUTMLString::SetLanguage(1033));
    ToolWindows windows;
    pumpFor(100);

    // The height of one line: the text's first line alone.
    CToolTipCtrl plain;
    ASSERT_TRUE(plain.Create(windows.parentWnd()));
    std::wstring text = tableText(IDS_EMPTY_PASSWORD, 1033);
    // Lines are separated by a carriage return and a line feed; cutting at the first of the two
    // leaves the first line without either.
    std::wstring first = text.substr(0, text.find(L'\r'));
    ASSERT_TRUE(plain.AddTool(windows.toolWnd(), first.c_str()));
    CRect oneLine = hoverAndShow(plain, windows.tool);
    ASSERT_FALSE(oneLine.IsRectEmpty());
    // Removed before the second tip is made, so that two controls do not answer for the same tool.
    plain.DestroyWindow();

    CGUIToolTip tip;
    ASSERT_TRUE(tip.Create(windows.parentWnd()));
    ASSERT_TRUE(tip.AddTool(windows.toolWnd(), IDS_EMPTY_PASSWORD));
    CRect twoLines = hoverAndShow(tip, windows.tool);
    ASSERT_FALSE(twoLines.IsRectEmpty());
    // Borders and margins keep two lines below double height, so one and a half is the limit: if
    // one line takes 20 pixels, the tip must exceed 30.
    EXPECT_GT(twoLines.Height(), oneLine.Height() * 3 / 2);
    // The tip must still be up after a further 200 ms, and the screenshot then shows it.
    pumpFor(200);
    EXPECT_TRUE(IsWindowVisible(tip.m_hWnd));
    EXPECT_FALSE(qh::test::takeScreenshot(L"ui-tooltip-two-lines").empty());
    tip.DestroyWindow();
}

}  // namespace
