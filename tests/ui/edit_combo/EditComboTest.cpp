// The skinned edit and combo box over Wine's own edit and combo box: the
// colours the controls paint with (read back from a memory bitmap the
// controls print into), read-only and password edits, borders, frames,
// fonts and texts from their nodes; the combo's children, items, owner
// drawing and sorting.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <memory>
#include <string>
#include <vector>

#include "GUIComboBox.h"
#include "GUIEdit.h"
#include "GUIFontInfo.h"
#include "UTLog.h"
#include "UTMLString.h"
#include "UTXMLParser.h"
#include "resource.h"

#include "../common/MemoryCanvas.h"

namespace {

using Canvas = qh::uitest::PrintCanvas;

// The dialog node under which node() looks up the controls' nodes.
const UINT kDialogNode = 990;

// A plain top-level window that hosts the controls; its colour messages are
// reflected to them by the framework.
class Host : public CWnd {
public:
    // Fatal assertions cannot be used in a constructor, so a failed creation is only recorded here
    // and SetUp checks the handle. The window is created without WS_VISIBLE and is not shown
    // later, which is why the tests print the controls instead of reading the screen.
    Host() {
        LPCWSTR cls = AfxRegisterWndClass(0, LoadCursor(nullptr, IDC_ARROW), GetSysColorBrush(COLOR_BTNFACE));
        EXPECT_TRUE(
            CreateEx(0, cls, L"edit and combo host", WS_POPUP | WS_CAPTION, 10, 10, 400, 300, nullptr, nullptr));
    }
    // Destroying the host takes its remaining child windows along. The control objects are locals
    // of the test bodies and the host is a member of the fixture, so those objects are gone before
    // this runs.
    ~Host() override { DestroyWindow(); }
    // Returns the raw handle, null on failure, without attaching an object to it. For a child
    // window the menu parameter carries the control id, hence the widening to UINT_PTR before the
    // cast to HMENU.
    HWND child(LPCWSTR cls, DWORD style, UINT id, int x, int y, int w, int h, LPCWSTR text = L"") {
        return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, m_hWnd,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), AfxGetInstanceHandle(), nullptr);
    }
};

class EditComboTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NE(nullptr, CUTXMLParser::GetInstance());
        CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
    }
    void SetUp() override {
        // The language is global state that outlives a test: TextFollowsTheLanguage ends with
        // 1031, so each test has to start by setting 1033 again.
        CUTMLString::SetLanguage(1033);
        ASSERT_TRUE(CUTXMLParser::GetInstance()->LoadDocument(961));
        ASSERT_NE(nullptr, host.m_hWnd);
    }
    // The lookup takes two steps, first the dialog's node and then the control's node within it.
    // The id names a node, not a window, so a test may give an edit the properties of a node with
    // another number, as the password test does with 101.
    CUTXMLPropertiesReader node(int id) {
        CUTXMLPropertiesReader dialog = CUTXMLParser::GetInstance()->GetDialogProperties(kDialogNode);
        return CUTXMLParser::GetInstance()->GetControlProperties(dialog, id);
    }
    // Subclasses a new child of the host as the object (as DDX_Control does).
    template <class T>
    void attach(T& object, LPCWSTR cls, DWORD style, UINT id, int w = 120, int h = 24, LPCWSTR text = L"") {
        HWND wnd = host.child(cls, style, id, 10, 10, w, h, text);
        // A fatal failure leaves only this function; the test that called attach() goes on after
        // it.
        ASSERT_NE(nullptr, wnd);
        ASSERT_TRUE(object.SubclassWindow(wnd));
    }
    // What the control paints of its client area.
    static void print(HWND wnd, Canvas& canvas) {
        // The message is sent straight to the control and handled before SendMessage returns, so
        // the canvas is complete afterwards and the window need not be visible.
        SendMessageW(wnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc()), PRF_CLIENT | PRF_ERASEBKGND);
    }
    static LOGFONTW logFontOf(HFONT font) {
        // The record starts zeroed, so a null font gives zeros and an empty face name instead of
        // random values.
        LOGFONTW lf = {};
        GetObjectW(font, sizeof(lf), &lf);
        return lf;
    }
    Host host;
};

// ---------------------------------------------------------------- edit

TEST_F(EditComboTest, EditStartsWithSystemColoursAndNoBrushes) {
    // No window is attached in this test: these are the values the constructor sets. GUI_CLR_NONE
    // marks a colour that is not set, and without a colour there is no brush. An empty reader
    // makes ReadProperties fail.
    CGUIEdit edit;
    EXPECT_EQ(GetSysColor(COLOR_BTNTEXT), edit.GetTxtColor());
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), edit.GetBkColor());
    EXPECT_EQ(GUI_CLR_NONE, edit.GetReadOnlyBkColor());
    EXPECT_EQ(GUI_CLR_NONE, edit.GetReadOnlyTxtColor());
    EXPECT_EQ(nullptr, edit.GetBackgroundBrush());
    EXPECT_EQ(nullptr, edit.GetReadOnlyBrush());
    EXPECT_EQ(nullptr, edit.GetFrameBrush());
    EXPECT_FALSE(edit.ReadProperties(CUTXMLPropertiesReader()));
}

