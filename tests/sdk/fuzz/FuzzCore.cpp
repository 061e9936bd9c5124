/*
 * Runs the machinery around a fuzz case: random numbers, mutation of valid input, fenced copies,
 * and reports that let a case be repeated. Parsers register themselves in one list. beginCase
 * notes the case in g_current and arms the fenced heap for the calling thread, the parser then
 * runs on that thread, and endCase undoes both. A failed check is counted and the case goes on,
 * while a crash or a hang ends the process from the exception filter or the watchdog thread. Both
 * of these and the failed checks print a replay line taken from g_current.
 */
#include "FuzzCore.h"

#include "FencedHeap.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace fuzz {

namespace {

const std::size_t kPage = 4096;

// A static inside the function is built at the first call, so registrations from static
// constructors work in whatever order the source files are initialised.
std::vector<Parser>& parserList() {
    static std::vector<Parser> list;
    return list;
}

volatile LONG g_failures = 0;

// The case under way, for the crash and watchdog reports.
struct Current {
    const char* parser;
    // The seed of the whole run, not of the case: the replay line passes it with the case number,
    // from which caseSeed can be worked out again.
    std::uint64_t seed;
    unsigned long number;
    LARGE_INTEGER started;
    volatile LONG running;
};
Current g_current = {"", 0, 0, {}, 0};
unsigned long g_limitMs = 30000;

void printReplay(FILE* out) {
    std::fprintf(out, "  replay: qh_fuzz --parser %s --seed %llu --case %lu --count 1\n", g_current.parser,
                 static_cast<unsigned long long>(g_current.seed), g_current.number);
    std::fflush(out);
}

LONG WINAPI onUnhandled(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    std::fprintf(stderr, "FUZZ CRASH in parser %s, case %lu: exception 0x%08lx at %p", g_current.parser,
                 g_current.number, static_cast<unsigned long>(record->ExceptionCode), record->ExceptionAddress);
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2)
        std::fprintf(stderr, " (%s of %p)", record->ExceptionInformation[0] ? "write" : "read",
                     reinterpret_cast<void*>(record->ExceptionInformation[1]));
    std::fprintf(stderr, "\n");
    printReplay(stderr);
    ::ExitProcess(2);
    // ExitProcess doesn't return. The statement just gives the function its result.
    return EXCEPTION_EXECUTE_HANDLER;
}

DWORD WINAPI watchdog(LPVOID) {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    for (;;) {
        ::Sleep(200);
        // Polled every 200 ms, so a hang is reported up to that much after the limit.
        if (!g_current.running) continue;
        LARGE_INTEGER now;
        ::QueryPerformanceCounter(&now);
        const double ms = 1000.0 * static_cast<double>(now.QuadPart - g_current.started.QuadPart) /
                          static_cast<double>(frequency.QuadPart);
        // Looks at running again, as the case may have ended since the first test.
        if (g_current.running && ms > static_cast<double>(g_limitMs)) {
            std::fprintf(stderr, "FUZZ HANG in parser %s, case %lu: still running after %lu ms\n", g_current.parser,
                         g_current.number, g_limitMs);
            printReplay(stderr);
            ::ExitProcess(3);
        }
    }
}

}  // namespace

