// The journal of device-change notifications of one root: one line per
// arrival, removal or resume, appended under the journal's lock, read by the
// notifier of every SDK process.

#include "sim/KeyValueFile.h"
#include "sim/NamedLock.h"
#include "sim/Pnp.h"
#include "sim/SimRoot.h"
#include "sim/Text.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

std::wstring journalFolder(const std::wstring& root) {
    return root + L"\\pnp";
}

std::wstring journalPath(const std::wstring& root) {
    return journalFolder(root) + L"\\events.log";
}

std::wstring counterPath(const std::wstring& root) {
    return journalFolder(root) + L"\\journal.ini";
}

std::wstring journalLockKey(const std::wstring& root) {
    // Upper-casing the full path lets processes that spell the root in different letter case share
    // one lock.
    return L"pnp-journal:" + upper(fullPath(root));
}

const char* kindName(BusEvent::Kind kind) {
    switch (kind) {
        case BusEvent::Arrival:
            return "arrival";
        case BusEvent::Removal:
            return "removal";
        case BusEvent::Resume:
            return "resume";
    }
    return "arrival";
}

bool parseLine(const std::string& line, BusEvent& e) {
    // sequence|kind|device type|class|unit mask|name
    size_t fields[5];
    // Records the positions of the first five separators, so the name may itself contain '|'. In
    // "7|removal|2|g|00000010|x" they are 1, 9, 11, 13 and 22, and the mask, read as hexadecimal,
    // is 16. With fewer than five the line is rejected.
    size_t at = 0;
    for (int i = 0; i < 5; ++i) {
        at = line.find('|', at);
        if (at == std::string::npos) return false;
        fields[i] = at++;
    }
    e.sequence = std::strtoull(line.substr(0, fields[0]).c_str(), nullptr, 10);
    std::string kind = line.substr(fields[0] + 1, fields[1] - fields[0] - 1);
    e.kind = kind == "removal" ? BusEvent::Removal : kind == "resume" ? BusEvent::Resume : BusEvent::Arrival;
    e.deviceType = (uint32_t)std::strtoul(line.substr(fields[1] + 1, fields[2] - fields[1] - 1).c_str(), nullptr, 10);
    e.classGuid = fromUtf8(line.substr(fields[2] + 1, fields[3] - fields[2] - 1));
    e.unitMask = (uint32_t)std::strtoul(line.substr(fields[3] + 1, fields[4] - fields[3] - 1).c_str(), nullptr, 16);
    e.name = fromUtf8(line.substr(fields[4] + 1));
    return true;
}

}  // namespace

// Numbers the events in place and writes them as one block. The lock is held from reading the
// counter to saving it, so that two writers do not hand out the same numbers. An empty list
// succeeds without touching the disk.
bool appendBusEvents(const std::wstring& root, std::vector<BusEvent>& events) {
    if (events.empty()) return true;
    // CreateDirectoryW makes one level at a time, so the root comes first. It also fails for a
    // folder that already exists, so the results are not checked.
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW(journalFolder(root).c_str(), nullptr);
    NamedLock lock(journalLockKey(root));
    KeyValueFile counter;
    counter.load(counterPath(root));
    uint64_t sequence = counter.getNumber("last");
    std::string text;
    for (BusEvent& e : events) {
        e.sequence = ++sequence;
        char head[96];
        std::snprintf(head, sizeof head, "%llu|%s|%u|", (unsigned long long)e.sequence, kindName(e.kind),
                      (unsigned)e.deviceType);
        char mask[16];
        std::snprintf(mask, sizeof mask, "|%08x|", (unsigned)e.unitMask);
        text += head + toUtf8(e.classGuid) + mask + toUtf8(e.name) + "\n";
    }
    HANDLE file = CreateFileW(journalPath(root).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, text.data(), (DWORD)text.size(), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != text.size()) return false;
    // Saved after the write, so a failed write leaves the stored counter where it was.
    counter.setNumber("last", sequence);
    return counter.save(counterPath(root));
}

// The caller keeps offset, a byte position, between calls; it moves past complete lines only. If
// 50 bytes are read from 100 and the last newline is at index 39, it becomes 140 and the other 10
// bytes are read again next time. A missing file leaves it unchanged.
std::vector<BusEvent> readBusEvents(const std::wstring& root, uint64_t& offset) {
    std::vector<BusEvent> events;
    HANDLE file = CreateFileW(journalPath(root).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return events;
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)offset;
    std::string text;
    if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    }
    CloseHandle(file);
    size_t pos = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', pos)) {
        BusEvent e;
        // A line that does not parse is dropped but still passed over, so it is not read again.
        if (parseLine(text.substr(pos, end - pos), e)) events.push_back(e);
        pos = end + 1;
    }
    offset += pos;
    return events;
}

uint64_t lastBusSequence(const std::wstring& root) {
    // Takes the writers' lock, so the number is not read in the middle of an append.
    NamedLock lock(journalLockKey(root));
    KeyValueFile counter;
    counter.load(counterPath(root));
    return counter.getNumber("last");
}

bool simulateResume(const std::wstring& root) {
    std::vector<BusEvent> events(1);
    // Kind is the one field set here; appendBusEvents supplies the sequence.
    events[0].kind = BusEvent::Resume;
    return appendBusEvents(root, events);
}

}  // namespace sim