TEST_F(EditComboTest, EditPaintsItsNodeColoursFontAndText) {
    CGUIEdit edit;
    attach(edit, L"EDIT", ES_AUTOHSCROLL, 101, 160, 24);
    ASSERT_TRUE(edit.ReadProperties(node(101)));

    EXPECT_EQ(RGB(10, 120, 200), edit.GetBkColor());
    ASSERT_NE(nullptr, edit.GetBackgroundBrush());
    CString text;
    edit.GetWindowText(text);
    EXPECT_STREQ(L"Quillhaven", text);

    HFONT font = reinterpret_cast<HFONT>(edit.SendMessage(WM_GETFONT));
    // WM_GETFONT tells which font the window really uses; comparing it with the object's own font
    // shows that the font was not just created but also set.
    EXPECT_EQ(edit.GetOwnFont(), font);
    LOGFONTW lf = logFontOf(font);
    // A negative height is the character height without internal leading, here 15 units; weight
    // 700 is bold.
    EXPECT_EQ(-15, lf.lfHeight);
    EXPECT_EQ(700, lf.lfWeight);
    EXPECT_STREQ(L"Tahoma", lf.lfFaceName);

    // The edit asks its parent for colours while it paints: the reflected
    // answer gives the node's background and text colours.
    Canvas canvas(160, 24);
    print(edit.m_hWnd, canvas);
    // The point lies near the lower right corner of the 160 x 24 area, clear of the text that
    // starts at the left, so it shows pure background. The text colour is counted instead, since
    // the exact pixels of the letters depend on the font, and a minimum of 20 leaves room for
    // that.
    EXPECT_EQ(RGB(10, 120, 200), canvas.at(150, 20));
    EXPECT_GT(canvas.count(RGB(250, 240, 20)), 20);
}

TEST_F(EditComboTest, EditColourMessageAnswersByControlType) {
    CGUIEdit edit;
    attach(edit, L"EDIT", 0, 101);
    edit.SetTxtColor(RGB(1, 2, 3));
    edit.SetBkColor(RGB(4, 5, 6));
    // SetColors takes the background first and the text second, the reverse of the order in the
    // table below. All the colours differ, so a mix-up of text and background or of normal and
    // read-only shows at once.
    ASSERT_TRUE(edit.SetColors(RGB(7, 8, 9), RGB(10, 11, 12)));
    Canvas canvas(4, 4);
    struct Case {
        // Windows sends the static type, not the edit type, for an edit that is read-only or
        // disabled, so that row expects the read-only brush and colours. List box, button and
        // dialog types are none of the edit's business: no brush comes back and the colours stay
        // as they were.
        UINT type;
        HBRUSH brush;
        COLORREF text, back;
    };
    const Case cases[] = {
        {CTLCOLOR_EDIT, edit.GetBackgroundBrush(), RGB(1, 2, 3), RGB(4, 5, 6)},
        {CTLCOLOR_MSGBOX, edit.GetBackgroundBrush(), RGB(1, 2, 3), RGB(4, 5, 6)},
        {CTLCOLOR_STATIC, edit.GetReadOnlyBrush(), RGB(10, 11, 12), RGB(7, 8, 9)},
        {CTLCOLOR_LISTBOX, nullptr, RGB(99, 99, 99), RGB(98, 98, 98)},
        {CTLCOLOR_BTN, nullptr, RGB(99, 99, 99), RGB(98, 98, 98)},
        {CTLCOLOR_DLG, nullptr, RGB(99, 99, 99), RGB(98, 98, 98)},
    };
    for (const Case& c : cases) {
        // The device context gets marker colours before each call. If 99 and 98 are still there
        // afterwards, the handler left the context alone; without the reset, a colour from the
        // previous row could pass for an answer.
        SetTextColor(canvas.dc(), RGB(99, 99, 99));
        SetBkColor(canvas.dc(), RGB(98, 98, 98));
        EXPECT_EQ(c.brush, edit.CtlColor(canvas.cdc(), c.type)) << c.type;
        EXPECT_EQ(c.text, GetTextColor(canvas.dc())) << c.type;
        EXPECT_EQ(c.back, GetBkColor(canvas.dc())) << c.type;
    }
    // A disabled edit keeps the default colours.
    edit.EnableWindow(FALSE);
    // The read-only brush still exists at this point, but the disabled state comes first.
    EXPECT_EQ(nullptr, edit.CtlColor(canvas.cdc(), CTLCOLOR_STATIC));
}

