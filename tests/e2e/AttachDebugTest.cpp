// A ".dap" file beside the program: the copy started from the drive waits in
// the system's box until it is answered, before it installs or starts
// anything; the installed copy, whose folder has no such file, does not wait.

#include "Journey.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

const wchar_t kAttachText[] = L"Attach process, create breakpoint, then press OK";
// The text control of the system's message box.
const int kSystemBoxText = 0xFFFF;

class AttachDebug : public e2e::Journey {};

TEST_F(AttachDebug, TheDrivesCopyWaitsForOkBeforeItStarts) {
    ASSERT_NE(0, plugDrive());
    putProgramOnDrive();
    const std::wstring marker = std::wstring(1, letter()) + L":\\.dap";
    std::ofstream(std::string(marker.begin(), marker.end()).c_str()).put('\n');
    ASSERT_TRUE(qh::test::fileExists(marker));
    ASSERT_NE(nullptr, startFromDrive());
    const DWORD copy = driveCopyId();
    HWND box = waitDialog(copy, [](HWND d) { return e2e::hasItem(d, kSystemBoxText); });
    ASSERT_NE(nullptr, box) << "no box for the debugger";
    step(L"attach-box");
    EXPECT_EQ(kAttachText, e2e::itemText(box, kSystemBoxText));
    EXPECT_TRUE(traces().contains(L"attach process file found", copy));
    // Held inside its construction: nothing installed, no instance taken.
    EXPECT_FALSE(traces().contains(L"CBrimselApp::InitInstance", copy));
    EXPECT_FALSE(qh::test::fileExists(e2e::installedProgram()));

    e2e::press(box, IDOK);
    const DWORD server = waitServer();
    ASSERT_NE(0u, server) << "the program did not go on after OK";
    ASSERT_NE(nullptr, waitWelcome(server));
    step(L"served");
    EXPECT_TRUE(traces().contains(L"attach process file not found", server));
    for (HWND d : e2e::dialogsOf(server)) EXPECT_FALSE(e2e::hasItem(d, kSystemBoxText)) << "the installed copy waited";
}

}  // namespace