std::uint64_t Prng::next() {
    // The state advances by a fixed odd step and so takes all 2^64 values before it repeats. The
    // lines below mix a copy of it, so any seed will do, 0 included, and equal seeds give equal
    // sequences.
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint32_t Prng::below(std::uint32_t bound) {
    // A bound of 0 gives 0 and leaves the state as it was.
    return bound == 0 ? 0 : static_cast<std::uint32_t>(next() % bound);
}

namespace {

// Favours values at which length checks tend to go wrong: the real size and its neighbours, about
// twice the size, the largest value, and the first one that is negative when signed (0x80 for one
// byte). The result may be too large for the field. putWidth then keeps the low bytes, so 300 in a
// one-byte field becomes 44.
std::uint32_t interestingValue(Prng& rng, std::size_t size, unsigned int width) {
    const std::uint32_t top = width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    switch (rng.below(10)) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return static_cast<std::uint32_t>(size);
        case 3:
            return static_cast<std::uint32_t>(size + 1);
        case 4:
            return size > 0 ? static_cast<std::uint32_t>(size - 1) : 0;
        case 5:
            return top;
        case 6:
            return top / 2 + 1;
        case 7:
            return static_cast<std::uint32_t>(size * 2 + rng.below(64));
        case 8:
            return rng.below(1100);
        default:
            return static_cast<std::uint32_t>(rng.next()) & top;
    }
}

void putWidth(Bytes& b, std::size_t at, unsigned int width, std::uint32_t value) {
    // Lowest byte first. A field that reaches past the end is written as far as it fits, and the
    // buffer never grows.
    for (unsigned int i = 0; i < width && at + i < b.size(); ++i)
        b[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

Bytes mutate(Prng& rng, const Bytes& valid, const std::vector<LengthField>& fields, unsigned int maxSize) {
    Bytes b = valid;
    // One input in eight stays valid, so that the path for accepted data is exercised too.
    if (rng.oneIn(8)) return b;
    const unsigned int operations = 1 + rng.below(4);
    // Each operation works on the result of the one before, so a length field can be edited after
    // the data was cut.
    for (unsigned int i = 0; i < operations; ++i) {
        // With fields given, 5 and 6 both lead to the length edit. Without any, the numbers end at
        // 4 and the empty list is never indexed.
        switch (rng.below(fields.empty() ? 5 : 7)) {
            case 0:  // bit flip
                if (!b.empty())
                    b[rng.below(static_cast<std::uint32_t>(b.size()))] ^=
                        static_cast<unsigned char>(1u << rng.below(8));
                break;
            case 1: {  // byte set
                if (b.empty()) break;
                static const unsigned char values[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0x20, 0x0A};
                const unsigned char value = rng.oneIn(2) ? values[rng.below(sizeof values)] : rng.byte();
                b[rng.below(static_cast<std::uint32_t>(b.size()))] = value;
                break;
            }
            case 2:  // truncation
                // The new size runs from 0 to the present size, so the input can become empty.
                // That is why the operations that pick a byte test for it first.
                b.resize(rng.below(static_cast<std::uint32_t>(b.size() + 1)));
                break;
            case 3: {  // extension
                const unsigned int more = 1 + rng.below(rng.oneIn(4) ? 600 : 16);
                for (unsigned int n = 0; n < more && b.size() < maxSize; ++n)
                    b.push_back(rng.oneIn(3) ? 0 : rng.byte());
                break;
            }
            case 4: {  // a run of bytes set to one value
                if (b.empty()) break;
                const std::size_t at = rng.below(static_cast<std::uint32_t>(b.size()));
                const std::size_t run = 1 + rng.below(16);
                const unsigned char value = rng.oneIn(2) ? 0 : 0xFF;
                for (std::size_t n = at; n < b.size() && n < at + run; ++n) b[n] = value;
                break;
            }
            default: {  // length-field edit
                const LengthField& field = fields[rng.below(static_cast<std::uint32_t>(fields.size()))];
                putWidth(b, field.offset, field.size, interestingValue(rng, b.size(), field.size));
                break;
            }
        }
    }
    // No operation grows the data past maxSize, so this cuts only when valid was longer from the
    // start.
    if (b.size() > maxSize) b.resize(maxSize);
    return b;
}

GuardedBytes::GuardedBytes(const Bytes& bytes) : GuardedBytes(bytes.data(), bytes.size()) {}

GuardedBytes::GuardedBytes(const void* bytes, std::size_t size) : m_base(nullptr), m_data(nullptr), m_size(size) {
    // The last byte lies directly before the no-access page: 5000 bytes get 8192 and start at
    // offset 3192. Size 0 still commits a page, and m_data is then the no-access page itself. For
    // other sizes the start is as unaligned as the size makes it.
    const std::size_t committed = (size + kPage - 1) / kPage * kPage + (size == 0 ? kPage : 0);
    m_base = ::VirtualAlloc(nullptr, committed + kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (m_base == nullptr) {
        std::fprintf(stderr, "FUZZ: VirtualAlloc of %lu bytes failed\n", static_cast<unsigned long>(committed));
        ::ExitProcess(4);
    }
    DWORD old = 0;
    unsigned char* guard = static_cast<unsigned char*>(m_base) + committed;
    ::VirtualProtect(guard, kPage, PAGE_NOACCESS, &old);
    m_data = guard - size;
    // An empty vector may give a null pointer, which memcpy must not get even for 0 bytes.
    if (size != 0) std::memcpy(m_data, bytes, size);
}

GuardedBytes::~GuardedBytes() {
    ::VirtualFree(m_base, 0, MEM_RELEASE);
}

Bytes GuardedText::bytesOf(const std::wstring& text) {
    // The terminator is the last thing before the fence, so a reader that runs on past it faults.
    return wideBytes(text, true);
}

GuardedText::GuardedText(const std::wstring& text) : m_bytes(bytesOf(text)) {}

void put16(Bytes& b, std::size_t at, unsigned int value) {
    putWidth(b, at, 2, value);
}

void put32(Bytes& b, std::size_t at, std::uint32_t value) {
    putWidth(b, at, 4, value);
}

void append16(Bytes& b, unsigned int value) {
    b.push_back(static_cast<unsigned char>(value));
    b.push_back(static_cast<unsigned char>(value >> 8));
}

void append32(Bytes& b, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

Bytes wideBytes(const std::wstring& text, bool withTerminator) {
    Bytes b;
    for (wchar_t c : text) append16(b, static_cast<unsigned int>(c));
    if (withTerminator) append16(b, 0);
    return b;
}

std::wstring wideOf(const Bytes& bytes) {
    std::wstring text;
    // An odd last byte is dropped: five bytes give two characters. Zero characters are kept and
    // don't end the text.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) text += static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
    return text;
}

Case::Case(const char* parser, std::uint64_t seed, unsigned long number)
    : m_parser(parser), m_seed(seed), m_number(number), m_rng(seed) {}

// Returns after a failure too, so a parser must not rely on the condition in the code that
// follows.
void Case::expect(bool condition, const char* text) {
    if (condition) return;
    ::InterlockedIncrement(&g_failures);
    std::fprintf(stderr, "FUZZ CHECK FAILED in parser %s, case %lu: %s\n", m_parser, m_number, text);
    printReplay(stderr);
}

ParserRegistration::ParserRegistration(const char* name, ParserFn run) {
    parserList().push_back(Parser{name, run});
}

const std::vector<Parser>& parsers() {
    return parserList();
}

// Depends on the run seed, the parser's name and n alone, so a case can be replayed without those
// before it. Renaming a parser changes its cases. With n in the upper half of the state, different
// numbers under 2^32 always give different seeds.
std::uint64_t caseSeed(std::uint64_t runSeed, const char* parser, unsigned long n) {
    std::uint64_t h = 1469598103934665603ull;
    for (const char* p = parser; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    Prng mix(runSeed ^ h ^ (static_cast<std::uint64_t>(n) << 32));
    return mix.next();
}

unsigned long failures() {
    return static_cast<unsigned long>(g_failures);
}

void beginCase(const char* parser, std::uint64_t runSeed, unsigned long n) {
    g_current.parser = parser;
    g_current.seed = runSeed;
    g_current.number = n;
    ::QueryPerformanceCounter(&g_current.started);
    ::InterlockedExchange(&g_current.running, 1);
    heap::arm();
}

void endCase() {
    // Disarmed while the watchdog still counts, so the set's occasional rebuild falls within the
    // case's time.
    heap::disarm();
    ::InterlockedExchange(&g_current.running, 0);
}

void installGuards(unsigned long limitMs) {
    // Stored before the watchdog starts, since the thread reads it.
    g_limitMs = limitMs;
    ::SetUnhandledExceptionFilter(onUnhandled);
    HANDLE thread = ::CreateThread(nullptr, 0, watchdog, nullptr, 0, nullptr);
    // Closing the handle doesn't stop the thread, which runs until the process ends.
    if (thread != nullptr) ::CloseHandle(thread);
}

}  // namespace fuzz
