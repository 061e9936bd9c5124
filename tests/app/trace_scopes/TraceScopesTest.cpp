// Trace scopes seen from a debugger: the child program writes the lines of
// one scenario and this test reads every debug string it sends.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

// The defaults stand for a child that never reached its end. Only the exit event sets ended and
// exitCode, so a failed start or a timeout leaves ended false and the code at 0xFFFFFFFF, which
// cannot pass for success.
struct ChildRun {
    bool ended = false;
    DWORD exitCode = ~0u;
    std::vector<std::wstring> strings;
};

// The text lies in the child's address space, so it has to be copied out. Each buffer is zeroed
// and one element longer than the copy, which keeps it terminated; a failed read gives an empty
// string.
std::wstring ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
    SIZE_T read = 0;
    if (info.fUnicode) {
        std::vector<wchar_t> text(info.nDebugStringLength + 1, L'\0');
        ReadProcessMemory(process, info.lpDebugStringData, text.data(), info.nDebugStringLength * sizeof(wchar_t),
                          &read);
        return text.data();
    }
    std::vector<char> text(info.nDebugStringLength + 1, '\0');
    ReadProcessMemory(process, info.lpDebugStringData, text.data(), info.nDebugStringLength, &read);
    std::wstring wide;
    // Going through unsigned char stops a signed char from being sign-extended: byte 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (const char* p = text.data(); *p != '\0'; ++p) wide.push_back(static_cast<unsigned char>(*p));
    return wide;
}

// Runs the child for one scenario under a minimal debugger loop.
ChildRun RunScenario(const wchar_t* scenario) {
    ChildRun run;
    std::wstring program = qh::test::besideProgram(L"TraceScopeChild.exe");
    // The quotes keep a program path with spaces together as one argument. CreateProcessW may
    // write into the command line, so it gets this mutable string.
    std::wstring commandLine = L"\"" + program + L"\" " + scenario;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                        nullptr, &startup, &process))
        return run;
    DWORD deadline = GetTickCount() + 30000;
    // The signed difference stays right when the tick count wraps: a deadline of 0x00001000 seen
    // at 0xFFFFFF00 gives 0x1100, so 4352 ms are left.
    while (!run.ended && static_cast<LONG>(deadline - GetTickCount()) > 0) {
        DEBUG_EVENT event = {};
        if (!WaitForDebugEvent(&event, 1000)) continue;
        DWORD continueStatus = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                // The debugger owns the file handles that come with process and DLL events and
                // must close them. The process and thread handles in the event are closed by the
                // system.
                if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
                break;
            case OUTPUT_DEBUG_STRING_EVENT:
                // Read before ContinueDebugEvent, while the child is still stopped and its string
                // is still in place.
                run.strings.push_back(ReadDebugString(process.hProcess, event.u.DebugString));
                break;
            case EXCEPTION_DEBUG_EVENT:
                // A debugged process starts with a breakpoint raised by the system, which has to
                // be swallowed. Other exceptions go back to the child's own handlers.
                if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                    continueStatus = DBG_EXCEPTION_NOT_HANDLED;
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                run.exitCode = event.u.ExitProcess.dwExitCode;
                run.ended = true;
                break;
            default:
                break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueStatus);
    }
    if (!run.ended) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

struct Scenario {
    const wchar_t* name;
    std::vector<std::wstring> lines;
};

class TraceScopes : public ::testing::TestWithParam<Scenario> {};

// Each scope line is one debug string with a line end before and after it.
TEST_P(TraceScopes, WriteExactlyTheseDebugStrings) {
    const Scenario& scenario = GetParam();
    ChildRun run = RunScenario(scenario.name);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(0u, run.exitCode);
    // The system may send strings of its own; ours are the ones that begin
    // with a line end.
    std::vector<std::wstring> ours;
    for (const std::wstring& s : run.strings)
        if (!s.empty() && s[0] == L'\n') ours.push_back(s);
    // The comparison covers order and count, so a missing, extra or swapped line fails.
    EXPECT_EQ(scenario.lines, ours);
}

const Scenario kScenarios[] = {
    {L"nested",
     {L"\nBegin:\tCVEXUIMgr::Initialize\n", L"\nDecision 7: logged in (Z) 100%\n", L"\nBegin:\tCVEXUIMgr::Activate\n",
      L"\n0x0000BEEF\n", L"\nEnd:\tCVEXUIMgr::Activate\n", L"\nEnd:\tCVEXUIMgr::Initialize\n"}},
    {L"disabled-in-the-middle", {L"\nBegin:\tCApp::Run\n", L"\nraw line\n"}},
    {L"off-from-the-start", {}},
    {L"empty-name", {L"\nBegin:\t\n"}},
    {L"name-with-percent", {L"\nBegin:\tCDlg::%s%d\n", L"\nEnd:\tCDlg::%s%d\n"}},
    {L"formatted", {L"\nonly one line\n"}},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, TraceScopes, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             std::string name;
                             // Test names may not hold a dash, so "empty-name" becomes
                             // "empty_name".
                             for (const wchar_t* p = info.param.name; *p != L'\0'; ++p)
                                 name.push_back(*p == L'-' ? '_' : static_cast<char>(*p));
                             return name;
                         });

}  // namespace
