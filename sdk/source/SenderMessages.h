#pragma once
// The SDK's cross-process update messages: the registered window messages
// "SDK_SenderName_1" to "SDK_SenderName_17", one per update code, and the
// checksum by which a receiving process finds its own object for a drive.

#include <windows.h>

#include <map>

namespace vorn {

// The checksum of the POSIX cksum utility over the low byte of each character
// of the serial number (its length counted in characters); 0xFFFFFFFF for an
// empty or null serial number.
unsigned long computeChecksum(const wchar_t* serialNumber);

// Registered message id to update code, built before the program's main code
// runs and kept for the life of the process. A name that could not be
// registered has no entry.
const std::map<UINT, unsigned int>& senderMessageMap();

}  // namespace vorn
