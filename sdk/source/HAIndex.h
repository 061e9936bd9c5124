#pragma once
// The hidden area's index as the page manager sees it: page 0, whose entries
// reserve data pages for indexed chunks. Every query parses the cached page
// image again; the image is the record.

#include "Status.h"

namespace vorn {

class CHAIndexPage;
class CHAPageMgr;

class CHAIndex {
public:
    // manager is not owned.
    explicit CHAIndex(CHAPageMgr* manager) : m_manager(manager) {}
    virtual ~CHAIndex();
    CHAIndex(const CHAIndex&) = delete;
    CHAIndex& operator=(const CHAIndex&) = delete;

    // Writes a blank index to the drive through a page object of its own.
    virtual STATUS writeBlank();
    // The manager's page 0 read as the index page; null when it cannot be read.
    virtual CHAIndexPage* getPage();

    // Parses the index page: 200 when it cannot be read.
    STATUS load();
    // Serialises the index page and writes it: 200 when it cannot be read.
    STATUS format();
    // Number of entries, free ones included; 0 when page 0 cannot be read.
    unsigned int getEntryCount();
    // Page of the first entry with the key, 0 when there is none. status (when
    // given) becomes 200 when page 0 cannot be read, else 0.
    unsigned short lookup(unsigned int key, STATUS* status = nullptr);
    // True when an entry, free or not, names the page.
    bool isIndexedPage(unsigned short page);
    // Records {page, key}: the first entry with the key, or a free entry of the
    // page, is updated (page 0 frees the entry and keeps its page); otherwise
    // an entry is appended. With flush the index page is written and that
    // status returned; otherwise page 0 joins the dirty pages.
    STATUS setEntry(unsigned short page, unsigned int key, bool flush);

private:
    CHAPageMgr* m_manager;  // not owned
};

}  // namespace vorn
