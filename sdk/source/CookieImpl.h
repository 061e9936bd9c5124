#pragma once
// Cookies: typed named values (integer, text, byte block) under a section
// and a key, kept as ini entries in the drive's hidden area. Every operation
// but load, flush and format is one transaction under the drive's named
// mutex (CCookieLock): the store is loaded afresh, and nothing written is
// committed unless the operation flushes. The family variants give the
// interface name and the mutex prefix.

#include "HAChunk.h"
#include "HAPageMgr.h"
#include "Mutex.h"
#include "OwnedPtr.h"
#include "ServiceImpl.h"
#include "Status.h"

#include <ostream>
#include <string>

namespace vorn {

class CHAIniEntry;
class CHAPageMgr;

class CCookieImpl : public CServiceImpl {
public:
    // lockPrefix is followed by the drive's serial number in the mutex name.
    CCookieImpl(const std::string& name, unsigned short version, const std::wstring& lockPrefix);
    // The page manager, chunk manager and mutex move to the copy: the source
    // keeps its pointers but no longer owns them.
    CCookieImpl(const CCookieImpl& other) = default;
    CCookieImpl& operator=(const CCookieImpl&) = delete;
    ~CCookieImpl() override;

    CVEXAPI* clone() const override;
    // The drive hands the service itself: load.
    void setData(CUFDImpl* data) override { load(data); }

    // Stores the drive and builds the mutex (prefix + serial number), a page
    // manager and a chunk manager over it; owned old objects are deleted.
    virtual void load(CUFDImpl* drive);

    // 0, or 100 for a missing section, key or value, 400 when the hidden area
    // is full, 403 for a hidden area of another version, 200 when the store
    // cannot be opened; a failed write or commit gives its status.
    virtual STATUS setString(const char* section, const char* key, const char* text);
    virtual STATUS setInt(const char* section, const char* key, int value);
    virtual STATUS setBinary(const char* section, const char* key, const unsigned char* data, unsigned long length);
    // length: the buffer's bytes in, the text's length + 1 out; 500 when the
    // buffer is missing or short, 401 when there is no such text.
    virtual STATUS getString(const char* section, const char* key, char* buffer, unsigned long& length);
    virtual STATUS getInt(const char* section, const char* key, int& value);
    // length: the buffer's bytes in, the block's length out; 500 when short.
    virtual STATUS getBinary(const char* section, const char* key, unsigned char* buffer, unsigned long& length);
    // Every entry of the key (any value type), or of the section: 0 when at
    // least one was removed, else 401 (or the failure of an index read).
    virtual STATUS remove(const char* section, const char* key);
    virtual STATUS removeSection(const char* section);
    // The bytes of the free chunks; 200 when there is none.
    virtual STATUS getFreeSpace(unsigned long long& bytes);
    // Every entry as text into the file; 100 for a path of less than 2
    // characters or a file that cannot be written.
    virtual STATUS dump(const wchar_t* path, bool dumpBinary);
    // The index page and the data pages, as text lines or as raw bytes.
    virtual STATUS dumpPages(std::wostream& out, bool text);
    virtual STATUS dumpPages(const wchar_t* path, bool text);
    // A blank hidden area: of the drive's version when the flag is set, else
    // of version 0. Only the mutex is taken.
    virtual STATUS format(bool driveVersion);
    // Joins neighbouring free chunks and commits the dirty pages.
    virtual STATUS flush();

    const std::wstring& getLockPrefix() const { return m_lockPrefix; }
    CHAPageMgr* getPageMgr() const { return m_pageMgr.get(); }
    CHAChunkMgr* getChunkMgr() const { return m_chunkMgr.get(); }
    CMutex* getMutex() const { return m_mutex.get(); }

private:
    template <class Body>
    STATUS transaction(Body body);
    STATUS setEntry(CHAIniEntry& entry);
    STATUS removeMatching(CHAIniEntry& prototype);
    STATUS sumFreeSpace(unsigned long long& bytes);
    STATUS dumpEntries(std::ostream& out, bool dumpBinary);
    STATUS dumpPageImages(std::wostream& out, bool text);
    unsigned int dataKind() const;

    TOwnedPtr<CHAPageMgr> m_pageMgr;
    TOwnedPtr<CHAChunkMgr> m_chunkMgr;
    TOwnedPtr<CMutex> m_mutex;
    std::wstring m_lockPrefix;
};

}  // namespace vorn
