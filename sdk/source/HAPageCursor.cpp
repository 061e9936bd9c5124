/*
 * Gives access to a run of bytes that may cross page borders. A run inside one page is handed out
 * as a pointer into the cached page; a longer one is gathered into the cursor's buffer, where
 * changes stay until put() scatters them back. Callers therefore take data(), change the bytes,
 * then call put(). Neither step writes to the drive; put() only leaves the pages dirty for the
 * manager's flush.
 */
#include "HAPageCursor.h"

#include "HAIndex.h"
#include "HAPage.h"
#include "HAPageMgr.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vorn {

namespace {

const unsigned int kArea = CHAPage::DATA_AREA_SIZE;

}  // namespace

CHAPageCursor::CHAPageCursor(CHAPageMgr* manager, unsigned short page, unsigned short offset, unsigned int size)
    : m_bufferValid(false), m_bufferSize(0), m_size(size), m_page(page), m_offset(offset), m_manager(manager) {}

CHAPageCursor::~CHAPageCursor() {}

// A run that ends exactly at the border stays in place: offset 500 with size 8 gives 508, which is
// not more than the area.
bool CHAPageCursor::spansPages() const {
    return static_cast<unsigned long long>(m_offset) + m_size > kArea;
}

// Moves the cursor itself, so getPage() reports the new page afterwards; the offset is kept.
void CHAPageCursor::skipIndexedPages() {
    CHAIndex* index = m_manager->getIndex();
    if (index == nullptr) return;
    const unsigned int count = m_manager->getPageCount();
    while (m_page < count && index->isIndexedPage(m_page)) ++m_page;
}

unsigned char* CHAPageCursor::data() {
    if (m_size == 0 || m_manager == nullptr) return nullptr;
    skipIndexedPages();
    if (m_offset >= kArea) return nullptr;
    if (!spansPages()) {
        CHAPage* page = m_manager->getPage(m_page, m_manager->getDataPageKind());
        return page != nullptr ? page->dataAt(m_offset) : nullptr;
    }
    // Gathering again here would overwrite changes that put() has not yet scattered.
    if (isGathered()) return m_buffer.get();
    // More bytes than the pages from here to the end could hold: unreachable,
    // and no buffer is made for them.
    const unsigned int count = m_manager->getPageCount();
    // With 10 pages, page 8 and offset 500, the room is 2 * 508 = 1016, so a size up to 516
    // passes. Reserved pages are not deducted; transfer() fails if they leave too little room.
    if (m_page >= count ||
        static_cast<unsigned long long>(m_size) + m_offset > static_cast<unsigned long long>(count - m_page) * kArea)
        return nullptr;
    // Stays false until the whole run is copied, so a gather that fails halfway is not taken for a
    // valid buffer.
    m_bufferValid = false;
    if (m_bufferSize != m_size || !m_buffer) {
        unsigned char* buffer = new (std::nothrow) unsigned char[m_size];
        if (buffer == nullptr) return nullptr;
        m_buffer.reset(buffer);
        m_bufferSize = m_size;
    }
    if (!transfer(false)) return nullptr;
    m_bufferValid = true;
    return m_buffer.get();
}

bool CHAPageCursor::transfer(bool toPages) {
    CHAIndex* index = m_manager->getIndex();
    const unsigned int kind = m_manager->getDataPageKind();
    unsigned int done = 0;
    unsigned int pageNumber = m_page;
    unsigned int offset = m_offset;
    while (done < m_size) {
        if (done != 0) {
            // The next page that the index does not reserve.
            ++pageNumber;
            while (pageNumber < m_manager->getPageCount() && index != nullptr &&
                   index->isIndexedPage(static_cast<unsigned short>(pageNumber)))
                ++pageNumber;
            offset = 0;
        }
        // Checked before the cast to 16 bits, which would otherwise wrap round to a low page
        // number.
        if (pageNumber > 0xFFFF) return false;
        CHAPage* page = m_manager->getPage(static_cast<unsigned short>(pageNumber), kind);
        if (page == nullptr) return false;
        // Size 600 at offset 500 is copied as 8, 508 and 84 bytes over three pages.
        const unsigned int part = std::min(kArea - offset, m_size - done);
        if (toPages) {
            page->writeAt(m_buffer.get() + done, part, offset);
            // Called for its side effect as well: without flush, a data page adds itself to the
            // dirty set.
            page->setHeader(kind, false);
        } else {
            std::memcpy(m_buffer.get() + done, page->dataAt(offset), part);
        }
        done += part;
    }
    return true;
}

STATUS CHAPageCursor::put() {
    if (m_size == 0 || m_manager == nullptr) return kStatusOk;
    skipIndexedPages();
    if (!spansPages()) {
        CHAPage* page = m_manager->getPage(m_page, m_manager->getDataPageKind());
        if (page == nullptr) return kStatusCommunicationFailure;
        page->setHeader(m_manager->getDataPageKind(), false);
        return kStatusOk;
    }
    // Bytes never gathered were not changed through the cursor: gathering them
    // now makes the scatter write back what the pages hold.
    if (!isGathered() && data() == nullptr) return kStatusCommunicationFailure;
    return transfer(true) ? kStatusOk : kStatusCommunicationFailure;
}

}  // namespace vorn
