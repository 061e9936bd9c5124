// The application's message box: type words to buttons and icons, texts and
// defaults in the current language, and the measured text layout.
#include <gtest/gtest.h>

#include <afxwin.h>

#include "BRMessageBox.h"
#include "BoxWatcher.h"
#include "UTMLString.h"
#include "UTXMLParser.h"
#include "resource.h"

namespace {

// Runs the message box for real and checks both its result and what a CBoxWatcher recorded while
// it was open. Each watcher must exist before the box is called, because the call returns only
// after the watcher's callback has pressed a button or closed the box. The languages and the skin
// document are loaded once for the whole suite. The language is process-wide and one test changes
// it, so it is set back to English before each test.
class BRMessageBoxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CUTMLString::InitLanguages(IDS_LANGUAGE_NAME);
        ASSERT_TRUE(CUTXMLParser::GetInstance()->LoadDocument(IDR_USERDATA));
    }
    void SetUp() override { ASSERT_EQ(1033, CUTMLString::SetLanguage(1033)); }
};

TEST_F(BRMessageBoxTest, TypeWordsOfTheApplication) {
    // The skin names no icons of its own: each type word shows the system's
    // icon of its kind (compared by pixels: the box holds a copy).
    struct Case {
        // The rows show how the hex digits act. The first picks the icon: 1 hand, 2 exclamation, 3
        // question, 4 asterisk, while 0 and 5 give none. A middle 2 makes the second button the
        // default. A last digit of 2 shows two buttons, 0 or 1 just one. So 0x222 has an
        // exclamation icon and two buttons, with the second as default.
        UINT type;
        // One entry for each of the box's four buttons, in order.
        std::vector<bool> visible;
        // The default button's control id: 1001 for the first button, 1002 for the second.
        UINT defId;
        LPCWSTR icon;
        // Counted from 1; the box returns the same number.
        int press;
    } cases[] = {
        {0x100, {true, false, false, false}, 1001, IDI_HAND, 1},
        {0x101, {true, false, false, false}, 1001, IDI_HAND, 1},
        {0x102, {true, true, false, false}, 1001, IDI_HAND, 2},
        {0x201, {true, false, false, false}, 1001, IDI_EXCLAMATION, 1},
        {0x202, {true, true, false, false}, 1001, IDI_EXCLAMATION, 1},
        {0x222, {true, true, false, false}, 1002, IDI_EXCLAMATION, 2},
        {0x401, {true, false, false, false}, 1001, IDI_ASTERISK, 1},
        {0x302, {true, true, false, false}, 1001, IDI_QUESTION, 2},
        {0x002, {true, true, false, false}, 1001, nullptr, 1},
        {0x502, {true, true, false, false}, 1001, nullptr, 2},
    };
    const LPCWSTR kinds[] = {IDI_HAND, IDI_EXCLAMATION, IDI_QUESTION, IDI_ASTERISK};
    for (LPCWSTR a : kinds)
        for (LPCWSTR b : kinds)
            if (a != b) {
                // If two kinds looked alike, a wrong icon would pass the pixel comparison below,
                // so the test stops here.
                ASSERT_NE(qh::uitest::IconPixels(qh::uitest::SystemIcon(a), 32),
                          qh::uitest::IconPixels(qh::uitest::SystemIcon(b), 32))
                    << "the system's icons must differ for this test to tell them apart";
            }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.type);
        CBoxWatcher watcher([&](CBRMessageBox& box) { CBoxWatcher::Press(box, c.press); });
        EXPECT_EQ(c.press, BRMessageBox(nullptr, IDS_UNSUPPORTED_WINDOWS, c.type));
        // If the watcher never saw the box, its records would mean nothing, so the rest is
        // skipped.
        ASSERT_TRUE(watcher.seen.seen);
        EXPECT_EQ(c.visible, watcher.seen.visible);
        EXPECT_EQ(c.defId, watcher.seen.defId);
        EXPECT_EQ(c.icon != nullptr, watcher.seen.icon);
        if (c.icon != nullptr) {
            EXPECT_EQ(CSize(32, 32), watcher.seen.iconSize);
            // Compared inside EXPECT_TRUE, which keeps the pixel data out of a failure's output.
            EXPECT_TRUE(qh::uitest::IconPixels(qh::uitest::SystemIcon(c.icon), 32) == watcher.seen.iconPixels)
                << "not the system's icon of its kind";
        }
        EXPECT_STREQ(L"Quillhaven", (LPCWSTR)watcher.seen.caption);
        EXPECT_STREQ(L"This application does not support this version of Windows.", (LPCWSTR)watcher.seen.message);
        EXPECT_STREQ(L"OK", (LPCWSTR)watcher.seen.buttonTexts[0]);
        // This holds for the one-button types too: the hidden second button still has its text.
        EXPECT_STREQ(L"Cancel", (LPCWSTR)watcher.seen.buttonTexts[1]);
    }
}