TEST_F(EditComboTest, EditWithoutBackgroundLeavesTheBrushToTheParent) {
    CGUIEdit edit;
    attach(edit, L"EDIT", 0, 102);
    ASSERT_TRUE(edit.ReadProperties(node(102)));
    EXPECT_EQ(nullptr, edit.GetBackgroundBrush());
    Canvas canvas(4, 4);
    // A null brush means that the edit does not answer the message itself, yet its text colour has
    // already been put into the context by then.
    EXPECT_EQ(nullptr, edit.CtlColor(canvas.cdc(), CTLCOLOR_EDIT));
    EXPECT_EQ(RGB(200, 0, 0), GetTextColor(canvas.dc()));
    // Painted, the edit has the system's window colour.
    Canvas painted(120, 24);
    print(edit.m_hWnd, painted);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), painted.at(110, 20));
}

TEST_F(EditComboTest, ReadOnlyEditPaintsItsReadOnlyColoursOnlyWhileSetAndEnabled) {
    CGUIEdit edit;
    attach(edit, L"EDIT", ES_READONLY, 104, 120, 24, L"read only");
    edit.SetBkColor(RGB(255, 255, 255));
    ASSERT_TRUE(edit.SetColors(RGB(40, 40, 90), RGB(230, 230, 100)));
    EXPECT_EQ(RGB(40, 40, 90), edit.GetReadOnlyBkColor());
    {
        Canvas canvas(120, 24);
        print(edit.m_hWnd, canvas);
        // With an edit 120 wide, x = 115 lies to the right of the short text, so the pixel is
        // background.
        EXPECT_EQ(RGB(40, 40, 90), canvas.at(115, 20));
        EXPECT_GT(canvas.count(RGB(230, 230, 100)), 10);
    }
    // One colour missing: both read-only colours go, the default colours come back.
    const std::pair<COLORREF, COLORREF> partial[] = {{GUI_CLR_NONE, RGB(1, 1, 1)}, {RGB(1, 1, 1), GUI_CLR_NONE}};
    for (const auto& colours : partial) {
        // Both colours are set again in each round, so that the incomplete pair has something to
        // clear and the second round does not just find what the first one left.
        ASSERT_TRUE(edit.SetColors(RGB(40, 40, 90), RGB(230, 230, 100)));
        EXPECT_FALSE(edit.SetColors(colours.first, colours.second));
        EXPECT_EQ(GUI_CLR_NONE, edit.GetReadOnlyBkColor());
        EXPECT_EQ(GUI_CLR_NONE, edit.GetReadOnlyTxtColor());
        EXPECT_EQ(nullptr, edit.GetReadOnlyBrush());
        Canvas canvas(120, 24);
        print(edit.m_hWnd, canvas);
        // With no read-only brush the system's own look returns, which for a read-only edit is the
        // button face colour and not the white set above.
        EXPECT_EQ(GetSysColor(COLOR_BTNFACE), canvas.at(115, 20));
    }
    // Disabled: default colours even with a read-only brush.
    ASSERT_TRUE(edit.SetColors(RGB(40, 40, 90), RGB(230, 230, 100)));
    edit.EnableWindow(FALSE);
    Canvas canvas(120, 24);
    print(edit.m_hWnd, canvas);
    // Only the absence of the read-only colour is checked here; which default colour a disabled
    // edit gets is left to the system.
    EXPECT_NE(RGB(40, 40, 90), canvas.at(115, 20));
}

TEST_F(EditComboTest, PasswordEditHidesItsTextInItsOwnColours) {
    CGUIEdit password, plain;
    attach(password, L"EDIT", ES_PASSWORD | ES_AUTOHSCROLL, 105, 120, 24);
    ASSERT_TRUE(password.ReadProperties(node(101)));
    // ES_PASSWORD hides the text only on the screen, and the program still reads it in clear. The
    // lambda lets the text be fetched inside the comparison.
    EXPECT_STREQ(L"Quillhaven", [&] {
        CString t;
        password.GetWindowText(t);
        return t;
    }());
    // The mask character is asked from the control, as the system may choose another one than an
    // asterisk.
    wchar_t mask = password.GetPasswordChar();
    ASSERT_NE(L'\0', mask);

    // The same colours and font with the mask character in clear: the same picture.
    HWND other = host.child(L"EDIT", ES_AUTOHSCROLL, 106, 10, 40, 120, 24);
    // This edit sits at y = 40, below the first one, which covers 10 to 34; attach() would have
    // placed it on the same spot.
    ASSERT_TRUE(plain.SubclassWindow(other));
    ASSERT_TRUE(plain.ReadProperties(node(101)));
    // "Quillhaven" has ten letters, so ten mask characters must give the same picture.
    plain.SetText(CString(mask, 10));
    Canvas hidden(120, 24), shown(120, 24);
    print(password.m_hWnd, hidden);
    print(plain.m_hWnd, shown);
    EXPECT_TRUE(hidden.sameAs(shown));
    // Two blank pictures would be equal as well, so the test also makes sure that something was
    // drawn in the text colour.
    EXPECT_GT(hidden.count(RGB(250, 240, 20)), 10);
}

