// qh_fuzz: feeds every parser of drive-supplied data with replies mutated
// from valid ones.
//
//   qh_fuzz [--count N] [--seed S] [--parser NAME] [--case K] [--limit-ms T] [--list]
//
// N cases per parser (default 2000), from the run's seed S (default: taken
// from the clock, and printed); --case K runs cases K to K + N - 1, so a
// reported case is replayed with --seed S --case K --count 1. A crash, a case
// running longer than T ms (default 30000) or a failed check ends the run
// with a non-zero exit code and the replay command.

#include "FencedHeap.h"
#include "FuzzCore.h"
#include "FuzzSeam.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: qh_fuzz [--count N] [--seed S] [--parser NAME] [--case K] [--limit-ms T] [--list]\n");
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long count = 2000;
    unsigned long first = 0;
    unsigned long limitMs = 30000;
    unsigned long long seed = 0;
    bool seedGiven = false;
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--list") {
            for (const fuzz::Parser& p : fuzz::parsers()) std::printf("%s\n", p.name);
            return 0;
        } else if (arg == "--count" && hasValue) {
            count = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--seed" && hasValue) {
            seed = std::strtoull(argv[++i], nullptr, 10);
            seedGiven = true;
        } else if (arg == "--parser" && hasValue) {
            only = argv[++i];
        } else if (arg == "--case" && hasValue) {
            first = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--limit-ms" && hasValue) {
            limitMs = std::strtoul(argv[++i], nullptr, 10);
        } else {
            return usage();
        }
    }
    if (!seedGiven) {
        LARGE_INTEGER now;
        ::QueryPerformanceCounter(&now);
        seed = static_cast<unsigned long long>(now.QuadPart) ^
               (static_cast<unsigned long long>(::GetCurrentProcessId()) << 40);
    }
    std::printf("qh_fuzz: seed %llu, %lu cases per parser from case %lu\n", seed, count, first);
    std::fflush(stdout);
    fuzz::installGuards(limitMs);

    unsigned long ran = 0;
    for (const fuzz::Parser& parser : fuzz::parsers()) {
        if (only != nullptr && std::strcmp(only, parser.name) != 0) continue;
        ++ran;
        const unsigned long before = fuzz::failures();
        for (unsigned long n = first; n < first + count; ++n) {
            fuzz::seam::resetHandles();
            fuzz::Case c(parser.name, fuzz::caseSeed(seed, parser.name, n), n);
            fuzz::beginCase(parser.name, seed, n);
            parser.run(c);
            fuzz::endCase();
        }
        std::printf("  %-28s %lu cases, %lu failed checks\n", parser.name, count, fuzz::failures() - before);
        std::fflush(stdout);
    }
    if (ran == 0) {
        std::fprintf(stderr, "qh_fuzz: no parser named %s (see --list)\n", only != nullptr ? only : "");
        return 64;
    }
    std::printf("qh_fuzz: %s (seed %llu)\n", fuzz::failures() == 0 ? "no faults" : "FAULTS FOUND", seed);
    return fuzz::failures() == 0 ? 0 : 1;
}
