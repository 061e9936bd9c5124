/*
 * Polls the desktop for a dialog of another process, reads control texts, posts button commands
 * and reads strings from the running executable's own table. FindBox gets its input from, and
 * leaves its result in, the Search on waitForBox's stack, whose address travels through
 * EnumWindows.
 */
#include "ProgramTestSupport.h"

#include <vector>

namespace programtest {

namespace {

struct Search {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindBox(HWND hWnd, LPARAM lParam) {
    Search* search = reinterpret_cast<Search*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hWnd, &pid);
    if (pid != search->processId || !IsWindowVisible(hWnd)) return TRUE;
    wchar_t className[32] = {};
    GetClassNameW(hWnd, className, 32);
    if (std::wstring(className) != L"#32770" || GetDlgItem(hWnd, 1000) == nullptr) return TRUE;
    // A box whose text is still empty is passed over; the next poll looks again.
    if (controlText(hWnd, 1000).empty()) return TRUE;
    search->found = hWnd;
    return FALSE;
}

}  // namespace

HWND waitForBox(DWORD processId, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        Search search = {processId, nullptr};
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        // Tested after the search, so a timeout of 0 still looks once.
        if (GetTickCount() - start > timeoutMs) return nullptr;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

std::wstring controlText(HWND hDialog, int nId) {
    wchar_t text[1024] = {};
    GetDlgItemTextW(hDialog, nId, text, 1024);
    return text;
}

void pressButton(HWND hDialog, int nId) {
    PostMessageW(hDialog, WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDialog, nId)));
}

std::wstring programString(UINT id) {
    // String tables are stored in blocks of 16; the block in US English.
    HRSRC block = FindResourceExW(nullptr, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1),
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (block == nullptr) return std::wstring();
    const wchar_t* p = static_cast<const wchar_t*>(LockResource(LoadResource(nullptr, block)));
    // Each entry is a length followed by that many characters: id 35 lies in block 3 and skips
    // three entries.
    for (UINT i = 0; i < id % 16; ++i) p += 1 + *p;
    return std::wstring(p + 1, *p);
}

}  // namespace programtest