TEST_F(EditComboTest, TextFollowsTheLanguage) {
    CGUIEdit edit;
    attach(edit, L"EDIT", 0, 107);
    ASSERT_TRUE(edit.SetTxtID(IDS_LANGUAGE_NAME));
    EXPECT_EQ(static_cast<UINT>(IDS_LANGUAGE_NAME), edit.GetTxtID());
    CString text;
    edit.GetWindowText(text);
    EXPECT_STREQ(L"English", text);
    ASSERT_EQ(1031, CUTMLString::SetLanguage(1031));
    // ReloadText takes no text or id, so it has to go by the id stored through SetTxtID and by the
    // language current at the time of the call. The test calls it after the switch to bring the
    // window's text up to date.
    ASSERT_TRUE(edit.ReloadText());
    edit.GetWindowText(text);
    EXPECT_STREQ(L"Deutsch", text);
}

TEST_F(EditComboTest, BordersAreAddedAndRemovedInTwoSteps) {
    CGUIEdit edit;
    attach(edit, L"EDIT", 0, 108);
    // The two masks stand for the two steps of SetBorders: first the edges in the extended style,
    // then the frame in the normal style.
    const DWORD ex = WS_EX_STATICEDGE | WS_EX_CLIENTEDGE | WS_EX_WINDOWEDGE;
    const DWORD frame = WS_BORDER | WS_DLGFRAME | WS_THICKFRAME;

    EXPECT_TRUE(edit.SetBorders(TRUE));
    // The system keeps the window edge to itself for a child without a frame.
    EXPECT_EQ(WS_EX_STATICEDGE | WS_EX_CLIENTEDGE, edit.GetExStyle() & (WS_EX_STATICEDGE | WS_EX_CLIENTEDGE));
    EXPECT_EQ(frame, edit.GetStyle() & frame);

    // Removing succeeds only if both steps have something to change, which holds here because the
    // call above added edges and frame.
    EXPECT_TRUE(edit.SetBorders(FALSE));
    EXPECT_EQ(0u, edit.GetExStyle() & ex);
    EXPECT_EQ(0u, edit.GetStyle() & frame);
    // No edges left to remove: the first step fails and the second is not tried.
    edit.ModifyStyle(0, WS_BORDER);
    EXPECT_FALSE(edit.SetBorders(FALSE));
    // The border set by hand is still there, which proves that the second step did not run.
    EXPECT_EQ(static_cast<DWORD>(WS_BORDER), edit.GetStyle() & WS_BORDER);
    // The border is taken away by hand so that the next case starts with neither edges nor frame.
    edit.ModifyStyle(WS_BORDER, 0);
    // Edges only: the edge step works, the frame step has nothing to do.
    edit.ModifyStyleEx(0, WS_EX_CLIENTEDGE);
    EXPECT_FALSE(edit.SetBorders(FALSE));
    // FALSE does not mean that nothing happened: the client edge is gone although the call above
    // reported failure.
    EXPECT_EQ(0u, edit.GetExStyle() & ex);
}

TEST_F(EditComboTest, FrameBrushFollowsItsColour) {
    CGUIEdit edit;
    // Black is the value 0 but still a real colour, so it must give a brush; only GUI_CLR_NONE
    // means none.
    EXPECT_TRUE(edit.SetFrameBrush(RGB(0, 0, 0)));
    HBRUSH first = edit.GetFrameBrush();
    ASSERT_NE(nullptr, first);
    LOGBRUSH lb = {};
    GetObjectW(first, sizeof(lb), &lb);
    EXPECT_EQ(RGB(0, 0, 0), lb.lbColor);
    EXPECT_TRUE(edit.SetFrameBrush(RGB(200, 10, 10)));
    EXPECT_EQ(0u, GetObjectType(first));  // the previous brush is deleted
    // Clearing the colour returns FALSE as well, and the brush is gone afterwards, so the result
    // tells whether there is a brush now.
    EXPECT_FALSE(edit.SetFrameBrush(GUI_CLR_NONE));
    EXPECT_EQ(nullptr, edit.GetFrameBrush());
}

