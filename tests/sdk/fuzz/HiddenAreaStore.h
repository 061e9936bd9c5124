#pragma once
// The hidden-area store the fuzz program damages and reads, shared by the
// in-memory page drive and the smart drive behind the seam.

#include "FuzzCore.h"
#include "HATestDrive.h"

namespace vorn {
class CHAPageMgr;
}

namespace fuzz {

// A version-2 store: an index reserving one page, ini entries of every value
// type (one across pages), an empty chunk over the rest.
void buildStore(qh::test::HATestDrive& drive, Prng& rng);
// Mutates one to three pages (page 0 and the first data pages most often)
// and now and then the drive's version.
void damage(qh::test::HATestDrive& drive, Prng& rng);
// Probe, load, index, the whole chain, ini entries of each class, a write
// and the commit.
void exerciseStore(Case& c, vorn::CHAPageMgr& manager);

}  // namespace fuzz
