/*
 * Manages the chunks of the hidden area, which form a chain from page 1, offset 0, each starting
 * with a 32-bit header of type and length. A chunk reaches its bytes through a page cursor, and
 * CHAChunkMgr reads, finds and writes chunks by walking from one end to the next start. Empty
 * chunks met on a search are remembered in m_free and tried first when room is needed. Indexed
 * chunks are looked up by id in the index instead, but new pages for them are carved out of the
 * same chain.
 */
#include "HAChunk.h"

#include "HAEndian.h"
#include "HAIndex.h"
#include "HAPage.h"
#include "HAPageCursor.h"
#include "HAPageMgr.h"
#include "LogHandler.h"
#include "SecureWipe.h"

#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace vorn {

namespace {

const unsigned int kArea = CHAPage::DATA_AREA_SIZE;

}  // namespace

// ---- CHAChunk

CHAChunk::CHAChunk(unsigned int type) : m_header(type << 28) {}

CHAChunk::CHAChunk(const CHAChunk& other) : m_header(other.m_header), m_cursor(other.m_cursor) {}

CHAChunk& CHAChunk::operator=(const CHAChunk& other) {
    if (this != &other) {
        m_header = other.m_header;
        m_cursor = other.m_cursor;
    }
    return *this;
}

CHAChunk::~CHAChunk() {}

void CHAChunk::setCursor(CHAPageCursor* cursor, bool owns) {
    m_cursor.reset(cursor, owns);
}

// The cursor of other is parked in a local while assign runs, so assign finds none to take. Other
// gets its cursor back and this chunk must be given its own, as readChunk does.
void CHAChunk::assignKeepingCursor(CHAChunk& other) {
    TOwnedPtr<CHAPageCursor> kept(other.m_cursor);
    other.m_cursor.reset();
    assign(other);
    other.m_cursor = kept;
}

void CHAChunk::takeCursorFrom(CHAChunk& other) {
    m_cursor = other.m_cursor;
}

// Puts only the header word at the cursor's start; the payload has to be there already. Without
// flush nothing is put.
STATUS CHAChunk::write(bool flush) {
    if (!m_cursor) return kStatusCommunicationFailure;
    unsigned char* bytes = m_cursor->data();
    if (bytes == nullptr) return kStatusCommunicationFailure;
    haPut32(bytes, m_header);
    return flush ? m_cursor->put() : kStatusOk;
}

bool CHAChunk::load() {
    if (!m_cursor) return false;
    // readChunk opens a chain link with a cursor of header size only, so it is widened to the full
    // length before the contents are used.
    m_cursor->setSize(getLength());
    return m_cursor->data() != nullptr;
}

CHAChunk* CHAChunk::create() const {
    // A type that does not override this cannot serve as a prototype: readChunk then returns an
    // empty pointer.
    return nullptr;
}

unsigned int CHAChunk::getSize() const {
    return HEADER_SIZE;
}

unsigned char* CHAChunk::data() {
    // A length below the header size would place the payload outside the chunk, so it yields null.
    if (!m_cursor || getLength() < HEADER_SIZE) return nullptr;
    m_cursor->setSize(getLength());
    unsigned char* bytes = m_cursor->data();
    return bytes != nullptr ? bytes + HEADER_SIZE : nullptr;
}

bool CHAChunk::equals(const CHAChunk& other) const {
    return getType() == other.getType();
}

bool CHAChunk::matches(const CHAChunk& other) const {
    return equals(other);
}

bool CHAChunk::differs(const CHAChunk& other) const {
    return !equals(other);
}

void CHAChunk::assign(const CHAChunk& other) {
    setLength(other.getLength());
    m_cursor = other.m_cursor;
}

STATUS CHAChunk::flush() {
    return m_cursor ? m_cursor->put() : kStatusCommunicationFailure;
}

// ---- CHAEncCookie

CHAEncCookie::CHAEncCookie() : m_id(0) {
    std::memset(m_token, 0, sizeof(m_token));
}

CHAEncCookie::CHAEncCookie(const CHAEncCookie& other) : CHAActiveChunk(other), m_id(other.m_id) {
    std::memcpy(m_token, other.m_token, sizeof(m_token));
}

