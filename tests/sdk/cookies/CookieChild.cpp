// A second process of the cookie tests: sets <count> integer entries
// "key0".."key<count-1>" (value = position) and as many texts "text<i>" in
// <section> of the smart drive on <letter>, one operation at a time, and
// exits with 0 or the first failing status:
//   CookieChild <letter> <serial> <section> <count>

#include "CookieSimSupport.h"
#include "StringConversion.h"

#include <cstdio>
#include <cwchar>
#include <string>

using namespace vorn;

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) return 2000;
    std::unique_ptr<CUFDImpl> drive = cookietest::smartDrive(argv[1][0], argv[2]);
    CCookieImpl* service = drive ? cookietest::cookies(*drive) : nullptr;
    if (service == nullptr) return 2001;
    const std::string section = ToNarrowString(argv[3]);
    const int count = static_cast<int>(std::wcstol(argv[4], nullptr, 10));
    for (int i = 0; i < count; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "key%d", i);
        STATUS status = service->setInt(section.c_str(), key, i);
        if (status != kStatusOk) return static_cast<int>(status);
        std::snprintf(key, sizeof key, "text%d", i);
        status = service->setString(section.c_str(), key, (section + key).c_str());
        if (status != kStatusOk) return static_cast<int>(status);
    }
    return 0;
}
