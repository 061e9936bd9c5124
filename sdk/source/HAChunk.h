#pragma once
// Chunks laid over the data pages of a hidden area, and the chunk manager
// that walks, finds and writes them. A chunk starts with a little-endian
// header word: bits 28-31 the type (0 active, 1 empty, 2 ini entry), bits 0-27
// the length of the whole chunk, header included. The chain begins at page 1,
// offset 0 and runs on through the data areas of the pages that the index
// does not reserve. Indexed chunks fill a whole reserved page instead and are
// found through the index.

#include "OwnedPtr.h"
#include "Status.h"

#include <list>
#include <memory>

namespace vorn {

class CHAPageCursor;
class CHAPageMgr;

class CHAChunk {
public:
    enum { HA_CHUNKID_ACTIVE = 0, HA_CHUNKID_EMPTY = 1, HA_CHUNKID_INI = 2 };
    enum { HEADER_SIZE = 4 };
    enum : unsigned int { LENGTH_MASK = 0x0FFFFFFFu };

    // Header = type, length 0, no cursor.
    explicit CHAChunk(unsigned int type);
    // Copies the header; the cursor's ownership moves to the copy.
    CHAChunk(const CHAChunk& other);
    CHAChunk& operator=(const CHAChunk& other);
    virtual ~CHAChunk();

    // Stores the header word in the chunk's first 4 bytes; with flush marks
    // the pages dirty. 200 when the bytes cannot be reached.
    virtual STATUS write(bool flush);
    // Sets the cursor's size to the length; true when the bytes can be reached.
    virtual bool load();
    // A new default object of the same class, owned by the caller.
    virtual CHAChunk* create() const;
    // Bytes the object needs on the drive.
    virtual unsigned int getSize() const;
    // Sets the cursor's size to the length; address of the bytes after the
    // header, or null.
    virtual unsigned char* data();
    virtual bool equals(const CHAChunk& other) const;
    // The test of searches.
    virtual bool matches(const CHAChunk& other) const;
    virtual bool differs(const CHAChunk& other) const;
    // Takes the other's length (the type stays) and its cursor.
    virtual void assign(const CHAChunk& other);

    unsigned int getType() const { return m_header >> 28; }
    void setType(unsigned int type) { m_header = (m_header & LENGTH_MASK) | (type << 28); }
    unsigned int getLength() const { return m_header & LENGTH_MASK; }
    void setLength(unsigned int length) { m_header = (m_header & ~LENGTH_MASK) | (length & LENGTH_MASK); }
    unsigned int getHeader() const { return m_header; }
    void setHeader(unsigned int header) { m_header = header; }
    // The cursor's put.
    STATUS flush();

    CHAPageCursor* getCursor() const { return m_cursor.get(); }
    void setCursor(CHAPageCursor* cursor, bool owns = true);
    // assign without taking the other's cursor: the other keeps it.
    void assignKeepingCursor(CHAChunk& other);
    // Takes the other's cursor (back), with its ownership.
    void takeCursorFrom(CHAChunk& other);

protected:
    unsigned int m_header;
    TOwnedPtr<CHAPageCursor> m_cursor;
};

// A chunk with a 32-bit id that fills one page reserved through the index.
class CHAActiveChunk : public CHAChunk {
public:
    CHAActiveChunk() : CHAChunk(HA_CHUNKID_ACTIVE) {}

    virtual bool isIndexed() const { return true; }
    virtual STATUS readIndexed(CHAPageMgr* manager, unsigned short page) = 0;
    virtual STATUS writeIndexed(CHAPageMgr* manager, unsigned short page, bool flush) = 0;
    virtual unsigned int getId() const = 0;
};

// The classic family's encrypted-token chunk: its reserved page's data area
// holds the id (little-endian) and the 64-byte token field, then zeros.
class CHAEncCookie : public CHAActiveChunk {
public:
    enum { TOKEN_SIZE = 64 };

    CHAEncCookie();
    CHAEncCookie(const CHAEncCookie& other);
    ~CHAEncCookie() override;

