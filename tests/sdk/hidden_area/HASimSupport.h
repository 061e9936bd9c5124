#pragma once
// Helpers of the hidden-area tests on simulated drives, shared with their
// second process: one text entry stored or fetched in a whole transaction
// (handle opened, store loaded or converted, commit), and the drive records.

#include "DeviceParams.h"
#include "Status.h"
#include "UFDImpl.h"

#include <memory>
#include <string>

namespace hasim {

// A classic drive on its letter with the firmware, or a smart drive on its
// letter (an administrator) or on its HID interface path (a limited user).
std::unique_ptr<vorn::CUFDImpl> classicDrive(wchar_t letter, const std::wstring& serial, const wchar_t* firmware);
std::unique_ptr<vorn::CUFDImpl> smartDrive(wchar_t letter, const std::wstring& serial);
std::unique_ptr<vorn::CUFDImpl> smartHidDrive(const std::wstring& hidPath, const std::wstring& serial);

// 0, or the status of the step that failed (a version mismatch: 403, an
// unreadable store: 200). Entries of section and key hold a text.
vorn::STATUS storeText(vorn::CUFDImpl& drive, const char* section, const char* key, const char* text);
// 401 when there is no such entry.
vorn::STATUS fetchText(vorn::CUFDImpl& drive, const char* section, const char* key, std::string& text);

}  // namespace hasim
