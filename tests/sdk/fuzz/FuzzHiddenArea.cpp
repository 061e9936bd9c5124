// The hidden area read from a drive whose pages are mutated: the version
// probe and load (with conversion), the index page, the chunk chain, ini
// entries of every value type, a write into the damaged store and the
// commit, over the in-memory page drive of the hidden-area tests.

#include "FuzzCore.h"

#include "HABuilder.h"
#include "HAChunk.h"
#include "HAIndex.h"
#include "HAIniEntry.h"
#include "HAPageMgr.h"
#include "HATestDrive.h"
#include "HAWrongVersionException.h"
#include "HiddenAreaStore.h"
#include "Status.h"

#include <memory>

namespace fuzz {

namespace {

using qh::test::HATestDrive;

// Builds a valid hidden area in memory, damages a few of its pages, and takes the page and chunk
// managers through a full session on it. The layout here and the lookups later share the same
// page, key and entry names, so an undamaged store lets each search find its entry. The session
// goes from version probe to load, index, chain walk, searches, write and commit, and a wrong
// version ends it early. Most steps have no check and only need to finish without a fault.
const unsigned short kIndexedPage = 7;
const unsigned int kIndexedKey = 0x1001;
// Chain bytes counted for each page, 4 fewer than the 512-byte page image.
const unsigned int kArea = 508;

}  // namespace

void buildStore(HATestDrive& drive, Prng& rng) {
    const std::set<unsigned short> reserved = {kIndexedPage};
    qh::test::formatBlank(drive.state, {qh::test::entry(kIndexedPage, kIndexedKey)});
    Bytes chain;
    const Bytes entries[] = {
        qh::test::iniBytes(2, "Sec", "Name", qh::test::textValue("value")),
        qh::test::iniBytes(1, "Sec", "Count", qh::test::intValue(7)),
        qh::test::iniBytes(3, "Bin", "Blob", qh::test::binaryValue(Bytes(100 + rng.below(700), 0x5A))),
        qh::test::iniBytes(0, "Raw", "", Bytes(3, 1)),
    };
    for (const Bytes& e : entries) chain.insert(chain.end(), e.begin(), e.end());
    // Two pages are left out: page 0, as the chain is laid from page 1, and the reserved index
    // page. The entries must total less than this, or the unsigned subtraction below wraps.
    const unsigned int free = (drive.state.pageCount - 2) * kArea;
    const Bytes tail = qh::test::emptyChunkBytes(free - static_cast<unsigned int>(chain.size()));
    chain.insert(chain.end(), tail.begin(), tail.end());
    qh::test::layBytes(drive.state, 1, 0, chain, reserved);
}

void damage(HATestDrive& drive, Prng& rng) {
    const unsigned int pages = 1 + rng.below(3);
    for (unsigned int i = 0; i < pages; ++i) {
        // A third of the draws go to pages 0 to 2, where damage meets the start of the store; the
        // rest spread over all pages. Draws can repeat, so three may hit a single page.
        const unsigned int page = rng.oneIn(3) ? rng.below(3) : rng.below(drive.state.pageCount);
        Bytes image = mutate(rng, drive.state.pages[page], {{0, 4}, {4 + 6, 2}, {4, 4}, {4 + 8, 2}}, 512);
        // Mutation may shorten the image, so it is filled with zeros back to a full page.
        image.resize(512, 0);
        drive.state.pages[page] = image;
    }
    if (rng.oneIn(8)) drive.state.version = static_cast<int>(rng.below(5));
}

void exerciseStore(Case& c, vorn::CHAPageMgr& manager) {
    vorn::CHABuilder::getVersion(manager);
    try {
        manager.load();
    } catch (const vorn::CHAWrongVersionException&) {
        return;
    }
    const unsigned int kind = manager.getDataPageKind();
    manager.lookupIndex(kIndexedKey);
    if (manager.getIndex() != nullptr) {
        c.expect(manager.getIndex()->getEntryCount() <= 50, "more index entries than the page holds");
        manager.getIndex()->isIndexedPage(kIndexedPage);
    }

    vorn::CHAChunkMgr chunks(&manager);
    // The whole chain, link by link: it must end.
    vorn::CHAEmptyChunk any;
    vorn::TOwnedPtr<vorn::CHAChunk> link = chunks.readChunk(any, 1, 0, 0);
    unsigned int links = 0;
    // A damaged link can point back into the chain. The cap turns such a loop into a failed check
    // instead of leaving it to the watchdog.
    while (link && links < 100000) {
        link->load();
        link = chunks.next(*link, kind);
        ++links;
    }
    c.expect(links < 100000, "the chunk chain does not end");

    vorn::CHAIniStrEntry text("Sec", "Name", nullptr);
    vorn::TOwnedPtr<vorn::CHAChunk> found = chunks.findChunk(text, vorn::CHAChunk::HA_CHUNKID_INI, kind);
    if (found) {
        auto* entry = dynamic_cast<vorn::CHAIniStrEntry*>(found.get());
        if (entry != nullptr && entry->getValue() != nullptr) {
            // Walking to the terminator touches the whole value, so one without an end runs out of
            // its memory here.
            const char* value = entry->getValue();
            while (*value != 0) ++value;
        }
    }
    vorn::CHAIniIntEntry number("Sec", "Count", 0);
    chunks.findChunk(number, vorn::CHAChunk::HA_CHUNKID_INI, kind);
    vorn::CHAIniBinEntry binary("Bin", "Blob", nullptr, 0);
    found = chunks.findChunk(binary, vorn::CHAChunk::HA_CHUNKID_INI, kind);
    if (found) {
        auto* entry = dynamic_cast<vorn::CHAIniBinEntry*>(found.get());
        if (entry != nullptr && entry->getValue() != nullptr) {
            unsigned int sum = 0;
            // The sum is unused; it makes the loop read each byte that the reported length claims.
            for (unsigned int i = 0; i < entry->getValueLength(); ++i) sum += entry->getValue()[i];
            (void)sum;
        }
    }
    vorn::CHAIniEntry raw("Raw", "");
    chunks.findChunk(raw, vorn::CHAChunk::HA_CHUNKID_INI, kind);

    // A write into the damaged store, then the commit.
    vorn::CHAIniStrEntry added("New", "Key", "a new value");
    const vorn::STATUS written = chunks.writeChunk(nullptr, added, kind);
    // Damage may make the write fail, but only with one of these statuses.
    c.expect(written == vorn::kStatusOk || written == vorn::kStatusHiddenAreaFull ||
                 written == vorn::kStatusCommunicationFailure || written == vorn::kStatusWrongParameters,
             "a write gave an unexpected status");
    chunks.defragment();
    manager.commit();
    // The chunk manager holds a pointer to the page manager, which the caller owns and which
    // outlives it.
    chunks.clear();
}

namespace {

void hiddenArea(Case& c) {
    HATestDrive drive(31, 2, 2);
    buildStore(drive, c.rng());
    damage(drive, c.rng());
    vorn::CHAPageMgr manager(drive.drive.get());
    exerciseStore(c, manager);
}

FUZZ_PARSER("hidden-area", hiddenArea);

}  // namespace

}  // namespace fuzz
