#pragma once
// Application framework: strings, GDI, windows, dialogs, controls and the
// application object, over the Win32 API (wide characters only).

#ifndef UNICODE
#error The framework is built for UNICODE only.
#endif

#include <windows.h>
// (after windows.h)
#include <commctrl.h>
#include <oleauto.h>

#include "afx/AfxApp.h"
#include "afx/AfxControls.h"
#include "afx/AfxCore.h"
#include "afx/AfxDialog.h"
#include "afx/AfxGdi.h"
#include "afx/AfxGeometry.h"
#include "afx/AfxString.h"
#include "afx/AfxWnd.h"
