/*
 * Keeps named string, integer and binary values, grouped in sections, as chunks in a drive's
 * hidden area. load binds the object to a drive and builds the mutex, the page manager and the
 * chunk manager on top of it; without them the operations return a failure status. Reads, writes,
 * removals and dumps run as a body inside transaction, which holds a CCookieLock and turns
 * exceptions into statuses. Changes go through the chunk manager and end in flush, which
 * defragments and commits the pages. format takes the mutex itself and rebuilds the area.
 */
#include "CookieImpl.h"

#include "CookieLock.h"
#include "FstreamUnicodeSupport.h"
#include "HABuilder.h"
#include "HAIniEntry.h"
#include "HAPage.h"
#include "HAPageMgr.h"
#include "HAUtils.h"
#include "HAWrongVersionException.h"
#include "LogHandler.h"
#include "UFDImpl.h"
#include "VendorDeviceTraits.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

namespace vorn {

namespace {

const char* const kValueTypeNames[] = {"undef", "int", "string", "binary"};
const size_t kLongestDumpedText = 4096;

// A type byte beyond the table is shown as "undef", so an unexpected value read from the drive
// cannot index past the end.
const char* valueTypeName(unsigned char type) {
    return type < sizeof kValueTypeNames / sizeof kValueTypeNames[0] ? kValueTypeNames[type] : kValueTypeNames[0];
}

std::string printfText(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// Formats in two passes: the first measures, the second writes. The measuring pass works on a copy
// because vsnprintf uses up its argument list. The second may write size() + 1 characters, the
// last being the zero that falls on the string's own terminator. A formatting error gives an empty
// string.
std::string printfText(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(&text[0], text.size() + 1, pattern, args);
    va_end(args);
    return text;
}

bool validPath(const wchar_t* path) {
    return path != nullptr && std::wcslen(path) >= 2;
}

}  // namespace

CCookieImpl::CCookieImpl(const std::string& name, unsigned short version, const std::wstring& lockPrefix)
    : CServiceImpl(name, version), m_lockPrefix(lockPrefix) {}

CCookieImpl::~CCookieImpl() {
    // The chunk manager works on the page manager: it goes first.
    m_chunkMgr.reset();
    m_pageMgr.reset();
    m_mutex.reset();
}

CVEXAPI* CCookieImpl::clone() const {
    return new (std::nothrow) CCookieImpl(*this);
}

// Can be called again: the old managers are dropped first, the chunk manager before the page
// manager it points to. With a null drive all three pointers stay empty, which transaction reports
// as a communication failure; a failed allocation has the same effect.
void CCookieImpl::load(CUFDImpl* drive) {
    CServiceImpl::setData(drive);
    m_chunkMgr.reset();
    m_pageMgr.reset();
    m_mutex.reset();
    if (drive == nullptr) return;
    // The serial number in the name gives each drive its own lock under a given prefix.
    const std::wstring name = m_lockPrefix + drive->serialNumber();
    m_mutex.reset(new (std::nothrow) CMutex(name.c_str()));
    m_pageMgr.reset(new (std::nothrow) CHAPageMgr(drive));
    if (m_pageMgr) m_chunkMgr.reset(new (std::nothrow) CHAChunkMgr(m_pageMgr.get()));
}

// The page kind to pass for data pages, 0 while no drive is loaded. The index page is requested
// with its own kind instead.
unsigned int CCookieImpl::dataKind() const {
    return m_pageMgr ? m_pageMgr->getDataPageKind() : 0;
}

// Runs body under the lock and returns its status. The members are tested here, so the bodies use
// them without further checks. When body throws, the lock object is destroyed before a handler
// runs, so the logging happens outside it.
template <class Body>
STATUS CCookieImpl::transaction(Body body) {
    if (!m_pageMgr || !m_chunkMgr || !m_mutex) return kStatusCommunicationFailure;
    try {
        CCookieLock lock(this);
        return body();
    } catch (const CHAWrongVersionException& e) {
        VEX_LOG_ERROR("CCookieImpl: hidden area of version %u cannot be used", e.getVersion());
        // Version 0 is reported as a communication failure, any other version as a wrong
        // hidden-area version.
        return e.getVersion() != 0 ? kStatusWrongHiddenAreaVersion : kStatusCommunicationFailure;
    } catch (...) {
        VEX_LOG_ERROR("CCookieImpl: the hidden-area transaction failed");
        return kStatusCommunicationFailure;
    }
}

// The shared end of the three setters. An entry found under the same section and key is handed to
// writeChunk together with the new one; found is empty for a new entry. A failed write returns
// before flush, so this method commits nothing then.
STATUS CCookieImpl::setEntry(CHAIniEntry& entry) {
    return transaction([&]() -> STATUS {
        const unsigned int kind = dataKind();
        TOwnedPtr<CHAChunk> found = m_chunkMgr->findChunk(entry, CHAChunk::HA_CHUNKID_INI, kind);
        const STATUS status = m_chunkMgr->writeChunk(found.get(), entry, kind);
        if (status != kStatusOk) return status;
        return flush();
    });
}

STATUS CCookieImpl::setString(const char* section, const char* key, const char* text) {
    if (section == nullptr || key == nullptr || text == nullptr) return kStatusWrongParameters;
    CHAIniStrEntry entry(section, key, text);
    return setEntry(entry);
}

STATUS CCookieImpl::setInt(const char* section, const char* key, int value) {
    if (section == nullptr || key == nullptr) return kStatusWrongParameters;
    CHAIniIntEntry entry(section, key, value);
    return setEntry(entry);
}

// Null data is accepted only with length 0, which stores an empty value.
STATUS CCookieImpl::setBinary(const char* section, const char* key, const unsigned char* data, unsigned long length) {
    if (section == nullptr || key == nullptr || (data == nullptr && length != 0)) return kStatusWrongParameters;
    // Gives an empty value a valid address to point to; the length stays 0, so the byte is not
    // part of the value.
    static const unsigned char kNothing = 0;
    CHAIniBinEntry entry(section, key, data != nullptr ? data : &kNothing, static_cast<unsigned int>(length));
    return setEntry(entry);
}

// length is the buffer size on entry and the required size on return, terminating zero included.
// For "abc" it becomes 4: a buffer of 3 receives nothing and gives kStatusBufferTooSmall. A null
// buffer asks for the size alone. When the entry is not found, length keeps its value.
STATUS CCookieImpl::getString(const char* section, const char* key, char* buffer, unsigned long& length) {
    if (section == nullptr || key == nullptr) return kStatusWrongParameters;
    return transaction([&]() -> STATUS {
        CHAIniStrEntry prototype(section, key, nullptr);
        TOwnedPtr<CHAChunk> found = m_chunkMgr->findChunk(prototype, CHAChunk::HA_CHUNKID_INI, dataKind());
        // The cast gives null both when nothing was found and when the chunk is not a string
        // entry, so either case is reported as not found.
        const CHAIniStrEntry* entry = dynamic_cast<const CHAIniStrEntry*>(found.get());
        if (entry == nullptr) return kStatusDataNotFound;
        const char* text = entry->getValue() != nullptr ? entry->getValue() : "";
        const unsigned long required = static_cast<unsigned long>(std::strlen(text) + 1);
        const bool fits = buffer != nullptr && length >= required;
        if (fits) std::memcpy(buffer, text, required);
        length = required;
        return fits ? kStatusOk : kStatusBufferTooSmall;
    });
}

// value is written only when an integer entry was found; on every other result the caller's
// variable keeps its content.
STATUS CCookieImpl::getInt(const char* section, const char* key, int& value) {
    if (section == nullptr || key == nullptr) return kStatusWrongParameters;
    return transaction([&]() -> STATUS {
        CHAIniIntEntry prototype(section, key, 0);
        TOwnedPtr<CHAChunk> found = m_chunkMgr->findChunk(prototype, CHAChunk::HA_CHUNKID_INI, dataKind());
        const CHAIniIntEntry* entry = dynamic_cast<const CHAIniIntEntry*>(found.get());
        if (entry == nullptr) return kStatusDataNotFound;
        value = entry->getValue();
        return kStatusOk;
    });
}

// The size protocol of getString, without a terminating zero. An empty value still needs a buffer
// that is not null to return kStatusOk; with a null one the result is kStatusBufferTooSmall and
// length 0.
STATUS CCookieImpl::getBinary(const char* section, const char* key, unsigned char* buffer, unsigned long& length) {
    if (section == nullptr || key == nullptr) return kStatusWrongParameters;
    return transaction([&]() -> STATUS {
        CHAIniBinEntry prototype(section, key, nullptr, 0);
        TOwnedPtr<CHAChunk> found = m_chunkMgr->findChunk(prototype, CHAChunk::HA_CHUNKID_INI, dataKind());
        const CHAIniBinEntry* entry = dynamic_cast<const CHAIniBinEntry*>(found.get());
        if (entry == nullptr) return kStatusDataNotFound;
        const unsigned long required = entry->getValueLength();
        const bool fits = buffer != nullptr && length >= required;
        if (fits && required != 0) std::memcpy(buffer, entry->getValue(), required);
        length = required;
        return fits ? kStatusOk : kStatusBufferTooSmall;
    });
}

// Blanks every entry the prototype matches, searching afresh after each one, and flushes once at
// the end. A failed blanking returns at once without the flush.
STATUS CCookieImpl::removeMatching(CHAIniEntry& prototype) {
    return transaction([&]() -> STATUS {
        const unsigned int kind = dataKind();
        // Each pass blanks one entry; a store holds at most one entry per
        // header's room, so a store that stays unchanged cannot loop.
        const unsigned long long bound =
            static_cast<unsigned long long>(m_pageMgr->getPageCount()) * CHAPage::DATA_AREA_SIZE / 8 + 1;
        unsigned long long removed = 0;
        while (removed < bound) {
            TOwnedPtr<CHAChunk> found = m_chunkMgr->findChunk(prototype, CHAChunk::HA_CHUNKID_INI, kind);
            if (!found) break;
            // The blank is built from the chunk just found and written in its place, so the next
            // search no longer meets that entry.
            CHAEmptyChunk blank(*found);
            const STATUS status = blank.write(true);
            if (status != kStatusOk) return status;
            ++removed;
        }
        // With nothing removed, the index page is read so that a failing drive is reported as such
        // and not as a missing entry.
        if (removed == 0) {
            const STATUS status = m_pageMgr->readIndexPage();
            return status != kStatusOk ? status : kStatusDataNotFound;
        }
        return flush();
    });
}

STATUS CCookieImpl::remove(const char* section, const char* key) {
    if (section == nullptr || key == nullptr) return kStatusWrongParameters;
    CHAIniEntry prototype(section, key, CHAIniEntry::VALUE_UNDEFINED);
    return removeMatching(prototype);
}

// The prototype has no key, which selects by section alone. remove refuses a null key, so a whole
// section cannot be removed through it by mistake.
STATUS CCookieImpl::removeSection(const char* section) {
    if (section == nullptr) return kStatusWrongParameters;
    CHAIniEntry prototype(section, nullptr, CHAIniEntry::VALUE_UNDEFINED);
    return removeMatching(prototype);
}

// Walks the chunks from page 1 and adds up the lengths of the empty ones. It uses the chunk
// manager untested and so must run inside transaction. A walk that meets no empty chunk returns
// kStatusCommunicationFailure and leaves bytes as it was.
STATUS CCookieImpl::sumFreeSpace(unsigned long long& bytes) {
    CHAEmptyChunk prototype;
    const unsigned int kind = dataKind();
    unsigned long long sum = 0;
    bool any = false;
    for (TOwnedPtr<CHAChunk> chunk = m_chunkMgr->readChunk(prototype, 1, 0, 0); chunk;
         chunk = m_chunkMgr->next(*chunk, kind)) {
        if (chunk->getType() != CHAChunk::HA_CHUNKID_EMPTY) continue;
        sum += chunk->getLength();
        any = true;
    }
    if (!any) return kStatusCommunicationFailure;
    bytes = sum;
    return kStatusOk;
}

STATUS CCookieImpl::getFreeSpace(unsigned long long& bytes) {
    return transaction([&]() -> STATUS { return sumFreeSpace(bytes); });
}

// Writes one block for each entry in chunk order, then the free space. Must run inside
// transaction, like sumFreeSpace.
STATUS CCookieImpl::dumpEntries(std::ostream& out, bool dumpBinary) {
    CHAEmptyChunk prototype;
    const unsigned int kind = dataKind();
    TOwnedPtr<CHAChunk> chunk = m_chunkMgr->readChunk(prototype, 1, 0, 0);
    while (chunk) {
        // The successor is fetched while chunk is still held, because next starts from it.
        TOwnedPtr<CHAChunk> following = m_chunkMgr->next(*chunk, kind);
        if (chunk->getType() == CHAChunk::HA_CHUNKID_INI) {
            // An entry is loaded in two steps: the probe yields section, key and value type, and
            // the type then decides which class is built from the probe to load the value.
            CHAIniEntry probe(*chunk);
            if (probe.load()) {
                out << printfText("[%s (%s)]\r\n%s = ", probe.getSection(), valueTypeName(probe.getValueType()),
                                  probe.getKey());
                switch (probe.getValueType()) {
                    case CHAIniEntry::VALUE_INT: {
                        CHAIniIntEntry entry(probe);
                        if (entry.load()) out << printfText("%d\r\n", entry.getValue());
                        break;
                    }
                    case CHAIniEntry::VALUE_TEXT: {
                        CHAIniStrEntry entry(probe);
                        if (!entry.load()) break;
                        const char* text = entry.getValue() != nullptr ? entry.getValue() : "";
                        // Texts of up to 4095 characters are written in full; from 4096 on a
                        // notice takes their place.
                        if (std::strlen(text) < kLongestDumpedText)
                            out << text << "\r\n";
                        else
                            out << "string larger then 4096 bytes\r\n";
                        break;
                    }
                    case CHAIniEntry::VALUE_BINARY: {
                        CHAIniBinEntry entry(probe);
                        if (!entry.load()) break;
                        if (dumpBinary) {
                            out.write(reinterpret_cast<const char*>(entry.getValue()), entry.getValueLength());
                            out << "\n";
                        } else {
                            out << "binary here - no dump\n";
                        }
                        break;
                    }
                    default:
                        break;
                }
            }
        }
        chunk = following;
    }
    unsigned long long freeBytes = 0;
    // The free-space line is left out when the sum could not be formed; the dump itself goes on.
    if (sumFreeSpace(freeBytes) == kStatusOk)
        out << printfText("Hidden area free space = %d bytes.\r\n", static_cast<int>(freeBytes));
    out.flush();
    // The walk ends the same way at the last chunk and when next yields nothing for another
    // reason, so the status comes from reading the index page.
    return m_pageMgr->readIndexPage();
}

STATUS CCookieImpl::dump(const wchar_t* path, bool dumpBinary) {
    if (!validPath(path)) return kStatusWrongParameters;
    // Binary mode keeps the stream from translating line ends, which would alter dumped binary
    // values. The file is opened before the transaction, so an unusable path returns without
    // taking the lock.
    fstream_unicode out(path, std::ios_base::out | std::ios_base::binary);
    if (!out.is_open() || !out.good()) return kStatusWrongParameters;
    return transaction([&]() -> STATUS { return dumpEntries(out, dumpBinary); });
}

STATUS CCookieImpl::dumpPageImages(std::wostream& out, bool text) {
    const unsigned int count = m_pageMgr->getPageCount();
    const unsigned int kind = dataKind();
    // The upper bound is inclusive: page 0 is the index page and the data pages are 1 to count, so
    // a count of 3 gives four images. Pages that cannot be had are skipped.
    for (unsigned int number = 0; number <= count; ++number) {
        CHAPage* page = m_pageMgr->getPage(static_cast<unsigned short>(number),
                                           number == 0 ? static_cast<unsigned int>(CHAPage::KIND_INDEX) : kind);
        if (page == nullptr) continue;
        const unsigned char* data = page->getImage() + CHAPage::HEADER_SIZE;
        if (text) {
            wchar_t line[32];
            std::swprintf(line, sizeof line / sizeof line[0], L"page: %d             ", static_cast<int>(number));
            out << line;
            for (unsigned int i = 0; i < CHAPage::DATA_AREA_SIZE; ++i) {
                std::swprintf(line, sizeof line / sizeof line[0], L" 0x%02X", data[i]);
                out << line;
                // The first row shares its line with the page label and holds 12 bytes, i = 0 to
                // 11; the rows after it hold 16, the next one ending at i = 27.
                if (i % 16 == 11) out << L"\r\n";
            }
        } else {
            // Each byte goes out as one wide character; how it reaches the file is up to the
            // stream.
            for (unsigned int i = 0; i < CHAPage::DATA_AREA_SIZE; ++i) out.put(static_cast<wchar_t>(data[i]));
        }
    }
    out.flush();
    return m_pageMgr->readIndexPage();
}

STATUS CCookieImpl::dumpPages(std::wostream& out, bool text) {
    return transaction([&]() -> STATUS { return dumpPageImages(out, text); });
}

// Opens the file and leaves the transaction to the stream overload.
STATUS CCookieImpl::dumpPages(const wchar_t* path, bool text) {
    if (!validPath(path)) return kStatusWrongParameters;
    wofstream_unicode out(path, std::ios_base::out | std::ios_base::binary);
    if (!out.is_open() || !out.good()) return kStatusWrongParameters;
    return dumpPages(out, text);
}

// Does not go through transaction: it locks the mutex, opens the device handle, builds the blank
// area, and then closes and unlocks in reverse order. The checks before the lock can return
// directly because nothing has to be undone yet.
STATUS CCookieImpl::format(bool driveVersion) {
    CUFDImpl* drive = getData();
    if (!m_pageMgr || !m_mutex || drive == nullptr) return kStatusCommunicationFailure;
    if (drive->traits() == nullptr) return kStatusNotSupported;
    std::unique_ptr<CHAUtils> utils(drive->traits()->createHAUtils(drive));
    if (!utils) return kStatusNotSupported;
    if (m_mutex->lock() != 0) return kStatusCommunicationFailure;
    // Version 0 is passed to the builder unless the caller asks for the version the drive's
    // utilities report.
    const int version = driveVersion ? utils->getVersion(drive) : 0;
    m_pageMgr->getDeviceHandle().open(0, -1);
    STATUS status = kStatusCommunicationFailure;
    try {
        status = CHABuilder::buildBlankHA(version, *m_pageMgr);
    } catch (...) {
        status = kStatusCommunicationFailure;
    }
    // Cached pages and chunks describe the area as it was before, so they are dropped even when
    // the build failed.
    m_pageMgr->clearCache();
    if (m_chunkMgr) m_chunkMgr->clear();
    m_pageMgr->getDeviceHandle().close();
    m_mutex->unlock();
    return status;
}

// Defragmenting comes before the commit so that the commit covers the pages it changes. setEntry
// and removeMatching call this inside their transaction.
STATUS CCookieImpl::flush() {
    if (!m_pageMgr || !m_chunkMgr) return kStatusCommunicationFailure;
    m_chunkMgr->defragment();
    return m_pageMgr->commit();
}

}  // namespace vorn