TEST_F(EditComboTest, FontsReplaceEachOtherAndAnIncompleteFontIsTheDefault) {
    CGUIEdit edit;
    attach(edit, L"EDIT", 0, 103);
    ASSERT_TRUE(edit.ReadProperties(node(103)));
    HFONT first = edit.GetOwnFont();
    ASSERT_NE(nullptr, first);
    // The expected values are taken from CGUIFontInfo and not written out, so the test holds
    // whatever the default font is. Only height, weight and face name are compared.
    LOGFONTW expected = CGUIFontInfo::GetDefault();
    LOGFONTW got = logFontOf(first);
    EXPECT_EQ(expected.lfHeight, got.lfHeight);
    EXPECT_EQ(expected.lfWeight, got.lfWeight);
    EXPECT_STREQ(expected.lfFaceName, got.lfFaceName);

    LOGFONTW other = expected;
    // Only the height differs from the default, so -21 read back below can come from the new font
    // alone.
    other.lfHeight = -21;
    ASSERT_TRUE(edit.SetFont(other));
    EXPECT_EQ(edit.GetOwnFont(), reinterpret_cast<HFONT>(edit.SendMessage(WM_GETFONT)));
    // The handle kept in first no longer names an object: the old font is deleted once the window
    // has moved on to the new one. Code that keeps a handle from GetOwnFont must not use it after
    // another SetFont.
    EXPECT_EQ(0u, GetObjectType(first));
    EXPECT_EQ(-21, logFontOf(edit.GetOwnFont()).lfHeight);
}

// ---------------------------------------------------------------- combo box

TEST_F(EditComboTest, ComboStartsWithSystemColoursAndItsBrush) {
    CGUIComboBox combo;
    EXPECT_EQ(GetSysColor(COLOR_BTNTEXT), combo.GetTxtColor());
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), combo.GetBkColor());
    // Unlike the edit, the combo box has a background brush from the start, even before a window
    // is attached.
    ASSERT_NE(nullptr, combo.GetBackgroundBrush());
    LOGBRUSH lb = {};
    GetObjectW(combo.GetBackgroundBrush(), sizeof(lb), &lb);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), lb.lbColor);
    EXPECT_FALSE(combo.ReadProperties(CUTXMLPropertiesReader()));
}

TEST_F(EditComboTest, ComboColoursItsOwnChildrenOnly) {
    CGUIComboBox combo;
    attach(combo, L"COMBOBOX", CBS_DROPDOWN | WS_VSCROLL, 201, 160, 120);
    ASSERT_TRUE(combo.ReadProperties(node(201)));
    ASSERT_NE(nullptr, combo.GetItemWnd());
    ASSERT_NE(nullptr, combo.GetListWnd());
    // GetComboBoxInfo needs the size of the structure filled in before the call. It serves as an
    // independent source for the child windows the combo has found itself.
    COMBOBOXINFO info = {sizeof(info)};
    ASSERT_TRUE(GetComboBoxInfo(combo.m_hWnd, &info));
    EXPECT_EQ(info.hwndItem, combo.GetItemWnd());
    EXPECT_EQ(info.hwndList, combo.GetListWnd());
    // A combo box shows no text of its own: the id is only stored.
    EXPECT_EQ(3u, combo.GetTxtID());
    // An edit would show the text of its id; for the combo box the window text stays empty
    // although GetTxtID returns 3.
    EXPECT_EQ(0, combo.GetWindowTextLength());
    EXPECT_EQ(-13, logFontOf(reinterpret_cast<HFONT>(combo.SendMessage(WM_GETFONT))).lfHeight);

    Canvas canvas(4, 4);
    // A child of the host that does not belong to the combo box, used as a sender the combo must
    // not colour.
    HWND foreign = host.child(L"STATIC", 0, 202, 200, 10, 20, 20);
    struct Case {
        // Message and sender have to match: the edit message from the edit field, the list message
        // from the list, the static message from the combo box itself. The combo's own edit field
        // sending the list message is refused just like a foreign window.
        UINT message;
        HWND from;
        bool own;
    };
    const Case cases[] = {
        {WM_CTLCOLOREDIT, combo.GetItemWnd(), true},     {WM_CTLCOLORLISTBOX, combo.GetListWnd(), true},
        {WM_CTLCOLORSTATIC, combo.m_hWnd, true},         {WM_CTLCOLOREDIT, foreign, false},
        {WM_CTLCOLORLISTBOX, combo.GetItemWnd(), false}, {WM_CTLCOLORSTATIC, combo.GetItemWnd(), false},
        {WM_CTLCOLOREDIT, combo.GetListWnd(), false},
    };
    for (const Case& c : cases) {
        SetTextColor(canvas.dc(), RGB(99, 99, 99));
        LRESULT brush =
            combo.SendMessage(c.message, reinterpret_cast<WPARAM>(canvas.dc()), reinterpret_cast<LPARAM>(c.from));
        if (c.own) {
            EXPECT_EQ(reinterpret_cast<LRESULT>(combo.GetBackgroundBrush()), brush) << c.message;
            EXPECT_EQ(RGB(255, 255, 255), GetTextColor(canvas.dc()));
            EXPECT_EQ(RGB(30, 160, 90), GetBkColor(canvas.dc()));
        } else {
            // Which brush the default handling returns is up to the system, so the test only
            // demands that it is not the combo's.
            EXPECT_NE(reinterpret_cast<LRESULT>(combo.GetBackgroundBrush()), brush) << c.message;
        }
    }

    // The edit field paints in the combo's colours.
    SetWindowTextW(combo.GetItemWnd(), L"Combo");
    RECT rc;
    ::GetClientRect(combo.GetItemWnd(), &rc);
    Canvas field(rc.right, rc.bottom);
    print(combo.GetItemWnd(), field);
    // Two pixels in from the lower right corner there is only background, since the short text
    // starts at the left.
    EXPECT_EQ(RGB(30, 160, 90), field.at(rc.right - 2, rc.bottom - 2));
    EXPECT_GT(field.count(RGB(255, 255, 255)), 10);

    // A new background colour: a new brush.
    EXPECT_EQ(RGB(30, 160, 90), combo.SetBkColor(RGB(5, 6, 7)));
    LOGBRUSH lb = {};
    GetObjectW(combo.GetBackgroundBrush(), sizeof(lb), &lb);
    // SetBkColor returned the previous colour, and the brush now carries the new one; a brush left
    // from the old colour would still paint 30, 160, 90.
    EXPECT_EQ(RGB(5, 6, 7), lb.lbColor);
}

