// The simulator build of the program started as a user starts it, with
// command lines it refuses: each shows message 35 and the process ends when
// the box is answered.
#include <gtest/gtest.h>

#include <string>

#include "ProgramTestSupport.h"
#include "TestSupport.h"
#include "resource.h"

namespace {

std::wstring Program() {
    return qh::test::unixToDos(L"" QH_PROGRAM_SIM);
}

struct RefusedCase {
    const wchar_t* name;
    const wchar_t* arguments;
};

TEST(ProgramCommandLine, RefusedWithMessage35) {
    const RefusedCase cases[] = {
        {L"not-a-letter", L"\\x"},   // a backslash as the letter
        {L"digit", L"1"},            //
        {L"two-arguments", L"E F"},  //
        {L"fixed-drive", L"C"},      // a letter, but not a removable drive
        {L"no-argument", L""},       // started from a fixed drive (Z:)
    };
    const std::wstring expected = programtest::programString(IDS_USB_ONLY);
    ASSERT_FALSE(expected.empty());
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring command = qh::test::quote(Program());
        if (*c.arguments != L'\0') command += std::wstring(L" ") + c.arguments;
        qh::test::ChildProcess program(command);
        ASSERT_TRUE(program.started());
        HWND box = programtest::waitForBox(GetProcessId(program.handle()), 60000);
        ASSERT_NE(nullptr, box);
        EXPECT_EQ(expected, programtest::controlText(box, 1000));
        wchar_t caption[128] = {};
        GetWindowTextW(box, caption, 128);
        EXPECT_EQ(programtest::programString(IDS_ERROR), caption);
        qh::test::takeScreenshot(std::wstring(L"program/35-") + c.name);
        programtest::pressButton(box, 1001);
        EXPECT_NE(~0u, program.wait(60000));
    }
}

}  // namespace
