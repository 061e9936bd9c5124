#pragma once
// An in-memory drive for the hidden-area store: page images kept by page
// number, a page-I/O object over them that logs every page command and fails
// the ones a test asks for, family traits that create it, and hand-made page
// images laid out from the on-drive tables.

#include "DeviceParams.h"
#include "HAPage.h"
#include "HAPageMgr.h"
#include "HAUtils.h"
#include "UFDImpl.h"
#include "VendorDeviceTraits.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qh::test {

typedef std::vector<unsigned char> Bytes;

enum class PageOp { Read, ReadIndex, Write, WriteIndex };

struct PageCall {
    PageOp op;
    unsigned short page;
    unsigned int kind;  // reads only
};

// The drive's side: what the pages hold and which commands it refuses.
struct HADriveState {
    explicit HADriveState(unsigned int pageCount = 31, unsigned int dataKind = 2, int version = 2);

    std::vector<Bytes> pages;  // PAGE_SIZE bytes each
    unsigned int pageCount;
    unsigned int dataKind;
    int version;
    std::vector<PageCall> calls;
    std::set<unsigned short> failReads;   // every read of these pages fails
    std::set<unsigned short> failWrites;  // every write of these pages fails
    std::set<unsigned int> refusedKinds;  // reads with these kinds fail
    bool failIndexRead = false;           // the index-page read fails
    bool failAllWrites = false;
    int pageCountQueries = 0;
    int versionQueries = 0;

    size_t count(PageOp op) const;
    size_t count(PageOp op, unsigned short page) const;
    void clearCalls() { calls.clear(); }
};

class HATestUtils : public vorn::CHAUtils {
public:
    explicit HATestUtils(HADriveState& state) : m_state(state) {}

    unsigned int getDataPageKind() override { return m_state.dataKind; }
    bool writePage(vorn::CDeviceHandle&, const unsigned char* image, unsigned short page) override;
    bool readPage(vorn::CDeviceHandle&, unsigned char* image, unsigned int kind, unsigned short page) override;
    bool writeIndexPage(vorn::CDeviceHandle&, const unsigned char* image, unsigned short page) override;
    bool readIndexPage(vorn::CDeviceHandle&, unsigned char* image, unsigned int kind, unsigned short page) override;
    unsigned int getPageCount(vorn::CUFDImpl*) override;
    int getVersion(vorn::CUFDImpl*) override;

private:
    bool write(PageOp op, const unsigned char* image, unsigned short page);
    bool read(PageOp op, unsigned char* image, unsigned int kind, unsigned short page);

    HADriveState& m_state;
};

class HATestTraits : public vorn::CVendorDeviceTraits {
public:
    explicit HATestTraits(HADriveState* state) : m_state(state) {}

    int validate(vorn::CDeviceHandle&, vorn::CDeviceParams&, bool) override { return 1; }
    bool registerAPIs(vorn::CUFDImpl*) override { return true; }
    const wchar_t* getName() const override { return L"HA TEST"; }
    vorn::CDiskInterface* createDiskInterface() override { return nullptr; }
    vorn::CSCSICommand* createCommand(unsigned char*, unsigned long, unsigned short, unsigned char,
                                      unsigned char) override {
        return nullptr;
    }
    vorn::CSCSICommand* createCommand(unsigned long, unsigned short, unsigned char, unsigned char) override {
        return nullptr;
    }
    bool calculateCapacity(vorn::CDeviceHandle&, unsigned long long&) override { return false; }
    vorn::STATUS getLunsNum(vorn::CUFDImpl*, unsigned int&) override { return 104; }
    // A new page-I/O object over the state; null without a state.
    vorn::CHAUtils* createHAUtils(vorn::CUFDImpl*) override;
    vorn::STATUS setFwVersion(vorn::CUFDImpl*) override { return 0; }

    int created = 0;

private:
    HADriveState* m_state;
};

// Drive state, traits and a connected drive object.
class HATestDrive {
public:
    explicit HATestDrive(unsigned int pageCount = 31, unsigned int dataKind = 2, int version = 2);

    HADriveState state;
    HATestTraits traits;
    std::unique_ptr<vorn::CUFDImpl> drive;
};

// ---- hand-made images (little-endian, from the on-drive tables)

void put16(unsigned char* at, unsigned int value);
void put32(unsigned char* at, std::uint32_t value);
std::uint32_t get32(const unsigned char* at);

struct IndexEntry {
    unsigned short page;
    std::uint32_t key;
    unsigned char reserved[4];
};

// Page image: kind word and a zero data area.
Bytes dataImage(unsigned int kind);
// Index page image: kind 3, "AHA3", 0, version, count and the entries.
Bytes indexImage(unsigned int version, const std::vector<IndexEntry>& entries = {});
IndexEntry entry(unsigned short page, std::uint32_t key);

// Header word of a chunk: type in the top 4 bits, length below.
std::uint32_t chunkHeader(unsigned int type, unsigned int length);
// Bytes of an ini entry.
Bytes iniBytes(unsigned char valueType, const std::string& section, const std::string& key, const Bytes& value);
Bytes intValue(std::int32_t value);
Bytes textValue(const std::string& text);
Bytes binaryValue(const Bytes& data);
Bytes emptyChunkBytes(unsigned int length);  // header only

// Lays bytes over the data areas from (page, offset) on, skipping the given
// reserved pages, the way the chain runs.
void layBytes(HADriveState& state, unsigned short page, unsigned int offset, const Bytes& bytes,
              const std::set<unsigned short>& reserved = {});
// Reads bytes back the same way.
Bytes takeBytes(const HADriveState& state, unsigned short page, unsigned int offset, unsigned int length,
                const std::set<unsigned short>& reserved = {});

// A blank version-2 store: index page with the entries, data pages of the
// family's kind, one empty chunk over every data page not reserved.
void formatBlank(HADriveState& state, const std::vector<IndexEntry>& entries = {});

}  // namespace qh::test
