// A second process on the drives of the hidden-area tests. Each mode runs one
// whole transaction on the drive's store and exits with its status (0 on
// success; a fetched text that differs from the expected one gives 1000):
//   store-classic <letter> <serial> <firmware> <section> <key> <text>
//   fetch-classic <letter> <serial> <firmware> <section> <key> <text>
//   store-hid <hid path> <serial> <section> <key> <text>    as a limited user
//   fetch-hid <hid path> <serial> <section> <key> <text>    as a limited user

#include "HASimSupport.h"
#include "SDK.h"
#include "StringConversion.h"

#include <string>

using namespace vorn;

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2000;
    const std::wstring mode = argv[1];
    const bool classic = mode == L"store-classic" || mode == L"fetch-classic";
    const int first = classic ? 5 : 4;
    if (argc < first + 3) return 2000;
    std::unique_ptr<CUFDImpl> drive;
    if (classic) {
        drive = hasim::classicDrive(argv[2][0], argv[3], argv[4]);
    } else {
        SDK::GetGlobals() |= SDK::E_SDK_FLAG_NON_ADMIN;
        drive = hasim::smartHidDrive(argv[2], argv[3]);
    }
    const std::string section = ToNarrowString(argv[first]);
    const std::string key = ToNarrowString(argv[first + 1]);
    const std::string text = ToNarrowString(argv[first + 2]);
    if (mode.compare(0, 5, L"store") == 0) return hasim::storeText(*drive, section.c_str(), key.c_str(), text.c_str());
    std::string found;
    const STATUS status = hasim::fetchText(*drive, section.c_str(), key.c_str(), found);
    if (status != kStatusOk) return status;
    return found == text ? 0 : 1000;
}
