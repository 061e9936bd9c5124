// The format dialog from the program's resources on the virtual screen,
// driven as a user drives it, against the facade on simulated drives of both
// families: the slider at the top, the middle and the maximum (screenshots
// in three languages, the zone band read back from the screen), a create of
// the slider's size with the progress bar mid-way, the program copied onto
// the drive and the trust file gone, the removal and its messages, the
// refusals before the dialog shows (no format right, no usable capacity)
// and a write-protected drive.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../device_config/DebugOutputCapture.h"
#include "DialogTestBed.h"
#include "DlgLogin.h"
#include "FormatProbe.h"
#include "GUIPicture.h"
#include "LogCapture.h"
#include "LogHandler.h"
#include "MemoryCanvas.h"
#include "ScreenReading.h"
#include "TestSupport.h"
#include "TrustToken.h"
#include "UTAppOperations.h"
#include "UTFileOperations.h"
#include "UTMLString.h"
#include "VEXDeviceMap.h"
#include "VEXProxy.h"
#include "resource.h"
#include "sim/SmartState.h"

namespace {

using qh::dlgtest::DriveOptions;
using qh::dlgtest::Driver;
using qh::dlgtest::Family;

// The new password differs from the one the zone was plugged with, so a login with it after a
// format shows that the format replaced the old one.
const wchar_t kPassword[] = L"Zone-Pass7";
const wchar_t kOldPassword[] = L"Old-Pass3";
const wchar_t kHint[] = L"blue door";

// The tests call this after setLanguage, so that the expected text is in the language the dialog
// shows.
std::wstring textOf(UINT id) {
    return std::wstring(static_cast<LPCWSTR>(CUTMLString::GetString(id)));
}

// The path is narrowed character by character, which suits plain ASCII paths. A file that cannot
// be opened gives an empty vector rather than an error, so a caller comparing two files must first
// know that one of them has content.
std::vector<char> fileBytes(const std::wstring& path) {
    std::ifstream in(std::string(path.begin(), path.end()).c_str(), std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A trust file of this drive, as a trusted login leaves one.
std::wstring plantTrustFile(const std::wstring& serial) {
    CTrustToken token;
    EXPECT_TRUE(token.SetSerialNumber(serial.c_str()));
    const std::wstring folder = static_cast<LPCWSTR>(token.GetTrustFileDirectory());
    // The result is ignored because the folder may already exist; a real failure shows up in the
    // fileExists check below.
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + L"\\" + static_cast<LPCWSTR>(token.GetTrustFileName());
    std::ofstream out(std::string(path.begin(), path.end()).c_str(), std::ios::binary);
    out << std::string(64, '\x5A');
    out.close();
    EXPECT_TRUE(qh::test::fileExists(path));
    return path;
}

// Pixels of a GIF of the program, rendered at its natural size.
class PicturePixels {
public:
    // The picture is drawn once into a 70 by 200 canvas, and at() reads from that copy, so
    // coordinates must stay inside it. Rendering is tried only if the resource loaded, and
    // loaded() is false when either step failed.
    explicit PicturePixels(UINT id) : m_canvas(70, 200) {
        CGUIPicture picture;
        m_loaded =
            picture.LoadFromResourceId(L"GIF", static_cast<int>(id)) && picture.Render(&m_canvas.dc, 0, 0) != FALSE;
    }
    bool loaded() const { return m_loaded; }
    COLORREF at(int x, int y) const { return m_canvas.at(x, y); }

private:
    qh::uitest::Canvas m_canvas;
    bool m_loaded = false;
};

// The helpers read and change the simulator's state directly, past the facade, so a test can
// compare what the drive really holds with what the facade and the dialog report.
class FormatDialog : public qh::dlgtest::DialogTest {
protected:
    // The drive's Privacy Zone in bytes as the simulator keeps it.
    uint64_t simulatedZone() {
        // The first domain holds the zone. Its sector count is widened to 64 bits by the 512ull
        // factor: 8192 private sectors give 4194304 bytes. A drive without domains counts as
        // having no zone.
        sim::DriveState state;
        EXPECT_TRUE(simulator().state(simId(), state));
        return state.domains.empty() ? 0 : 512ull * state.domains[0].privateSectors;
    }
    // The whole state is read, changed and written back, so everything but the protection keeps
    // its value. False means that the read or the write failed.
    bool writeProtect(bool on) {
        sim::DriveState state;
        if (!simulator().state(simId(), state)) return false;
        sim::setDataProtection(state.domains, on);
        return simulator().setState(simId(), state);
    }
};

// --- the slider and the picture --------------------------------------------

class FormatScreens : public FormatDialog, public testing::WithParamInterface<LANGID> {};

// The slider is moved through three stops but OK is not pressed, so the test also shows that
// moving it alone leaves the drive as it was.
TEST_P(FormatScreens, SliderAtTheTopTheMiddleAndTheMaximum) {
    const LANGID language = GetParam();
    DriveOptions options;
    options.zone = true;
    options.password = kOldPassword;
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    setLanguage(language);
    const uint64_t zoneBefore = simulatedZone();
    const ULONGLONG total = operations->GetTotalCapacity();
    const PicturePixels drive(IDR_GIF_DEVICE), zone(IDR_GIF_DEVICE_ZONE);
    ASSERT_TRUE(drive.loaded());
    ASSERT_TRUE(zone.loaded());
    // A column of the drive's body, where the two pictures differ.
    const int column = 15;

    CFormatProbe dialog;
    // DoModal blocks the test's thread, so the user's actions run in the driver beside it. The
    // driver therefore has to exist before DoModal is called, and its result is collected with
    // finish() after the dialog has closed.
    Driver driver([&](Driver& d) {
        HWND dlg = d.findDialog(IDC_SLIDER_FORMAT_PRECENTS);
        d.foreground(dlg);
        d.check(d.text(dlg) == textOf(IDS_FORMAT_TITLE), "the caption");
        HWND slider = d.item(dlg, IDC_SLIDER_FORMAT_PRECENTS);
        const int maximum = static_cast<int>(SendMessageW(slider, TBM_GETRANGEMAX, 0, 0));
        d.check(maximum == dialog.GetMaxFormatPercent() && maximum > 0, "the slider ends at the largest zone");
        d.check(static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0)) == dialog.GetFormatPercent(),
                "the slider starts at the zone's share");

        struct Stop {
            const wchar_t* name;
            int position;
        };
        // The middle is an integer half, so a maximum of 97 gives position 48.
        for (const Stop& stop : {Stop{L"format-slider-top", 0}, Stop{L"format-slider-middle", maximum / 2},
                                 Stop{L"format-slider-maximum", maximum}}) {
            d.setSlider(slider, stop.position);
            const int percent = dialog.GetFormatPercent();
            const std::string at = " at " + std::to_string(stop.position);
            // A released slider snaps to a size the drive can have, and the percent worked out
            // from that size may fall one short: 47 is accepted for position 48. At the top there
            // is nothing to round, so 0 must match exactly.
            d.expect(percent == stop.position || (stop.position != 0 && percent + 1 >= stop.position),
                     "the percent follows the slider" + at);
            const bool enabled = stop.position != 0;
            for (UINT id : {IDC_EDIT_PASSWORD, IDC_EDIT_CONFIRM_PASSWORD, IDC_EDIT_HINT})
                d.expect((IsWindowEnabled(d.item(dlg, id)) != FALSE) == enabled, "edits enabled only for a size" + at);
            d.expect((IsWindowVisible(d.item(dlg, IDC_STATIC_MAX_SIZE)) != FALSE) == (stop.position == maximum),
                     "the maximum label only at the maximum" + at);
            const std::wstring newSize = d.text(d.item(dlg, IDC_STATIC_NEW_SIZE));
            d.expect(newSize == static_cast<LPCWSTR>(CDlgFormat::FormatSizeText(dialog.GetNewSize())),
                     "the new size's text" + at);
            if (stop.position == 0) d.expect(newSize == L"0" && dialog.GetNewSize() == 0, "size 0 at the top");
            // Passing the shown size through the drive's rounding again must not change it, which
            // proves that the dialog had already rounded it when the slider was released.
            if (stop.position != 0)
                d.expect(dialog.GetNewSize() == operations->GetFixFormatSize(dialog.GetNewSize()) &&
                             dialog.GetNewSize() > 0 && dialog.GetNewSize() <= total,
                         "the released size is the drive's own size" + at);
            d.screenshot(stop.name, language, dlg);

            // The zone band: the top rows of the zone picture over the drive picture.
            CRect rect = dialog.GetPictureRect();
            // The band's height is the percent's share of the picture, multiplied in 64 bits
            // before the division. With a percent of 50, a picture 180 rows high and a slider
            // range of 100, the band is 90 rows, and rows 86 and 94 are compared.
            const int band =
                static_cast<int>((static_cast<long long>(percent) * rect.Height()) / dialog.GetSliderRange());
            // The picture's rectangle is in the dialog's client coordinates while the pixels are
            // read from the screen, so its corner is converted first.
            POINT origin = {rect.left, rect.top};
            ClientToScreen(dlg, &origin);
            // Sampling four rows to either side of the edge keeps the comparison clear of a row
            // lost to rounding.
            for (int y : {band - 4, band + 4}) {
                // Rows near the picture's ends are left out. With the slider at the top the band
                // is 0, so rows -4 and 4 are both skipped and no pixel is compared at that stop.
                if (y < 10 || y > 170) continue;
                const COLORREF seen = qh::uitest::ScreenPixel(origin.x + column, origin.y + y);
                const bool inBand = y < band;
                const COLORREF expected = inBand ? zone.at(column, y) : drive.at(column, y);
                d.expect(seen == expected,
                         "row " + std::to_string(y) + (inBand ? " of the zone" : " of the drive") + at);
            }
        }
        d.click(d.item(dlg, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_TRUE(driver.finish());
    EXPECT_TRUE(dialog.shown);
    // After Cancel the zone must have the size it had before the dialog opened.
    EXPECT_EQ(zoneBefore, simulatedZone());
    EXPECT_TRUE(operations->IsSecured());
}

INSTANTIATE_TEST_SUITE_P(Languages, FormatScreens,
                         testing::Values(qh::dlgtest::kEnglish, qh::dlgtest::kGerman, qh::dlgtest::kJapanese),
                         [](const testing::TestParamInfo<LANGID>& info) { return std::to_string(info.param); });

// --- create, resize, remove -------------------------------------------------

struct CreateCase {
    const char* name;
    Family family;
    // The language is also part of the progress screenshot's name, so two cases with the same
    // language would write to the same name.
    LANGID language;
};

class FormatCreate : public FormatDialog, public testing::WithParamInterface<CreateCase> {};

// The driver picks a size, types the password twice and a hint, and confirms the warning. The
// format then runs in the dialog while the driver waits for it, and afterwards the result is
// checked from several sides: the simulator, the facade, the files on disk and the recorded
// progress steps.
TEST_P(FormatCreate, MakesAZoneOfTheSlidersSizeAndCopiesTheProgram) {
    const CreateCase& c = GetParam();
    DriveOptions options;
    options.family = c.family;
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    setLanguage(c.language);
    ASSERT_FALSE(operations->IsSecured());
    // The file is planted before the dialog runs, so its absence at the end shows that the format
    // removed it.
    const std::wstring trustFile = plantTrustFile(serial());
    const std::wstring program = static_cast<LPCWSTR>(CUTAppOperations().GetModulePath());
    const std::vector<char> programBytes = fileBytes(program);
    // Without this an unreadable program and a missing copy would both read as empty and compare
    // as equal.
    ASSERT_FALSE(programBytes.empty());
    const std::wstring warning = textOf(IDS_FORMAT_WARNING), done = textOf(IDS_FORMAT_SUCCESSFUL);
    // All log levels are switched on so that the later search for the password covers as much of
    // the SDK's log as possible, and lines left by earlier tests are cleared.
    vorn::getLogHandler()->addLevels(0xFFFFFFFFu);
    qh::test::LogCapture::instance().clear();
    qh::test::DebugOutputCapture traces;

    CFormatProbe dialog;
    // Mid-way the dialog's thread holds still in the progress handler while
    // the driver takes the screenshot.
    std::atomic<bool> midway(false);
    // The event is manual-reset and starts unsignalled, so once the screenshot is taken it stays
    // set and a later wait returns at once.
    HANDLE shotTaken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    dialog.onProgress = [&](CFormatProbe& probe, int percent) {
        // Only the first step from 20 to 80 percent is held; a step at 19 or 81 passes straight
        // through, as does each one after the hold. If no step fell into that range, the driver's
        // wait for midway would time out.
        if (midway || percent < 20 || percent > 80) return;
        // The thread is about to block and will handle no paint messages, so the window and its
        // children are redrawn now. GdiFlush then sends out batched drawing before midway tells
        // the driver to look.
        probe.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        GdiFlush();
        midway = true;
        // The limit of 60 seconds lets the format go on even if the driver fails before it sets
        // the event.
        WaitForSingleObject(shotTaken, 60000);
    };
    std::wstring progressShot;
    // The driver fills this in and the test reads it only after finish(), while midway is atomic
    // because both threads use it during the format.
    ULONGLONG chosen = 0;
    Driver driver([&](Driver& d) {
        HWND dlg = d.findDialog(IDC_SLIDER_FORMAT_PRECENTS);
        d.foreground(dlg);
        d.expect((GetWindowLongW(dlg, GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0, "a taskbar button without a zone");
        d.expect(!IsWindowVisible(d.item(dlg, IDC_PROGRESS_FORMAT)), "no progress bar before the format");
        d.expect(!IsWindowEnabled(d.item(dlg, IDC_EDIT_PASSWORD)), "no password without a size");
        // A size first: it enables the edits.
        HWND slider = d.item(dlg, IDC_SLIDER_FORMAT_PRECENTS);
        d.setSlider(slider, dialog.GetMaxFormatPercent() / 2);
        // The size is read after the slider's release, so it is the rounded size that the drive is
        // expected to end up with.
        chosen = dialog.GetNewSize();
        d.check(chosen > 0, "a size was chosen");
        d.click(d.item(dlg, IDC_EDIT_PASSWORD));
        d.type(kPassword);
        d.click(d.item(dlg, IDC_EDIT_CONFIRM_PASSWORD));
        d.type(kPassword);
        d.click(d.item(dlg, IDC_EDIT_HINT));
        d.type(kHint);
        d.click(d.item(dlg, IDOK));
        HWND box = d.findMessageBox(dlg);
        const std::wstring first = d.boxText(box);
        d.check(first == warning, "the warning before the format, not " + std::string(first.begin(), first.end()));
        d.pressBoxButton(box, 1);
        // The box must be gone before the next one is looked for, or the search could find the old
        // one again.
        d.waitGone(box);
        // The order matters: the shot is taken between midway being set and the event being
        // signalled, while the dialog's thread stands still.
        d.waitUntil([&] { return midway.load(); }, "progress mid-way", 120000);
        // The X server shows what was drawn a little later.
        Sleep(300);
        progressShot = qh::test::takeScreenshot(L"app/format-progress-" + std::to_wstring(c.language));
        SetEvent(shotTaken);
        box = d.findMessageBox(dlg, 120000);
        d.check(d.boxText(box) == done, "the success message");
        d.pressBoxButton(box, 1);
    });
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(driver.finish());

    // The typed password reaches neither the traces nor the SDK's log.
    EXPECT_NE(std::wstring::npos, traces.Text().find(L"CDlgFormat::OnOK"));
    // This proves something only because the OnOK trace was found, which shows that the capture
    // was working. The check for a non-empty log does the same for the SDK's lines.
    EXPECT_EQ(std::wstring::npos, traces.Text().find(kPassword));
    EXPECT_FALSE(qh::test::LogCapture::instance().lines().empty());
    EXPECT_FALSE(qh::test::LogCapture::instance().contains(kPassword));

    // The zone has the size the slider showed.
    ASSERT_GT(chosen, 0u);
    // The slider's size, the simulator's sectors and the facade's safe capacity must all give the
    // same number of bytes.
    EXPECT_EQ(chosen, simulatedZone());
    EXPECT_TRUE(operations->IsSecured());
    EXPECT_EQ(chosen, operations->GetSafeCapacity());
    EXPECT_STREQ(kHint, operations->GetHint());
    // The new password must open the zone, and the logout closes it again before the remaining
    // checks.
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, operations->Login(kPassword));
    EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, operations->Logout(false));
    // The trust is revoked and the program is on the drive.
    EXPECT_FALSE(qh::test::fileExists(trustFile));
    // The copy is expected in the root of the drive under the program's own file name.
    const std::wstring copy = std::wstring(1, operations->GetDriveLetter()) + L":\\" +
                              static_cast<LPCWSTR>(CUTFileOperations::GetFileName(program.c_str()));
    EXPECT_TRUE(programBytes == fileBytes(copy)) << "program copied to " << std::string(copy.begin(), copy.end());

    // Progress: in order, up to 100, the bar shown and following, keys swallowed.
    ASSERT_FALSE(dialog.steps.empty());
    // Starting at -1 lets a first step of 0 pass. Steps may repeat but not fall: 20, 20, 40 is
    // accepted and 40, 20 is not.
    int last = -1;
    for (const CFormatProbe::Step& step : dialog.steps) {
        EXPECT_LE(last, step.percent);
        last = step.percent;
        // The probe recorded the bar's position with each step, so the bar has to match every
        // reported percent and not just the last one.
        EXPECT_EQ(step.percent, step.barPosition);
        EXPECT_TRUE(step.formatting);
        EXPECT_TRUE(step.keySwallowed);
        EXPECT_TRUE(step.barVisible);
    }
    EXPECT_EQ(100, last);
    EXPECT_FALSE(progressShot.empty()) << "no screenshot of the progress";
    // The progress handler waits on this handle, so it is closed only after DoModal has returned.
    CloseHandle(shotTaken);
    EXPECT_FALSE(dialog.IsFormatting());
}

INSTANTIATE_TEST_SUITE_P(Families, FormatCreate,
                         testing::Values(CreateCase{"Smart", Family::Smart, qh::dlgtest::kEnglish},
                                         CreateCase{"Classic", Family::Classic, qh::dlgtest::kGerman}),
                         [](const testing::TestParamInfo<CreateCase>& info) { return info.param.name; });

class FormatRemove : public FormatDialog, public testing::WithParamInterface<Family> {};

// Size 0 on a drive with a zone means removal, so no password is typed. Four boxes follow in a
// fixed order: two questions, the success message and the notice about the shutdown.
TEST_P(FormatRemove, SizeZeroRemovesTheZoneAfterTwoQuestions) {
    DriveOptions options;
    options.family = GetParam();
    options.zone = true;
    options.password = kOldPassword;
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    setLanguage(qh::dlgtest::kEnglish);
    ASSERT_GT(simulatedZone(), 0u);
    const std::vector<std::wstring> expected = {textOf(IDS_NO_ZONE_CONFIRM), textOf(IDS_FORMAT_WARNING),
                                                textOf(IDS_FORMAT_SUCCESSFUL), textOf(IDS_NO_ZONE_SHUTDOWN)};

    CFormatProbe dialog;
    std::vector<std::wstring> seen;
    Driver driver([&](Driver& d) {
        HWND dlg = d.findDialog(IDC_SLIDER_FORMAT_PRECENTS);
        d.foreground(dlg);
        d.expect((GetWindowLongW(dlg, GWL_EXSTYLE) & WS_EX_APPWINDOW) == 0, "no taskbar button with a zone");
        d.setSlider(d.item(dlg, IDC_SLIDER_FORMAT_PRECENTS), 0);
        d.check(dialog.GetNewSize() == 0, "size 0");
        d.click(d.item(dlg, IDOK));
        // The texts are collected here and compared in one go after the dialog has closed, so a
        // wrong box shows up together with its place in the sequence.
        for (size_t i = 0; i < expected.size(); ++i) {
            HWND box = d.findMessageBox(dlg, 120000);
            seen.push_back(d.boxText(box));
            d.pressBoxButton(box, 1);
            d.waitGone(box);
        }
    });
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(driver.finish());
    EXPECT_EQ(expected, seen);
    EXPECT_EQ(0u, simulatedZone());
    EXPECT_FALSE(operations->IsSecured());
}

INSTANTIATE_TEST_SUITE_P(Families, FormatRemove, testing::Values(Family::Smart, Family::Classic),
                         [](const testing::TestParamInfo<Family>& info) {
                             return info.param == Family::Smart ? "Smart" : "Classic";
                         });

// With no zone on the drive and size 0 chosen there is nothing to remove. OK gives one message and
// leaves the dialog open, and the empty list of steps shows that no format began.
TEST_F(FormatDialog, RemovalWithoutAZoneOnlyTellsToUseTheSlider) {
    CUFDOperations* operations = plugDrive(DriveOptions());
    ASSERT_NE(nullptr, operations);
    setLanguage(qh::dlgtest::kEnglish);
    CFormatProbe dialog;
    Driver driver([&](Driver& d) {
        HWND dlg = d.findDialog(IDC_SLIDER_FORMAT_PRECENTS);
        d.foreground(dlg);
        d.check(dialog.GetNewSize() == 0 && dialog.GetFormatPercent() == 0, "no zone: the slider at the top");
        d.expect(!IsWindowEnabled(d.item(dlg, IDC_EDIT_PASSWORD)), "the password edit disabled");
        d.click(d.item(dlg, IDOK));
        HWND box = d.findMessageBox(dlg);
        d.expect(d.boxText(box) == textOf(IDS_NO_ZONE_USE_SLIDER), "message 13");
        d.pressBoxButton(box, 1);
        d.waitGone(box);
        d.check(IsWindowVisible(dlg) != FALSE, "the dialog stays");
        d.click(d.item(dlg, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_TRUE(driver.finish());
    EXPECT_TRUE(dialog.steps.empty());
    EXPECT_FALSE(operations->IsSecured());
}

// --- the program that cannot be copied back ---------------------------------------

TEST_F(FormatDialog, CopyFailingTwiceIsRetriedOnceAndNotReported) {
    DriveOptions options;
    options.zone = true;
    options.password = kOldPassword;
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    setLanguage(qh::dlgtest::kEnglish);
    const std::wstring program = static_cast<LPCWSTR>(CUTAppOperations().GetModulePath());
    // This is the path the dialog will copy the program to, so whatever occupies it makes the copy
    // fail.
    const std::wstring target = std::wstring(1, operations->GetDriveLetter()) + L":\\" +
                                static_cast<LPCWSTR>(CUTFileOperations::GetFileName(program.c_str()));
    qh::test::DebugOutputCapture traces;

    CFormatProbe dialog;
    // Once the drive is formatted a folder of the program's name stands in the way.
    bool blocked = false;
    dialog.onProgress = [&](CFormatProbe&, int percent) {
        // A folder made earlier would be wiped by the format, so it is created at 100 percent,
        // after the format and before the copy. The flag keeps it to one successful creation and
        // is asserted later, since without the folder the test would prove nothing.
        if (percent == 100 && !blocked) blocked = CreateDirectoryW(target.c_str(), nullptr) != FALSE;
    };
    std::vector<std::wstring> seen;
    // The times are unsigned, so their difference stays right even if the millisecond counter
    // wraps between the two readings.
    DWORD okPressed = 0, successShown = 0;
    Driver driver([&](Driver& d) {
        HWND dlg = d.findDialog(IDC_SLIDER_FORMAT_PRECENTS);
        d.foreground(dlg);
        d.setSlider(d.item(dlg, IDC_SLIDER_FORMAT_PRECENTS), 0);
        d.click(d.item(dlg, IDOK));
        for (int i = 0; i < 4; ++i) {
            HWND box = d.findMessageBox(dlg, 120000);
            seen.push_back(d.boxText(box));
            // Box 1 is the warning and box 2 the success message. The two waits between them add
            // up to 3500 ms, and the limit of 3400 checked below leaves 100 ms for timer
            // inaccuracy.
            if (i == 1) okPressed = qh::test::monotonicMs();
            if (i == 2) successShown = qh::test::monotonicMs();
            d.pressBoxButton(box, 1);
            d.waitGone(box);
        }
    });
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(driver.finish());
    ASSERT_TRUE(blocked);
    const std::vector<std::wstring> expected = {textOf(IDS_NO_ZONE_CONFIRM), textOf(IDS_FORMAT_WARNING),
                                                textOf(IDS_FORMAT_SUCCESSFUL), textOf(IDS_NO_ZONE_SHUTDOWN)};
    // The boxes are the same four as in a removal whose copy succeeds, so the failed copy is
    // visible only in the traces.
    EXPECT_EQ(expected, seen);
    const std::wstring& text = traces.Text();
    EXPECT_NE(std::wstring::npos, text.find(L"CopyAppToDevice(1) fail ("));
    EXPECT_NE(std::wstring::npos, text.find(L"Sleep(1500), and try again"));
    EXPECT_NE(std::wstring::npos, text.find(L"CopyAppToDevice(2) result = 0"));
    // The wait for the write protection (2000 ms) and the retry's (1500 ms)
    // lie between the warning's OK and the success message.
    EXPECT_GE(successShown - okPressed, 3400u);
    EXPECT_FALSE(operations->IsSecured());
}

// --- the login at the limit of failed attempts ----------------------------------

struct LimitCase {
    const char* name;
    Family family;
    bool format;  // the user formats; else cancels the format dialog
};

class FormatAtTheLimit : public FormatDialog, public testing::WithParamInterface<LimitCase> {};

// The test opens the login, not the format dialog: the login itself shows the limit's message and
// then the format dialog, and goes on to ask for a password only if a zone was made.
TEST_P(FormatAtTheLimit, TheLoginGoesOnOnlyWithANewZone) {
    const LimitCase& c = GetParam();
    DriveOptions options;
    options.family = c.family;
    options.zone = true;
    options.password = kOldPassword;
    // The failed attempts already equal the maximum when the drive is plugged, so the login meets
    // the limit at once.
    options.attempts = 10;
    options.maxAttempts = 10;
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    setLanguage(qh::dlgtest::kEnglish);
    const uint64_t zoneBefore = simulatedZone();
    ASSERT_GT(zoneBefore, 0u);
    const std::wstring limit = textOf(IDS_MAX_ATTEMPTS_REACHED);

    const ULONGLONG total = operations->GetTotalCapacity();
    CDlgLogin login;
    std::wstring shownSize;
    int percent = 0;
    bool loginShown = false;
    Driver driver([&](Driver& d) {
        // The message comes before any dialog is on the screen, so the search is given no owner.
        HWND box = d.findMessageBox(nullptr);
        d.check(d.boxText(box) == limit, "the limit's message");
        d.pressBoxButton(box, 1);
        HWND dlg = d.findDialog(IDC_SLIDER_FORMAT_PRECENTS);
        d.foreground(dlg);
        // Here the taskbar button is expected although the drive has a zone, unlike in the removal
        // test, where the format dialog is opened directly.
        d.expect((GetWindowLongW(dlg, GWL_EXSTYLE) & WS_EX_APPWINDOW) != 0, "a taskbar button at the limit");
        if (!c.format) {
            d.click(d.item(dlg, IDCANCEL));
            return;
        }
        HWND slider = d.item(dlg, IDC_SLIDER_FORMAT_PRECENTS);
        // The format dialog belongs to the login here and there is no probe to ask, so the limit
        // and the new size are read from its controls.
        const int maximum = static_cast<int>(SendMessageW(slider, TBM_GETRANGEMAX, 0, 0));
        d.setSlider(slider, maximum / 4);
        d.click(d.item(dlg, IDC_EDIT_PASSWORD));
        d.type(kPassword);
        d.click(d.item(dlg, IDC_EDIT_CONFIRM_PASSWORD));
        d.type(kPassword);
        // The label has to be read before OK, as the dialog is gone once the format has succeeded.
        shownSize = d.text(d.item(dlg, IDC_STATIC_NEW_SIZE));
        percent = maximum / 4;
        d.click(d.item(dlg, IDOK));
        box = d.findMessageBox(dlg);
        d.check(d.boxText(box) == textOf(IDS_FORMAT_WARNING), "the warning before the format");
        d.pressBoxButton(box, 1);
        d.waitGone(box);
        box = d.findMessageBox(dlg, 120000);
        d.check(d.boxText(box) == textOf(IDS_FORMAT_SUCCESSFUL), "the success message");
        d.pressBoxButton(box, 1);
        // The login dialog appears only after the format dialog has closed, and it is recognised
        // by its check box for the hint.
        d.waitGone(dlg);
        HWND loginDialog = d.findDialog(IDC_CHECK_SHOW_HINT);
        loginShown = true;
        d.click(d.item(loginDialog, IDCANCEL));
    });
    // Both paths end in IDCANCEL, for different reasons: after a format the driver cancels the
    // login dialog, otherwise the cancelled format ends the login before that dialog is seen.
    EXPECT_EQ(IDCANCEL, login.DoModal());
    EXPECT_TRUE(driver.finish());
    if (c.format) {
        EXPECT_TRUE(loginShown);
        // The zone of the size shown, the slider's share of the drive within the drive's rounding.
        const uint64_t zone = simulatedZone();
        EXPECT_EQ(shownSize, static_cast<LPCWSTR>(CDlgFormat::FormatSizeText(zone)));
        // With a total of 100000000 bytes and 24 percent the share is 24000000, and the zone may
        // differ from it by 1048576 bytes either way. The tolerance is added on both sides of the
        // comparison because subtracting from an unsigned size could wrap.
        const uint64_t share = total * static_cast<uint64_t>(percent) / 100;
        EXPECT_GT(percent, 0);
        EXPECT_LE(zone, share + (1u << 20));
        EXPECT_GE(zone + (1u << 20), share);
        EXPECT_NE(zoneBefore, zone);
        // Making the new zone also resets the failed attempts, without which the login below would
        // meet the limit again.
        EXPECT_EQ(0u, driveAttempts());
        EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, operations->Login(kPassword));
        EXPECT_EQ(CUFDOperationsErrors::E_UFDOPERATIONS_ERRORS_SUCCESS, operations->Logout(false));
    } else {
        // A cancelled format must leave both the zone and the count of 10 failed attempts
        // untouched.
        EXPECT_EQ(zoneBefore, simulatedZone());
        EXPECT_EQ(10u, driveAttempts());
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, FormatAtTheLimit,
                         testing::Values(LimitCase{"SmartFormats", Family::Smart, true},
                                         LimitCase{"ClassicFormats", Family::Classic, true},
                                         LimitCase{"SmartCancels", Family::Smart, false}),
                         [](const testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

// --- refusals before the dialog shows ----------------------------------------

TEST_F(FormatDialog, NoFormatRightShowsTheAdministratorMessage) {
    DriveOptions options;
    options.zone = true;
    options.password = kOldPassword;
    ASSERT_NE(nullptr, plugDrive(options));
    // A zone over the whole data domain leaves no public area: no format.
    sim::DriveState state;
    ASSERT_TRUE(simulator().state(simId(), state));
    state.domains[0].privateSectors = state.domains[0].sectors;
    ASSERT_TRUE(simulator().setState(simId(), state));
    // A new facade is made after the state was changed, and the test goes on with facade() instead
    // of the pointer plugDrive returned.
    ASSERT_TRUE(CreateUFDOperations(serial()));
    ASSERT_FALSE(facade()->CanFormat());
    setLanguage(qh::dlgtest::kEnglish);

    CFormatProbe dialog;
    Driver driver([&](Driver& d) {
        HWND box = d.findMessageBox(nullptr);
        d.expect(d.boxText(box) == textOf(IDS_ADMIN_REQUIRED), "message 27");
        d.expect(d.text(box) == textOf(IDS_FORMAT_TITLE), "caption 75");
        d.pressBoxButton(box, 1);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_TRUE(driver.finish());
    EXPECT_FALSE(dialog.shown);
}

struct CapacityCase {
    const char* name;
    bool known;  // else the drive's object leaves the device map: the capacity reads 0
};

class FormatCapacity : public FormatDialog, public testing::WithParamInterface<CapacityCase> {};

// Both cases must end in the same failure message with no dialog shown, one with a total that is
// too small and one with a total of 0.
TEST_P(FormatCapacity, BelowTheReserveEndsBeforeShowingWithoutDividingByZero) {
    CUFDOperations* operations = plugDrive(DriveOptions());
    ASSERT_NE(nullptr, operations);
    setLanguage(qh::dlgtest::kEnglish);
    if (GetParam().known) {
        // A data domain of 1700 sectors: with the CD domain less than 3 000 000 bytes.
        sim::DriveState state;
        ASSERT_TRUE(simulator().state(simId(), state));
        // The data domain alone is 1700 * 512 = 870400 bytes. The two assertions below check that
        // the reported total is above 0 yet still under the dialog's reserve.
        state.domains[0].sectors = 1700;
        state.domains[0].privateSectors = 0;
        ASSERT_TRUE(simulator().setState(simId(), state));
        ASSERT_GT(operations->GetTotalCapacity(), 0u);
        ASSERT_LT(operations->GetTotalCapacity(), CDlgFormat::RESERVED_SIZE);
    } else {
        // The facade stays alive while its drive leaves the map, so it then reports a capacity of
        // 0, the value a share of the total must not be divided by.
        CVEXDeviceHolder* proxy = GetSDKDeviceManager()->Find(serial());
        ASSERT_NE(nullptr, proxy);
        ASSERT_TRUE(GetSDKDeviceManager()->Remove(proxy->GetDevice()));
        ASSERT_EQ(0u, operations->GetTotalCapacity());
    }
    // The right to format is still there in both cases, so the refusal can only come from the
    // capacity and not from the administrator check.
    ASSERT_TRUE(operations->CanFormat());

    CFormatProbe dialog;
    Driver driver([&](Driver& d) {
        HWND box = d.findMessageBox(nullptr);
        d.expect(d.boxText(box) == textOf(IDS_FORMAT_FAILED), "message 14");
        d.expect(d.text(box) == textOf(IDS_ERROR), "caption 85");
        d.pressBoxButton(box, 1);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_TRUE(driver.finish());
    EXPECT_FALSE(dialog.shown);
    // Both percents must stay at 0, as no usable size was ever worked out.
    EXPECT_EQ(0, dialog.GetMaxFormatPercent());
    EXPECT_EQ(0, dialog.GetFormatPercent());
}

INSTANTIATE_TEST_SUITE_P(Totals, FormatCapacity,
                         testing::Values(CapacityCase{"Unknown", false}, CapacityCase{"BelowTheReserve", true}),
                         [](const testing::TestParamInfo<CapacityCase>& info) { return info.param.name; });

// --- write protection ------------------------------------------------------------

struct ProtectionCase {
    const char* name;
    bool yes;  // the user wants the protection off, which then fails
};

class FormatWriteProtected : public FormatDialog, public testing::WithParamInterface<ProtectionCase> {};

TEST_P(FormatWriteProtected, NothingStartsWhileTheProtectionStays) {
    const ProtectionCase& c = GetParam();
    DriveOptions options;
    options.zone = true;
    options.password = kOldPassword;
    CUFDOperations* operations = plugDrive(options);
    ASSERT_NE(nullptr, operations);
    // The protection is set in the simulator after the facade was made, and the next line checks
    // that the facade reports it.
    ASSERT_TRUE(writeProtect(true));
    ASSERT_TRUE(operations->IsWriteProtected());
    if (c.yes) {
        // The volume cannot be locked for the switch.
        sim::Fault fault;
        fault.match = "volume:lock";
        fault.remaining = -1;
        ASSERT_TRUE(simulator().addFault(simId(), fault));
    }
    setLanguage(qh::dlgtest::kEnglish);
    const uint64_t zoneBefore = simulatedZone();

    // The question about the write protection comes after the two removal questions. A user who
    // answers yes gets one more box, because switching the protection off fails.
    std::vector<UINT> boxes = {IDS_NO_ZONE_CONFIRM, IDS_FORMAT_WARNING, IDS_WRITE_PROTECTED_CONTINUE};
    if (c.yes) boxes.push_back(IDS_WRITE_PROTECT_OFF_FAILED);
    std::vector<std::wstring> expected, seen;
    for (UINT id : boxes) expected.push_back(textOf(id));
    CFormatProbe dialog;
    Driver driver([&](Driver& d) {
        HWND dlg = d.findDialog(IDC_SLIDER_FORMAT_PRECENTS);
        d.foreground(dlg);
        d.setSlider(d.item(dlg, IDC_SLIDER_FORMAT_PRECENTS), 0);
        d.click(d.item(dlg, IDOK));
        for (UINT id : boxes) {
            HWND box = d.findMessageBox(dlg);
            seen.push_back(d.boxText(box));
            // The No case presses the second button on the protection question; every other box,
            // and the same question in the Yes case, gets the first.
            d.pressBoxButton(box, id == IDS_WRITE_PROTECTED_CONTINUE && !c.yes ? 2 : 1);
            d.waitGone(box);
        }
        d.check(IsWindowVisible(dlg) != FALSE, "the dialog stays");
        d.click(d.item(dlg, IDCANCEL));
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_TRUE(driver.finish());
    EXPECT_EQ(expected, seen);
    // No recorded step means that the format was not started, and the zone's unchanged size
    // confirms it from the drive's side.
    EXPECT_TRUE(dialog.steps.empty());
    EXPECT_EQ(zoneBefore, simulatedZone());
    // The lock fault is taken away first, so the last two checks read the drive without it.
    simulator().clearFaults(simId());
    EXPECT_TRUE(operations->IsWriteProtected());
    EXPECT_TRUE(operations->IsSecured());
}

INSTANTIATE_TEST_SUITE_P(Answers, FormatWriteProtected,
                         testing::Values(ProtectionCase{"No", false}, ProtectionCase{"YesButItFails", true}),
                         [](const testing::TestParamInfo<ProtectionCase>& info) { return info.param.name; });

}  // namespace
