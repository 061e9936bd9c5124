#include "SeedRandom.h"

#include "ThreadMutex.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

namespace vorn {

namespace {

struct SeededThreads {
    CThreadMutex lock;
    std::vector<DWORD> ids;  // only ever added to
};

SeededThreads& seededThreads() {
    static SeededThreads record;
    return record;
}

// Built during static initialisation, before any thread draws.
SeededThreads& g_builtAtStart = seededThreads();

}  // namespace

void seedRandomForThread() {
    SeededThreads& record = seededThreads();
    CThreadMutexGuard guard(record.lock);
    const DWORD id = GetCurrentThreadId();
    for (DWORD seeded : record.ids) {
        if (seeded == id) return;
    }
    const std::uint32_t seed =
        static_cast<std::uint32_t>(std::time(nullptr)) + static_cast<std::uint32_t>(GetTickCount());
    std::srand(seed);
    try {
        record.ids.push_back(id);
    } catch (const std::bad_alloc&) {
        // The thread is seeded; it is merely seeded again next time.
    }
}

}  // namespace vorn
