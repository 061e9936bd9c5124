// Framework pieces that need no window: strings, geometry, GDI objects,
// message-map dispatch, locks and exceptions.
#include <afxmt.h>
#include <afxwin.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MfcTestIds.h"

namespace {

// Exercises MFC's strings, geometry, GDI wrappers, command routing, locks and exceptions against
// fixed results, without creating a window. The routing test sends ids to a CDerivedTarget; the
// handlers of it and its base append to one `calls` list, which the test clears before each case.
// The lock test asks a second thread whether the section is free, since the owning thread could
// always enter again.
TEST(CStringFormat, MicrosoftConversions) {
    CString s;
    s.Format(L"%s|%d|%u|%c|%ld|%I64d|%02X|%%|%S", L"wide", -5, 7u, L'x', 123456L, 1234567890123LL, 0xAB, "narrow");
    EXPECT_STREQ(L"wide|-5|7|x|123456|1234567890123|AB|%|narrow", s);

    s.Format(L"Text %s, number %d.", L"eins", 2);
    EXPECT_STREQ(L"Text eins, number 2.", s);

    // Longer than the first formatting buffer.
    std::wstring longText(1000, L'q');
    s.Format(L"[%s]", longText.c_str());
    // 1000 letters and two brackets; the last index is therefore 1001.
    EXPECT_EQ(1002, s.GetLength());
    EXPECT_EQ(L'[', s[0]);
    EXPECT_EQ(L']', s[1001]);

    // Arguments are promoted as for any '...' call.
    s.Format(L"%.1f|%d|%c", 2.5f, static_cast<short>(-3), static_cast<wchar_t>(L'\x00e9'));
    EXPECT_STREQ(L"2.5|-3|\x00e9", s);
    CString name(L"value");
    s.Format(L"<%s>", static_cast<LPCWSTR>(name));
    EXPECT_STREQ(L"<value>", s);

    s = L"a";
    s.AppendFormat(L"%d%s", 1, L"b");
    EXPECT_STREQ(L"a1b", s);
}

TEST(CString, ConstructionAndComparison) {
    EXPECT_TRUE(CString(static_cast<LPCWSTR>(nullptr)).IsEmpty());
    // After a string the number is a length that cuts it; after a single character, as in the next
    // check, it is a repeat count.
    EXPECT_STREQ(L"abc", CString(L"abcdef", 3));
    EXPECT_STREQ(L"zzz", CString(L'z', 3));
    CString a(L"Alpha");
    EXPECT_TRUE(a == L"Alpha");
    EXPECT_TRUE(L"Alpha" == a);
    EXPECT_TRUE(a != L"alpha");
    EXPECT_EQ(0, a.CompareNoCase(L"ALPHA"));
    EXPECT_LT(a.Compare(L"Beta"), 0);
    // Decided at the second character: 'l' sorts after 'a'.
    EXPECT_GT(a.Compare(L"Aardvark"), 0);
    EXPECT_TRUE(CString(L"a") < CString(L"b"));
    CString sum = a + L"-" + CString(L"Beta") + L'!';
    EXPECT_STREQ(L"Alpha-Beta!", sum);
    EXPECT_STREQ(L">Alpha", L'>' + a);
    a += L"2";
    a += L'3';
    EXPECT_STREQ(L"Alpha23", a);
    a.SetAt(0, L'a');
    EXPECT_EQ(L'a', a.GetAt(0));
    a.Empty();
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_STREQ(L"", static_cast<LPCWSTR>(a));
}

TEST(CString, SearchAndSubstrings) {
    CString s(L"one two one");
    // In the searched text "one" stands at 0 and 8, so a start of 1 skips to 8. "two" stands at 4
    // and is missed from 5, and a start beyond the 11 characters finds nothing.
    struct Find {
        LPCWSTR sub;
        int start;
        int expected;
    } finds[] = {{L"one", 0, 0}, {L"one", 1, 8}, {L"two", 5, -1}, {L"x", 0, -1}, {L"", 0, 0}, {L"one", 20, -1}};
    for (const Find& f : finds) EXPECT_EQ(f.expected, s.Find(f.sub, f.start)) << f.sub << " from " << f.start;
    EXPECT_EQ(4, s.Find(L't'));
    EXPECT_EQ(-1, s.Find(L't', 5));
    EXPECT_EQ(10, s.ReverseFind(L'e'));
    EXPECT_EQ(-1, s.ReverseFind(L'z'));
    // The lowest position of any listed character wins: there is no 'x', and the first 'n' is at
    // 1.
    EXPECT_EQ(1, s.FindOneOf(L"xn"));

    // Mid clamps instead of failing: a negative first counts as 0, a negative count as 0, and {8,
    // 100} is cut to the three characters left.
    struct Sub {
        int first;
        int count;
        LPCWSTR mid;
    } subs[] = {{4, 3, L"two"}, {8, 100, L"one"}, {-3, 3, L"one"}, {20, 2, L""}, {2, -1, L""}};
    for (const Sub& m : subs) EXPECT_STREQ(m.mid, s.Mid(m.first, m.count)) << m.first << "," << m.count;
    EXPECT_STREQ(L"two one", s.Mid(4));
    EXPECT_STREQ(L"one", s.Left(3));
    EXPECT_STREQ(L"", s.Left(-1));
    EXPECT_STREQ(L"one two one", s.Left(99));
    EXPECT_STREQ(L"one", s.Right(3));
    EXPECT_STREQ(L"one two one", s.Right(99));
}

TEST(CString, EditingOperations) {
    struct TrimCase {
        LPCWSTR input;
        LPCWSTR both;
        LPCWSTR left;
        LPCWSTR right;
    } trims[] = {{L"  a b \t\r\n", L"a b", L"a b \t\r\n", L"  a b"}, {L"   ", L"", L"", L""}, {L"x", L"x", L"x", L"x"}};
    for (const TrimCase& t : trims) {
        // Trim changes the string it is called on, so each check starts from a fresh CString.
        EXPECT_STREQ(t.both, CString(t.input).Trim()) << t.input;
        EXPECT_STREQ(t.left, CString(t.input).TrimLeft()) << t.input;
        EXPECT_STREQ(t.right, CString(t.input).TrimRight()) << t.input;
    }
    EXPECT_STREQ(L"abc", CString(L"--abc-").Trim(L'-'));
    // The argument is a set of characters, not a sequence: "-+" and "+-" are both removed.
    EXPECT_STREQ(L"abc", CString(L"-+abc+-").Trim(L"+-"));
    EXPECT_STREQ(L"c", CString(L"\\\\c").TrimLeft(L'\\'));

    CString s(L"a.b.c");
    // Replace and Remove return the number of hits, and 0 leaves the string as it was.
    EXPECT_EQ(2, s.Replace(L'.', L'/'));
    EXPECT_STREQ(L"a/b/c", s);
    EXPECT_EQ(2, s.Replace(L"/", L"::"));
    EXPECT_STREQ(L"a::b::c", s);
    EXPECT_EQ(0, s.Replace(L"zz", L"y"));
    EXPECT_EQ(2, s.Replace(L"::", L""));
    EXPECT_STREQ(L"abc", s);
    EXPECT_EQ(1, s.Remove(L'b'));
    EXPECT_STREQ(L"ac", s);
    s.Insert(1, L'b');
    // An index past the end is clamped to the length, so "d" is appended to "abc".
    s.Insert(99, L"d");
    EXPECT_STREQ(L"abcd", s);
    s.Delete(1, 2);
    EXPECT_STREQ(L"ad", s);
    EXPECT_STREQ(L"MIXED 1", CString(L"MiXed 1").MakeUpper());
    EXPECT_STREQ(L"mixed 1", CString(L"MiXed 1").MakeLower());
    EXPECT_STREQ(L"\x00e4", CString(L"\x00c4").MakeLower());
}

TEST(CString, Buffers) {
    CString s(L"keep");
    // The 10 is a minimum capacity in characters. Writing through the pointer leaves the stored
    // length stale until ReleaseBuffer, which without an argument measures up to the terminating
    // zero.
    LPWSTR p = s.GetBuffer(10);
    wcscpy(p, L"new text");
    s.ReleaseBuffer();
    EXPECT_STREQ(L"new text", s);
    EXPECT_EQ(8, s.GetLength());

    // Cuts "new text" to "new"; overwriting the first letter then gives "xew".
    p = s.GetBufferSetLength(3);
    p[0] = L'x';
    s.ReleaseBuffer(3);
    EXPECT_STREQ(L"xew", s);

    // Asking for 0 characters keeps the contents; the ReleaseBuffer(1) below does the shortening.
    p = s.GetBuffer(0);
    EXPECT_EQ(L'x', p[0]);
    s.ReleaseBuffer(1);
    EXPECT_STREQ(L"x", s);

    // The BSTR is a copy that belongs to the caller, hence the SysFreeString.
    BSTR b = CString(L"bstr text").AllocSysString();
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(9u, SysStringLen(b));
    EXPECT_STREQ(L"bstr text", b);
    SysFreeString(b);
}

TEST(CString, LoadStringFromTheProgram) {
    CString s;
    EXPECT_TRUE(s.LoadString(IDS_LOADED));
    EXPECT_STREQ(L"Loaded text", s);
    EXPECT_TRUE(s.LoadString(IDS_SECOND_BLOCK));
    EXPECT_STREQ(
        L"Second block: \x00fcn\x00ef"
        L"code",
        s);
    // A failed load also empties the string, which still held the text loaded before.
    EXPECT_FALSE(s.LoadString(999));
    EXPECT_TRUE(s.IsEmpty());
}

TEST(Geometry, RectPointSize) {
    CRect r(10, 20, 110, 70);
    EXPECT_EQ(100, r.Width());
    EXPECT_EQ(50, r.Height());
    EXPECT_EQ(CSize(100, 50), r.Size());
    EXPECT_EQ(CPoint(60, 45), r.CenterPoint());
    // The left and top edges belong to the rectangle, the right and bottom ones do not: x = 110 is
    // already outside.
    EXPECT_TRUE(r.PtInRect(CPoint(10, 20)));
    EXPECT_FALSE(r.PtInRect(CPoint(110, 20)));
    CRect d(r);
    d.DeflateRect(5, 10);
    EXPECT_EQ(CRect(15, 30, 105, 60), d);
    // Four values move the sides separately: 15-1, 30-2, 105+3, 60+4.
    d.InflateRect(1, 2, 3, 4);
    EXPECT_EQ(CRect(14, 28, 108, 64), d);
    d.OffsetRect(-14, -28);
    EXPECT_EQ(CPoint(0, 0), d.TopLeft());
    EXPECT_EQ(CPoint(94, 36), d.BottomRight());
    // A width of 0 is enough for empty, whatever the height; null requires all four coordinates to
    // be 0.
    EXPECT_TRUE(CRect(5, 5, 5, 9).IsRectEmpty());
    EXPECT_TRUE(CRect().IsRectNull());
    EXPECT_EQ(CRect(20, 30, 110, 70), r & CRect(20, 30, 200, 200));
    // The union is the smallest rectangle around both, including area that neither covers.
    EXPECT_EQ(CRect(0, 0, 110, 70), r | CRect(0, 0, 1, 1));
    CRect n(30, 40, 10, 20);
    n.NormalizeRect();
    EXPECT_EQ(CRect(10, 20, 30, 40), n);
    // Each 16-bit half is sign-extended; otherwise -3 would come back as 65533.
    EXPECT_EQ(CPoint(-3, 4), CPoint(MAKELPARAM(static_cast<WORD>(-3), 4)));
    EXPECT_EQ(CSize(2, 2), CPoint(5, 6) - CPoint(3, 4));
    EXPECT_EQ(CPoint(8, 10), CPoint(5, 6) + CSize(3, 4));
}

TEST(Gdi, MemoryDcBitmapBrushAndRegions) {
    CDC screen;
    // A DC from GetDC must go back through ReleaseDC, so it is detached at the end before the CDC
    // destructor could delete it.
    screen.Attach(::GetDC(nullptr));
    CDC mem;
    ASSERT_TRUE(mem.CreateCompatibleDC(&screen));
    CBitmap bmp;
    // Made for the screen, not for `mem`: a new memory DC holds a monochrome bitmap, and a bitmap
    // compatible with it would lose the colours.
    ASSERT_TRUE(bmp.CreateCompatibleBitmap(&screen, 16, 8));
    BITMAP info = {};
    ASSERT_NE(0, bmp.GetBitmap(&info));
    EXPECT_EQ(16, info.bmWidth);
    EXPECT_EQ(8, info.bmHeight);
    // The previous bitmap is kept to be selected again later, so that `bmp` is no longer in the DC
    // when it is destroyed.
    CBitmap* old = mem.SelectObject(&bmp);
    ASSERT_NE(nullptr, old);
    // The same handle maps to the same wrapper object, so pointers can be compared.
    EXPECT_EQ(old, CBitmap::FromHandle(static_cast<HBITMAP>(old->GetSafeHandle())));
    mem.FillSolidRect(CRect(0, 0, 16, 8), RGB(255, 0, 0));
    // FillSolidRect sets the DC's background colour as a side effect.
    EXPECT_EQ(RGB(255, 0, 0), mem.GetBkColor());
    CBrush green(RGB(0, 255, 0));
    mem.FillRect(CRect(4, 0, 8, 8), &green);
    // Draws a frame one pixel wide: the first colour on the left and top, the second on the right
    // and bottom.
    mem.Draw3dRect(CRect(8, 0, 16, 8), RGB(0, 0, 255), RGB(255, 255, 255));
    EXPECT_EQ(RGB(255, 0, 0), mem.GetPixel(0, 0));
    EXPECT_EQ(RGB(0, 255, 0), mem.GetPixel(5, 3));
    EXPECT_EQ(RGB(0, 0, 255), mem.GetPixel(8, 0));
    EXPECT_EQ(RGB(255, 255, 255), mem.GetPixel(15, 7));
    EXPECT_EQ(RGB(255, 0, 0), mem.GetPixel(10, 3));  // inside the frame: untouched
    CBitmap* back = mem.SelectObject(old);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(bmp.GetSafeHandle(), back->GetSafeHandle());
    ::ReleaseDC(nullptr, screen.Detach());

    CRgn a, b, both, copy;
    ASSERT_TRUE(a.CreateRectRgn(0, 0, 2, 1));
    ASSERT_TRUE(b.CreateRectRgn(2, 0, 4, 1));
    // CombineRgn needs an existing region as its target, even an empty one; CopyRgn below does
    // too.
    ASSERT_TRUE(both.CreateRectRgn(0, 0, 0, 0));
    // The two rectangles touch at x = 2 and merge into one, hence SIMPLEREGION; a gap would make
    // it complex.
    EXPECT_EQ(SIMPLEREGION, both.CombineRgn(&a, &b, RGN_OR));
    CRgn expected;
    expected.CreateRectRgn(0, 0, 4, 1);
    EXPECT_TRUE(both.EqualRgn(&expected));
    copy.CreateRectRgn(0, 0, 0, 0);
    copy.CopyRgn(&both);
    EXPECT_TRUE(copy.EqualRgn(&expected));
    CRect box;
    copy.GetRgnBox(&box);
    EXPECT_EQ(CRect(0, 0, 4, 1), box);

    // Detach passes ownership to the caller, who must delete the handle.
    HGDIOBJ handle = a.Detach();
    EXPECT_EQ(nullptr, a.GetSafeHandle());
    EXPECT_TRUE(::DeleteObject(handle));
    CRgn* none = nullptr;
    EXPECT_EQ(nullptr, none->GetSafeHandle());

    CFont font;
    // Takes tenths of a point: 90 is 9 points, which at 96 dpi becomes a height of -12. The minus
    // sign selects character height instead of cell height.
    ASSERT_TRUE(font.CreatePointFont(90, L"Tahoma"));
    LOGFONTW lf = {};
    ASSERT_NE(0, font.GetLogFont(&lf));
    EXPECT_STREQ(L"Tahoma", lf.lfFaceName);
    EXPECT_EQ(-MulDiv(9, GetDeviceCaps(::GetDC(nullptr), LOGPIXELSY), 72), lf.lfHeight);
}

// Command routing through a class and its base without any window.
class CBaseTarget : public CCmdTarget {
public:
    std::vector<std::wstring> calls;

protected:
    afx_msg void OnBaseCommand() { calls.push_back(L"base"); }
    afx_msg void OnShadowed() { calls.push_back(L"base shadowed"); }
    DECLARE_MESSAGE_MAP()
};

// The second class names the map to search when this one has no matching entry.
BEGIN_MESSAGE_MAP(CBaseTarget, CCmdTarget)
ON_COMMAND(10, OnBaseCommand)
ON_COMMAND(11, OnShadowed)
END_MESSAGE_MAP()

class CDerivedTarget : public CBaseTarget {
protected:
    // A range entry hands over the id, so one handler can tell its commands apart; both ends of
    // the range are included.
    afx_msg void OnRange(UINT nID) { calls.push_back(L"range " + std::to_wstring(nID)); }
    afx_msg void OnDerivedShadow() { calls.push_back(L"derived shadowed"); }
    afx_msg void OnSelChange() { calls.push_back(L"selchange"); }
    DECLARE_MESSAGE_MAP()
};

// These entries are tried before the base's: 11 stops here, while 10 falls through to
// OnBaseCommand.
BEGIN_MESSAGE_MAP(CDerivedTarget, CBaseTarget)
ON_COMMAND(11, OnDerivedShadow)
ON_COMMAND_RANGE(1001, 1004, OnRange)
ON_CBN_SELCHANGE(1007, OnSelChange)
END_MESSAGE_MAP()

TEST(MessageMap, DerivedEntriesFirstThenBase) {
    CDerivedTarget target;
    // ON_COMMAND entries match only code 0 and ON_CBN_SELCHANGE only its own notification, so 1007
    // with 0 and 10 with CBN_SELCHANGE go unhandled. 1005 lies just past the range.
    struct Case {
        UINT id;
        int code;
        BOOL handled;
        LPCWSTR call;
    } cases[] = {
        {10, 0, TRUE, L"base"},         {11, 0, TRUE, L"derived shadowed"},  {1001, 0, TRUE, L"range 1001"},
        {1004, 0, TRUE, L"range 1004"}, {1005, 0, FALSE, nullptr},           {1007, CBN_SELCHANGE, TRUE, L"selchange"},
        {1007, 0, FALSE, nullptr},      {10, CBN_SELCHANGE, FALSE, nullptr},
    };
    for (const Case& c : cases) {
        target.calls.clear();
        EXPECT_EQ(c.handled, target.OnCmdMsg(c.id, c.code, nullptr)) << c.id << "/" << c.code;
        if (c.call != nullptr) {
            ASSERT_EQ(1u, target.calls.size());
            EXPECT_EQ(c.call, target.calls[0]);
        } else {
            EXPECT_TRUE(target.calls.empty());
        }
    }
}

// Returns 1 when the section was free and leaves it again at once, so the probe changes nothing
// for the caller.
DWORD WINAPI TryEnter(LPVOID param) {
    CCriticalSection* cs = static_cast<CCriticalSection*>(param);
    if (!::TryEnterCriticalSection(*cs)) return 0;
    ::LeaveCriticalSection(*cs);
    return 1;
}

// A critical section lets its owner enter repeatedly, so only another thread can see that it is
// held. Waiting for the thread keeps `cs` valid while it is in use.
DWORD TryFromOtherThread(CCriticalSection& cs) {
    HANDLE thread = ::CreateThread(nullptr, 0, TryEnter, &cs, 0, nullptr);
    ::WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    ::GetExitCodeThread(thread, &code);
    ::CloseHandle(thread);
    return code;
}

TEST(Sync, SingleLockHoldsTheSectionForItsScope) {
    CCriticalSection cs;
    {
        // TRUE locks in the constructor; without it, as with `later` below, the lock starts out
        // open.
        CSingleLock lock(&cs, TRUE);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_EQ(0u, TryFromOtherThread(cs));
        lock.Unlock();
        EXPECT_FALSE(lock.IsLocked());
        EXPECT_EQ(1u, TryFromOtherThread(cs));
        lock.Lock();
        EXPECT_EQ(0u, TryFromOtherThread(cs));
    }
    // The lock was taken again before the scope ended, so this shows that the destructor releases
    // it.
    EXPECT_EQ(1u, TryFromOtherThread(cs));
    CSingleLock later(&cs);
    EXPECT_FALSE(later.IsLocked());
}

TEST(Exceptions, ThrownAsPointersAndDeleted) {
    CException* first = nullptr;
    // The second round shows that the Delete of the first left the memory exception usable.
    for (int i = 0; i < 2; ++i) {
        try {
            AfxThrowMemoryException();
        } catch (CException* e) {
            EXPECT_NE(nullptr, dynamic_cast<CMemoryException*>(e));
            wchar_t text[64] = {};
            EXPECT_TRUE(e->GetErrorMessage(text, 64));
            EXPECT_STRNE(L"", text);
            if (first == nullptr) first = e;
            EXPECT_EQ(first, e);  // one object, never freed
            // MFC exceptions are given back through Delete, which frees only those created to be
            // freed; a plain `delete` would hit the shared object.
            e->Delete();
        }
    }
    bool caught = false;
    try {
        AfxThrowNotSupportedException();
    } catch (CException* e) {
        // The type is noted before Delete, after which `e` must not be touched.
        caught = dynamic_cast<CNotSupportedException*>(e) != nullptr;
        e->Delete();
    }
    EXPECT_TRUE(caught);
}

}  // namespace
