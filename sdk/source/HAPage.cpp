/*
 * Keeps one 512-byte page image in memory and moves it between the drive and its users. Changes go
 * into the image first; setHeader then stores the kind word and either writes the page at once or,
 * for a data page, adds it to the manager's dirty set. The index page also holds its entries in a
 * list apart from the image: parse() fills the list from the image and serialize() writes it back,
 * so a read leaves the list stale until parse() runs. Drive transfers need the manager's page-I/O
 * object and fail without one.
 */
#include "HAPage.h"

#include "HAEndian.h"
#include "HAPageMgr.h"
#include "HAUtils.h"
#include "LogHandler.h"

#include <cstring>
#include <new>

namespace vorn {

namespace {

// The 0 byte is part of the array, so copying or comparing sizeof bytes covers the terminator too,
// and the version byte follows directly at offset 5.
const unsigned char kIndexMagic[5] = {'A', 'H', 'A', '3', 0};

}  // namespace

// Page 0 asked for with a data kind still becomes an index page, so whoever fetches page 0 gets
// the same class either way. Null can also mean that memory ran out.
CHAPage* CHAPage::create(CHAPageMgr* manager, unsigned short page, unsigned int kind) {
    switch (kind) {
        case 0:
        case 1:
        case 2:
            if (page != 0) return new (std::nothrow) CHADataPage(manager, page);
            return new (std::nothrow) CHAIndexPage(manager, 0);
        case KIND_INDEX:
            return new (std::nothrow) CHAIndexPage(manager, page);
        default:
            logAssertion("false", VEX_SOURCE_FILE, __LINE__);
            return nullptr;
    }
}

CHAPage::CHAPage(CHAPageMgr* manager, unsigned short page) : m_manager(manager), m_page(page) {
    std::memset(m_image, 0, sizeof(m_image));
}

CHAPage::~CHAPage() {}

unsigned int CHAPage::getKind() const {
    return haGet32(m_image);
}

STATUS CHAPage::setHeader(unsigned int kind, bool flush) {
    haPut32(m_image, kind);
    return flush ? this->flush() : kStatusOk;
}

// Bytes of the data area beyond length keep their earlier contents; call clear() first when they
// must be zero.
STATUS CHAPage::setData(unsigned int kind, const void* source, unsigned int length, bool flush) {
    if (length > DATA_AREA_SIZE) {
        logAssertion("data_size <= data_area_size()", VEX_SOURCE_FILE, __LINE__);
        length = DATA_AREA_SIZE;
    }
    if (source != nullptr && length != 0) std::memcpy(m_image + HEADER_SIZE, source, length);
    return setHeader(kind, flush);
}

// The drive is read into a local image and copied over only on success, so a failed read leaves
// the page as it was.
STATUS CHAPage::read(unsigned int kind) {
    CHAUtils* utils = m_manager != nullptr ? m_manager->getHAUtils() : nullptr;
    unsigned char image[PAGE_SIZE];
    bool done = false;
    if (utils != nullptr) {
        if (m_page == 0 && kind == KIND_INDEX)
            done = utils->readIndexPage(m_manager->getDeviceHandle(), image, KIND_INDEX, 0);
        else
            done = utils->readPage(m_manager->getDeviceHandle(), image, kind, m_page);
    }
    if (done) std::memcpy(m_image, image, PAGE_SIZE);
    VEX_LOG_DEBUG("CHAPage::read - page %d, result %d", static_cast<int>(m_page), done ? 1 : 0);
    return done ? kStatusOk : kStatusCommunicationFailure;
}

STATUS CHAPage::clear(bool flush) {
    std::memset(m_image + HEADER_SIZE, 0, DATA_AREA_SIZE);
    const unsigned int kind = m_manager != nullptr ? m_manager->getDataPageKind() : 0;
    return setHeader(kind, flush);
}

STATUS CHAPage::flush() {
    CHAUtils* utils = m_manager != nullptr ? m_manager->getHAUtils() : nullptr;
    bool done = false;
    if (utils != nullptr) {
        // The kind is taken from the image, so it must be set before flushing; page 0 takes the
        // index route whatever its kind word says.
        if (getKind() == KIND_INDEX || m_page == 0)
            done = utils->writeIndexPage(m_manager->getDeviceHandle(), m_image, m_page);
        else
            done = utils->writePage(m_manager->getDeviceHandle(), m_image, m_page);
    }
    VEX_LOG_DEBUG("CHAPage::flush - page %d, result %d", static_cast<int>(m_page), done ? 1 : 0);
    return done ? kStatusOk : kStatusCommunicationFailure;
}

unsigned char* CHAPage::writeAt(const void* source, unsigned int length, unsigned int offset) {
    // The sum is made in 64 bits so that a huge length cannot wrap past the check. With offset 500
    // and length 20 the sum 520 exceeds 508, and only 8 bytes are copied.
    if (static_cast<unsigned long long>(length) + offset > DATA_AREA_SIZE) {
        logAssertion("size + wOffset <= data_area_size()", VEX_SOURCE_FILE, __LINE__);
        length = offset < DATA_AREA_SIZE ? DATA_AREA_SIZE - offset : 0;
    }
    if (source != nullptr && length != 0) std::memcpy(m_image + HEADER_SIZE + offset, source, length);
    return m_image + HEADER_SIZE;
}

unsigned char* CHAPage::dataAt(unsigned int offset) {
    if (offset >= DATA_AREA_SIZE) {
        logAssertion("wOffset < data_area_size()", VEX_SOURCE_FILE, __LINE__);
        return nullptr;
    }
    return m_image + HEADER_SIZE + offset;
}

CHADataPage::~CHADataPage() {}

STATUS CHADataPage::setHeader(unsigned int kind, bool flush) {
    haPut32(m_image, kind);
    if (flush) return this->flush();
    // Without this mark a change made in memory would not reach the drive at the manager's next
    // flush. The index page does not override setHeader, so it is not marked here.
    if (m_manager != nullptr) m_manager->markDirty(m_page);
    return kStatusOk;
}

STATUS CHADataPage::flush() {
    return CHAPage::flush();
}

CHAIndexPage::CHAIndexPage(CHAPageMgr* manager, unsigned short page) : CHAPage(manager, page) {
    std::memset(&m_header, 0, sizeof(m_header));
}

CHAIndexPage::~CHAIndexPage() {}

STATUS CHAIndexPage::clear(bool flush) {
    std::memset(m_image + HEADER_SIZE, 0, DATA_AREA_SIZE);
    m_entries.clear();
    serialize();
    return setHeader(KIND_INDEX, flush);
}

// The list is empty afterwards; a caller that still needs the entries must call parse() to get
// them back from the image.
STATUS CHAIndexPage::serialize() {
    unsigned char* area = m_image + HEADER_SIZE;
    std::memset(area, 0, DATA_AREA_SIZE);
    std::memcpy(area, kIndexMagic, sizeof(kIndexMagic));
    const int version = m_manager != nullptr ? m_manager->getSupportedVersion() : 0;
    area[5] = static_cast<unsigned char>(version & 0xFF);
    // Never more entries than the data area holds.
    const size_t room = ROOM_FOR_ENTRIES;
    const size_t count = m_entries.size() < room ? m_entries.size() : room;
    // With two entries the count 2 lies at bytes 6 and 7 of the data area, and the entries start
    // at bytes 8 and 18.
    haPut16(area + 6, static_cast<unsigned short>(count));
    unsigned char* out = area + ENTRIES_OFFSET;
    for (size_t i = 0; i < count; ++i, out += ENTRY_SIZE) {
        haPut16(out, m_entries[i].page);
        std::memcpy(out + 2, m_entries[i].reserved, 4);
        haPut32(out + 6, m_entries[i].key);
    }
    m_entries.clear();
    return kStatusOk;
}

void CHAIndexPage::parse() {
    const Header& parsed = header();
    m_entries.clear();
    unsigned int count = parsed.count;
    // The limit is (508 - 8) / 10 = 50 entries, which keeps the reads below inside the image. Only
    // the local count is cut; the header copy keeps the stored number.
    if (count > ROOM_FOR_ENTRIES) count = ROOM_FOR_ENTRIES;
    const unsigned char* in = m_image + HEADER_SIZE + ENTRIES_OFFSET;
    for (unsigned int i = 0; i < count; ++i, in += ENTRY_SIZE) {
        Entry entry;
        entry.page = haGet16(in);
        std::memcpy(entry.reserved, in + 2, 4);
        entry.key = haGet32(in + 6);
        m_entries.push_back(entry);
    }
}

// Refreshed from the image on each call, so the returned reference shows newer values after the
// next call.
const CHAIndexPage::Header& CHAIndexPage::header() {
    const unsigned char* area = m_image + HEADER_SIZE;
    std::memcpy(m_header.magic, area, 4);
    m_header.terminator = area[4];
    m_header.version = area[5];
    m_header.count = haGet16(area + 6);
    return m_header;
}

bool CHAIndexPage::hasMagic() const {
    return std::memcmp(m_image + HEADER_SIZE, kIndexMagic, sizeof(kIndexMagic)) == 0;
}

}  // namespace vorn