    // Writes no header: only marks the pages dirty when flush is set.
    STATUS write(bool flush) override;
    bool load() override { return true; }
    CHAChunk* create() const override;
    unsigned int getSize() const override;
    bool isIndexed() const override { return true; }
    STATUS readIndexed(CHAPageMgr* manager, unsigned short page) override;
    STATUS writeIndexed(CHAPageMgr* manager, unsigned short page, bool flush) override;
    unsigned int getId() const override { return m_id; }

    void setId(unsigned int id) { m_id = id; }
    // Copies TOKEN_SIZE bytes.
    void setToken(const unsigned char* token);
    const unsigned char* getToken() const { return m_token; }

private:
    unsigned int m_id;
    unsigned char m_token[TOKEN_SIZE];
};

// Free space. The wanted size is what a search for room asks for.
class CHAEmptyChunk : public CHAChunk {
public:
    CHAEmptyChunk();
    // Takes the other's length and cursor; type empty; the wanted size is the
    // other's getSize.
    explicit CHAEmptyChunk(const CHAChunk& other);
    CHAEmptyChunk(const CHAEmptyChunk& other);
    ~CHAEmptyChunk() override;

    // Type empty, header written with flush whatever the argument.
    STATUS write(bool flush) override;
    bool load() override { return true; }
    CHAChunk* create() const override;
    unsigned int getSize() const override { return m_wantedSize; }
    // Same type, and the length equals the other's size or leaves at least a
    // header's room after it.
    bool matches(const CHAChunk& other) const override;

    void setWantedSize(unsigned int size) { m_wantedSize = size; }

private:
    unsigned int m_wantedSize;
};

class CHAChunkMgr {
public:
    // Kind that selects the indexed forms of search and write.
    enum { KIND_INDEXED = 255 };

    // manager is not owned.
    explicit CHAChunkMgr(CHAPageMgr* manager) : m_manager(manager) {}
    virtual ~CHAChunkMgr();
    CHAChunkMgr(const CHAChunkMgr&) = delete;
    CHAChunkMgr& operator=(const CHAChunkMgr&) = delete;

    // The chunk at (page, offset), or empty when its bytes cannot be reached.
    // Size 0: a new object of the prototype's class with the header word read
    // there. Otherwise a new object that takes the prototype's fields and the
    // size as its length.
    TOwnedPtr<CHAChunk> readChunk(CHAChunk& prototype, unsigned short page, unsigned short offset, unsigned int size);
    // The chunk after the current one, or empty at the end of the chain.
    TOwnedPtr<CHAChunk> next(CHAChunk& current, unsigned int kind);
    // The first chunk of the type that matches the prototype, loaded; empty
    // chunks passed on the way join the free list. Kind 255 searches the
    // index for the prototype's id.
    TOwnedPtr<CHAChunk> findChunk(CHAChunk& prototype, unsigned int type, unsigned int kind);
    // Room for the chunk: from the free list, else from a walk.
    TOwnedPtr<CHAChunk> findFreeChunk(CHAChunk& chunk, unsigned int kind);
    // Stores the chunk in place of found (null: anywhere there is room); 400
    // when there is none, 200 when the drive cannot be read.
    STATUS writeChunk(CHAChunk* found, CHAChunk& chunk, unsigned int kind);
    // Places an indexed chunk on a page of its own and records it in the index.
    STATUS allocateIndexed(unsigned int id, CHAActiveChunk& chunk);
    // Keeps an empty chunk (its cursor moves to the list) for later writes.
    void addEmptyChunk(CHAChunk& chunk);
    // Forgets the free list; the end of a transaction.
    void clear();
    // Joins free chunks that follow one another.
    void defragment();

    const std::list<std::unique_ptr<CHAEmptyChunk> >& getFreeList() const { return m_free; }

private:
    // A new object of the chunk's class with its fields at (page, offset) and
    // the length; only the header bytes need to be reachable.
    TOwnedPtr<CHAChunk> chunkAt(CHAChunk& chunk, unsigned short page, unsigned short offset, unsigned int length);
    // Writes an empty chunk header of the length at (page, offset).
    STATUS writeEmptyAt(unsigned short page, unsigned int offset, unsigned int length);
    // Drops the free-list elements at (page, offset): that place is written.
    void forgetFree(unsigned short page, unsigned short offset);

    CHAPageMgr* m_manager;  // not owned
    std::list<std::unique_ptr<CHAEmptyChunk> > m_free;
};

}  // namespace vorn
