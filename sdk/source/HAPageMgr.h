#pragma once
// One open hidden area: the drive's page-I/O object, the cache of pages read
// so far, the set of pages changed in memory, and the index. Pages are read
// lazily and stay cached until the cache is cleared; only dirty pages are
// written, when the caller commits. The store takes no lock: one transaction
// at a time per drive, under the caller's named mutex, owns the manager and
// opens and closes its device handle.

#include "DeviceHandle.h"
#include "OwnedPtr.h"
#include "Status.h"

#include <set>
#include <vector>

namespace vorn {

class CHAChunk;
class CHAIndex;
class CHAPage;
class CHAPageCursor;
class CHAUtils;
class CUFDImpl;

class CHAPageMgr {
public:
    enum { INITIAL_CACHE_SLOTS = 250 };

    // The pages a run of bytes occupies and the offset just past its end, on
    // the last listed page.
    struct PageSpan {
        std::vector<unsigned short> pages;
        unsigned int endOffset;
    };

    // drive is not owned. The device handle is bound to the drive (read and
    // write access, shared reading and writing) but not opened; the family
    // traits give the page-I/O object.
    explicit CHAPageMgr(CUFDImpl* drive);
    virtual ~CHAPageMgr();
    CHAPageMgr(const CHAPageMgr&) = delete;
    CHAPageMgr& operator=(const CHAPageMgr&) = delete;

    // Checks the stored version against the family's, converting an older
    // store, and sizes the page table. Throws CHAWrongVersionException.
    void load();

    // The cached page, else the page read from the drive with the kind and
    // cached; null when the number is not below the page count or the read
    // fails.
    CHAPage* getPage(unsigned short page, unsigned int kind);
    // The cached page or null; reads nothing.
    CHAPage* getCachedPage(unsigned short page) const;
    // Status of a fresh read of page 0 as the index page (not cached).
    STATUS readIndexPage();

    void markDirty(unsigned short page);
    // Deletes every cached page and forgets the dirty pages.
    void clearCache();
    // Writes the dirty pages in ascending order; the last failure is the
    // result. The dirty set is emptied; pages stay cached.
    STATUS flush();
    // Writes the index first when page 0 is not cached, then flushes.
    STATUS commit();

    // A new cursor owned by the caller.
    CHAPageCursor* makeCursor(unsigned short page, unsigned short offset, unsigned int size);
    PageSpan getPageSpan(unsigned short page, unsigned int offset, unsigned int length);

    // Indexed chunks: the page of an id (0: none; status 200 when the index
    // cannot be read).
    unsigned short lookupIndex(unsigned int key, STATUS* status = nullptr);
    // 0 when the id has an entry and, for an indexed chunk, its readIndexed
    // succeeded; 401 without an entry; 200 when the index cannot be read;
    // otherwise the chunk's status.
    STATUS findIndexedChunk(unsigned int key, CHAChunk& chunk);
    // The chunk's writeIndexed; on success the entry {page, key} is recorded
    // and written.
    STATUS writeIndexedChunk(unsigned int key, unsigned short page, CHAChunk& chunk, bool flush);

    CUFDImpl* getDrive() const { return m_drive; }
    CDeviceHandle& getDeviceHandle() { return m_handle; }
    CHAIndex* getIndex() const { return m_index.get(); }
    CHAUtils* getHAUtils() const { return m_utils.get(); }
    const std::set<unsigned short>& getDirtyPages() const { return m_dirty; }

    // The page-I/O object's page count, data-page kind and supported
    // version; 0 without one.
    unsigned int getPageCount();
    unsigned int getDataPageKind();
    int getSupportedVersion();

private:
    CUFDImpl* m_drive;  // not owned
    CDeviceHandle m_handle;
    std::set<unsigned short> m_dirty;
    std::vector<TOwnedPtr<CHAPage> > m_pages;
    TOwnedPtr<CHAIndex> m_index;
    TOwnedPtr<CHAUtils> m_utils;
};

}  // namespace vorn
