// Dialog templates built in memory and read back by the system's dialog
// manager; message boxes run modally with the program's document, showing
// texts, icons and buttons by their type word and returning the button pressed.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <functional>
#include <string>
#include <vector>

#include "../common/IconPixels.h"
#include "GUIDialogTemplate.h"
#include "GUIMessageBox.h"
#include "UTMLString.h"
#include "UTXMLParser.h"
#include "resource.h"

namespace {

// Returns at most 511 characters of the window's text. The zeroed buffer makes a failed call come
// back as an empty string.
CString TextOf(HWND hWnd) {
    wchar_t buffer[512] = {};
    ::GetWindowTextW(hWnd, buffer, 512);
    return buffer;
}

// Gives the class name in whatever case the system registered it, so callers compare it without
// regard to case.
CString ClassOf(HWND hWnd) {
    wchar_t buffer[64] = {};
    ::GetClassNameW(hWnd, buffer, 64);
    return buffer;
}

TEST(DialogTemplate, SizesFollowTheTemplateFormat) {
    // The expected sizes are worked out by hand from the template layout, in which strings are
    // UTF-16 with a terminating zero and header and items are padded to multiples of four.
    CGUIDialogTemplate t;
    ASSERT_TRUE(t.Create(WS_POPUP, 0, 1, 2, 3, 4));
    // 18 + menu 2 + class 2 + title 2, padded.
    EXPECT_EQ(24u, t.GetHeaderSize());
    // "Ab" with its terminator takes 6 bytes where the empty title took 2: 18 + 2 + 2 + 6 = 28,
    // which needs no padding.
    t.SetCaption(L"Ab");  // title 6
    EXPECT_EQ(28u, t.GetHeaderSize());
    // The font adds a 2-byte point size and "Tahoma" with its terminator, 14 bytes: 28 + 16 = 44.
    // The dialog manager reads these fields only when DS_SETFONT is set, so style and header have
    // to change together.
    t.SetFont(8, L"Tahoma");  // 2 + 14
    EXPECT_EQ(44u, t.GetHeaderSize());
    EXPECT_NE(0u, t.GetStyle() & DS_SETFONT);
    // A null face name takes the font out again, both the style bit and the 16 bytes.
    t.SetFont(8, nullptr);
    EXPECT_EQ(0u, t.GetStyle() & DS_SETFONT);
    EXPECT_EQ(28u, t.GetHeaderSize());
    const BYTE data[3] = {1, 2, 3};
    // 18 + "Button" 14 + "OK" 6 + 2 = 40; with three bytes of data 43 -> 44.
    ASSERT_TRUE(t.AddItem(1, 2, 3, 4, 100, WS_CHILD, L"Button", L"OK"));
    ASSERT_TRUE(t.AddItem(1, 2, 3, 4, 101, WS_CHILD, L"Button", L"OK", 3, data));
    // A data length without a data pointer is refused, and nothing of the item may stay behind:
    // the total below is 28 + 40 + 44 = 112, and the template counts two items.
    EXPECT_FALSE(t.AddItem(1, 2, 3, 4, 102, WS_CHILD, L"Button", L"OK", 3, nullptr));
    EXPECT_EQ(28u + 40u + 44u, t.GetSize());

    LPCDLGTEMPLATEW p = t.GetTemplate();
    ASSERT_NE(nullptr, p);
    // While a template is handed out, a second request gives null. ReleaseTemplate has to come
    // first, as the end of this test shows.
    EXPECT_EQ(nullptr, t.GetTemplate());  // one template out at a time
    // The style is exactly WS_POPUP again, so no trace of the removed font is left in it.
    EXPECT_EQ(static_cast<DWORD>(WS_POPUP), p->style);
    EXPECT_EQ(2, p->cdit);
    EXPECT_EQ(3, p->cx);
    // The framework's own template walker ends exactly at the last item's data.
    EXPECT_EQ(28u + 40u + 43u, afx_detail::DialogTemplateSize(p));
    t.ReleaseTemplate();
    EXPECT_NE(nullptr, t.GetTemplate());
}

// Returning FALSE for every message leaves all handling to the dialog manager, so the window shows
// what the template alone produces.
INT_PTR CALLBACK NoDialogProc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

TEST(DialogTemplate, TheDialogManagerBuildsWhatItDescribes) {
    CGUIDialogTemplate t;
    t.Create(WS_POPUP | WS_CAPTION | DS_MODALFRAME, WS_EX_TOOLWINDOW, 10, 10, 200, 100);
    t.SetCaption(L"Built in memory");
    t.SetFont(8, L"Tahoma");
    t.AddItem(5, 5, 60, 14, 1001, WS_CHILD | WS_VISIBLE | WS_TABSTOP, L"Button", L"First");
    t.AddItem(5, 25, 60, 14, 1002, WS_CHILD | WS_TABSTOP, L"Button", L"Second");
    t.AddItem(5, 45, 150, 20, 1000, WS_CHILD | WS_VISIBLE | WS_GROUP, L"Static", L"Static text");
    LPCDLGTEMPLATEW p = t.GetTemplate();
    ASSERT_NE(nullptr, p);
    // The modeless call returns as soon as the window and its controls exist, so they can be
    // inspected without a message loop. The template is released only after the window is
    // destroyed.
    HWND hDlg = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), p, nullptr, &NoDialogProc, 0);
    ASSERT_NE(nullptr, hDlg);
    EXPECT_EQ(CString(L"Built in memory"), TextOf(hDlg));
    EXPECT_NE(0, ::GetWindowLongW(hDlg, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    // The second button is described without WS_VISIBLE, so it must exist but be hidden.
    struct Item {
        int id;
        const wchar_t* cls;
        const wchar_t* text;
        bool visible;
    } items[] = {{1001, L"Button", L"First", true},
                 {1002, L"Button", L"Second", false},
                 {1000, L"Static", L"Static text", true}};
    for (const Item& item : items) {
        HWND hItem = ::GetDlgItem(hDlg, item.id);
        ASSERT_NE(nullptr, hItem) << item.id;
        // Window class names are not case sensitive, so neither is this comparison.
        EXPECT_EQ(0, ClassOf(hItem).CompareNoCase(item.cls));
        EXPECT_EQ(CString(item.text), TextOf(hItem));
        // The style bit is read instead of calling IsWindowVisible, which also looks at the
        // parent: the dialog has no WS_VISIBLE, so every control would count as hidden.
        EXPECT_EQ(item.visible, (::GetWindowLongW(hItem, GWL_STYLE) & WS_VISIBLE) != 0);
    }
    // WM_GETFONT returns the font the dialog manager created from the template's size and face
    // name, which proves that both were found at the right place.
    LOGFONTW lf = {};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(hDlg, WM_GETFONT, 0, 0)), sizeof(lf), &lf);
    EXPECT_STREQ(L"Tahoma", lf.lfFaceName);
    ::DestroyWindow(hDlg);
    t.ReleaseTemplate();
}