TEST_F(EditComboTest, ComboOfAnotherClassIsLoggedAndStillSubclassed) {
    std::vector<std::wstring> lines;
    CUTLog::SetSink([&](const std::wstring& l) { lines.push_back(l); });
    CGUIComboBox combo;
    HWND wnd = host.child(WC_COMBOBOXEXW, CBS_DROPDOWN, 203, 10, 10, 120, 100);
    // The extended combo box class exists only after the common controls have registered it. If
    // the first attempt fails, the class is registered and the window created once more.
    if (wnd == nullptr) {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_USEREX_CLASSES};
        InitCommonControlsEx(&icc);
        wnd = host.child(WC_COMBOBOXEXW, CBS_DROPDOWN, 203, 10, 10, 120, 100);
    }
    ASSERT_NE(nullptr, wnd);
    EXPECT_TRUE(combo.SubclassWindow(wnd));
    CUTLog::SetSink(nullptr);
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::wstring::npos, lines[0].find(L"ERROR CGUIComboBox is derived from CComboBoxEX!!!"));
    // FromHandlePermanent finds only objects that are attached to the window, so the error was
    // logged without stopping the subclassing.
    EXPECT_EQ(&combo, CWnd::FromHandlePermanent(wnd));

    lines.clear();
    CGUIComboBox plain;
    CUTLog::SetSink([&](const std::wstring& l) { lines.push_back(l); });
    attach(plain, L"COMBOBOX", CBS_DROPDOWNLIST, 204, 120, 100);
    CUTLog::SetSink(nullptr);
    // An ordinary combo box gives no log line, which shows that the message depends on the
    // window's class.
    EXPECT_TRUE(lines.empty());
}

// Counts what reaches the combo's window procedure; can make adding fail.
class CCountingCombo : public CGUIComboBox {
public:
    bool failAdd = false;
    int setData = 0;
    int drawCalls = 0;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override {
        // Counts first and then draws as usual, so the count changes nothing in the behaviour.
        ++drawCalls;
        CGUIComboBox::DrawItem(lpDrawItemStruct);
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The message is answered here without reaching the control, as if the list had no memory
        // left. All other messages go on to the base class, and those that set item data are
        // counted on the way.
        if (message == CB_ADDSTRING && failAdd) return CB_ERRSPACE;
        if (message == CB_SETITEMDATA) ++setData;
        return CGUIComboBox::WindowProc(message, wParam, lParam);
    }
};

TEST_F(EditComboTest, AddItemSetsDataOnlyForAnAddedItem) {
    CCountingCombo combo;
    attach(combo, L"COMBOBOX", CBS_DROPDOWNLIST | CBS_SORT | CBS_HASSTRINGS, 205, 120, 100);
    EXPECT_EQ(0, combo.AddItem(L"beta", 22));
    // Both calls return 0: "alpha" sorts in front and moves "beta" to index 1. The data must go to
    // the index the list reports and not to the end; otherwise 11 and 22 would be swapped below.
    EXPECT_EQ(0, combo.AddItem(L"alpha", 11));  // sorted in front
    EXPECT_EQ(2, combo.setData);
    EXPECT_EQ(11u, combo.GetItemData(0));
    EXPECT_EQ(22u, combo.GetItemData(1));
    combo.failAdd = true;
    // The list answers CB_ERRSPACE (-2), but the caller gets CB_ERR (-1), so one comparison covers
    // both errors. No data message may follow, so the counter stays at 2.
    EXPECT_EQ(CB_ERR, combo.AddItem(L"gamma", 33));
    EXPECT_EQ(2, combo.setData);
    EXPECT_EQ(2, combo.GetCount());
}

