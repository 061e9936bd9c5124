/*
 * Determines which version of hidden area a drive holds and lays down an empty one. convert maps a
 * pair of versions to a blank build. buildBlankHA first writes raw pages through the drive's
 * CHAUtils, then prepares the index, and last covers the remaining pages with one empty chunk
 * through the page manager and commits. No state is kept here between calls; it lives in the
 * manager and on the drive, so the raw writes must precede the chunk work.
 */
#include "HABuilder.h"

#include "HAChunk.h"
#include "HAEndian.h"
#include "HAIndex.h"
#include "HAPage.h"
#include "HAPageMgr.h"
#include "HAUtils.h"
#include "HAUtilsQ7.h"
#include "HAWrongVersionException.h"
#include "LogHandler.h"
#include "OwnedPtr.h"
#include "PrivateExec.h"
#include "Q7HACommands.h"
#include "SecureWipe.h"
#include "UFDImpl.h"
#include "VendorDeviceTraits.h"

#include <cstring>

namespace vorn {

namespace {

// All five bytes are compared, the zero included; the version byte follows directly at offset 5 of
// the data area.
const unsigned char kIndexMagic[5] = {'A', 'H', 'A', '3', 0};
const unsigned int kTooManyErrors = 5;

}  // namespace

unsigned char CHABuilder::getVersion(CHAPageMgr& manager) {
    CHAUtils* utils = manager.getHAUtils();
    if (utils == nullptr) return 0;
    unsigned char image[CHAPage::PAGE_SIZE];
    CDeviceHandle& handle = manager.getDeviceHandle();
    if (!utils->readIndexPage(handle, image, CHAPage::KIND_INDEX, 0)) {
        // A failed index read alone does not mean version 0: one successful plain read is enough
        // to report version 1.
        if (utils->readPage(handle, image, 0, 0) || utils->readPage(handle, image, 1, 0)) return 1;
        return 0;
    }
    const unsigned char* area = image + CHAPage::HEADER_SIZE;
    if (std::memcmp(area, kIndexMagic, sizeof(kIndexMagic)) != 0) return 1;
    return area[5];
}

namespace {

// The smart drive's protected index page: its write password, then its read
// password, then page 0 written under the write password. Each step only
// after the one before succeeded; over a store built before, the passwords
// are set already and the first step fails.
void protectIndexPage(CDeviceHandle& handle, const unsigned char* image) {
    unsigned char writePassword[CHAUtilsQ7::PASSWORD_SIZE];
    unsigned char readPassword[CHAUtilsQ7::PASSWORD_SIZE];
    CHAUtilsQ7::getWritePassword(writePassword);
    CHAUtilsQ7::getReadPassword(readPassword);
    CQ7HASetWritePasswordCmd setWrite(0, writePassword);
    CQ7HASetReadPasswordCmd setRead(0, readPassword);
    CQ7HAWriteProtectedPageCmd write(0, writePassword, image);
    // The local copies are wiped only after all three commands have been constructed from them.
    secureWipe(writePassword, sizeof(writePassword));
    secureWipe(readPassword, sizeof(readPassword));
    if (executePrivateCommand(handle, setWrite) && executePrivateCommand(handle, setRead))
        executePrivateCommand(handle, write);
}

}  // namespace

STATUS CHABuilder::buildBlankHA(int version, CHAPageMgr& manager) {
    CUFDImpl* drive = manager.getDrive();
    CVendorDeviceTraits* traits = drive != nullptr ? drive->traits() : nullptr;
    TOwnedPtr<CHAUtils> utils(traits != nullptr ? traits->createHAUtils(drive) : nullptr);
    if (!utils) return kStatusNotSupported;
    const unsigned int count = utils->getCachedPageCount(drive);

    // A version 3 build refuses to blank an index that still has entries, and does so before
    // anything is cleared or written.
    if (version == 3 && manager.getIndex() != nullptr && manager.getIndex()->getEntryCount() > 0)
        return kStatusWrongHiddenAreaVersion;

    // The raw writes below go through utils, not the manager, so pages it had cached would no
    // longer match the drive.
    manager.clearCache();
    CDeviceHandle& handle = manager.getDeviceHandle();
    unsigned char image[CHAPage::PAGE_SIZE];
    std::memset(image, 0, sizeof(image));
    STATUS result = kStatusOk;
    if (version < 3) {
        haPut32(image, utils->getDataPageKind());
        unsigned int failures = 0;
        for (unsigned int page = 0; page < count; ++page) {
            if (!utils->writePage(handle, image, static_cast<unsigned short>(page))) {
                ++failures;
                result = kStatusNotCompleted;
            }
            VEX_LOG_DEBUG("CHABuilder::buildBlankHA - write page %d, result %d", static_cast<int>(page),
                          failures == 0 ? 1 : 0);
            // Aborts only when every page so far has failed: pages 0 to 4 failing stops the build
            // at page 4. After one good page the loop runs to the end and failures show only in
            // result.
            if (failures >= kTooManyErrors && failures == page + 1) {
                VEX_LOG_ERROR("CHABuilder::buildBlankHA - too many errors in writing pages - convert aborted");
                return kStatusErrorOccured;
            }
        }
        // Version 0 has neither index nor chunk chain, so the filled pages are the whole store.
        if (version == 0) return result;
    }

    // The same zeroed image now becomes an index page; only its leading kind word is replaced.
    haPut32(image, CHAPage::KIND_INDEX);
    if (version == 2) {
        utils->writePage(handle, image, 0);
        if (manager.getIndex() != nullptr) manager.getIndex()->format();
    } else if (version == 3) {
        if (dynamic_cast<CHAUtilsQ7*>(utils.get()) != nullptr) protectIndexPage(handle, image);
        if (manager.getIndex() != nullptr) manager.getIndex()->format();
    }

    CHAChunkMgr chunks(&manager);
    CHAEmptyChunk prototype;
    TOwnedPtr<CHAChunk> first = chunks.readChunk(prototype, 1, 0, 0);
    if (!first) return kStatusErrorOccured;
    CHAEmptyChunk blank(*first);
    // Page 0 is left out of the chain: with 64 pages the single empty chunk spans 63 data areas,
    // starting at page 1.
    blank.setLength((count - 1) * CHAPage::DATA_AREA_SIZE);
    blank.write(true);
    const STATUS committed = manager.commit();
    // A page that could not be cleared leaves the store incomplete, whatever
    // the commit says.
    return committed != kStatusOk ? committed : result;
}

STATUS CHABuilder::convert(int from, int to, CHAPageMgr& manager) {
    if (from == to) return kStatusOk;
    // Nothing is carried over from the old store. Pairs such as 0 to 3 or 2 to 3 reach the throw.
    if (from == 1 && (to == 2 || to == 3)) return buildBlankHA(to, manager);
    if (from == 0 && to == 2) return buildBlankHA(2, manager);
    throw CHAWrongVersionException(static_cast<unsigned int>(from));
}

}  // namespace vorn