CHAEncCookie::~CHAEncCookie() {
    secureWipe(m_token, sizeof(m_token));
}

// Writes no header word, unlike the base class: the cookie's bytes are laid out by writeIndexed
// and start with its id.
STATUS CHAEncCookie::write(bool flush) {
    if (!flush) return kStatusOk;
    return m_cursor ? m_cursor->put() : kStatusCommunicationFailure;
}

CHAChunk* CHAEncCookie::create() const {
    return new (std::nothrow) CHAEncCookie;
}

unsigned int CHAEncCookie::getSize() const {
    // A cookie claims a whole data area, so it shares its page with no other chunk.
    return kArea;
}

// The reserved page's data area: the id (little-endian), the token field,
// zeros.
STATUS CHAEncCookie::readIndexed(CHAPageMgr* manager, unsigned short page) {
    if (manager == nullptr) return kStatusCommunicationFailure;
    CHAPage* image = manager->getPage(page, manager->getDataPageKind());
    const unsigned char* data = image != nullptr ? image->dataAt(0) : nullptr;
    if (data == nullptr) return kStatusCommunicationFailure;
    const unsigned int id = static_cast<unsigned int>(data[0]) | static_cast<unsigned int>(data[1]) << 8 |
                            static_cast<unsigned int>(data[2]) << 16 | static_cast<unsigned int>(data[3]) << 24;
    // The page must carry the id asked for; otherwise the token held so far stays untouched.
    if (id != m_id) return kStatusDataNotFound;
    std::memcpy(m_token, data + 4, sizeof(m_token));
    return kStatusOk;
}

STATUS CHAEncCookie::writeIndexed(CHAPageMgr* manager, unsigned short page, bool flush) {
    if (manager == nullptr) return kStatusCommunicationFailure;
    CHAPage* image = manager->getPage(page, manager->getDataPageKind());
    if (image == nullptr) return kStatusCommunicationFailure;
    unsigned char area[kArea] = {0};
    // The id is stored low byte first: 0x01020304 becomes 04 03 02 01, which readIndexed
    // reassembles.
    area[0] = static_cast<unsigned char>(m_id);
    area[1] = static_cast<unsigned char>(m_id >> 8);
    area[2] = static_cast<unsigned char>(m_id >> 16);
    area[3] = static_cast<unsigned char>(m_id >> 24);
    std::memcpy(area + 4, m_token, sizeof(m_token));
    const STATUS status = image->setData(manager->getDataPageKind(), area, kArea, flush);
    // The stack copy holds the token too, so it is wiped whether or not setData succeeded.
    secureWipe(area, sizeof area);
    // When no flush was requested, the manager has to be told that the page has changed.
    if (status == kStatusOk && !flush) manager->markDirty(page);
    return status;
}

void CHAEncCookie::setToken(const unsigned char* token) {
    if (token != nullptr) std::memcpy(m_token, token, sizeof(m_token));
}

// ---- CHAEmptyChunk

CHAEmptyChunk::CHAEmptyChunk() : CHAChunk(HA_CHUNKID_EMPTY), m_wantedSize(0) {}

// Turns any chunk into an empty one at the same place with the same length. The source gives up
// its cursor for this, hence the const_cast; a caller that still needs the cursor must take it
// back, as writeChunk does.
CHAEmptyChunk::CHAEmptyChunk(const CHAChunk& other) : CHAChunk(HA_CHUNKID_EMPTY), m_wantedSize(other.getSize()) {
    setLength(other.getLength());
    takeCursorFrom(const_cast<CHAChunk&>(other));
}

CHAEmptyChunk::CHAEmptyChunk(const CHAEmptyChunk& other) : CHAEmptyChunk(static_cast<const CHAChunk&>(other)) {}

CHAEmptyChunk::~CHAEmptyChunk() {}

// Ignores the flush argument: an empty chunk is put at once, since later reads of the chain depend
// on its header.
STATUS CHAEmptyChunk::write(bool) {
    setType(HA_CHUNKID_EMPTY);
    return CHAChunk::write(true);
}

CHAChunk* CHAEmptyChunk::create() const {
    return new (std::nothrow) CHAEmptyChunk;
}