// What a running box showed, and how it was ended.
struct Seen {
    CString caption, message;
    std::vector<CString> buttonTexts;
    std::vector<bool> visible;
    // Control id of the default button, 1001 to 1004 for buttons 1 to 4.
    UINT defId = 0;
    int focusId = 0;
    bool icon = false;
    std::vector<COLORREF> iconPixels;  // drawn at the system's icon size
    // This rectangle and those of the buttons are in client coordinates, so they compare directly
    // with the layout's margins.
    CRect label;
    CRect client;
    int contentWidth = 0, contentHeight = 0;
    std::vector<CRect> buttons;
};

// Records the state of the box at the end of its initialisation and then runs the action, which
// has to post the message that ends the box. Without one, DoModal would wait for a user.
class CTestBox : public CGUIMessageBox {
public:
    std::function<void(CTestBox&)> action;
    Seen seen;

protected:
    BOOL OnInitDialog() override {
        // The base class goes first, because everything read below is the outcome of its
        // initialisation.
        BOOL result = CGUIMessageBox::OnInitDialog();
        seen.caption = TextOf(m_hWnd);
        seen.message = m_label.GetText();
        // Buttons count from 1 and the vectors from 0, so button 3 is found at index 2. Each run
        // appends four entries, so only the first run of a box can be read by these indexes.
        for (int i = 1; i <= 4; ++i) {
            CGUIButtonML& b = GetButton(i);
            seen.buttonTexts.push_back(TextOf(b.m_hWnd));
            seen.visible.push_back((b.GetStyle() & WS_VISIBLE) != 0);
            CRect r;
            b.GetWindowRect(&r);
            ScreenToClient(&r);
            seen.buttons.push_back(r);
        }
        // DM_GETDEFID puts the id in the low word and a flag in the high word, so only the low
        // word is kept.
        seen.defId = LOWORD(GetDefID());
        // The dialog manager sets its own focus only after WM_INITDIALOG has returned, so this
        // sees the focus that the box set itself.
        seen.focusId = ::GetDlgCtrlID(::GetFocus());
        seen.icon = GetIcon().IsLoaded() != FALSE;
        seen.iconPixels = qh::uitest::IconPixels(GetIcon().GetHandle(), ::GetSystemMetrics(SM_CXICON));
        m_label.GetWindowRect(&seen.label);
        ScreenToClient(&seen.label);
        GetClientRect(&seen.client);
        seen.contentWidth = GetContentWidth();
        seen.contentHeight = GetContentHeight();
        // The action runs while the dialog is still initialising. That is why the actions in these
        // tests post their messages, which are handled once this method has returned.
        if (action) action(*this);
        return result;
    }
};

