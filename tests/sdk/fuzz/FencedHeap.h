#pragma once
// The fuzz program's operator new: while a thread has armed it, each of its
// allocations gets memory of its own that ends exactly where a PAGE_NOACCESS
// page begins, so a parser that reads past a buffer it allocated (a command's
// reply buffer, a gathered chunk, a page image) faults at once. Alignment
// holds: an object's size is a multiple of its alignment. Memory allocated
// otherwise comes from malloc; delete tells the two apart.

namespace fuzz {
namespace heap {

// For the calling thread only.
void arm();
void disarm();
// Fenced blocks still allocated.
unsigned long liveBlocks();
// Allocations from plain memory for its life (the fuzz program's own
// bookkeeping), fenced again after it when they were.
class Pause {
public:
    Pause();
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

private:
    bool m_wasArmed;
};

}  // namespace heap
}  // namespace fuzz