bool CHAEmptyChunk::matches(const CHAChunk& other) const {
    const unsigned long long wanted = other.getSize();
    // Room fits exactly or leaves at least a header's worth over, because the remainder must
    // become an empty chunk itself. For a wanted size of 100, a length of 100 fits and 101 does
    // not. The 64-bit sum cannot wrap.
    return getType() == other.getType() && (getLength() == wanted || getLength() >= wanted + HEADER_SIZE);
}

// ---- CHAChunkMgr

CHAChunkMgr::~CHAChunkMgr() {
    clear();
}

void CHAChunkMgr::clear() {
    m_free.clear();
}

// Size 0 means "read what is there": type and length come from the header on the page. Any other
// size means "place the prototype here": contents come from the prototype and the page's header is
// not consulted.
TOwnedPtr<CHAChunk> CHAChunkMgr::readChunk(CHAChunk& prototype, unsigned short page, unsigned short offset,
                                           unsigned int size) {
    if (m_manager == nullptr) return TOwnedPtr<CHAChunk>();
    const unsigned int header = CHAChunk::HEADER_SIZE;
    TOwnedPtr<CHAPageCursor> cursor(m_manager->makeCursor(page, offset, size != 0 ? size : header));
    if (!cursor) return TOwnedPtr<CHAChunk>();
    const unsigned char* bytes = cursor->data();
    if (bytes == nullptr) return TOwnedPtr<CHAChunk>();
    TOwnedPtr<CHAChunk> chunk(prototype.create());
    if (!chunk) return chunk;
    if (size == 0) {
        chunk->setHeader(haGet32(bytes));
    } else {
        chunk->assignKeepingCursor(prototype);
        chunk->setLength(size);
    }
    // Ownership of the cursor passes to the chunk only now; on the earlier returns the local
    // pointer still releases it.
    chunk->setCursor(cursor.release());
    return chunk;
}

TOwnedPtr<CHAChunk> CHAChunkMgr::chunkAt(CHAChunk& chunk, unsigned short page, unsigned short offset,
                                         unsigned int length) {
    TOwnedPtr<CHAChunk> placed = readChunk(chunk, page, offset, CHAChunk::HEADER_SIZE);
    // The length is that of the room, not of the chunk to be stored, so that writeChunk can tell
    // how much will be left over.
    if (placed) placed->setLength(length);
    return placed;
}

TOwnedPtr<CHAChunk> CHAChunkMgr::next(CHAChunk& current, unsigned int) {
    CHAPageCursor* cursor = current.getCursor();
    // A length shorter than a header cannot start a chain's next link: the
    // chain is corrupt from here on.
    if (cursor == nullptr || m_manager == nullptr || current.getLength() < CHAChunk::HEADER_SIZE)
        return TOwnedPtr<CHAChunk>();
    // The end of this chunk is where the next header lies, so one wrong length misplaces the rest
    // of the walk.
    const CHAPageMgr::PageSpan span =
        m_manager->getPageSpan(cursor->getPage(), cursor->getOffset(), current.getLength());
    const unsigned short page = span.pages.back();
    // Only forward: a position that did not move (or moved back) ends the walk.
    if (span.endOffset >= kArea || page < cursor->getPage() ||
        (page == cursor->getPage() && span.endOffset <= cursor->getOffset()))
        return TOwnedPtr<CHAChunk>();
    return readChunk(current, page, static_cast<unsigned short>(span.endOffset), 0);
}

TOwnedPtr<CHAChunk> CHAChunkMgr::findChunk(CHAChunk& prototype, unsigned int type, unsigned int kind) {
    if (kind == KIND_INDEXED) {
        CHAActiveChunk* active = dynamic_cast<CHAActiveChunk*>(&prototype);
        if (active == nullptr || m_manager == nullptr) return TOwnedPtr<CHAChunk>();
        // The lookup fills the prototype itself; the caller gets a copy made without the
        // prototype's cursor.
        if (m_manager->findIndexedChunk(active->getId(), prototype) != kStatusOk) return TOwnedPtr<CHAChunk>();
        TOwnedPtr<CHAChunk> copy(prototype.create());
        if (copy) copy->assignKeepingCursor(prototype);
        return copy;
    }
    TOwnedPtr<CHAChunk> chunk = readChunk(prototype, 1, 0, 0);
    while (chunk) {
        // The cheap type test comes first; load then brings in the whole chunk, so that matches
        // may look at its contents.
        if (chunk->getType() == type && chunk->load() && chunk->matches(prototype)) return chunk;
        // The successor must be found before addEmptyChunk, which moves the cursor that next needs
        // out of this chunk.
        TOwnedPtr<CHAChunk> following = next(*chunk, kind);
        if (chunk->getType() == CHAChunk::HA_CHUNKID_EMPTY) addEmptyChunk(*chunk);
        chunk = following;
    }
    return chunk;
}

