/*
 * Simulates a drive's page storage in memory and builds the byte images that go on it. Page
 * commands from a store reach HATestUtils, are logged in the shared HADriveState, and then copy
 * one page or report failure. The traits hand out those page-I/O objects, so one state serves the
 * whole drive and a test can change it between commands. The free functions bypass that path: they
 * write and read the state directly and add nothing to the log.
 */
#include "HATestDrive.h"

#include <cstring>

namespace qh::test {

namespace {

const unsigned int kPage = 512;
// What is left of a page after the 4-byte kind word at its start: 512 - 4 = 508.
const unsigned int kArea = 508;

}  // namespace

// The page count and the number of pages start equal, but only the field is reported to callers
// while range checks use the vector. Pages begin as all zeros, without even a kind word, until
// something writes them.
HADriveState::HADriveState(unsigned int count, unsigned int kind, int supported)
    : pages(count, Bytes(kPage, 0)), pageCount(count), dataKind(kind), version(supported) {}

size_t HADriveState::count(PageOp op) const {
    size_t n = 0;
    for (const PageCall& call : calls)
        if (call.op == op) ++n;
    return n;
}

size_t HADriveState::count(PageOp op, unsigned short page) const {
    size_t n = 0;
    for (const PageCall& call : calls)
        if (call.op == op && call.page == page) ++n;
    return n;
}

bool HATestUtils::write(PageOp op, const unsigned char* image, unsigned short page) {
    // Logged before the checks, so refused writes count too. A refused write leaves the page as it
    // was.
    m_state.calls.push_back({op, page, 0});
    if (m_state.failAllWrites || m_state.failWrites.count(page) != 0 || page >= m_state.pages.size()) return false;
    std::memcpy(m_state.pages[page].data(), image, kPage);
    return true;
}

// The kind is matched only against the refused kinds, not against the kind word stored in the
// page. On failure the caller's buffer is left untouched.
bool HATestUtils::read(PageOp op, unsigned char* image, unsigned int kind, unsigned short page) {
    m_state.calls.push_back({op, page, kind});
    if (m_state.failReads.count(page) != 0 || m_state.refusedKinds.count(kind) != 0 || page >= m_state.pages.size())
        return false;
    // Only the index command is affected; a plain read of the same page still succeeds.
    if (op == PageOp::ReadIndex && m_state.failIndexRead) return false;
    std::memcpy(image, m_state.pages[page].data(), kPage);
    return true;
}

bool HATestUtils::writePage(vorn::CDeviceHandle&, const unsigned char* image, unsigned short page) {
    return write(PageOp::Write, image, page);
}

bool HATestUtils::readPage(vorn::CDeviceHandle&, unsigned char* image, unsigned int kind, unsigned short page) {
    return read(PageOp::Read, image, kind, page);
}

bool HATestUtils::writeIndexPage(vorn::CDeviceHandle&, const unsigned char* image, unsigned short page) {
    return write(PageOp::WriteIndex, image, page);
}

bool HATestUtils::readIndexPage(vorn::CDeviceHandle&, unsigned char* image, unsigned int kind, unsigned short page) {
    return read(PageOp::ReadIndex, image, kind, page);
}

unsigned int HATestUtils::getPageCount(vorn::CUFDImpl*) {
    ++m_state.pageCountQueries;
    return m_state.pageCount;
}

int HATestUtils::getVersion(vorn::CUFDImpl*) {
    ++m_state.versionQueries;
    return m_state.version;
}

vorn::CHAUtils* HATestTraits::createHAUtils(vorn::CUFDImpl*) {
    if (m_state == nullptr) return nullptr;
    ++created;
    // The new object keeps a reference to the state, so the state must outlive it.
    return new HATestUtils(*m_state);
}

// The traits point at the state, and the drive is declared last, so it is destroyed first, while
// both still exist.
HATestDrive::HATestDrive(unsigned int pageCount, unsigned int dataKind, int version)
    : state(pageCount, dataKind, version), traits(&state) {
    vorn::CDeviceParams params;
    params.setSerialNumber(L"HA00112233445566");
    params.setTraits(&traits);
    params.setStatus(vorn::kStatusOk);
    drive.reset(new vorn::CUFDImpl(params));
}

void put16(unsigned char* at, unsigned int value) {
    at[0] = static_cast<unsigned char>(value & 0xFF);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void put32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t get32(const unsigned char* at) {
    // The top byte is widened to unsigned first, since shifting a value of 0x80 or more by 24 as
    // an int would reach the sign bit.
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

Bytes dataImage(unsigned int kind) {
    Bytes image(kPage, 0);
    put32(image.data(), kind);
    return image;
}

Bytes indexImage(unsigned int version, const std::vector<IndexEntry>& entries) {
    Bytes image(kPage, 0);
    put32(image.data(), 3);
    unsigned char* area = image.data() + 4;
    area[0] = 'A';
    area[1] = 'H';
    area[2] = 'A';
    area[3] = '3';
    area[4] = 0;
    area[5] = static_cast<unsigned char>(version);
    put16(area + 6, static_cast<unsigned int>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        // Each entry takes 10 bytes after the 8-byte header: page, 4 reserved bytes, key. At most
        // 50 fit, as 8 + 10 * 50 = 508.
        unsigned char* at = area + 8 + 10 * i;
        put16(at, entries[i].page);
        std::memcpy(at + 2, entries[i].reserved, 4);
        put32(at + 6, entries[i].key);
    }
    return image;
}

IndexEntry entry(unsigned short page, std::uint32_t key) {
    IndexEntry e;
    e.page = page;
    e.key = key;
    std::memset(e.reserved, 0, sizeof(e.reserved));
    return e;
}

// The length must stay below 2^28, or it would alter the type bits. Type 2 with length 13 gives
// 0x2000000D.
std::uint32_t chunkHeader(unsigned int type, unsigned int length) {
    return (static_cast<std::uint32_t>(type) << 28) | length;
}

Bytes iniBytes(unsigned char valueType, const std::string& section, const std::string& key, const Bytes& value) {
    Bytes bytes(4, 0);
    bytes.push_back(valueType);
    bytes.insert(bytes.end(), section.begin(), section.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), key.begin(), key.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), value.begin(), value.end());
    // The header is filled in last because its length covers the whole entry, itself included:
    // one-letter section and key with an int value make 4 + 1 + 2 + 2 + 4 = 13.
    put32(bytes.data(), chunkHeader(2, static_cast<unsigned int>(bytes.size())));
    return bytes;
}

Bytes intValue(std::int32_t value) {
    Bytes bytes(4, 0);
    put32(bytes.data(), static_cast<std::uint32_t>(value));
    return bytes;
}

Bytes textValue(const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// Unlike a chunk header, this length prefix counts only the data after it.
Bytes binaryValue(const Bytes& data) {
    Bytes bytes(4, 0);
    put32(bytes.data(), static_cast<std::uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

Bytes emptyChunkBytes(unsigned int length) {
    Bytes bytes(4, 0);
    put32(bytes.data(), chunkHeader(1, length));
    return bytes;
}

void layBytes(HADriveState& state, unsigned short page, unsigned int offset, const Bytes& bytes,
              const std::set<unsigned short>& reserved) {
    while (reserved.count(page) != 0) ++page;
    for (unsigned char byte : bytes) {
        // The page advances only when another byte needs room, so a run that ends exactly at the
        // page end doesn't touch the next one. Four bytes from offset 506 of page 1 put two there
        // and two at the start of page 2, or of page 3 if 2 is reserved. Running past the last
        // page throws from at().
        if (offset == kArea) {
            offset = 0;
            do ++page;
            while (reserved.count(page) != 0);
        }
        state.pages.at(page)[4 + offset++] = byte;
    }
}

// Must step exactly as layBytes does, and needs the same reserved set to get the same bytes back.
Bytes takeBytes(const HADriveState& state, unsigned short page, unsigned int offset, unsigned int length,
                const std::set<unsigned short>& reserved) {
    Bytes bytes;
    while (reserved.count(page) != 0) ++page;
    for (unsigned int i = 0; i < length; ++i) {
        if (offset == kArea) {
            offset = 0;
            do ++page;
            while (reserved.count(page) != 0);
        }
        bytes.push_back(state.pages.at(page)[4 + offset++]);
    }
    return bytes;
}

// Entries should name distinct data pages, and at least one data page must stay unreserved to hold
// the chunk header.
void formatBlank(HADriveState& state, const std::vector<IndexEntry>& entries) {
    std::set<unsigned short> reserved;
    for (const IndexEntry& e : entries) reserved.insert(e.page);
    state.pages[0] = indexImage(static_cast<unsigned int>(state.version), entries);
    for (unsigned int page = 1; page < state.pageCount; ++page) state.pages[page] = dataImage(state.dataKind);
    // The chunk length includes its own header. With 31 pages and none reserved it is 30 * 508 =
    // 15240.
    const unsigned int free = (state.pageCount - 1 - static_cast<unsigned int>(reserved.size())) * kArea;
    // Comes after the loop, which replaces whole pages and would wipe the header.
    layBytes(state, 1, 0, emptyChunkBytes(free), reserved);
}

}  // namespace qh::test
