// Program started through the shell by the shell-services tests.
//   ShellHelper record <result file> [arguments...]
//       writes its working folder and then each further argument, one a line.
#include <windows.h>
// (after windows.h)
#include <shellapi.h>

#include <string>

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 3 || std::wstring(argv[1]) != L"record") return 2;
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    std::wstring text = std::wstring(L"cwd=") + folder + L"\n";
    for (int i = 3; i < argc; ++i) text += std::wstring(L"arg=") + argv[i] + L"\n";
    // Written under another name and renamed, so that a reader sees all or nothing.
    std::wstring partial = std::wstring(argv[2]) + L".partial";
    HANDLE h = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(h, text.c_str(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(h);
    return MoveFileExW(partial.c_str(), argv[2], MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
