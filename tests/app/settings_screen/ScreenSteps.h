#pragma once
// Steps of these dialogs' tests beside the driver's: texts of one language,
// the combo item of a language, resting the mouse on a control and the
// tool tip it brings up.
#include <afxwin.h>

#include <string>

#include "DialogDriver.h"

namespace qh::dlgtest {

// The string's text in the language; the current language is kept. Call on
// the dialog's thread before it runs (the current language is the process's).
std::wstring StringIn(LANGID language, UINT id);
// Index of the combo item whose data is the language, -1 when none.
int ComboIndexOf(HWND combo, LANGID language);
// Moves the mouse onto the window's centre by SendInput and holds it there.
void Hover(Driver& driver, HWND window);
// Waits for a shown tool tip of this process; its current tool's text.
std::wstring ShownToolTipText(Driver& driver, DWORD timeoutMs = kDefaultTimeoutMs);
// Whether the check box reports itself checked.
bool Checked(HWND checkBox);

}  // namespace qh::dlgtest
