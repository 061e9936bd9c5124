// The busy cursor nests on the application's wait-cursor count; a string
// holder keeps one text of the current user-interface language.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "BusyCursor.h"
#include "UTMLString.h"
#include "UTMLStringHolder.h"
#include "resource.h"

namespace {

// Checks that nested CBusyCursor objects share one wait-cursor count, and that a CUTMLStringHolder
// takes its text when built and keeps it. The count belongs to theApp, the application object MFC
// finds for the cursor calls. The language is shared state of CUTMLString, so the string tests set
// it before they build a holder, and the case with no language set runs in a process of its own.
class CTestApp : public CWinApp {};
CTestApp theApp;

struct StringEntry {
    UINT id;
    LANGID language;
    const wchar_t* text;
};

// One row for each pair of id and language, which the holder test walks as its expected texts.
const StringEntry kStrings[] = {
#include "strings_table.inc"
};

TEST(BusyCursor, NestedScopesKeepTheWaitCursorUntilTheOutermostEnds) {
    // The cross stands in for the normal cursor; it only has to differ from the wait cursor so
    // that its return can be seen.
    HCURSOR arrow = LoadCursorW(nullptr, IDC_CROSS);
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    ASSERT_NE(arrow, wait);
    SetCursor(arrow);
    {
        CBusyCursor outer;
        EXPECT_EQ(1, theApp.m_nWaitCursorCount);
        EXPECT_EQ(wait, GetCursor());
        {
            CBusyCursor inner;
            EXPECT_EQ(2, theApp.m_nWaitCursorCount);
            EXPECT_EQ(wait, GetCursor());
        }
        // The inner end leaves the wait cursor up.
        EXPECT_EQ(1, theApp.m_nWaitCursorCount);
        EXPECT_EQ(wait, GetCursor());
        {
            // A second nested scope after the first has ended: the count climbs from 1 to 2 again
            // and does not start over.
            CBusyCursor again;
            EXPECT_EQ(2, theApp.m_nWaitCursorCount);
        }
        EXPECT_EQ(wait, GetCursor());
    }
    EXPECT_EQ(0, theApp.m_nWaitCursorCount);
    EXPECT_EQ(arrow, GetCursor());
}

TEST(BusyCursor, DestroyedThroughItsBaseItEndsTheWaitCursor) {
    HCURSOR arrow = LoadCursorW(nullptr, IDC_CROSS);
    SetCursor(arrow);
    CBusyCursor* busy = new CBusyCursor;
    EXPECT_EQ(1, theApp.m_nWaitCursorCount);
    delete busy;
    EXPECT_EQ(0, theApp.m_nWaitCursorCount);
    EXPECT_EQ(arrow, GetCursor());
}

// Runs in a fresh process, where no language has been set yet; ends it with
// 0, or with 1 and what failed on the error output.
void holderBuiltBeforeTheLanguageIsSet() {
    // Ends the process at once, so the first failed check is the one reported.
    auto fail = [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::exit(1);
    };
    if (CUTMLString::GetLanguage() != 0) fail("a language is set already");
    CUTMLStringHolder holder(IDS_WARNING);
    if (!holder.GetText().IsEmpty()) fail("a holder built without a language holds a text");
    // Setting the language later does not change a holder already built.
    CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
    // SetLanguage returns the language now in force, so any other number means that 1033 was not
    // taken.
    if (CUTMLString::SetLanguage(1033) != 1033) fail("English cannot be set");
    if (!holder.GetText().IsEmpty()) fail("the holder took the new language's text");
    if (std::wcscmp(L"Warning", CUTMLStringHolder(IDS_WARNING)) != 0) fail("a new holder lacks the English text");
    std::exit(0);
}

TEST(StringHolder, BuiltBeforeTheLanguageIsSetHoldsTheEmptyText) {
    // Needs exit code 0 and an empty error output; fail breaks both.
    EXPECT_EXIT(holderBuiltBeforeTheLanguageIsSet(), testing::ExitedWithCode(0), "^$");
}

TEST(StringHolder, HoldsTheTextOfTheCurrentLanguage) {
    CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
    const UINT ids[] = {IDS_WARNING, IDS_CAPS_LOCK_ON, IDS_TIP_AUTORUN, IDS_EMPTY_PASSWORD};
    int checked = 0;
    for (const StringEntry& entry : kStrings) {
        bool wanted = false;
        for (UINT id : ids) wanted = wanted || id == entry.id;
        if (!wanted) continue;
        // Set again for each row, before the holder is built, since the holder reads the language
        // only then.
        ASSERT_EQ(entry.language, CUTMLString::SetLanguage(entry.language)) << entry.language;
        CUTMLStringHolder holder(entry.id);
        EXPECT_STREQ(entry.text, holder.GetText()) << entry.id << " in " << entry.language;
        ++checked;
    }
    // Four ids in nine languages make 36 rows. Without this count the test would pass even if no
    // row matched.
    EXPECT_EQ(4 * 9, checked);
}

TEST(StringHolder, IdZeroAndUnknownIdsHoldTheEmptyText) {
    CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
    // With German set, an empty text below comes from the id and not from a missing language; the
    // last check confirms that a known id still gives its text.
    ASSERT_EQ(1031, CUTMLString::SetLanguage(1031));
    EXPECT_TRUE(CUTMLStringHolder(0).GetText().IsEmpty());
    EXPECT_TRUE(CUTMLStringHolder(4999).GetText().IsEmpty());
    EXPECT_STREQ(L"Warnung", CUTMLStringHolder(IDS_WARNING));
}

}  // namespace
