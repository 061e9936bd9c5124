/*
 * Replaces the program's operator new and delete with a heap that can place a block directly
 * before a no-access page. The new operators go through allocate, which fences the block if the
 * calling thread is the armed one and otherwise uses malloc. The delete operators go through
 * release, which looks the address up in a set of fenced blocks to choose between the two ways of
 * freeing. The set and the cache of released regions are shared by all threads under one lock,
 * which has to exist before disarm is called.
 */
#include "FencedHeap.h"

#include <windows.h>

#include <cstdlib>
#include <new>

namespace fuzz {
namespace heap {

namespace {

const std::size_t kPage = 4096;
const unsigned int kSlots = 1u << 16;

// Holds one thread id, 0 for none, so arming a second thread disarms the first.
volatile DWORD g_armedThread = 0;
volatile LONG g_live = 0;
CRITICAL_SECTION g_lock;
bool g_lockReady = false;
// Open-addressing set of the fenced blocks' start addresses (0 free, 1 gone).
std::size_t g_slots[kSlots];
unsigned int g_tombstones = 0;

// Called at the start of allocate, release and arm, because static constructors may allocate
// before this file's own code has run.
void ensureLock() {
    // The first allocation comes before any thread is started.
    if (!g_lockReady) {
        ::InitializeCriticalSection(&g_lock);
        g_lockReady = true;
    }
}

unsigned int slotOf(std::size_t address) {
    // The low three bits are dropped before the multiplication, and the mask keeps the result
    // below kSlots, which must stay a power of two.
    return static_cast<unsigned int>((address >> 3) * 2654435761u) & (kSlots - 1);
}

// Takes the first slot that is free or gone, without looking for a duplicate: a live block's
// address can't be handed out twice. False means that all slots hold live blocks.
bool insert(std::size_t address) {
    for (unsigned int i = 0, s = slotOf(address); i < kSlots; ++i, s = (s + 1) & (kSlots - 1)) {
        if (g_slots[s] <= 1) {
            if (g_slots[s] == 1) --g_tombstones;
            g_slots[s] = address;
            return true;
        }
    }
    return false;
}

bool erase(std::size_t address) {
    for (unsigned int i = 0, s = slotOf(address); i < kSlots; ++i, s = (s + 1) & (kSlots - 1)) {
        // A free slot ends the search, since insert would have used it.
        if (g_slots[s] == 0) return false;
        if (g_slots[s] == address) {
            // Marked gone and not free: a 0 here would cut off entries that were placed further
            // along the same probe path.
            g_slots[s] = 1;
            ++g_tombstones;
            return true;
        }
    }
    return false;
}

// Released regions of one to kCachedPages committed pages, kept with their
// no-access page for the next block of that size: the system's calls are the
// costly part of a fenced allocation.
const unsigned int kCachedPages = 4;
const unsigned int kCachePerSize = 2048;
// Fixed arrays, as a container would call operator new from inside the heap itself.
void* g_cache[kCachedPages][kCachePerSize];
unsigned int g_cached[kCachedPages];

void* takeRegion(std::size_t committed) {
    const std::size_t pages = committed / kPage;
    if (pages >= 1 && pages <= kCachedPages) {
        ::EnterCriticalSection(&g_lock);
        // The cache works as a stack, so the region released last is reused first. It still holds
        // the old block's bytes, while fresh memory from VirtualAlloc is zeroed.
        void* base = g_cached[pages - 1] > 0 ? g_cache[pages - 1][--g_cached[pages - 1]] : nullptr;
        ::LeaveCriticalSection(&g_lock);
        if (base != nullptr) return base;
    }
    void* base = ::VirtualAlloc(nullptr, committed + kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (base == nullptr) return nullptr;
    DWORD old = 0;
    ::VirtualProtect(static_cast<unsigned char*>(base) + committed, kPage, PAGE_NOACCESS, &old);
    return base;
}

void giveRegion(void* base, std::size_t committed) {
    const std::size_t pages = committed / kPage;
    if (pages >= 1 && pages <= kCachedPages) {
        ::EnterCriticalSection(&g_lock);
        const bool kept = g_cached[pages - 1] < kCachePerSize;
        if (kept) g_cache[pages - 1][g_cached[pages - 1]++] = base;
        ::LeaveCriticalSection(&g_lock);
        if (kept) return;
    }
    ::VirtualFree(base, 0, MEM_RELEASE);
}

void* fencedAlloc(std::size_t size) {
    // Rounds up to whole pages, with one page for size 0: 5000 bytes give 8192, and the block then
    // starts 3192 bytes into the region.
    const std::size_t committed = (size + kPage - 1) / kPage * kPage + (size == 0 ? kPage : 0);
    void* base = takeRegion(committed);
    if (base == nullptr) return nullptr;
    unsigned char* guard = static_cast<unsigned char*>(base) + committed;
    // A zero-sized block still needs an address of its own.
    unsigned char* block = guard - (size == 0 ? 1 : size);
    ::EnterCriticalSection(&g_lock);
    const bool kept = insert(reinterpret_cast<std::size_t>(block));
    ::LeaveCriticalSection(&g_lock);
    if (!kept) {
        giveRegion(base, committed);
        // With the set full, a fenced block could not be recognised on release, so this one comes
        // from malloc.
        return std::malloc(size == 0 ? 1 : size);
    }
    ::InterlockedIncrement(&g_live);
    return block;
}

void* allocate(std::size_t size) {
    ensureLock();
    if (g_armedThread != 0 && g_armedThread == ::GetCurrentThreadId()) {
        void* block = fencedAlloc(size);
        // If no region can be had, the request falls through to malloc.
        if (block != nullptr) return block;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void release(void* block) {
    if (block == nullptr) return;
    ensureLock();
    ::EnterCriticalSection(&g_lock);
    // Taken out of the set before the region is given back, or another thread could get the same
    // address while the old entry still stands.
    const bool fenced = erase(reinterpret_cast<std::size_t>(block));
    ::LeaveCriticalSection(&g_lock);
    if (!fenced) {
        std::free(block);
        return;
    }
    ::InterlockedDecrement(&g_live);
    // The committed pages run from the region's start to its no-access page.
    MEMORY_BASIC_INFORMATION info;
    if (::VirtualQuery(block, &info, sizeof info) == 0) return;
    // The query starts at the block's page and stops where the protection changes, so its end is
    // the no-access page. Subtracting the allocation base gives the committed size that giveRegion
    // expects.
    const std::size_t end = reinterpret_cast<std::size_t>(info.BaseAddress) + info.RegionSize;
    giveRegion(info.AllocationBase, end - reinterpret_cast<std::size_t>(info.AllocationBase));
}

}  // namespace

void arm() {
    ensureLock();
    g_armedThread = ::GetCurrentThreadId();
}

void disarm() {
    g_armedThread = 0;
    // Freed slots lengthen every search: rebuild the set now and then.
    ::EnterCriticalSection(&g_lock);
    // Rebuilds once more than 16384 of the 65536 slots are marked gone. The lock is held
    // throughout, since the set is empty for a while.
    if (g_tombstones > kSlots / 4) {
        // Static, because an array of this size would take a large part of a thread's stack.
        static std::size_t live[kSlots];
        unsigned int n = 0;
        for (unsigned int s = 0; s < kSlots; ++s)
            if (g_slots[s] > 1) live[n++] = g_slots[s];
        for (unsigned int s = 0; s < kSlots; ++s) g_slots[s] = 0;
        g_tombstones = 0;
        for (unsigned int i = 0; i < n; ++i) insert(live[i]);
    }
    ::LeaveCriticalSection(&g_lock);
}

// A Pause inside another one finds the thread disarmed, remembers that and changes nothing at its
// end, so fencing returns with the outer one.
Pause::Pause() : m_wasArmed(g_armedThread != 0 && g_armedThread == ::GetCurrentThreadId()) {
    if (m_wasArmed) g_armedThread = 0;
}

Pause::~Pause() {
    if (m_wasArmed) g_armedThread = ::GetCurrentThreadId();
}

unsigned long liveBlocks() {
    return static_cast<unsigned long>(g_live);
}

}  // namespace heap
}  // namespace fuzz

void* operator new(std::size_t size) {
    void* block = fuzz::heap::allocate(size);
    // Reached only when malloc has failed too.
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* operator new[](std::size_t size) {
    void* block = fuzz::heap::allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return fuzz::heap::allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return fuzz::heap::allocate(size);
}

void operator delete(void* block) noexcept {
    fuzz::heap::release(block);
}

void operator delete[](void* block) noexcept {
    fuzz::heap::release(block);
}

// The size isn't needed: release finds out by address how the block was made.
void operator delete(void* block, std::size_t) noexcept {
    fuzz::heap::release(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    fuzz::heap::release(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
    fuzz::heap::release(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
    fuzz::heap::release(block);
}