void CHAChunkMgr::addEmptyChunk(CHAChunk& chunk) {
    if (chunk.getType() != CHAChunk::HA_CHUNKID_EMPTY) {
        logAssertion("chunk.get_type() == CHAChunk::HA_CHUNKID_EMPTY", VEX_SOURCE_FILE, __LINE__);
        // A chunk in use is never offered as room.
        return;
    }
    CHAPageCursor* cursor = chunk.getCursor();
    if (cursor == nullptr) return;
    // A second walk meets the same free chunk again: one element per place.
    for (const std::unique_ptr<CHAEmptyChunk>& element : m_free) {
        const CHAPageCursor* known = element->getCursor();
        if (known != nullptr && known->getPage() == cursor->getPage() && known->getOffset() == cursor->getOffset())
            return;
    }
    CHAEmptyChunk* element = new (std::nothrow) CHAEmptyChunk(chunk);
    if (element != nullptr) m_free.push_back(std::unique_ptr<CHAEmptyChunk>(element));
}

// Called when a place is about to be filled or resized, so that findFreeChunk does not offer it
// with its former length.
void CHAChunkMgr::forgetFree(unsigned short page, unsigned short offset) {
    for (auto it = m_free.begin(); it != m_free.end();) {
        const CHAPageCursor* cursor = (*it)->getCursor();
        if (cursor != nullptr && cursor->getPage() == page && cursor->getOffset() == offset)
            it = m_free.erase(it);
        else
            ++it;
    }
}

// Tries the remembered places first and walks the chain only if none fits. A remembered place
// comes back as a chunk made from the caller's, one found by the walk as an empty chunk; both
// carry the length of the room.
TOwnedPtr<CHAChunk> CHAChunkMgr::findFreeChunk(CHAChunk& chunk, unsigned int kind) {
    const unsigned long long size = chunk.getSize();
    for (auto it = m_free.begin(); it != m_free.end();) {
        const unsigned int length = (*it)->getLength();
        const CHAPageCursor* cursor = (*it)->getCursor();
        if (cursor != nullptr && (length == size || length >= size + CHAChunk::HEADER_SIZE)) {
            TOwnedPtr<CHAChunk> room = chunkAt(chunk, cursor->getPage(), cursor->getOffset(), length);
            // Erased after the cursor has been read, as erasing destroys it, and even if placing
            // failed, so a bad place is not tried twice.
            it = m_free.erase(it);
            if (room) return room;
        } else {
            ++it;
        }
    }
    // The wanted size travels in an empty prototype, where CHAEmptyChunk::matches compares it with
    // each free chunk.
    CHAEmptyChunk wanted;
    wanted.setWantedSize(static_cast<unsigned int>(size));
    return findChunk(wanted, CHAChunk::HA_CHUNKID_EMPTY, kind);
}

STATUS CHAChunkMgr::writeEmptyAt(unsigned short page, unsigned int offset, unsigned int length) {
    if (offset >= kArea || m_manager == nullptr) return kStatusCommunicationFailure;
    CHAEmptyChunk empty;
    empty.setLength(length);
    // Only the header is written, so the cursor covers no more than that; the bytes behind it keep
    // their old contents.
    empty.setCursor(m_manager->makeCursor(page, static_cast<unsigned short>(offset), CHAChunk::HEADER_SIZE));
    return empty.write(true);
}

