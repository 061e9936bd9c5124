#pragma once
// Seeding of the C runtime's pseudo-random generator, whose state is kept per
// thread: each thread that draws from rand() is seeded once.
//
// Host key material, challenges and secrets do not come from rand() (see
// SystemRandom.h); the seeding serves the remaining users of the generator.

namespace vorn {

// Seeds the calling thread's generator with the calendar time in seconds plus
// the milliseconds since the system started, unless its thread id is among
// the ids seeded before. The ids are kept for the life of the process.
void seedRandomForThread();

}  // namespace vorn
