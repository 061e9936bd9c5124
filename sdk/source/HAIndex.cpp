/*
 * Keeps the table that ties the keys of indexed chunks to their reserved pages. Queries and
 * setEntry fetch page 0 through the page manager and parse its image into entries before looking
 * at them. An update is serialised back into the image, then either written at once or left among
 * the dirty pages.
 */
#include "HAIndex.h"

#include "HAPage.h"
#include "HAPageMgr.h"
#include "LogHandler.h"

#include <cstring>
#include <new>

namespace vorn {

CHAIndex::~CHAIndex() {}

CHAIndexPage* CHAIndex::getPage() {
    if (m_manager == nullptr) return nullptr;
    // The cast gives null both for a page that could not be had and for one that is no index page.
    return dynamic_cast<CHAIndexPage*>(m_manager->getPage(0, CHAPage::KIND_INDEX));
}

STATUS CHAIndex::writeBlank() {
    CHAIndexPage* page = new (std::nothrow) CHAIndexPage(m_manager, 0);
    if (page == nullptr) return kStatusInternalError;
    const STATUS status = page->clear(true);
    delete page;
    return status;
}

STATUS CHAIndex::load() {
    CHAIndexPage* page = getPage();
    if (page == nullptr) return kStatusCommunicationFailure;
    page->parse();
    return kStatusOk;
}

STATUS CHAIndex::format() {
    CHAIndexPage* page = getPage();
    if (page == nullptr) return kStatusCommunicationFailure;
    page->serialize();
    return page->setHeader(CHAPage::KIND_INDEX, true);
}

unsigned int CHAIndex::getEntryCount() {
    CHAIndexPage* page = getPage();
    if (page == nullptr) return 0;
    page->parse();
    return static_cast<unsigned int>(page->entries().size());
}

// 0 stands both for no entry and for an unreadable page 0; pass status to tell them apart.
unsigned short CHAIndex::lookup(unsigned int key, STATUS* status) {
    CHAIndexPage* page = getPage();
    if (status != nullptr) *status = page != nullptr ? kStatusOk : kStatusCommunicationFailure;
    if (page == nullptr) return 0;
    page->parse();
    for (const CHAIndexPage::Entry& entry : page->entries())
        if (entry.key == key) return entry.page;
    return 0;
}

bool CHAIndex::isIndexedPage(unsigned short pageNumber) {
    CHAIndexPage* page = getPage();
    if (page == nullptr) return false;
    page->parse();
    for (const CHAIndexPage::Entry& entry : page->entries())
        if (entry.page == pageNumber) return true;
    return false;
}

STATUS CHAIndex::setEntry(unsigned short pageNumber, unsigned int key, bool flush) {
    CHAIndexPage* page = getPage();
    if (page == nullptr) return kStatusCommunicationFailure;
    page->parse();
    std::vector<CHAIndexPage::Entry>& entries = page->entries();
    CHAIndexPage::Entry* found = nullptr;
    for (CHAIndexPage::Entry& entry : entries) {
        // With entries {page 5, key 7} and {page 6, key 0}, recording page 6 for key 9 passes the
        // first and reuses the second, so nothing is appended.
        if (entry.key == key || (entry.page == pageNumber && entry.key == 0)) {
            found = &entry;
            break;
        }
    }
    if (found != nullptr) {
        if (pageNumber != 0) {
            found->page = pageNumber;
            found->key = key;
        } else {
            // The page number left behind keeps isIndexedPage true and lets a later call for the
            // same page reuse the entry.
            found->key = 0;
        }
    } else if (pageNumber == 0) {
        // Freeing a key without an entry: nothing to record.
        return kStatusOk;
    } else {
        CHAIndexPage::Entry entry;
        entry.page = pageNumber;
        std::memset(entry.reserved, 0, sizeof(entry.reserved));
        entry.key = key;
        entries.push_back(entry);
        if (!(entries.size() <= 16)) logAssertion("m_entries.size() <= 16", VEX_SOURCE_FILE, __LINE__);
    }
    // Without this the change would live only in the parsed entries and be lost at the next parse.
    page->serialize();
    if (flush) return page->flush();
    m_manager->markDirty(0);
    return kStatusOk;
}

}  // namespace vorn
