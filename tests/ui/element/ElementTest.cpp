// The element base: common keys read from the document, the layout flags,
// the three position types against real windows, and the element's own
// values (colours, region, layout rectangle).
#include <gtest/gtest.h>

#include <afxwin.h>

#include <memory>
#include <string>
#include <vector>

#include "GUIElement.h"
#include "UTXMLKeys.h"
#include "UTXMLParser.h"

namespace {

// The parent window has no frame, so its client origin is its screen position and client point
// (30,40) lies at screen (80,80). Tests that read screen rectangles rely on this shift.
const int kParentX = 50, kParentY = 40, kParentW = 400, kParentH = 300;
const UINT kRefId = 50, kElementId = 60;
// The reference is 100 x 21 and the start rectangle 40 x 13. Expected values in the layout table
// are worked out from these sizes, so changing either constant invalidates most rows.
const CRect kRefRect(100, 100, 200, 121);
const CRect kStartRect(5, 6, 45, 19);

// A window that is also an element; it records the virtual setters it receives.
class CTestElement : public CWnd, public CGUIElement {
public:
    // Names of the recorded setters in call order. Every override appends here, so an empty list
    // shows that none of them ran.
    std::vector<std::string> calls;
    // Holds the arguments of the four colour setters alone, so an index here does not match the
    // same index in calls.
    std::vector<COLORREF> colours;
    UINT lastTxtID = 0;
    // The result SetTxtID hands back. A test sets it to FALSE to see whether ReloadText passes the
    // setter's result on.
    BOOL txtResult = TRUE;

    // Writes the inherited member directly, so a test can choose a position type, even an unknown
    // one, without reading a node.
    void setPosType(int nPosType) { m_nPosType = nPosType; }

    // Records first and then forwards to the base, so the value is really stored and the getters
    // and previous-value results stay meaningful. The other colour setters work the same way.
    COLORREF SetBkColor(COLORREF clr) override {
        record("RGBBack", clr);
        return CGUIElement::SetBkColor(clr);
    }
    COLORREF SetShadeColor(COLORREF clr) override {
        record("RGBShade", clr);
        return CGUIElement::SetShadeColor(clr);
    }
    COLORREF SetTxtColor(COLORREF clr) override {
        record("RGBTxt", clr);
        return CGUIElement::SetTxtColor(clr);
    }
    COLORREF SetTxtShadeColor(COLORREF clr) override {
        record("RGBTxtShade", clr);
        return CGUIElement::SetTxtShadeColor(clr);
    }
    BOOL SetTransparent(BOOL bTransparent) override {
        calls.push_back("Trnsprnt");
        return CGUIElement::SetTransparent(bTransparent);
    }
    BOOL SetTxtID(UINT nTxtID) override {
        calls.push_back("TxtID");
        lastTxtID = nTxtID;
        // The base still stores the id, but its result is dropped because txtResult decides what
        // the caller sees.
        CGUIElement::SetTxtID(nTxtID);
        return txtResult;
    }

private:
    void record(const char* name, COLORREF clr) {
        calls.push_back(name);
        colours.push_back(clr);
    }
};

// MFC derives the class name from the style and handles passed in, so repeated calls give the same
// class and it does not matter that every window asks again. COLOR_WINDOW + 1 is the Win32 way to
// name a system colour as a background brush.
LPCWSTR WindowClass() {
    return AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW), reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
}

CUTXMLParser& Parser() {
    // The static is initialised once by the lambda, so document 931 is loaded on first use and
    // then shared by all tests that read nodes.
    static CUTXMLParser* parser = [] {
        CUTXMLParser* p = CUTXMLParser::GetInstance();
        EXPECT_NE(nullptr, p);
        EXPECT_TRUE(p->LoadDocument(931));
        return p;
    }();
    return *parser;
}

// Looks up the dialog node first and then the control inside it. EXPECT is used because ASSERT
// needs a function returning void; a failed lookup is reported with its ids and the caller carries
// on with the reader it got.
CUTXMLPropertiesReader Node(int dialogId, int id) {
    CUTXMLPropertiesReader dialog = Parser().GetDialogProperties(dialogId);
    EXPECT_TRUE(dialog.IsValid()) << dialogId;
    CUTXMLPropertiesReader node = Parser().GetControlProperties(dialog, id);
    EXPECT_TRUE(node.IsValid()) << dialogId << "/" << id;
    return node;
}