// Imitates the notification of a clicked button: button 3 becomes a WM_COMMAND with id 1003,
// BN_CLICKED and the button's own window handle.
void Press(CTestBox& box, int button) {
    box.PostMessage(WM_COMMAND, MAKEWPARAM(1000 + button, BN_CLICKED),
                    reinterpret_cast<LPARAM>(box.GetButton(button).m_hWnd));
}

class MessageBoxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
        // Fixes English for the whole suite, whatever language the initialisation took from the
        // system.
        CUTMLString::SetLanguage(1033);
        ASSERT_TRUE(CUTXMLParser::GetInstance()->LoadDocument(IDR_USERDATA));
    }
};

TEST_F(MessageBoxTest, TypeWordChoosesButtonsDefaultAndIcon) {
    // Without skin icons each kind shows the system's icon (compared by
    // pixels: the box holds a copy).
    struct Case {
        // The lowest digit gives the number of buttons, the next one the default button and the
        // third the icon. 0x423 shows three buttons, makes button 2 the default and shows the
        // asterisk; a lowest digit of 0 or 5 gives a single button.
        UINT type;
        std::vector<bool> visible;
        UINT defId;
        LPCWSTR icon;
        int press;
    } cases[] = {
        {0x213, {true, true, true, false}, 1001, IDI_EXCLAMATION, 3},  // 0x10 is no default value
        {0x42, {true, true, false, false}, 1002, nullptr, 2},          // button 4 hidden: falls back to 2
        {0x5, {true, false, false, false}, 1001, nullptr, 1},
        {0x0, {true, false, false, false}, 1001, nullptr, 1},
        {0x334, {true, true, true, true}, 1003, IDI_QUESTION, 4},
        {0x144, {true, true, true, true}, 1004, IDI_HAND, 4},
        {0x423, {true, true, true, false}, 1002, IDI_ASTERISK, 1},
        {0x532, {true, true, false, false}, 1002, nullptr, 2},  // 0x30 falls back to 2; no icon for 0x500
    };
    const int size = ::GetSystemMetrics(SM_CXICON);
    const LPCWSTR kinds[] = {IDI_HAND, IDI_EXCLAMATION, IDI_QUESTION, IDI_ASTERISK};
    for (LPCWSTR a : kinds)
        for (LPCWSTR b : kinds)
            if (a != b) {
                ASSERT_NE(qh::uitest::IconPixels(qh::uitest::SystemIcon(a), size),
                          qh::uitest::IconPixels(qh::uitest::SystemIcon(b), size))
                    << "the system's icons must differ for this test to tell them apart";
            }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CTestBox box;
        box.SetType(c.type);
        box.SetCaption(L"Caption text");
        box.SetMessage(L"The message.");
        box.SetButtonText(1, L"One");
        box.SetButtonText(2, L"Two");
        box.SetButtonText(3, L"Three");
        box.SetButtonText(4, L"Four");
        // The lambda refers to the loop's case, which works because DoModal returns before the
        // iteration ends.
        box.action = [&](CTestBox& b) { Press(b, c.press); };
        EXPECT_EQ(c.press, box.DoModal());
        EXPECT_EQ(CString(L"Caption text"), box.seen.caption);
        EXPECT_EQ(CString(L"The message."), box.seen.message);
        EXPECT_EQ(c.visible, box.seen.visible);
        EXPECT_EQ(c.defId, box.seen.defId);
        // The default button must also hold the keyboard focus.
        EXPECT_EQ(static_cast<int>(c.defId), box.seen.focusId);
        EXPECT_EQ(c.icon != nullptr, box.seen.icon);
        if (c.icon != nullptr) {
            // Comparing inside EXPECT_TRUE keeps a failure from printing both pixel vectors in
            // full.
            EXPECT_TRUE(qh::uitest::IconPixels(qh::uitest::SystemIcon(c.icon), size) == box.seen.iconPixels)
                << "not the system's icon of its kind";
        }
        const wchar_t* names[] = {L"One", L"Two", L"Three", L"Four"};
        for (int i = 0; i < 4; ++i) {
            if (c.visible[i]) {
                EXPECT_EQ(CString(names[i]), box.seen.buttonTexts[i]);
            }
        }
        // Label beside the icon or at the margin.
        EXPECT_EQ(c.icon != nullptr ? ::GetSystemMetrics(SM_CXICON) + 36 : 12, box.seen.label.left);
        EXPECT_EQ(12, box.seen.label.top);
    }
}