// Stores a chunk in place of found, or in free room when found is null. The length of the place
// decides: equal, it is overwritten; larger by at least a header, it is split; otherwise the chunk
// goes elsewhere and the old place is freed. Indexed chunks bypass the chain if their id already
// has a page.
STATUS CHAChunkMgr::writeChunk(CHAChunk* found, CHAChunk& chunk, unsigned int kind) {
    if (m_manager == nullptr) return kStatusCommunicationFailure;
    if (kind == KIND_INDEXED) {
        CHAActiveChunk* active = dynamic_cast<CHAActiveChunk*>(&chunk);
        if (active == nullptr) return kStatusNotSupported;
        STATUS status = kStatusOk;
        const unsigned short page = m_manager->lookupIndex(active->getId(), &status);
        if (status != kStatusOk) return status;
        if (page != 0) return m_manager->writeIndexedChunk(active->getId(), page, chunk, false);
        return allocateIndexed(active->getId(), *active);
    }

    TOwnedPtr<CHAChunk> room;
    if (found == nullptr) {
        room = findFreeChunk(chunk, kind);
        // Finding no room may also mean that the pages could not be read, so the index page is
        // read to tell a dead drive from a full one.
        if (!room) return m_manager->readIndexPage() != kStatusOk ? kStatusCommunicationFailure : kStatusHiddenAreaFull;
        found = room.get();
    }
    CHAPageCursor* place = found->getCursor();
    if (place == nullptr) return kStatusCommunicationFailure;
    const unsigned short page = place->getPage();
    const unsigned short offset = place->getOffset();
    const unsigned int length = found->getLength();
    const unsigned int size = chunk.getSize();

    if (length == size) {
        TOwnedPtr<CHAChunk> stored = readChunk(chunk, page, offset, size);
        if (!stored) return kStatusCommunicationFailure;
        forgetFree(page, offset);
        return stored->write(true);
    }
    if (length < static_cast<unsigned long long>(size) + CHAChunk::HEADER_SIZE) {
        // The new copy is stored before the old one is freed, so if no room is found the old data
        // remains. The recursion goes one level deep, since with a null found only fitting room is
        // returned.
        const STATUS status = writeChunk(nullptr, chunk, kind);
        if (status != kStatusOk) return status;
        CHAEmptyChunk freed(*found);
        const STATUS freedStatus = freed.write(true);
        // Building freed took the cursor out of the caller's chunk; this returns it.
        found->takeCursorFrom(freed);
        return freedStatus;
    }
    TOwnedPtr<CHAChunk> stored = readChunk(chunk, page, offset, size);
    if (!stored) return kStatusCommunicationFailure;
    forgetFree(page, offset);
    STATUS status = stored->write(true);
    if (status != kStatusOk) return status;
    const CHAPageMgr::PageSpan span = m_manager->getPageSpan(stored->getCursor()->getPage(), offset, size);
    // The rest becomes a free link right behind the stored chunk: 100 bytes put into room of 300
    // leave an empty chunk of 200, its own header included.
    return writeEmptyAt(span.pages.back(), span.endOffset, length - size);
}