// GetWindowRect gives screen coordinates, and mapping two points converts both corners at once.
// With the parent at (50,40), a window at screen (55,46)-(95,59) comes back as (5,6)-(45,19),
// which is kStartRect.
CRect RectInParent(HWND hWnd, HWND hParent) {
    CRect rect;
    ::GetWindowRect(hWnd, &rect);
    ::MapWindowPoints(HWND_DESKTOP, hParent, reinterpret_cast<LPPOINT>(&rect), 2);
    return rect;
}

// Layout results are compared as text so that a failing case prints readable coordinates.
std::string Text(const CRect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// A 400 x 300 parent (no frame) with the reference control and the element.
class LayoutScene {
public:
    // The parent must exist before the two children, which are created inside it.
    explicit LayoutScene(const CRect& start = kStartRect) {
        EXPECT_TRUE(parent.CreateEx(0, WindowClass(), L"parent", WS_POPUP | WS_VISIBLE, kParentX, kParentY, kParentW,
                                    kParentH, nullptr, nullptr));
        // The id matters here: aligned layouts find this window in the parent through the
        // reference id read from the node.
        EXPECT_TRUE(reference.CreateEx(0, WindowClass(), L"", WS_CHILD | WS_VISIBLE, kRefRect, &parent, kRefId));
        EXPECT_TRUE(element.CreateEx(0, WindowClass(), L"", WS_CHILD | WS_VISIBLE, start, &parent, kElementId));
        // Being a window and an element at once does not connect the two halves. Without this call
        // GetWnd stays null and every layout returns FALSE, as ConstructionValues shows.
        element.SetWnd(&element);
    }
    CRect rect() const { return RectInParent(element.m_hWnd, parent.m_hWnd); }

    // Members are destroyed in reverse order, so the element and the reference go before the
    // parent that contains them. Keep the parent first.
    CWnd parent;
    CWnd reference;
    CTestElement element;
};

TEST(ElementBase, ConstructionValues) {
    CTestElement e;
    EXPECT_EQ(nullptr, e.GetWnd());
    EXPECT_EQ(1, e.GetPosType());
    EXPECT_TRUE(e.GetLayoutRect().IsRectNull());
    EXPECT_EQ(0u, e.GetLayoutFlags());
    EXPECT_EQ(0u, e.GetRefCtrlID());
    // Or-ing the four differences gives 0 only when each of them is 0.
    EXPECT_EQ(0, e.GetLeftDiff() | e.GetTopDiff() | e.GetRightDiff() | e.GetBotmDiff());
    EXPECT_EQ(0u, e.GetTxtID());
    EXPECT_FALSE(e.IsTransparent());
    EXPECT_EQ(nullptr, e.GetRegion());
    // Without a window no layout happens.
    for (int type : {1, 2, 3}) {
        e.setPosType(type);
        EXPECT_FALSE(e.Relayout()) << type;
    }
    // The three layout methods are also called directly, so each must check for the window itself
    // and not depend on Relayout doing so.
    EXPECT_FALSE(e.LayoutAbsolute());
    EXPECT_FALSE(e.LayoutAnchored());
    EXPECT_FALSE(e.LayoutAligned());
}

TEST(ElementBase, SettersReturnThePreviousValue) {
    CTestElement e;
    // A colour that was never set is reported as GUI_NO_COLOR, which keeps it apart from black,
    // whose value is 0.
    EXPECT_EQ(GUI_NO_COLOR, e.SetBkColor(RGB(1, 2, 3)));
    EXPECT_EQ(RGB(1, 2, 3), e.SetBkColor(RGB(4, 5, 6)));
    EXPECT_EQ(GUI_NO_COLOR, e.SetShadeColor(RGB(7, 8, 9)));
    EXPECT_EQ(RGB(7, 8, 9), e.GetShadeColor());
    EXPECT_EQ(GUI_NO_COLOR, e.SetTxtColor(RGB(10, 11, 12)));
    EXPECT_EQ(RGB(10, 11, 12), e.SetTxtColor(0));
    EXPECT_EQ(GUI_NO_COLOR, e.SetTxtShadeColor(RGB(13, 14, 15)));
    EXPECT_EQ(RGB(13, 14, 15), e.GetTxtShadeColor());
    // Unlike the colour setters this does not return the old value: a new element is not
    // transparent, yet the call yields TRUE.
    EXPECT_TRUE(e.SetTransparent(TRUE));
    EXPECT_TRUE(e.IsTransparent());
}

TEST(ElementBase, ReloadTextSetsTheIdAgainOnlyWhenThereIsOne) {
    CTestElement e;
    // Text id 0 means there is no text, so ReloadText returns FALSE without calling the setter.
    EXPECT_FALSE(e.ReloadText());
    EXPECT_TRUE(e.calls.empty());
    // The qualified call bypasses the override, so the id is stored but not recorded. The two
    // entries counted below therefore come from the two ReloadText calls.
    e.CGUIElement::SetTxtID(46);
    e.txtResult = FALSE;
    EXPECT_FALSE(e.ReloadText());  // the setter's result
    e.txtResult = TRUE;
    EXPECT_TRUE(e.ReloadText());
    EXPECT_EQ(2u, e.calls.size());
    EXPECT_EQ(46u, e.lastTxtID);
}

TEST(ElementBase, RegionIsOwnedAndReplaced) {
    HRGN first = ::CreateRectRgn(0, 0, 10, 10);
    HRGN second = ::CreateRectRgn(0, 0, 20, 20);
    {
        // The inner scope ends the element's life early, so the test can look at the region
        // afterwards.
        CTestElement e;
        EXPECT_TRUE(e.SetRegion(first));
        EXPECT_EQ(first, e.GetRegion());
        EXPECT_TRUE(e.SetRegion(second));
        // GetObjectType returns 0 for a handle that is no longer a GDI object, which is how the
        // test sees the deletion. After SetRegion the caller must not delete the region itself.
        EXPECT_EQ(0u, ::GetObjectType(first));  // deleted
        EXPECT_EQ(static_cast<DWORD>(OBJ_REGION), ::GetObjectType(second));
        // Passing the handle already held must not free it, or the element would be left with a
        // dead region.
        EXPECT_TRUE(e.SetRegion(second));  // the same region again stays
        EXPECT_EQ(static_cast<DWORD>(OBJ_REGION), ::GetObjectType(second));
    }
    EXPECT_EQ(0u, ::GetObjectType(second));  // deleted with the element

    CTestElement e;
    HRGN third = ::CreateRectRgn(0, 0, 5, 5);
    EXPECT_TRUE(e.SetRegion(third));
    // Null gives FALSE, but it still takes effect: the old region is deleted and the element ends
    // up without one.
    EXPECT_FALSE(e.SetRegion(nullptr));
    EXPECT_EQ(0u, ::GetObjectType(third));
    EXPECT_EQ(nullptr, e.GetRegion());
}

TEST(ElementBase, LayoutRectangleWholeOrSizeOnly) {
    CTestElement e;
    EXPECT_TRUE(e.SetLayoutRect(CRect(10, 20, 110, 70), TRUE));
    EXPECT_EQ(CRect(10, 20, 110, 70), e.GetLayoutRect());
    // With FALSE the position passed in is ignored and only the size counts: 540 - 500 = 40 and
    // 630 - 600 = 30, added to the old corner (10,20), give (50,50).
    EXPECT_TRUE(e.SetLayoutRect(CRect(500, 600, 540, 630), FALSE));
    EXPECT_EQ(CRect(10, 20, 50, 50), e.GetLayoutRect());
}

// One parse on a new element: posType decides how the letters are read, result is the return
// value, and flags is what the element holds afterwards.
struct FlagCase {
    int posType;
    const wchar_t* text;
    BOOL result;
    DWORD flags;
};

TEST(ElementFlags, ParseTable) {
    // Type 2 looks for letters anywhere, in either case and any order. Type 3 goes by position:
    // the first character is the side and the third the alignment. So "L,B" means left and bottom
    // anchors for type 2, but left of the reference with bottom edges level for type 3. Unknown
    // letters add no bits and still give TRUE; types 1 and 4 are refused with FALSE.
    const FlagCase cases[] = {
        {2, L"L,T", TRUE, GUI_ANCHOR_LEFT | GUI_ANCHOR_TOP},
        {2, L"r,b", TRUE, GUI_ANCHOR_RIGHT | GUI_ANCHOR_BOTTOM},
        {2, L"BTRL", TRUE, GUI_ANCHOR_MASK},
        {2, L"L,B", TRUE, GUI_ANCHOR_LEFT | GUI_ANCHOR_BOTTOM},
        {2, L"xyz", TRUE, 0},
        {3, L"B,L", TRUE, GUI_ALIGN_BELOW | GUI_ALIGN_LEFTS},
        {3, L"L,B", TRUE, GUI_ALIGN_LEFTOF | GUI_ALIGN_BOTTOMS},
        {3, L"r,m", TRUE, GUI_ALIGN_RIGHTOF | GUI_ALIGN_VCENTER},
        {3, L"T,C", TRUE, GUI_ALIGN_ABOVE | GUI_ALIGN_HCENTER},
        {3, L"B,R", TRUE, GUI_ALIGN_BELOW | GUI_ALIGN_RIGHTS},
        {3, L"L,T", TRUE, GUI_ALIGN_LEFTOF | GUI_ALIGN_TOPS},
        {3, L"B,", TRUE, GUI_ALIGN_BELOW},  // two characters: no alignment
        {3, L"B", TRUE, GUI_ALIGN_BELOW},
        {3, L"X,T", TRUE, GUI_ALIGN_TOPS},
        {3, L"BLT", TRUE, GUI_ALIGN_BELOW | GUI_ALIGN_TOPS},  // third character, whatever the second
        {3, L"Q,Q", TRUE, 0},
        {1, L"L,T", FALSE, 0},
        {4, L"B,L", FALSE, 0},
    };
    for (const FlagCase& c : cases) {
        // Each row needs its own element because flags add up from one parse to the next.
        CTestElement e;
        e.setPosType(c.posType);
        // The loop variable is a reference into the array, so the pointer difference is the row's
        // index.
        EXPECT_EQ(c.result, e.ParseLayoutFlags(c.text)) << "case " << (&c - cases);
        EXPECT_EQ(c.flags, e.GetLayoutFlags()) << "case " << (&c - cases);
    }
}

TEST(ElementFlags, BitsAddUpAndAreNeverCleared) {
    CTestElement e;
    e.setPosType(2);
    e.ParseLayoutFlags(L"L");
    e.ParseLayoutFlags(L"B");
    EXPECT_EQ(static_cast<DWORD>(GUI_ANCHOR_LEFT | GUI_ANCHOR_BOTTOM), e.GetLayoutFlags());
    // Changing the type keeps the anchor bits. Alignment bits have values of their own, so both
    // sets can be held side by side and read back together.
    e.setPosType(3);
    e.ParseLayoutFlags(L"R,T");
    EXPECT_EQ(static_cast<DWORD>(GUI_ANCHOR_LEFT | GUI_ANCHOR_BOTTOM | GUI_ALIGN_RIGHTOF | GUI_ALIGN_TOPS),
              e.GetLayoutFlags());
}

TEST(ElementKeys, KeyTableNames) {
    EXPECT_STREQ(L"X", UTXMLKey(E_XMLKEY_X));
    EXPECT_STREQ(L"BotmDiff", UTXMLKey(E_XMLKEY_BOTMDIFF));
    EXPECT_STREQ(L"PreserveImageOrientation", UTXMLKey(E_XMLKEY_PRESERVEIMAGEORIENTATION));
    EXPECT_STREQ(L"TxtID", UTXMLKey(E_XMLKEY_TXTID));
    EXPECT_STREQ(L"7000", UTXMLKey(E_XMLKEY_NODE_7000));
    EXPECT_STREQ(L"7004", UTXMLKey(E_XMLKEY_NODE_7004));
    EXPECT_STREQ(L"IconInfoResID", UTXMLKey(E_XMLKEY_ICONINFORESID));
    EXPECT_STREQ(L"General", UTXMLKey(E_XMLKEY_GENERAL));
    // Pins the key's numeric position. Inserting or removing a key earlier in the enumeration
    // shifts it, and the table of names has to move in step.
    EXPECT_EQ(63, static_cast<int>(E_XMLKEY_GENERAL));
    EXPECT_STREQ(L"", UTXMLKey(E_XMLKEY_COUNT));
}

TEST(ElementKeys, EveryCommonKeyInItsOrder) {
    LayoutScene scene;
    CTestElement& e = scene.element;
    EXPECT_TRUE(e.ReadProperties(Node(961, 100)));
    // ReadProperties calls the setters in this fixed order, colours first and the text id last.
    const std::vector<std::string> order = {"RGBBack", "RGBShade", "RGBTxt", "RGBTxtShade", "Trnsprnt", "TxtID"};
    EXPECT_EQ(order, e.calls);
    EXPECT_EQ(RGB(1, 2, 3), e.GetBkColor());
    EXPECT_EQ(RGB(4, 5, 6), e.GetShadeColor());
    EXPECT_EQ(RGB(7, 8, 9), e.GetTxtColor());
    EXPECT_EQ(RGB(10, 11, 12), e.GetTxtShadeColor());
    EXPECT_TRUE(e.IsTransparent());
    EXPECT_EQ(46u, e.lastTxtID);
    EXPECT_TRUE(e.IsWindowVisible());  // Show holding a word reads as true
    EXPECT_EQ(3, e.GetPosType());
    // Position type 3 reads only AlignFlags.
    EXPECT_EQ(static_cast<DWORD>(GUI_ALIGN_BELOW | GUI_ALIGN_RIGHTS), e.GetLayoutFlags());
    // The reference is held as an id, not as a window; it is resolved when the layout runs.
    EXPECT_EQ(kRefId, e.GetRefCtrlID());
    EXPECT_EQ(CRect(7, 8, 37, 28), e.GetLayoutRect());
    EXPECT_EQ(1, e.GetTopDiff());
    EXPECT_EQ(2, e.GetBotmDiff());
    EXPECT_EQ(3, e.GetRightDiff());
    EXPECT_EQ(4, e.GetLeftDiff());
    // Reading does not lay out.
    EXPECT_EQ(kStartRect, scene.rect());
}

TEST(ElementKeys, HiddenAnchoredIncompleteColourAndTextIdOfALetter) {
    LayoutScene scene;
    CTestElement& e = scene.element;
    EXPECT_TRUE(e.ReadProperties(Node(961, 101)));
    EXPECT_FALSE(e.IsWindowVisible());
    EXPECT_EQ(2, e.GetPosType());
    EXPECT_EQ(static_cast<DWORD>(GUI_ANCHOR_RIGHT | GUI_ANCHOR_BOTTOM), e.GetLayoutFlags());
    // ASSERT ends the test here if no colour was recorded, so the index below is valid.
    ASSERT_EQ(1u, e.colours.size());
    EXPECT_EQ(GUI_NO_COLOR, e.colours[0]);  // the setter still runs
    EXPECT_EQ(0u, e.lastTxtID);
    EXPECT_FALSE(e.IsTransparent());
    // A negative width is stored as it is: right is 0 + -5, and the rectangle is not normalised.
    EXPECT_EQ(CRect(0, 0, -5, 40), e.GetLayoutRect());
}

TEST(ElementKeys, EmptyElementsAreAbsentAndAnEmptyReaderReadsNothing) {
    LayoutScene scene;
    CTestElement& e = scene.element;
    // The result tells whether there was a node to read, not whether it held usable keys: this
    // node gives TRUE, while the default-constructed reader below gives FALSE.
    EXPECT_TRUE(e.ReadProperties(Node(961, 102)));
    EXPECT_TRUE(e.calls.empty());
    EXPECT_EQ(1, e.GetPosType());
    EXPECT_TRUE(e.IsWindowVisible());
    EXPECT_FALSE(e.ReadProperties(CUTXMLPropertiesReader()));
    EXPECT_TRUE(e.calls.empty());
}

TEST(ElementKeys, WidthAndHeightFromLeftAndTopAsRead) {
    CTestElement e;
    EXPECT_TRUE(e.ReadProperties(Node(961, 103)));  // no window: keys are still read
    EXPECT_EQ(CRect(10, 0, 60, 5), e.GetLayoutRect());
}

// The id names a control node of dialog 960. The expected rectangle is in parent client
// coordinates and is checked for failing layouts too, where the window has to stay where it
// started.
struct LayoutCase {
    int id;
    BOOL result;
    CRect expected;
};

TEST(ElementLayout, CasesInAParentClientArea) {
    // Case 5 keeps 40 x 13 and leaves margins of 12 and 11: 400 - 12 - 40 = 348 and 300 - 11 - 13
    // = 276. Case 6 keeps margins of 20 and 30, so the width becomes 350. Case 12 ends 5 left of
    // the reference at x = 95, with its bottom at 121. Case 14 centres 14 in 21, where the half of
    // 7 comes out as 4, so its top is 104. Case 25 centres 50 in 100, so its left edge is 125.
    const LayoutCase cases[] = {
        {1, TRUE, kStartRect},                  // no keys: stays
        {2, TRUE, CRect(30, 40, 130, 60)},      // absolute
        {3, TRUE, CRect(30, 40, 130, 40)},      // absolute, Width without Height: height 0
        {4, TRUE, CRect(10, 10, 160, 23)},      // anchored left-top
        {5, TRUE, CRect(348, 276, 388, 289)},   // right-bottom, own size kept
        {6, TRUE, CRect(20, 6, 370, 19)},       // left and right: stretched; vertical kept
        {7, TRUE, CRect(5, 5, 45, 293)},        // top and bottom: stretched
        {8, TRUE, kStartRect},                  // no anchor letter: nothing moves
        {9, TRUE, CRect(16, 267, 216, 285)},    // lower-case letters
        {10, TRUE, CRect(10, 10, 50, 23)},      // Width without Height: own size
        {11, TRUE, CRect(100, 131, 333, 171)},  // below, left edges
        {12, TRUE, CRect(20, 98, 95, 121)},     // left of, bottoms
        {13, TRUE, CRect(208, 104, 248, 117)},  // right of, centred: 13 beside 21 -> 4 below
        {14, TRUE, CRect(208, 104, 248, 118)},  // 14 beside 21 -> also 4
        {15, TRUE, CRect(130, 125, 170, 138)},  // "B,": below, centred horizontally
        {16, TRUE, CRect(168, 87, 198, 97)},    // above, right edges
        {17, TRUE, CRect(55, 102, 95, 115)},    // left of, tops
        {18, TRUE, CRect(203, 107, 243, 120)},  // right of, bottoms, own size
        {19, TRUE, CRect(160, 121, 200, 134)},  // below, right edges
        {20, TRUE, CRect(5, 6, 65, 36)},        // no side: resized in place
        {21, FALSE, kStartRect},                // no flag bit
        {22, FALSE, kStartRect},                // no reference id
        {23, FALSE, kStartRect},                // reference id not in the parent
        {24, FALSE, kStartRect},                // unknown position type
        {25, TRUE, CRect(125, 121, 175, 131)},  // below, centred
        {26, TRUE, CRect(90, 108, 100, 113)},   // left of, another letter: centred
        {27, TRUE, CRect(340, 6, 400, 19)},     // right only: vertical axis kept
        {28, TRUE, CRect(100, 121, 120, 129)},  // size from the layout rectangle, X and Y unused
    };
    for (const LayoutCase& c : cases) {
        // A new scene for each case gives back the start rectangle and an element without flags
        // left from the case before.
        LayoutScene scene;
        CTestElement& e = scene.element;
        // Reading must succeed even for the cases whose layout fails: the missing reference or
        // unknown type shows up only in Relayout. A missing node ends the whole test.
        ASSERT_TRUE(e.ReadProperties(Node(960, c.id))) << c.id;
        EXPECT_EQ(c.result, e.Relayout()) << "case " << c.id;
        EXPECT_EQ(Text(c.expected), Text(scene.rect())) << "case " << c.id;
        // The layout rectangle keeps the result: a second layout gives the same.
        EXPECT_EQ(c.result, e.Relayout()) << "case " << c.id;
        EXPECT_EQ(Text(c.expected), Text(scene.rect())) << "case " << c.id << " again";
        // The layout reads the reference's rectangle but must leave that window alone.
        EXPECT_EQ(kRefRect, RectInParent(scene.reference.m_hWnd, scene.parent.m_hWnd));
    }
}

TEST(ElementLayout, ResultBecomesTheLayoutRectangle) {
    LayoutScene scene;
    CTestElement& e = scene.element;
    ASSERT_TRUE(e.ReadProperties(Node(960, 5)));
    EXPECT_TRUE(e.Relayout());
    EXPECT_EQ(CRect(348, 276, 388, 289), e.GetLayoutRect());
    // The parent grows: the anchored window follows its corner.
    scene.parent.SetWindowPos(nullptr, 0, 0, 500, 350, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The stored rectangle still describes the old corner. An anchored layout must take its size
    // from there and work out the position anew.
    EXPECT_TRUE(e.Relayout());
    // The parent grew by 100 x 50, so 348 becomes 448 and 276 becomes 326, while the size stays 40
    // x 13.
    EXPECT_EQ(CRect(448, 326, 488, 339), scene.rect());
}

TEST(ElementLayout, AbsoluteWithoutLayoutRectangleKeepsTheCurrentOne) {
    LayoutScene scene;
    CTestElement& e = scene.element;
    // The last two arguments are width and height, so the right edge is 12 + 30 = 42 and the
    // bottom 13 + 40 = 53.
    scene.element.MoveWindow(12, 13, 30, 40);
    EXPECT_TRUE(e.Relayout());
    EXPECT_EQ(CRect(12, 13, 42, 53), scene.rect());
    // With no rectangle set, the layout takes the window's current one and stores it. An empty
    // stored rectangle must not shrink the window to nothing.
    EXPECT_EQ(CRect(12, 13, 42, 53), e.GetLayoutRect());
}

// A top-level window without an owner: anchored and aligned layouts fail,
// an absolute layout applies only the size.
TEST(ElementLayout, WithoutAParent) {
    CTestElement e;
    ASSERT_TRUE(e.CreateEx(0, WindowClass(), L"alone", WS_POPUP | WS_VISIBLE, 70, 80, 120, 90, nullptr, nullptr));
    e.SetWnd(&e);
    CRect before;
    e.GetWindowRect(&before);
    for (int id : {4, 11}) {
        // The probe is never created as a window. It carries the flags of an anchored or aligned
        // node and is pointed at e's window, which keeps e's own element part free of them for the
        // absolute case below.
        CTestElement probe;
        ASSERT_TRUE(probe.ReadProperties(Node(960, id)));
        probe.SetWnd(&e);
        EXPECT_FALSE(probe.Relayout()) << id;
        CRect after;
        e.GetWindowRect(&after);
        EXPECT_EQ(before, after) << id;
    }
    ASSERT_TRUE(e.ReadProperties(Node(960, 2)));
    EXPECT_TRUE(e.Relayout());
    CRect after;
    e.GetWindowRect(&after);
    // The node's rectangle measures 100 x 20, so the window at (70,80) now ends at 70 + 100 and 80
    // + 20.
    EXPECT_EQ(CRect(70, 80, 170, 100), after);  // position and z-order kept, size applied
    // The element keeps the rectangle as read, although the window did not go to that position.
    EXPECT_EQ(CRect(30, 40, 130, 60), e.GetLayoutRect());
}

// A top-level window's parent is its owner; its rectangles are in the owner's client coordinates.
TEST(ElementLayout, OwnedPopupIsPlacedInItsOwnersClientArea) {
    // The scene is declared before the popups, so they are destroyed before the window that owns
    // them.
    LayoutScene scene;
    CTestElement popup;
    // For a WS_POPUP window the parent argument of CreateEx sets the owner; the window does not
    // become a child.
    ASSERT_TRUE(
        popup.CreateEx(0, WindowClass(), L"owned", WS_POPUP | WS_VISIBLE, 0, 0, 40, 20, scene.parent.m_hWnd, nullptr));
    popup.SetWnd(&popup);
    ASSERT_TRUE(popup.ReadProperties(Node(960, 2)));
    EXPECT_TRUE(popup.Relayout());
    CRect screen;
    popup.GetWindowRect(&screen);
    // Client (30,40)-(130,60) moved by the owner's origin (50,40) is screen (80,80)-(180,100).
    EXPECT_EQ(CRect(kParentX + 30, kParentY + 40, kParentX + 130, kParentY + 60), screen);

    CTestElement anchored;
    // Created as 40 x 13 like the scene's element, so node 5 must give the same client rectangle
    // as it does in the layout table.
    ASSERT_TRUE(anchored.CreateEx(0, WindowClass(), L"owned", WS_POPUP | WS_VISIBLE, 0, 0, 40, 13, scene.parent.m_hWnd,
                                  nullptr));
    anchored.SetWnd(&anchored);
    ASSERT_TRUE(anchored.ReadProperties(Node(960, 5)));
    EXPECT_TRUE(anchored.Relayout());
    anchored.GetWindowRect(&screen);
    EXPECT_EQ(CRect(kParentX + 348, kParentY + 276, kParentX + 388, kParentY + 289), screen);
    // The stored rectangle stays in the owner's client coordinates, so a later layout can use it
    // again without converting.
    EXPECT_EQ(CRect(348, 276, 388, 289), anchored.GetLayoutRect());
}

}  // namespace
