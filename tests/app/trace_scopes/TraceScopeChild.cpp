// Writes the trace lines of the scenario named by the first argument.
#include <windows.h>

#include <cstring>

#include "LogScope.h"

namespace {

void Nested() {
    CLogScope scope(L"CVEXUIMgr::Initialize");
    CLogScope(L"Decision %d: %s (%c) 100%%", TRUE, 7, L"logged in", L'Z');
    {
        CLogScope inner(L"CVEXUIMgr::Activate");
        CLogScope(L"0x%08X", TRUE, 0xBEEFu);
    }
}

// Off in the middle: the open scope ends without its line; later scopes
// write nothing; the raw output still writes.
void DisabledInTheMiddle() {
    CLogScope scope(L"CApp::Run");
    CLogScope::DisableOutput();
    CLogScope later(L"CApp::Later");
    CLogScope(L"formatted %d", TRUE, 1);
    CLogScope::Output(L"raw line");
}

void OffFromTheStart() {
    CLogScope::DisableOutput();
    CLogScope scope(L"CApp::Run");
    CLogScope(L"formatted %d", TRUE, 1);
}

void EmptyName() {
    CLogScope scope(L"");
}

// A name is not a format: its per cent signs stay as they are.
void NameWithPercent() {
    CLogScope scope(L"CDlg::%s%d");
}

void Formatted() {
    CLogScope(L"only %s", TRUE, L"one line");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* name = argv[1];
    if (strcmp(name, "nested") == 0)
        Nested();
    else if (strcmp(name, "disabled-in-the-middle") == 0)
        DisabledInTheMiddle();
    else if (strcmp(name, "off-from-the-start") == 0)
        OffFromTheStart();
    else if (strcmp(name, "empty-name") == 0)
        EmptyName();
    else if (strcmp(name, "name-with-percent") == 0)
        NameWithPercent();
    else if (strcmp(name, "formatted") == 0)
        Formatted();
    else
        return 3;
    return 0;
}
