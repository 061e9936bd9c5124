#pragma once
// The application's own window and thread messages (ids in decimal).

#include <windows.h>

// To the UI manager's window.
const UINT WM_VEX_LOGIN = 2025;
// wParam: the logout mode (0 second launch, 1 start-up with the zone open,
// 2 end of the Windows session, 3 forced by suspend, standby or console
// disconnect).
const UINT WM_VEX_LOGOUT = 2026;
const UINT WM_VEX_IS_LOGGED_IN = 2027;
// A thread message: a second launch for the same drive.
const UINT WM_VEX_NEW_INSTANCE = 2028;
// wParam non-zero: the drive's root is shared on the network.
const UINT WM_VEX_NET_SHARE = 2030;
