#pragma once
// Windows of another process: finding its message box and answering it.

#include <windows.h>

#include <string>

namespace programtest {

// The first visible dialog-class window of the process whose control 1000
// has a text, within the time; null when none appeared.
HWND waitForBox(DWORD processId, DWORD timeoutMs);
std::wstring controlText(HWND hDialog, int nId);
// Presses the button as a click does.
void pressButton(HWND hDialog, int nId);
// The English text of a string of the program's table.
std::wstring programString(UINT id);

}  // namespace programtest