TEST_F(EditComboTest, SortedListWithoutOwnerDrawingNeverDrawsItems) {
    CCountingCombo combo;
    attach(combo, L"COMBOBOX", CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL, 206, 120, 100);
    combo.AddItem(L"Deutsch", 1031);
    combo.AddItem(L"English", 1033);
    combo.SetCurSel(1);
    // The list is opened and the field printed so that both have a reason to paint. Without an
    // owner-draw style the system draws the items itself and DrawItem is not called.
    combo.ShowDropDown(TRUE);
    combo.UpdateWindow();
    Canvas canvas(120, 24);
    print(combo.m_hWnd, canvas);
    combo.ShowDropDown(FALSE);
    EXPECT_EQ(0, combo.drawCalls);
    CString text;
    combo.GetLBText(combo.GetCurSel(), text);
    EXPECT_STREQ(L"English", text);
}

// An item drawn on a canvas through the owner-draw record.
DRAWITEMSTRUCT DrawRecord(const CGUIComboBox& combo, HDC dc, int item, UINT action, UINT state) {
    DRAWITEMSTRUCT dis = {};
    dis.CtlType = ODT_COMBOBOX;
    dis.CtlID = static_cast<UINT>(combo.GetDlgCtrlID());
    // An item of -1 turns into the largest UINT, which is how Windows marks a record without an
    // item.
    dis.itemID = static_cast<UINT>(item);
    dis.itemAction = action;
    dis.itemState = state;
    dis.hwndItem = combo.m_hWnd;
    dis.hDC = dc;
    SetRect(&dis.rcItem, 0, 0, 100, 20);
    return dis;
}

TEST_F(EditComboTest, OwnerDrawnItemsInNormalAndSelectedColours) {
    CGUIComboBox combo;
    attach(combo, L"COMBOBOX", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 207, 120, 100);
    combo.SetBkColor(RGB(240, 250, 200));
    combo.SetTxtColor(RGB(0, 0, 160));
    ASSERT_EQ(0, combo.AddItem(L"Wide text", 1));
    ASSERT_EQ(1, combo.AddItem(L"", 2));

    struct Case {
        int item;
        // Highlight colours need both the select action and the selected state. A selected item
        // that is drawn whole, or a select action without the state, gets the normal colours.
        UINT action, state;
        COLORREF fill, text;
    };
    // The grey a canvas shows where nothing was painted. As an expected fill it means that the
    // item must be left undrawn.
    const COLORREF none = RGB(128, 128, 128);
    const Case cases[] = {
        {0, ODA_DRAWENTIRE, 0, RGB(240, 250, 200), RGB(0, 0, 160)},
        {0, ODA_SELECT, 0, RGB(240, 250, 200), RGB(0, 0, 160)},
        {0, ODA_DRAWENTIRE, ODS_SELECTED, RGB(240, 250, 200), RGB(0, 0, 160)},
        {0, ODA_SELECT, ODS_SELECTED, GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_HIGHLIGHTTEXT)},
        {1, ODA_DRAWENTIRE, 0, none, none},   // empty text: nothing drawn
        {-1, ODA_DRAWENTIRE, 0, none, none},  // no item
    };
    for (const Case& c : cases) {
        Canvas canvas(100, 20);
        // These marker colours must be back in the context after drawing, as the checks at the end
        // of the loop demand: the caller's text and background colours may not change.
        SetTextColor(canvas.dc(), RGB(1, 1, 1));
        SetBkColor(canvas.dc(), RGB(2, 2, 2));
        DRAWITEMSTRUCT dis = DrawRecord(combo, canvas.dc(), c.item, c.action, c.state);
        // Through the parent, as the list sends it.
        host.SendMessage(WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        // The upper right corner lies inside the filled rectangle but away from the text.
        EXPECT_EQ(c.fill, canvas.at(98, 1)) << c.item << " " << c.action << " " << c.state;
        if (c.text != none) {
            EXPECT_GT(canvas.count(c.text), 10) << c.action << " " << c.state;
            // Text starts 2 pixels in: the first column keeps the fill.
            for (int y = 0; y < 20; ++y) EXPECT_EQ(c.fill, canvas.at(1, y));
        }
        EXPECT_EQ(RGB(1, 1, 1), GetTextColor(canvas.dc()));
        EXPECT_EQ(RGB(2, 2, 2), GetBkColor(canvas.dc()));
    }
    // Another control type draws nothing.
    Canvas canvas(100, 20);
    DRAWITEMSTRUCT dis = DrawRecord(combo, canvas.dc(), 0, ODA_DRAWENTIRE, 0);
    dis.CtlType = ODT_LISTBOX;
    combo.DrawItem(&dis);
    EXPECT_EQ(none, canvas.at(50, 10));
}

