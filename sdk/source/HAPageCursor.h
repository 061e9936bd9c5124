#pragma once
// Where one chunk's bytes lie: a page, an offset in its data area and a size.
// Bytes that stay within one page are reached in place; bytes that run on
// over the following pages (skipping the pages the index reserves) are
// gathered into a buffer of the cursor's own and scattered back by put.

#include "OwnedPtr.h"
#include "Status.h"

namespace vorn {

class CHAPageMgr;

class CHAPageCursor {
public:
    // manager is not owned.
    CHAPageCursor(CHAPageMgr* manager, unsigned short page, unsigned short offset, unsigned int size);
    ~CHAPageCursor();
    CHAPageCursor(const CHAPageCursor&) = delete;
    CHAPageCursor& operator=(const CHAPageCursor&) = delete;

    // Address of the chunk's bytes, or null (size 0, or a page that cannot be
    // read). The cursor first moves past pages that the index reserves. A
    // gathered buffer of the current size is returned as it stands.
    unsigned char* data();
    // Marks the chunk's pages dirty, first scattering a gathered buffer back
    // over them. 200 when a page cannot be read.
    STATUS put();

    unsigned short getPage() const { return m_page; }
    unsigned short getOffset() const { return m_offset; }
    unsigned int getSize() const { return m_size; }
    void setSize(unsigned int size) { m_size = size; }
    // True when the bytes were gathered into the cursor's buffer.
    bool isGathered() const { return m_bufferValid && m_buffer && m_bufferSize == m_size; }

private:
    bool spansPages() const;
    void skipIndexedPages();
    // Copies between the buffer and the pages: gathering when toPages is
    // false, scattering (and marking dirty) when it is true.
    bool transfer(bool toPages);

    TOwnedPtr<unsigned char[]> m_buffer;  // gather buffer, owned
    bool m_bufferValid;
    unsigned int m_bufferSize;
    unsigned int m_size;
    unsigned short m_page;
    unsigned short m_offset;
    CHAPageMgr* m_manager;  // not owned
};

}  // namespace vorn