TEST_F(MessageBoxTest, ButtonsSitInARowBelowTheText) {
    CTestBox box;
    box.SetType(0x3);
    box.SetMessage(L"Three buttons");
    box.SetButtonText(1, L"Yes");
    box.SetButtonText(2, L"No");
    box.SetButtonText(3, L"A much longer third button");
    box.action = [](CTestBox& b) { Press(b, 2); };
    EXPECT_EQ(2, box.DoModal());
    const Seen& s = box.seen;
    // The icon's height counts as a minimum although type 0x3 shows no icon. With a 32-pixel icon
    // and a lower label, the row starts at 32 + 12 + 12 = 56.
    const int top = std::max<int>(s.label.Height(), ::GetSystemMetrics(SM_CYICON)) + 12 + 12;
    // Starts with the two side margins of 12. The loop adds a gap of 6 after each button, the last
    // one included.
    int row = 24;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(top, s.buttons[i].top) << i;
        EXPECT_EQ(26, s.buttons[i].Height());  // the face's height
        row += s.buttons[i].Width() + 6;
    }
    // A short text still gets the minimum width of 75, while a long one widens its button.
    EXPECT_EQ(75, s.buttons[0].Width());
    EXPECT_GT(s.buttons[2].Width(), 75);
    EXPECT_EQ(std::max(row, s.label.Width() + 24), s.contentWidth);
    // Centres the row. When the row itself sets the content width, this is 25 / 2 = 12, the left
    // margin; with 100 pixels to spare it is 125 / 2 = 62.
    EXPECT_EQ((s.contentWidth - row + 25) / 2, s.buttons[0].left);
    EXPECT_EQ(s.buttons[0].right + 6, s.buttons[1].left);
    EXPECT_EQ(s.buttons[1].right + 6, s.buttons[2].left);
    EXPECT_EQ(top + 26 + 12, s.contentHeight);
}

