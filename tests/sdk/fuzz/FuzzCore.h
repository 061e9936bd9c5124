#pragma once
// The fuzz program's core: a seeded generator, the mutations of valid
// replies, replies placed at the end of a committed page followed by a
// no-access page, and the run of one parser's cases with its checks.

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

typedef std::vector<unsigned char> Bytes;

// splitmix64: small, seedable, the same sequence on every machine.
class Prng {
public:
    explicit Prng(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next();
    // Uniform in [0, bound); 0 for a bound of 0.
    std::uint32_t below(std::uint32_t bound);
    bool oneIn(std::uint32_t n) { return below(n) == 0; }
    unsigned char byte() { return static_cast<unsigned char>(next()); }

private:
    std::uint64_t m_state;
};

// Where a reply keeps a length (or count) field, for the length-field edits.
struct LengthField {
    unsigned int offset;
    unsigned int size;  // 1, 2 or 4 bytes, little-endian
};

// Mutates a valid reply: bit flips, byte sets, truncation, extension and
// length-field edits, one to four of them. One reply in eight is left valid.
Bytes mutate(Prng& rng, const Bytes& valid, const std::vector<LengthField>& fields = {},
             unsigned int maxSize = 0x10000);

// A copy of the bytes at the very end of committed memory followed by a
// PAGE_NOACCESS page: any read past the last byte faults. An empty reply
// points at the no-access page itself.
class GuardedBytes {
public:
    explicit GuardedBytes(const Bytes& bytes);
    GuardedBytes(const void* bytes, std::size_t size);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    unsigned char* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    void* m_base;
    unsigned char* m_data;
    std::size_t m_size;
};

// A wide text, ended by its 0, at the end of guarded memory.
class GuardedText {
public:
    explicit GuardedText(const std::wstring& text);
    const wchar_t* c_str() const { return reinterpret_cast<const wchar_t*>(m_bytes.data()); }

private:
    static Bytes bytesOf(const std::wstring& text);
    GuardedBytes m_bytes;
};

// Little-endian helpers for building valid replies.
void put16(Bytes& b, std::size_t at, unsigned int value);
void put32(Bytes& b, std::size_t at, std::uint32_t value);
void append16(Bytes& b, unsigned int value);
void append32(Bytes& b, std::uint32_t value);
Bytes wideBytes(const std::wstring& text, bool withTerminator);
// A wide text made from mutated bytes (an odd byte dropped, 0 characters kept).
std::wstring wideOf(const Bytes& bytes);

// One case of a parser: its generator and the checks it makes.
class Case {
public:
    Case(const char* parser, std::uint64_t seed, unsigned long number);
    Prng& rng() { return m_rng; }
    unsigned long number() const { return m_number; }
    // A check of the parser's contract; a failed one is reported with the
    // case's replay command and makes the run fail.
    void expect(bool condition, const char* text);

private:
    const char* m_parser;
    std::uint64_t m_seed;
    unsigned long m_number;
    Prng m_rng;
};

typedef void (*ParserFn)(Case& c);

struct Parser {
    const char* name;
    ParserFn run;
};

// Parsers register themselves at start-up.
struct ParserRegistration {
    ParserRegistration(const char* name, ParserFn run);
};
const std::vector<Parser>& parsers();

#define FUZZ_PARSER(name, fn) static ::fuzz::ParserRegistration fuzzRegistration_##fn(name, fn)

// The seed of case n of a parser for the run's seed.
std::uint64_t caseSeed(std::uint64_t runSeed, const char* parser, unsigned long n);

// Failed checks so far.
unsigned long failures();

// What the crash and watchdog reports name: set around each case.
void beginCase(const char* parser, std::uint64_t runSeed, unsigned long n);
void endCase();
// Installs the unhandled-exception report and the watchdog (a case that runs
// longer than limitMs is reported as an endless loop and ends the process).
void installGuards(unsigned long limitMs);

}  // namespace fuzz
