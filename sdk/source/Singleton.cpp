/*
 * Keeps the array of lifetime trackers behind the singletons. A registration first grows the
 * array, then inserts in sorted place and adds one at-exit entry; each entry later removes and
 * deletes the last tracker. Nothing here takes a lock.
 */
#include "Singleton.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace vorn {
namespace implementation {

namespace {

// Plain data, so that it needs no construction and is never destroyed: the
// at-exit entries may run after every static destructor.
CLifeTimeTracker** g_trackers = nullptr;
unsigned int g_trackerCount = 0;

}  // namespace

void GrowTrackerArray() {
    void* grown = std::realloc(g_trackers, sizeof(CLifeTimeTracker*) * (g_trackerCount + 1));
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    g_trackers = static_cast<CLifeTimeTracker**>(grown);
}

void InsertTracker(CLifeTimeTracker* tracker) {
    CLifeTimeTracker** end = g_trackers + g_trackerCount;
    // The first tracker of smaller longevity marks the place: with 5, 3, 3, 1 in the array, a new
    // 3 goes to index 3, before the 1.
    CLifeTimeTracker** pos = std::upper_bound(g_trackers, end, tracker, CLifeTimeTracker::Compare);
    std::copy_backward(pos, end, end + 1);
    *pos = tracker;
    ++g_trackerCount;
    std::atexit(AtExitFn);
}

void AtExitFn() {
    if (g_trackerCount == 0) {
        return;
    }
    CLifeTimeTracker* tracker = g_trackers[--g_trackerCount];
    if (g_trackerCount == 0) {
        std::free(g_trackers);
        g_trackers = nullptr;
    } else {
        void* shrunk = std::realloc(g_trackers, sizeof(CLifeTimeTracker*) * g_trackerCount);
        if (shrunk != nullptr) {
            g_trackers = static_cast<CLifeTimeTracker**>(shrunk);
        }
    }
    // Deleted last, when count and array agree again, so a destructor that registers another
    // singleton finds a usable array.
    delete tracker;
}

unsigned int TrackerCount() {
    return g_trackerCount;
}

}  // namespace implementation
}  // namespace vorn
