// The debugger output, seen from a debugger: each line arrives as one debug
// string followed by a second one holding the line end.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

// Runs the program under a minimal debugger and returns its debug strings.
bool collectDebugStrings(const std::wstring& program, std::vector<std::wstring>& strings, DWORD& exitCode) {
    // CreateProcessW must succeed before anything else here matters: on failure the function
    // returns false with no handles to release and exitCode untouched.
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into its command line, so it gets a modifiable buffer. The quotes
    // keep a path with spaces together as the first argument.
    std::wstring commandLine = L"\"" + program + L"\"";
    // The thread that starts the child becomes its debugger, and debug events can be waited for
    // only on that thread, so the loop below must stay on it.
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                        nullptr, &startup, &process))
        return false;
    bool ended = false;
    DWORD deadline = GetTickCount() + 30000;
    while (!ended && GetTickCount() < deadline) {
        DEBUG_EVENT event = {};
        // A wait that times out has no event to continue. It goes back to the loop condition, so
        // the 30 second limit is checked at least about once a second.
        if (!WaitForDebugEvent(&event, 1000)) continue;
        DWORD continueStatus = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                // The debugger owns the image file handles that come with process and DLL events
                // and has to close them itself.
                if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
                break;
            case OUTPUT_DEBUG_STRING_EVENT: {
                const OUTPUT_DEBUG_STRING_INFO& info = event.u.DebugString;
                SIZE_T read = 0;
                if (info.fUnicode) {
                    // One extra zeroed element keeps the text terminated even if the read comes
                    // back short or fails.
                    std::vector<wchar_t> text(info.nDebugStringLength + 1, L'\0');
                    ReadProcessMemory(process.hProcess, info.lpDebugStringData, text.data(),
                                      info.nDebugStringLength * sizeof(wchar_t), &read);
                    strings.emplace_back(text.data());
                } else {
                    std::vector<char> text(info.nDebugStringLength + 1, '\0');
                    ReadProcessMemory(process.hProcess, info.lpDebugStringData, text.data(), info.nDebugStringLength,
                                      &read);
                    // Each narrow character is widened by itself, which is enough for the plain
                    // ASCII compared here. strlen leaves out the terminator.
                    strings.emplace_back(text.data(), text.data() + strlen(text.data()));
                }
                break;
            }
            case EXCEPTION_DEBUG_EVENT:
                // Windows raises a breakpoint in each debugged process at start, which is
                // swallowed here. Other exceptions go back to the child's own handlers.
                if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                    continueStatus = DBG_EXCEPTION_NOT_HANDLED;
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                exitCode = event.u.ExitProcess.dwExitCode;
                // The exit event must be continued too, so the loop ends through this flag and not
                // by an early return.
                ended = true;
                break;
            default:
                break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueStatus);
    }
    // Reached when the deadline passes: the child is still running and would otherwise outlive the
    // test.
    if (!ended) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ended;
}

}  // namespace

TEST(LogOutputDebugout, EachLineThenALineEnd) {
    std::vector<std::wstring> strings;
    // Starts at a value other than 0, so a missing exit event can't pass for success. The child
    // returns 2 if its output can't be registered.
    DWORD exitCode = ~0u;
    ASSERT_TRUE(collectDebugStrings(qh::test::besideProgram(L"LogDebugChild.exe"), strings, exitCode));
    EXPECT_EQ(0u, exitCode);
    // Only the logger's strings; the system may add its own.
    std::vector<std::wstring> ours;
    for (size_t i = 0; i < strings.size(); ++i) {
        // Text with "masked" is let through on purpose: if the DEBUG line escaped the child's
        // level mask, it would show up in the comparison below.
        if (strings[i].rfind(L"INFO ", 0) == 0 || strings[i].rfind(L"ERROR ", 0) == 0 || strings[i] == L"\n" ||
            strings[i].find(L"masked") != std::wstring::npos)
            ours.push_back(strings[i]);
    }
    EXPECT_EQ((std::vector<std::wstring>{L"INFO child line 1", L"\n", L"ERROR wide text", L"\n"}), ours);
}
