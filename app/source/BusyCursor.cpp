/*
 * Pairs MFC's counted wait-cursor calls, skipping them without an application object.
 */
#include "BusyCursor.h"

#include <afxwin.h>

CBusyCursor::CBusyCursor() {
    if (CWinApp* pApp = AfxGetApp()) pApp->BeginWaitCursor();
}

CBusyCursor::~CBusyCursor() {
    if (CWinApp* pApp = AfxGetApp()) pApp->EndWaitCursor();
}