// Gives a new id a page: first one the index lists under id 0, then the start of an empty chunk
// that begins on a page boundary, and last a page inside an empty chunk that has to be cut at the
// boundary first. The index entry is written at the end, once the chain has been committed.
STATUS CHAChunkMgr::allocateIndexed(unsigned int id, CHAActiveChunk& chunk) {
    if (m_manager == nullptr || m_manager->getIndex() == nullptr) return kStatusCommunicationFailure;
    STATUS status = kStatusOk;
    const unsigned short freePage = m_manager->lookupIndex(0, &status);
    if (status != kStatusOk) return status;
    if (freePage != 0) return m_manager->writeIndexedChunk(id, freePage, chunk, true);
    if (m_manager->getIndex()->getEntryCount() >= CHAIndexPage::MAX_ENTRIES) return kStatusHiddenAreaFull;

    const unsigned int size = chunk.getSize();
    const unsigned int kind = m_manager->getDataPageKind();
    CHAEmptyChunk prototype;
    TOwnedPtr<CHAChunk> current = readChunk(prototype, 1, 0, 0);
    while (current) {
        if (current->getType() == CHAChunk::HA_CHUNKID_EMPTY) {
            CHAPageCursor* cursor = current->getCursor();
            const unsigned short page = cursor->getPage();
            const unsigned int offset = cursor->getOffset();
            const unsigned int length = current->getLength();
            const unsigned int prefix = kArea - offset;
            // prefix is what the chunk can hold on its first page, postfix what reaches into its
            // last one. If kArea were 500, offset 100 and length 900 would give prefix 400 and
            // postfix 0.
            const unsigned int postfix = (length - prefix) % kArea;
            VEX_LOG_DEBUG("prefix %d postfix %d size %d", static_cast<int>(prefix), static_cast<int>(postfix),
                          static_cast<int>(length));
            // One to three bytes on the last page could not hold a 32-bit header, so such a chunk
            // is passed over.
            const bool postfixFits = postfix == 0 || postfix > 3;
            if (length >= size && offset == 0 && postfixFits) {
                status = writeChunk(current.get(), chunk, kind);
                if (status == kStatusOk) status = m_manager->commit();
                if (status != kStatusOk) return status;
                return m_manager->writeIndexedChunk(id, page, chunk, true);
            }
            // The part behind the page boundary has to be large enough for the chunk, and the part
            // before it for a header. In the example above, 900 + 100 - 500 leaves 500 bytes.
            if (length > kArea && static_cast<long long>(length) + offset - kArea >= size && prefix > 3 &&
                postfixFits) {
                forgetFree(page, static_cast<unsigned short>(offset));
                // Shortens the empty chunk to end at the page boundary; a second one for the
                // remainder starts at offset 0 of the next page, so the chain stays connected.
                current->setLength(prefix);
                status = current->write(true);
                if (status != kStatusOk) return status;
                CHAEmptyChunk tail;
                tail.setLength(length - prefix);
                tail.setCursor(m_manager->makeCursor(static_cast<unsigned short>(page + 1), 0, CHAChunk::HEADER_SIZE));
                status = tail.write(true);
                if (status == kStatusOk) status = m_manager->commit();
                if (status == kStatusOk) status = writeChunk(&tail, chunk, kind);
                if (status == kStatusOk) status = m_manager->commit();
                if (status != kStatusOk) return status;
                // writeChunk leaves the tail with its cursor, so its page can still be asked for
                // here.
                return m_manager->writeIndexedChunk(id, tail.getCursor()->getPage(), chunk, true);
            }
        }
        current = next(*current, kind);
    }
    return kStatusHiddenAreaFull;
}

void CHAChunkMgr::defragment() {
    if (m_manager == nullptr) return;
    std::vector<const CHAEmptyChunk*> absorbed;
    for (auto it = m_free.begin(); it != m_free.end(); ++it) {
        auto following = std::next(it);
        // Only neighbours in the list are compared, so two touching chunks are joined only if they
        // were remembered one after the other.
        if (following == m_free.end()) break;
        CHAPageCursor* cursor = (*it)->getCursor();
        const CHAPageCursor* nextCursor = (*following)->getCursor();
        if (cursor == nullptr || nextCursor == nullptr) continue;
        const CHAPageMgr::PageSpan span =
            m_manager->getPageSpan(cursor->getPage(), cursor->getOffset(), (*it)->getLength());
        // The first chunk must end exactly where the second begins, otherwise a chunk in use lies
        // between them.
        if (span.pages.back() != nextCursor->getPage() || span.endOffset != nextCursor->getOffset()) continue;
        VEX_LOG_INFO("defrag chunk range (%d:%d-%d:%d) size %d, with (%d:%d) size %d\n",
                     static_cast<int>(cursor->getPage()), static_cast<int>(cursor->getOffset()),
                     static_cast<int>(span.pages.back()), static_cast<int>(span.endOffset),
                     static_cast<int>((*it)->getLength()), static_cast<int>(nextCursor->getPage()),
                     static_cast<int>(nextCursor->getOffset()), static_cast<int>((*following)->getLength()));
        (*it)->setLength((*it)->getLength() + (*following)->getLength());
        (*it)->write(true);
        // Only noted here, because the loop is still iterating over the list; the entries are
        // erased afterwards.
        absorbed.push_back(following->get());
    }
    // An absorbed chunk no longer starts a link of the chain: it is no room.
    for (auto it = m_free.begin(); it != m_free.end();) {
        bool gone = false;
        for (const CHAEmptyChunk* element : absorbed)
            if (it->get() == element) gone = true;
        it = gone ? m_free.erase(it) : std::next(it);
    }
}

}  // namespace vorn
