/*
 * Holds the settings of one domain in a reference-counted Body that copies share until one of them
 * is changed. Each setter goes through detach, which gives the object a Body of its own first, so
 * a change does not show in other copies. The list hands out its entries by index and answers a
 * bad index with a stand-alone entry whose status is kStatusIllegalDomainAddress. The last
 * function turns a mount point letter into a domain index and remembers it in the address.
 */
#include "DomainCfg.h"

#include "LogHandler.h"
#include "SDKUtils.h"
#include "UFDImpl.h"

#include <cwchar>
#include <iterator>
#include <new>

namespace vorn {

struct CDomainCfg::Body {
    unsigned int type;
    unsigned short flags;
    unsigned long long size;
    unsigned char lun;
    unsigned char index;
    STATUS status;
    std::wstring name;
    // Number of CDomainCfg objects that point at this Body; the one that brings it to 0 deletes
    // it.
    int references;
};

namespace {

const wchar_t kNoName[] = L"";

}  // namespace

CDomainCfg::CDomainCfg(unsigned int type, unsigned long long size, unsigned short flags)
    : m_pImpl(new (std::nothrow) Body) {
    vex_assert(m_pImpl);
    // Without a Body the object stays usable: setters do nothing, and getters return defaults,
    // with kStatusInternalError as the status.
    if (m_pImpl == nullptr) return;
    m_pImpl->type = type;
    m_pImpl->flags = flags;
    m_pImpl->size = size;
    m_pImpl->lun = UNKNOWN;
    m_pImpl->index = UNKNOWN;
    m_pImpl->status = kStatusOk;
    m_pImpl->references = 1;
}

// Copies the pointer and not the settings, so a copy costs no allocation.
CDomainCfg::CDomainCfg(const CDomainCfg& other) : m_pImpl(other.m_pImpl) {
    vex_assert(m_pImpl);
    if (m_pImpl != nullptr) ++m_pImpl->references;
}

CDomainCfg& CDomainCfg::operator=(const CDomainCfg& other) {
    // Needed for self-assignment: with a count of 1, release would delete the very Body that is to
    // be taken over.
    if (m_pImpl == other.m_pImpl) return *this;
    release();
    m_pImpl = other.m_pImpl;
    vex_assert(m_pImpl);
    if (m_pImpl != nullptr) ++m_pImpl->references;
    return *this;
}

CDomainCfg::~CDomainCfg() {
    release();
}

void CDomainCfg::release() {
    if (m_pImpl != nullptr && --m_pImpl->references == 0) delete m_pImpl;
    m_pImpl = nullptr;
}

// Makes the Body exclusive before a write. With three objects sharing one, the caller leaves with
// a copy counted 1 and the other two keep the old one at 2. On false the setter drops its change,
// and the shared Body is unaffected.
bool CDomainCfg::detach() {
    if (m_pImpl == nullptr) return false;
    if (m_pImpl->references == 1) return true;
    Body* own = new (std::nothrow) Body(*m_pImpl);
    vex_assert(own);
    if (own == nullptr) return false;
    // The copy took over the old count as well, so it has to be set back to its single owner.
    own->references = 1;
    // Done only after the allocation succeeded; a count lowered earlier would be too small if the
    // object kept the shared Body.
    --m_pImpl->references;
    m_pImpl = own;
    return true;
}

void CDomainCfg::setType(unsigned int type) {
    if (detach()) m_pImpl->type = type;
}

void CDomainCfg::setSize(unsigned long long size) {
    if (detach()) m_pImpl->size = size;
}

void CDomainCfg::addFlags(unsigned short flags) {
    if (detach()) m_pImpl->flags = static_cast<unsigned short>(m_pImpl->flags | flags);
}

void CDomainCfg::setLun(unsigned char lun) {
    if (detach()) m_pImpl->lun = lun;
}

void CDomainCfg::setDrive(unsigned char domainIndex) {
    if (detach()) m_pImpl->index = domainIndex;
}

void CDomainCfg::setStatus(STATUS status) {
    if (detach()) m_pImpl->status = status;
}

void CDomainCfg::setName(const wchar_t* name) {
    if (!detach()) return;
    if (name == nullptr) {
        m_pImpl->name.clear();
        return;
    }
    // Longer names are cut to NAME_LEN characters, and the source is not read beyond that, so it
    // needs no terminator within that length.
    m_pImpl->name.assign(name, wcsnlen(name, NAME_LEN));
}

unsigned int CDomainCfg::getType() const {
    return m_pImpl != nullptr ? m_pImpl->type : 0;
}

unsigned long long CDomainCfg::getSize() const {
    return m_pImpl != nullptr ? m_pImpl->size : 0;
}

unsigned short CDomainCfg::getFlags() const {
    return m_pImpl != nullptr ? m_pImpl->flags : 0;
}

// The pointer refers to the Body's own string, so it is valid only until the name is changed or
// the Body is deleted.
const wchar_t* CDomainCfg::getName() const {
    return m_pImpl != nullptr ? m_pImpl->name.c_str() : kNoName;
}

unsigned char CDomainCfg::getLun() const {
    return m_pImpl != nullptr ? m_pImpl->lun : static_cast<unsigned char>(UNKNOWN);
}

unsigned char CDomainCfg::getDrive() const {
    return m_pImpl != nullptr ? m_pImpl->index : static_cast<unsigned char>(UNKNOWN);
}

STATUS CDomainCfg::getStatus() const {
    return m_pImpl != nullptr ? m_pImpl->status : kStatusInternalError;
}

void CDomainCfg::getDriveAndName(CDomainAddress* address) const {
    if (address == nullptr) return;
    address->domainIndex = getDrive();
    const wchar_t* name = getName();
    // The length is capped at MOUNT_POINT_LEN and the terminator goes after it, so mountPoint
    // needs room for MOUNT_POINT_LEN + 1 characters.
    const size_t length = wcsnlen(name, CDomainAddress::MOUNT_POINT_LEN);
    wmemcpy(address->mountPoint, name, length);
    address->mountPoint[length] = L'\0';
}

// ---- CDomainCfgList

namespace {

CDomainCfg makeInvalidEntry() {
    CDomainCfg entry(0, 0, 0);
    entry.setStatus(kStatusIllegalDomainAddress);
    return entry;
}

// Read-only callers share one entry, set once and never written again.
const CDomainCfg& sharedInvalidEntry() {
    static const CDomainCfg entry = makeInvalidEntry();
    return entry;
}

// A caller that may change what it gets receives its thread's own entry,
// fresh at every call. The thread keeps a pointer: the 32-bit runtime calls
// destructors of thread-local objects wrongly when a thread ends, so the
// entry is made once per thread and never destroyed.
CDomainCfg& freshInvalidEntry() {
    thread_local CDomainCfg* entry = nullptr;
    // Created on the thread's first bad index; later calls reuse the object and overwrite its
    // contents, so a reference from an earlier call sees the reset too.
    if (entry == nullptr) entry = new CDomainCfg(0, 0, 0);
    *entry = makeInvalidEntry();
    return *entry;
}

}  // namespace

void CDomainCfgList::push_back(const CDomainCfg& entry) {
    m_entries.push_back(entry);
}

// Writes through the result of a bad index do not reach the list. Callers can recognise that case
// by the entry's status.
CDomainCfg& CDomainCfgList::at(size_t index) {
    if (index >= m_entries.size()) return freshInvalidEntry();
    return *std::next(m_entries.begin(), static_cast<std::ptrdiff_t>(index));
}

const CDomainCfg& CDomainCfgList::at(size_t index) const {
    if (index >= m_entries.size()) return sharedInvalidEntry();
    return *std::next(m_entries.begin(), static_cast<std::ptrdiff_t>(index));
}

bool CDomainCfgList::erase(size_t index) {
    if (index >= m_entries.size()) return false;
    m_entries.erase(std::next(m_entries.begin(), static_cast<std::ptrdiff_t>(index)));
    return true;
}

// ---- resolveDomainIndex

unsigned char resolveDomainIndex(CDomainAddress* address, CUFDImpl* device) {
    if (address == nullptr) return CDomainAddress::UNKNOWN_INDEX;
    // An index that is already known wins, and the mount point is not looked at.
    if (address->domainIndex != CDomainAddress::UNKNOWN_INDEX) return address->domainIndex;
    if (device == nullptr) return address->domainIndex;

    wchar_t letter = address->mountPoint[0];
    if (letter >= L'a' && letter <= L'z') letter = static_cast<wchar_t>(letter - L'a' + L'A');
    if (letter < L'A' || letter > L'Z') return address->domainIndex;
    // The letter must belong to this device: 'f' becomes F, bit 5, and is tested with mask 0x20.
    // Otherwise the index stays unknown.
    if ((device->driveLetters() & (1u << (letter - L'A'))) == 0) return address->domainIndex;

    // Stored in the address, so a later call with the same address returns at once if the lookup
    // found an index.
    address->domainIndex = CSDKUtils::getDomainIndexByDriveLetter(letter, device);
    return address->domainIndex;
}

}  // namespace vorn
