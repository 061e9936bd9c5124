#pragma once
// Random bytes from the operating system's cryptographic generator
// (CryptGenRandom). Host key material, challenges and secrets are drawn from
// here, never from the C runtime's generator.

namespace vorn {

// Fills the buffer. False, with the buffer zeroed, when the system generator
// is not available.
bool getSystemRandomBytes(void* buffer, unsigned int length);

}  // namespace vorn
