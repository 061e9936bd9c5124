// Costs of the SDK's crypto primitives, one line each:
//   <name>: <microseconds per operation> us (<operations> ops)
// compare.py prints them beside OpenSSL's figures for the same sizes.

#include "MD5.h"
#include "RSA.h"
#include "Rijndeal.h"
#include "SystemRandom.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// The counter has no meaningful zero point, so only the difference of two results is a duration.
double seconds() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Runs the operation at least minimumRuns times and for at least minimumSeconds.
void measure(const char* name, int minimumRuns, double minimumSeconds, const std::function<void()>& operation) {
    operation();  // warm up
    // The clock starts after the warm-up call, which is not counted in runs either.
    const double start = seconds();
    int runs = 0;
    double elapsed = 0;
    // The loop goes on until both minimums are met. With 50 runs and 1.0 s, a 15 us operation runs
    // about 66,000 times, while one of 100 ms stops after 50 runs, at 5 s.
    do {
        operation();
        ++runs;
        elapsed = seconds() - start;
    } while (runs < minimumRuns || elapsed < minimumSeconds);
    // The mean includes the std::function call and the clock reading of each run, which weighs
    // most on the shortest operations. For example, 1.0 s over 20000 runs prints 50.0 us.
    std::printf("%s: %.1f us (%d ops)\n", name, elapsed * 1e6 / runs, runs);
    std::fflush(stdout);
}

}  // namespace

int main() {
    const unsigned char e3[4] = {3, 0, 0, 0};
    const unsigned char e65537[4] = {1, 0, 1, 0};
    unsigned char e16[64];
    for (int i = 0; i < 16; ++i) std::memcpy(e16 + 4 * i, e65537, 4);

    unsigned char n[64], crtKey[160], plainN[64], d[64], x[64], y[64];
    // Two separate keys are needed: a CRT key for 65537 and a plain key for 3, each with its own
    // modulus.
    if (!vorn::rsaGenerateKey(n, crtKey, e65537, 1, true) || !vorn::rsaGenerateKey(plainN, d, e3, 1, false)) {
        std::printf("key generation failed\n");
        return 1;
    }
    vorn::getSystemRandomBytes(x, sizeof x);
    // Clearing the top two bits keeps x below 2^510, and so below any modulus with bit 511 set.
    x[63] &= 0x3F;

    measure("rsa512 private CRT (e=65537 key)", 200, 1.0, [&] { vorn::rsaProcess(x, crtKey, 160, nullptr, true, y); });
    measure("rsa512 private plain (e=3 key)", 100, 1.0, [&] { vorn::rsaProcess(x, d, 64, plainN, false, y); });
    measure("rsa512 public e=65537", 1000, 1.0, [&] { vorn::rsaModExp(x, n, e65537, 1, y); });
    measure("rsa512 public e=3", 1000, 1.0, [&] { vorn::rsaPublicExp3(x, plainN, y); });
    measure("rsa512 public 16-word e", 100, 1.0, [&] { vorn::rsaModExp(x, n, e16, 16, y); });
    // Key generation overwrites n and crtKey, and later plainN and d, so these measurements come
    // after those that use the first keys.
    measure("rsa512 keygen CRT e=65537", 20, 2.0, [&] { vorn::rsaGenerateKey(n, crtKey, e65537, 1, true); });
    measure("rsa512 keygen CRT 16-word e", 20, 2.0, [&] { vorn::rsaGenerateKey(n, crtKey, e16, 16, true); });
    measure("rsa512 keygen plain e=3", 20, 2.0, [&] { vorn::rsaGenerateKey(plainN, d, e3, 1, false); });

    std::vector<unsigned char> buffer(64 * 1024);
    vorn::getSystemRandomBytes(buffer.data(), static_cast<unsigned int>(buffer.size()));
    {
        // The first bytes of x serve as the key. encrypt takes no key argument; this object stays
        // alive in the block for the whole measurement.
        vorn::CRijndealKey key(x);
        measure("aes128 ecb encrypt 64 KiB", 50, 1.0, [&] {
            // Encryption is in place, so each run works on the output of the previous one and the
            // size stays the same.
            vorn::CRijndeal::encrypt(buffer.data(), buffer.data(), static_cast<unsigned int>(buffer.size()));
        });
    }
    measure("md5 64 KiB", 50, 1.0, [&] {
        // Each run hashes from a fresh context, so the figure covers setup and final padding as
        // well as the 64 KiB.
        MD5_CTX context;
        unsigned char digest[16];
        MD5Init(&context);
        MD5Update(&context, buffer.data(), static_cast<unsigned int>(buffer.size()));
        MD5Final(digest, &context);
    });
    return 0;
}