TEST_F(EditComboTest, OwnerDrawnItemsWithoutStringsAreNotDrawn) {
    CGUIComboBox combo;
    attach(combo, L"COMBOBOX", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 208, 120, 100);
    // Without CBS_HASSTRINGS an owner-drawn list stores the pointer itself as item data and has no
    // text to hand out, so there is nothing DrawItem could show.
    combo.AddString(reinterpret_cast<LPCWSTR>(L"data"));
    Canvas canvas(100, 20);
    DRAWITEMSTRUCT dis = DrawRecord(combo, canvas.dc(), 0, ODA_DRAWENTIRE, 0);
    combo.DrawItem(&dis);
    EXPECT_EQ(RGB(128, 128, 128), canvas.at(50, 10));
    CString text(L"abc");
    // DrawItemText is also called directly with a real text, because the call above may stop
    // before it gets that far. It has to refuse by itself.
    combo.DrawItemText(canvas.cdc(), text, CRect(0, 0, 100, 20), &dis);
    EXPECT_EQ(0, canvas.count(combo.GetTxtColor()));
}

TEST_F(EditComboTest, MeasuredItemIsAsHighAsItsTextInTheWindowFont) {
    CGUIComboBox combo;
    attach(combo, L"COMBOBOX", CBS_DROPDOWNLIST | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS, 209, 120, 100);
    LOGFONTW lf = CGUIFontInfo::GetDefault();
    lf.lfHeight = -30;
    ASSERT_TRUE(combo.SetFont(lf));
    HDC dc = GetDC(combo.m_hWnd);
    // The text metrics describe the font selected in the context, and a window's context does not
    // start with the window's font. The old font is selected again before the context is released.
    HGDIOBJ old = SelectObject(dc, combo.GetOwnFont());
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(combo.m_hWnd, dc);

    // The height starts at 7, a marker that shows whether MeasureItem wrote to it. The item data
    // points to the text to be measured.
    MEASUREITEMSTRUCT mis = {
        ODT_COMBOBOX, static_cast<UINT>(combo.GetDlgCtrlID()), 0, 0, 7, reinterpret_cast<ULONG_PTR>(L"Measured")};
    combo.MeasureItem(&mis);
    // The font height of -30 leaves out the internal leading while tmHeight includes it, so the
    // expected height is measured and not written as 30.
    EXPECT_EQ(static_cast<UINT>(tm.tmHeight), mis.itemHeight);
    // Through the real list: a new item asks its parent for its height.
    ASSERT_EQ(0, combo.AddString(L"Tall item"));
    EXPECT_EQ(tm.tmHeight, combo.GetItemHeight(0));

    // An empty text and a null pointer both leave the height at 7, so neither may be measured or
    // followed.
    for (ULONG_PTR text : {reinterpret_cast<ULONG_PTR>(L""), ULONG_PTR(0)}) {
        MEASUREITEMSTRUCT empty = {ODT_COMBOBOX, 0, 0, 0, 7, text};
        combo.MeasureItem(&empty);
        EXPECT_EQ(7u, empty.itemHeight);
    }
    MEASUREITEMSTRUCT other = {ODT_LISTBOX, 0, 0, 0, 7, reinterpret_cast<ULONG_PTR>(L"x")};
    combo.MeasureItem(&other);
    EXPECT_EQ(7u, other.itemHeight);
}

TEST_F(EditComboTest, SortedOwnerDrawnItemsRunInDescendingOrder) {
    CGUIComboBox combo;
    attach(combo, L"COMBOBOX", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_SORT, 210, 120, 100);
    // The list stores these pointers and not copies, because the style lacks CBS_HASSTRINGS. The
    // texts must therefore live as long as the list, and the order can be read back through the
    // item data.
    static const wchar_t* const kItems[] = {L"banana", L"apple", L"cherry", L"date"};
    for (const wchar_t* item : kItems) combo.AddString(item);
    ASSERT_EQ(4, combo.GetCount());
    const wchar_t* const expected[] = {L"date", L"cherry", L"banana", L"apple"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(expected[i], reinterpret_cast<const wchar_t*>(combo.GetItemData(i))) << i;

    COMPAREITEMSTRUCT cis = {
        ODT_COMBOBOX, 0, combo.m_hWnd, 0, reinterpret_cast<ULONG_PTR>(L"a"), 1, reinterpret_cast<ULONG_PTR>(L"b"), 0};
    // A positive result puts the first item behind the second, so "a" comes after "b". This is
    // what turns the list round to date, cherry, banana, apple.
    EXPECT_GT(combo.CompareItem(&cis), 0);
    // Neither sorted nor with strings: no order.
    CGUIComboBox unsorted;
    attach(unsorted, L"COMBOBOX", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 211, 120, 100);
    // The same record as above now gives 0, which shows that the answer depends on the styles of
    // the combo box and not just on the two texts.
    EXPECT_EQ(0, unsorted.CompareItem(&cis));
}

}  // namespace
