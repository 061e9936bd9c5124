/*
 * Holds the pages of one hidden area between the drive and the chunk code. load() checks the
 * store's version and sizes the page table, getPage() reads pages on first use, changed pages
 * collect in the dirty set, and commit() or flush() writes them out. Pages belong to the cache, so
 * pointers to them last until clearCache() or the manager's end. Indexed chunks are reached by key
 * through the index, which gives their page.
 */
#include "HAPageMgr.h"

#include "HABuilder.h"
#include "HAChunk.h"
#include "HAIndex.h"
#include "HAPage.h"
#include "HAPageCursor.h"
#include "HAUtils.h"
#include "HAWrongVersionException.h"
#include "LogHandler.h"
#include "UFDImpl.h"
#include "VendorDeviceTraits.h"

#include <new>

namespace vorn {

CHAPageMgr::CHAPageMgr(CUFDImpl* drive)
    : m_drive(drive),
      m_handle(drive, true, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE),
      m_pages(INITIAL_CACHE_SLOTS),
      m_index(new (std::nothrow) CHAIndex(this)) {
    // Without a drive or its traits there is no page-I/O object; the page count is then 0 and
    // getPage() returns null for every number.
    if (drive != nullptr && drive->traits() != nullptr) m_utils.reset(drive->traits()->createHAUtils(drive));
}

CHAPageMgr::~CHAPageMgr() {}

unsigned int CHAPageMgr::getPageCount() {
    return m_utils ? m_utils->getCachedPageCount(m_drive) : 0;
}

unsigned int CHAPageMgr::getDataPageKind() {
    return m_utils ? m_utils->getDataPageKind() : 0;
}

int CHAPageMgr::getSupportedVersion() {
    return m_utils ? m_utils->getCachedVersion(m_drive) : 0;
}

void CHAPageMgr::load() {
    if (!m_index) m_index.reset(new CHAIndex(this));
    // Cut to the low byte because the index page stores the version in a single byte.
    const unsigned int supported = static_cast<unsigned int>(getSupportedVersion()) & 0xFF;
    const unsigned int count = getPageCount();
    const unsigned int stored = CHABuilder::getVersion(*this);
    // A drive that has gone away is left as it is; its page reads fail later.
    if (m_drive == nullptr || m_drive->getStatus() != kStatusOk) return;
    if (stored == 0 || count == 0) throw CHAWrongVersionException(stored);
    if (supported > stored) {
        // A version 2 store is not converted to 3 but reported to the caller; other older versions
        // go to convert().
        if (stored == 2 && supported == 3) throw CHAWrongVersionException(stored);
        CHABuilder::convert(stored, supported, *this);
    } else if (supported < stored) {
        throw CHAWrongVersionException(stored);
    }
    m_pages.resize(count);
    // Comes last, so the index is loaded only after the version check and any conversion.
    m_index->load();
}

CHAPage* CHAPageMgr::getPage(unsigned short pageNumber, unsigned int kind) {
    const unsigned int count = getPageCount();
    if (pageNumber >= count) return nullptr;
    if (m_pages.size() < count) m_pages.resize(count);
    // A cached page is returned whatever kind is asked for; the kind matters only on the first
    // read.
    if (m_pages[pageNumber]) return m_pages[pageNumber].get();
    CHAPage* page = CHAPage::create(this, pageNumber, kind);
    if (page == nullptr) return nullptr;
    if (page->read(kind) != kStatusOk) {
        // A page that could not be read does not enter the cache, so the next call tries the drive
        // again.
        delete page;
        return nullptr;
    }
    m_pages[pageNumber].reset(page);
    return page;
}

CHAPage* CHAPageMgr::getCachedPage(unsigned short pageNumber) const {
    return pageNumber < m_pages.size() ? m_pages[pageNumber].get() : nullptr;
}

STATUS CHAPageMgr::readIndexPage() {
    CHAPage* page = CHAPage::create(this, 0, CHAPage::KIND_INDEX);
    if (page == nullptr) return kStatusCommunicationFailure;
    const STATUS status = page->read(CHAPage::KIND_INDEX);
    delete page;
    return status;
}

void CHAPageMgr::markDirty(unsigned short page) {
    m_dirty.insert(page);
}

// Changes not yet flushed are lost. The slots stay, so pages are read again on demand.
void CHAPageMgr::clearCache() {
    for (TOwnedPtr<CHAPage>& page : m_pages) page.reset();
    m_dirty.clear();
}

STATUS CHAPageMgr::flush() {
    STATUS result = kStatusOk;
    // Each page's flush() writes the image without marking anything dirty, so the set does not
    // change during the walk.
    for (std::set<unsigned short>::const_iterator iter = m_dirty.begin(); iter != m_dirty.end(); ++iter) {
        CHAPage* page = getCachedPage(*iter);
        if (page == nullptr) {
            logAssertion("m_pages[*iter]", VEX_SOURCE_FILE, __LINE__);
            continue;
        }
        const STATUS status = page->flush();
        if (status != kStatusOk) result = status;
    }
    // Emptied even after a failure, so another flush() does not retry the pages that failed.
    m_dirty.clear();
    return result;
}

STATUS CHAPageMgr::commit() {
    if (getCachedPage(0) == nullptr) {
        // Page 0 read afresh holds the drive's index: its entries are kept.
        CHAIndexPage* page = m_index ? m_index->getPage() : nullptr;
        // Without the magic the bytes are not an index, and parsing them would put meaningless
        // entries in the list.
        if (page != nullptr && page->hasMagic()) page->parse();
        const STATUS status = m_index ? m_index->format() : kStatusCommunicationFailure;
        if (status != kStatusOk) return status;
    }
    return flush();
}

CHAPageCursor* CHAPageMgr::makeCursor(unsigned short page, unsigned short offset, unsigned int size) {
    return new (std::nothrow) CHAPageCursor(this, page, offset, size);
}

// rest counts the bytes that run past the last listed page; once negative, adding 508 gives the
// end offset there. Offset 500 with length 100 leaves 92, so the next page is added, rest becomes
// -416 and the end offset is 92. A run that ends exactly at 508 leaves 0 and so lists the next
// page too, with end offset 0.
CHAPageMgr::PageSpan CHAPageMgr::getPageSpan(unsigned short page, unsigned int offset, unsigned int length) {
    PageSpan span;
    span.pages.push_back(page);
    const long long area = CHAPage::DATA_AREA_SIZE;
    long long rest = static_cast<long long>(offset) + length - area;
    const unsigned int count = getPageCount();
    for (unsigned int next = page + 1u; next <= count; ++next) {
        if (rest < 0) {
            span.endOffset = static_cast<unsigned int>(rest + area);
            return span;
        }
        if (m_index && m_index->isIndexedPage(static_cast<unsigned short>(next))) continue;
        span.pages.push_back(static_cast<unsigned short>(next));
        rest -= area;
    }
    span.endOffset = static_cast<unsigned int>(rest != 0 ? rest + area : rest);
    return span;
}

unsigned short CHAPageMgr::lookupIndex(unsigned int key, STATUS* status) {
    if (!m_index) {
        if (status != nullptr) *status = kStatusCommunicationFailure;
        return 0;
    }
    return m_index->lookup(key, status);
}

STATUS CHAPageMgr::findIndexedChunk(unsigned int key, CHAChunk& chunk) {
    STATUS status = kStatusOk;
    const unsigned short page = lookupIndex(key, &status);
    // Tested before the page number, because page 0 alone cannot tell an unreadable index from a
    // missing entry.
    if (status != kStatusOk) return status;
    if (page == 0) return kStatusDataNotFound;
    CHAActiveChunk* active = dynamic_cast<CHAActiveChunk*>(&chunk);
    // Other chunks get only the check that an entry exists; nothing is read into them.
    if (active != nullptr && active->isIndexed()) return active->readIndexed(this, page);
    return kStatusOk;
}

STATUS CHAPageMgr::writeIndexedChunk(unsigned int key, unsigned short page, CHAChunk& chunk, bool flush) {
    CHAActiveChunk* active = dynamic_cast<CHAActiveChunk*>(&chunk);
    if (active == nullptr || !m_index) return kStatusNotSupported;
    // The chunk goes first: if its write fails, no entry is recorded for it.
    const STATUS status = active->writeIndexed(this, page, flush);
    if (status != kStatusOk) return status;
    // A chunk whose entry did not reach the drive cannot be found again.
    return m_index->setEntry(page, key, true);
}

}  // namespace vorn