TEST_F(BRMessageBoxTest, ClosedThroughTheSystemMenuGivesTwo) {
    for (UINT type : {0x101u, 0x102u}) {
        // Posted rather than sent, so the callback returns before the box handles the close. Type
        // 0x101 shows no second button, yet closing it still gives 2.
        CBoxWatcher watcher([](CBRMessageBox& box) { box.PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0); });
        EXPECT_EQ(2, BRMessageBox(nullptr, IDS_DEVICE_REMOVED, type));
        EXPECT_TRUE(watcher.seen.seen);
    }
}

TEST_F(BRMessageBoxTest, TextsInTheCurrentLanguage) {
    struct Case {
        LANGID language;
        // Null where the exact wording is not compared; the message must still not be empty.
        const wchar_t* message;
        const wchar_t* ok;
        const wchar_t* cancel;
    } cases[] = {
        {1033, L"This application does not support this version of Windows.", L"OK", L"Cancel"},
        {1031, L"Diese Anwendung unterst\u00fctzt diese Windows-Version nicht.", L"OK", L"Abbrechen"},
        {3082, nullptr, L"Aceptar", L"Cancelar"},
        {1041, nullptr, L"OK", L"\u30ad\u30e3\u30f3\u30bb\u30eb"},
        {2052, nullptr, L"\u786e\u5b9a", L"\u53d6\u6d88"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_EQ(c.language, CUTMLString::SetLanguage(c.language));
        CBoxWatcher watcher([](CBRMessageBox& box) { CBoxWatcher::Press(box, 1); });
        EXPECT_EQ(1, BRMessageBox(nullptr, IDS_UNSUPPORTED_WINDOWS, 0x102));
        if (c.message != nullptr) {
            EXPECT_STREQ(c.message, (LPCWSTR)watcher.seen.message);
        }
        EXPECT_FALSE(watcher.seen.message.IsEmpty());
        EXPECT_STREQ(L"Quillhaven", (LPCWSTR)watcher.seen.caption);
        EXPECT_STREQ(c.ok, (LPCWSTR)watcher.seen.buttonTexts[0]);
        EXPECT_STREQ(c.cancel, (LPCWSTR)watcher.seen.buttonTexts[1]);
    }
}

TEST_F(BRMessageBoxTest, GivenIdsAndTexts) {
    {
        // Own caption and button ids.
        CBoxWatcher watcher([](CBRMessageBox& box) { CBoxWatcher::Press(box, 2); });
        // The ids after the type are the caption and then the buttons from the first on. The
        // labels are swapped on purpose: pressing the second button returns 2 although it reads
        // OK, so the result follows the position and not the label.
        EXPECT_EQ(
            2, BRMessageBox(nullptr, IDS_DEVICE_REMOVED, 0x202, IDS_LANGUAGE_NAME, IDS_CANCEL, IDS_OK, IDS_OK, IDS_OK));
        EXPECT_STREQ(L"English", (LPCWSTR)watcher.seen.caption);
        EXPECT_STREQ(L"Cancel", (LPCWSTR)watcher.seen.buttonTexts[0]);
        EXPECT_STREQ(L"OK", (LPCWSTR)watcher.seen.buttonTexts[1]);
        EXPECT_STREQ(L"Cobaltrunner Secure has been removed from the system.\r\nThe application will now shut down.",
                     (LPCWSTR)watcher.seen.message);
    }
    {
        // Texts: empty ones take the defaults.
        CBoxWatcher watcher([](CBRMessageBox& box) { CBoxWatcher::Press(box, 1); });
        // The empty caption and the null second button both fall back to the defaults, while "Yes"
        // replaces the first button's text. The ampersand must come through unchanged.
        EXPECT_EQ(1, CBRMessageBox::Message(nullptr, L"Plain & simple", 0x402, L"", L"Yes", nullptr));
        EXPECT_STREQ(L"Quillhaven", (LPCWSTR)watcher.seen.caption);
        EXPECT_STREQ(L"Plain & simple", (LPCWSTR)watcher.seen.message);
        EXPECT_STREQ(L"Yes", (LPCWSTR)watcher.seen.buttonTexts[0]);
        EXPECT_STREQ(L"Cancel", (LPCWSTR)watcher.seen.buttonTexts[1]);
    }
}

TEST_F(BRMessageBoxTest, SkinValuesFromTheDocument) {
    CBoxWatcher watcher([](CBRMessageBox& box) { CBoxWatcher::Press(box, 1); });
    BRMessageBox(nullptr, IDS_DEVICE_REMOVED, 0x101);
    EXPECT_EQ(34, watcher.seen.barHeight);
    EXPECT_EQ(RGB(215, 215, 215), watcher.seen.barColor);
    EXPECT_EQ(12, watcher.seen.iconX);  // defaults where the node has no key
    EXPECT_EQ(12, watcher.seen.iconY);
    EXPECT_STREQ(L"Tahoma", watcher.seen.labelFont.lfFaceName);
    // A negative lfHeight asks for a character height, here 11, rather than a cell height.
    EXPECT_EQ(-11, watcher.seen.labelFont.lfHeight);
}

TEST_F(BRMessageBoxTest, TextLayout) {
    // The widest a text may become before it wraps: a screen 1024 wide gives 612.
    const int screenHalf = ::GetSystemMetrics(SM_CXSCREEN) / 2 + 100;
    {
        // A short line without an icon: at (12, 12), content 300 wide.
        CBoxWatcher watcher([](CBRMessageBox& box) { CBoxWatcher::Press(box, 1); });
        CBRMessageBox::Message(nullptr, L"Hi", 0x001);
        EXPECT_EQ(12, watcher.seen.label.left);
        EXPECT_EQ(12, watcher.seen.label.top);
        // The text is far narrower than this, so 300 acts as the least content width.
        EXPECT_EQ(300, watcher.seen.contentWidth);
        EXPECT_GT(watcher.seen.label.Height(), 0);
        EXPECT_LT(watcher.seen.label.Height(), 32);
    }
    {
        // With an icon the text starts at 68.
        CBoxWatcher watcher([](CBRMessageBox& box) { CBoxWatcher::Press(box, 1); });
        CBRMessageBox::Message(nullptr, L"Hi", 0x101);
        // That is 56 further right than without an icon, the same 56 the content width gains
        // below.
        EXPECT_EQ(68, watcher.seen.label.left);
        EXPECT_EQ(12, watcher.seen.label.top);
        EXPECT_EQ(300, watcher.seen.contentWidth);
    }
    CString longText;
    // 80 times 15 characters make 1200, enough to need several lines.
    for (int i = 0; i < 80; ++i) longText += L"wrapping words ";
    for (UINT type : {0x001u, 0x201u}) {
        SCOPED_TRACE(type);
        const bool icon = type == 0x201;
        CBoxWatcher watcher([](CBRMessageBox& box) { CBoxWatcher::Press(box, 1); });
        CBRMessageBox::Message(nullptr, longText, type);
        // The icon takes 80 off the limit, so on a screen 1024 wide 532 of the 612 remain.
        const int available = screenHalf - (icon ? 32 + 48 : 0);
        EXPECT_LE(watcher.seen.label.Width(), available);
        // Lines break between words and seldom fill the limit exactly, so up to 120 less is
        // accepted.
        EXPECT_GT(watcher.seen.label.Width(), available - 120);
        EXPECT_GT(watcher.seen.label.Height(), 32);  // several lines
        // The 24 are the margin of 12 on both sides. A label 500 wide gives 524, or 580 with an
        // icon.
        EXPECT_EQ(watcher.seen.label.Width() + 24 + (icon ? 56 : 0), watcher.seen.contentWidth);
        // The text's height plus the base's button row.
        EXPECT_GE(watcher.seen.client.Height(), watcher.seen.label.Height() + 22);
    }
}

}  // namespace
