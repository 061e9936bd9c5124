/*
 * Reaches a smart drive's hidden area by two routes: data pages travel in plain page commands, the
 * index page in protected-page commands that carry a password from the user's registry settings or
 * a built-in default. Page count and version come from one cookie service object, made on first
 * use and then kept, so it stays bound to the drive given in that first call. Its version is read
 * once, at construction, while the page count is queried again on each getPageCount call.
 */
#include "HAUtilsQ7.h"

#include "DeviceHandle.h"
#include "PrivateExec.h"
#include "Q7HACommands.h"
#include "RegKey.h"
#include "SecureWipe.h"
#include "UFDImpl.h"

#include <windows.h>

#include <cstring>
#include <new>
#include <vector>

namespace vorn {

namespace {

// The settings live in the SDK's own key, beside its log settings. Every host
// must send the passwords the drive's protected page was given: a changed
// setting locks the hidden area until it is changed back.
const wchar_t kSettingsKey[] = L"SOFTWARE\\VORN\\SDK";
const wchar_t kReadPasswordValue[] = L"HiddenAreaReadPassword";
const wchar_t kWritePasswordValue[] = L"HiddenAreaWritePassword";
const char kDefaultReadPassword[] = "KXTRAMB";
const char kDefaultWritePassword[] = "ZOLFEVQ";

const unsigned long kFirstFieldsLength = 3;
const int kMaxFieldQueries = 8;

// The setting when it is exactly PASSWORD_SIZE printable ASCII characters,
// else the default.
void readPassword(const wchar_t* valueName, const char* fallback, unsigned char (&out)[CHAUtilsQ7::PASSWORD_SIZE]) {
    // The default goes in first, so an early return or a rejected setting still leaves a complete
    // password in out.
    std::memcpy(out, fallback, CHAUtilsQ7::PASSWORD_SIZE);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    CRegKey closer(key);
    wchar_t text[CHAUtilsQ7::PASSWORD_SIZE + 2] = {};
    DWORD type = 0;
    // One element of the zeroed buffer is held back as a terminator. Of its 9 elements 8 are
    // offered (16 bytes): 7 characters and the stored terminator. A longer value makes the query
    // fail and the default stays.
    DWORD size = sizeof(text) - sizeof(wchar_t);
    const LONG result = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    if (result == ERROR_SUCCESS && type == REG_SZ) {
        size_t length = size / sizeof(wchar_t);
        // The stored size may or may not count a terminator: 16 bytes give 8, then 7 here, and 14
        // bytes without one give 7 directly.
        if (length > 0 && text[length - 1] == L'\0') --length;
        bool printable = length == CHAUtilsQ7::PASSWORD_SIZE;
        for (size_t i = 0; printable && i < length; ++i) printable = text[i] >= 0x20 && text[i] <= 0x7E;
        // Copying starts only after the whole text has passed, so out never mixes setting and
        // default.
        if (printable)
            for (size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(text[i]);
    }
    secureWipe(text, sizeof(text));
}

}  // namespace

CHAUtilsQ7::CHASrv::CHASrv(CUFDImpl* drive)
    : CService(COOKIE_SERVICE_TYPE, drive), m_pageCount(0), m_extra(0), m_version(0) {
    unsigned short version = 0;
    // On failure the version stays 0, which CHAUtilsQ7::getVersion treats like 1 and 2.
    if (CService::getServiceVersion(version) == kStatusOk) m_version = version;
}

STATUS CHAUtilsQ7::CHASrv::queryFields() {
    std::vector<unsigned char> fields(kFirstFieldsLength, 0);
    unsigned long size = kFirstFieldsLength;
    bool settled = false;
    // Each pass offers the length last reported and settles when the reply reports that same
    // length. Offered 3 and told 20, the next pass offers 20; if 20 comes back, the fields are
    // complete.
    for (int query = 0; query < kMaxFieldQueries && !settled; ++query) {
        fields.assign(size, 0);
        unsigned long length = size;
        const STATUS status = getServiceRootSpecificFields(fields.data(), size, length);
        if (status != kStatusOk) return status;
        if (length == 0) return kStatusWrongReplyLength;
        settled = length == size;
        size = length;
    }
    // A length that never settles leaves no fields read at that length.
    if (!settled || size < 2) return kStatusWrongReplyLength;
    // The count is little-endian, so bytes FA 00 give 250. The third byte is optional: a settled
    // length of 2 is accepted and leaves the extra byte 0.
    m_pageCount = static_cast<unsigned short>(fields[0] | (fields[1] << 8));
    m_extra = size > 2 ? fields[2] : 0;
    return kStatusOk;
}

CHAUtilsQ7::CHASrv* CHAUtilsQ7::service(CUFDImpl* drive) {
    if (!m_service && drive != nullptr) m_service.reset(new (std::nothrow) CHASrv(drive));
    return m_service.get();
}

unsigned int CHAUtilsQ7::getDataPageKind() {
    return DATA_PAGE_KIND;
}

bool CHAUtilsQ7::writePage(CDeviceHandle& handle, const unsigned char* image, unsigned short page) {
    if (image == nullptr) return false;
    CQ7HAWritePageCmd command(page, image);
    return executePrivateCommand(handle, command);
}

bool CHAUtilsQ7::readPage(CDeviceHandle& handle, unsigned char* image, unsigned int kind, unsigned short page) {
    if (image == nullptr) return false;
    CQ7HAReadPageCmd command(page, kind, image);
    return executePrivateCommand(handle, command);
}

bool CHAUtilsQ7::writeIndexPage(CDeviceHandle& handle, const unsigned char* image, unsigned short page) {
    if (image == nullptr) return false;
    unsigned char password[PASSWORD_SIZE];
    getWritePassword(password);
    CQ7HAWriteProtectedPageCmd command(page, password, image);
    // The local copy is wiped before the command runs, so no return path can skip it. This order
    // needs a command that took its own copy of the password in its constructor.
    secureWipe(password, sizeof(password));
    return executePrivateCommand(handle, command);
}

bool CHAUtilsQ7::readIndexPage(CDeviceHandle& handle, unsigned char* image, unsigned int, unsigned short page) {
    if (image == nullptr) return false;
    unsigned char password[PASSWORD_SIZE];
    getReadPassword(password);
    CQ7HAReadProtectedPageCmd command(page, password);
    secureWipe(password, sizeof(password));
    if (!executePrivateCommand(handle, command)) return false;
    // Unlike readPage, the reply is held by the command and copied out only when a full page of
    // 512 bytes is there, so a failed read leaves image untouched.
    if (command.getData() == nullptr || command.getDataLength() < PAGE_SIZE) return false;
    std::memcpy(image, command.getData(), PAGE_SIZE);
    return true;
}

unsigned int CHAUtilsQ7::getPageCount(CUFDImpl* drive) {
    CHASrv* cookies = service(drive);
    if (cookies == nullptr || cookies->queryFields() != kStatusOk) return 0;
    return cookies->getPageCount();
}

int CHAUtilsQ7::getVersion(CUFDImpl* drive) {
    CHASrv* cookies = service(drive);
    if (cookies == nullptr || cookies->getImpl() == nullptr) return 0;
    const unsigned short version = cookies->getVersion();
    if (version <= 2) return 2;
    if (version == 3) return 3;
    return 0;
}

void CHAUtilsQ7::getReadPassword(unsigned char (&password)[PASSWORD_SIZE]) {
    readPassword(kReadPasswordValue, kDefaultReadPassword, password);
}

void CHAUtilsQ7::getWritePassword(unsigned char (&password)[PASSWORD_SIZE]) {
    readPassword(kWritePasswordValue, kDefaultWritePassword, password);
}

}  // namespace vorn
