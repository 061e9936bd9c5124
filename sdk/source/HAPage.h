#pragma once
// Pages of a hidden area in memory: the 512-byte image of one page (a 4-byte
// kind word and a 508-byte data area), data pages, and the index page that
// reserves data pages for indexed chunks. Every number is little-endian.
//
// Index page data area: "AHA3", a 0 byte, the version byte, the 16-bit entry
// count, then entries of 10 bytes (16-bit page, 4 reserved bytes, 32-bit key;
// key 0 is a free entry whose page stays reserved), then zeros.

#include "Status.h"

#include <vector>

namespace vorn {

class CHAPageMgr;

class CHAPage {
public:
    enum { PAGE_SIZE = 512, HEADER_SIZE = 4, DATA_AREA_SIZE = 508 };
    enum { KIND_INDEX = 3 };

    // A new page owned by the caller: for kinds 0 to 2 a data page, or the
    // index page when the number is 0; for kind 3 an index page; null with an
    // assertion for any other kind.
    static CHAPage* create(CHAPageMgr* manager, unsigned short page, unsigned int kind);

    // manager is not owned. The image starts zeroed.
    CHAPage(CHAPageMgr* manager, unsigned short page);
    virtual ~CHAPage();
    CHAPage(const CHAPage&) = delete;
    CHAPage& operator=(const CHAPage&) = delete;

    // Stores the kind word; with flush writes the page to the drive.
    virtual STATUS setHeader(unsigned int kind, bool flush);
    // Copies length bytes (at most the data area) to the start of the data
    // area, then setHeader.
    virtual STATUS setData(unsigned int kind, const void* source, unsigned int length, bool flush);
    // Fills the image from the drive; 200 when the read fails.
    virtual STATUS read(unsigned int kind);
    // Zeroes the data area and sets the family's data-page kind.
    virtual STATUS clear(bool flush);
    // Writes the image to the drive; 200 when the write fails.
    virtual STATUS flush();
    // Copies into the data area at offset, never beyond its end; returns the
    // data area's address.
    virtual unsigned char* writeAt(const void* source, unsigned int length, unsigned int offset);
    // Address of the data area at offset; null past its end.
    virtual unsigned char* dataAt(unsigned int offset);

    unsigned short getPageNumber() const { return m_page; }
    unsigned int getKind() const;
    const unsigned char* getImage() const { return m_image; }
    CHAPageMgr* getManager() const { return m_manager; }

protected:
    CHAPageMgr* m_manager;  // not owned
    unsigned short m_page;
    unsigned char m_image[PAGE_SIZE];
};

class CHADataPage : public CHAPage {
public:
    CHADataPage(CHAPageMgr* manager, unsigned short page) : CHAPage(manager, page) {}
    ~CHADataPage() override;
    // Without flush the page joins the manager's dirty pages.
    STATUS setHeader(unsigned int kind, bool flush) override;
    STATUS flush() override;
};

class CHAIndexPage : public CHAPage {
public:
    enum { MAX_ENTRIES = 16, ENTRY_SIZE = 10, ENTRIES_OFFSET = 8 };
    // Entries that fit in the data area; a count read from the drive is cut
    // to this.
    enum { ROOM_FOR_ENTRIES = (DATA_AREA_SIZE - ENTRIES_OFFSET) / ENTRY_SIZE };

    struct Entry {
        unsigned short page;
        unsigned char reserved[4];
        unsigned int key;  // 0: free entry
    };
    struct Header {
        unsigned char magic[4];
        unsigned char terminator;
        unsigned char version;
        unsigned short count;
    };

    CHAIndexPage(CHAPageMgr* manager, unsigned short page);
    ~CHAIndexPage() override;

    // A blank index: data area zeroed, no entries, serialised, kind 3.
    STATUS clear(bool flush) override;
    // Writes magic, 0, the supported version, the count and the entry list
    // into a zeroed data area; the list is emptied as it is written.
    virtual STATUS serialize();
    // Reads the header and the entries from the image into the list.
    virtual void parse();

    // The first 8 bytes of the data area, copied into the page object.
    const Header& header();
    // True when the data area starts with "AHA3" and a 0 byte.
    bool hasMagic() const;

    std::vector<Entry>& entries() { return m_entries; }
    const std::vector<Entry>& entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
    Header m_header;
};

}  // namespace vorn
