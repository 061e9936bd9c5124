#pragma once
// Domains of a smart drive as values: one domain (CDomainCfg, a
// reference-counted handle with copy on write), a list of them, and the
// compact address by which a caller names the domain an operation works on.
// The values are not thread-safe: a value and its copies belong to one thread
// at a time.

#include "Status.h"

#include <list>
#include <string>

namespace vorn {

class CUFDImpl;

// The domain index (0xFF when not known) and the root of the domain's drive
// letter ("E:\"), up to MOUNT_POINT_LEN characters and always terminated.
struct CDomainAddress {
    enum { MOUNT_POINT_LEN = 256 };
    enum : unsigned char { UNKNOWN_INDEX = 0xFF };

    unsigned char domainIndex;
    wchar_t mountPoint[MOUNT_POINT_LEN + 1];
};

class CDomainCfg {
public:
    enum : unsigned char { UNKNOWN = 0xFF };
    enum { NAME_LEN = CDomainAddress::MOUNT_POINT_LEN };

    // LUN and index unknown, status 0, no name.
    CDomainCfg(unsigned int type, unsigned long long size, unsigned short flags);
    // Shares the other's body.
    CDomainCfg(const CDomainCfg& other);
    CDomainCfg& operator=(const CDomainCfg& other);
    ~CDomainCfg();

    // Copy on write, then change.
    void setType(unsigned int type);
    void setSize(unsigned long long size);
    // ORs the bits into the flags.
    void addFlags(unsigned short flags);
    void setLun(unsigned char lun);
    void setDrive(unsigned char domainIndex);
    void setStatus(STATUS status);
    // At most NAME_LEN characters; null clears the name.
    void setName(const wchar_t* name);

    // A value without a body answers 0, an empty name and the unknown bytes.
    unsigned int getType() const;
    unsigned long long getSize() const;
    unsigned short getFlags() const;
    const wchar_t* getName() const;
    unsigned char getLun() const;
    // The domain index.
    unsigned char getDrive() const;
    STATUS getStatus() const;
    // The domain index and the name into the address; nothing without an address.
    void getDriveAndName(CDomainAddress* address) const;

    // Whether two values share one body (for tests of the sharing).
    bool sharesBodyWith(const CDomainCfg& other) const { return m_pImpl == other.m_pImpl; }

private:
    struct Body;
    // Gives this value a body of its own; false when none could be made.
    bool detach();
    void release();

    Body* m_pImpl;  // shared, reference-counted
};

class CDomainCfgList {
public:
    CDomainCfgList() = default;
    ~CDomainCfgList() = default;

    // Appends a copy that shares the entry's body.
    void push_back(const CDomainCfg& entry);
    size_t size() const { return m_entries.size(); }
    // The entry at the position; past the end, an invalid entry (type 0, size
    // 0, flags 0, status 108): the const form's is shared and never written,
    // the other is the calling thread's own, made afresh at every such call.
    CDomainCfg& at(size_t index);
    const CDomainCfg& at(size_t index) const;
    // False, nothing removed, when the index is not below the size.
    bool erase(size_t index);
    void clear() { m_entries.clear(); }

private:
    std::list<CDomainCfg> m_entries;
};

// The domain index the address names. A known index is returned as it is;
// an unknown one is looked up by the mount point's drive letter among the
// drive's letters and written back into the address. 0xFF: the address names
// no domain.
unsigned char resolveDomainIndex(CDomainAddress* address, CUFDImpl* device);

}  // namespace vorn