TEST_F(MessageBoxTest, LongMessagesWrap) {
    CString message;
    for (int i = 0; i < 40; ++i) message += L"A long message that has to wrap. ";
    CTestBox box;
    // Type 0x400 shows an icon, which narrows the room for the text.
    box.SetType(0x400);
    box.SetMessage(message);
    box.action = [](CTestBox& b) { Press(b, 1); };
    EXPECT_EQ(1, box.DoModal());
    // Half the screen plus 100, less the icon and 48 pixels of spacing: on a screen 1024 wide with
    // a 32-pixel icon, 612 - 80 = 532.
    const int available = ::GetSystemMetrics(SM_CXSCREEN) / 2 + 100 - (::GetSystemMetrics(SM_CXICON) + 48);
    EXPECT_LE(box.seen.label.Width(), available);
    EXPECT_GT(box.seen.label.Height(), 3 * 11);
    EXPECT_GE(box.seen.contentHeight, ::GetSystemMetrics(SM_CYICON) + 12);
}

TEST_F(MessageBoxTest, ClosingGivesTwo) {
    struct Case {
        const char* name;
        // Each action posts its message. The lParam of the Alt+F4 case has bit 29 set, which marks
        // the Alt key as held down.
        std::function<void(CTestBox&)> action;
    } cases[] = {
        {"close command", [](CTestBox& b) { b.PostMessage(WM_SYSCOMMAND, SC_CLOSE); }},
        {"Alt+F4", [](CTestBox& b) { b.PostMessage(WM_SYSKEYDOWN, VK_F4, 0x203E0001); }},
        {"Escape", [](CTestBox& b) { b.PostMessage(WM_COMMAND, IDCANCEL); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestBox box;
        // Four buttons are shown, so the answer 2 cannot come from button 2 being the only or the
        // last one.
        box.SetType(0x4);
        box.SetMessage(L"Close me");
        box.action = c.action;
        EXPECT_EQ(2, box.DoModal());
    }
}

TEST_F(MessageBoxTest, EachRunBuildsAFreshTemplateAndTheFontIsShared) {
    LOGFONTW lf = {};
    // A negative height asks for the character height itself, without internal leading, so the
    // value can be read back unchanged.
    lf.lfHeight = -15;
    wcscpy(lf.lfFaceName, L"Tahoma");
    EXPECT_TRUE(CGUIMessageBox::SetDefaultFont(&lf));
    CTestBox box;
    LOGFONTW used = {};
    // The font is read while the box is open, when its label window exists.
    box.action = [&](CTestBox& b) {
        ::GetObjectW(b.GetLabel().GetFontHandle(), sizeof(used), &used);
        Press(b, 1);
    };
    EXPECT_EQ(1, box.DoModal());
    EXPECT_EQ(-15, used.lfHeight);
    EXPECT_STREQ(L"Tahoma", used.lfFaceName);
    ASSERT_NE(nullptr, box.GetTemplateBuilder());
    // Five items: the four buttons, which exist whether shown or hidden, and the label.
    EXPECT_EQ(5u, box.GetTemplateBuilder()->GetItemCount());
    EXPECT_EQ(1, box.DoModal());  // a second run of the same object
    // The font is shared by all boxes of the process, so the test does not end with its own still
    // set. A null font is answered with FALSE.
    EXPECT_FALSE(CGUIMessageBox::SetDefaultFont(nullptr));
}

}  // namespace
