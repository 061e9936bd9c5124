/*
 * Wraps each page transfer in a short-lived command built on the caller's buffer and returns what
 * executePrivateCommand reports; a null buffer fails before any command is built.
 */
#include "HAUtils.h"

#include "HiddenPageVEXCommands.h"
#include "PrivateExec.h"
#include "UFDImpl.h"
#include "Version.h"

namespace vorn {

unsigned int CHAUtils::getDataPageKind() {
    return DATA_PAGE_KIND;
}

bool CHAUtils::writePage(CDeviceHandle& handle, const unsigned char* image, unsigned short page) {
    if (image == nullptr) return false;
    CVEXWriteHiddenPageCommand command(page, image);
    return executePrivateCommand(handle, command);
}

bool CHAUtils::readPage(CDeviceHandle& handle, unsigned char* image, unsigned int kind, unsigned short page) {
    if (image == nullptr) return false;
    CVEXReadHiddenPageCommand command(page, kind, image);
    return executePrivateCommand(handle, command);
}

bool CHAUtils::writeIndexPage(CDeviceHandle& handle, const unsigned char* image, unsigned short page) {
    // The qualified call bypasses virtual dispatch: a subclass that overrides only writePage still
    // gets this class's index page write.
    return CHAUtils::writePage(handle, image, page);
}

bool CHAUtils::readIndexPage(CDeviceHandle& handle, unsigned char* image, unsigned int kind, unsigned short page) {
    return CHAUtils::readPage(handle, image, kind, page);
}

unsigned int CHAUtils::getPageCount(CUFDImpl* drive) {
    if (drive == nullptr) return 0;
    const CVersion version = drive->version();
    // The two tests leave the range from 3.0 up to, but not including, 4.3 to the last return: 4.2
    // gives 31, exactly 4.3 gives 250.
    if (version < CVersion(L"3.0")) return 15;
    if (version >= CVersion(L"4.3")) return 250;
    return 31;
}

int CHAUtils::getVersion(CUFDImpl*) {
    return SUPPORTED_VERSION;
}

}  // namespace vorn
