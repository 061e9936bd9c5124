// The smart drive's hidden area through its own page access: the page count
// from the cookie record's fields (asked again while its length changes, by a
// drive that may answer each query differently), the version, the protected
// index page and the data pages, all from mutated replies, then the whole
// store read and written as the in-memory drive's is.

#include "HiddenAreaStore.h"
#include "SmartDrive.h"

#include "HAPageMgr.h"
#include "HAUtilsQ7.h"
#include "VendorDeviceTraitsQ7.h"

namespace fuzz {

namespace {

vorn::CVendorDeviceTraitsQ7& traits() {
    static vorn::CVendorDeviceTraitsQ7 instance;
    return instance;
}

class SmartPageDrive : public SmartDrive {
public:
    SmartPageDrive(Prng& rng, qh::test::HADriveState& pages) : SmartDrive(rng), m_rng(rng), m_pages(pages) {
        unstableCookie = rng.oneIn(3);
        cookie = fewPages(cookie);
    }

    // The blank build writes every page the drive claims: thousands of pages
    // are slow work, not a fault, and are kept out of the cases.
    static Bytes fewPages(Bytes record) {
        if (le16(record, 6) > 1024) put16(record, 6, le16(record, 6) % 1024);
        return record;
    }

    ScsiReply answer(const unsigned char* cdb, unsigned long length) override {
        const unsigned int opcode = cdb[1] | (cdb[2] << 8);
        const unsigned int page = cdb[3] | (cdb[4] << 8);
        const unsigned int type = cdb[3] | (cdb[4] << 8);
        ScsiReply reply;
        if (opcode == 0x00 && type == 8 && unstableCookie) {
            // A record whose length changes from one query to the next.
            Bytes record = cookieRecord();
            record.resize(6 + 8, 0x55);
            put16(record, 4, 6 + m_rng.below(9));
            reply.data = prefix(fewPages(m_rng.oneIn(4) ? mutate(m_rng, record, {{4, 2}, {0, 2}}) : record), length);
        } else if (opcode == 0x61 || opcode == 0x63) {
            if (page >= m_pages.pages.size() || m_rng.oneIn(200)) {
                reply.status = 2;
            } else {
                reply.data = prefix(m_pages.pages[page], length);
            }
        } else if (opcode == 0x60 || opcode == 0x62) {
            if (m_rng.oneIn(100)) reply.status = 2;
        } else {
            return SmartDrive::answer(cdb, length);
        }
        return reply;
    }

    bool unstableCookie;

private:
    Prng& m_rng;
    qh::test::HADriveState& m_pages;
};

void smartHiddenArea(Case& c) {
    // The store's pages as the in-memory drive lays them out, kind 0.
    qh::test::HATestDrive store(31, 0, 2);
    buildStore(store, c.rng());
    damage(store, c.rng());
    SmartPageDrive drive(c.rng(), store.state);
    DeviceScope scope(drive);
    vorn::CDeviceParams params = fuzzParams(&traits());
    vorn::CUFDImpl device(params);
    drive.requests = 0;
    {
        vorn::CHAUtilsQ7 utils;
        const unsigned int count = utils.getPageCount(&device);
        c.expect(count <= 0xFFFF, "a page count beyond 16 bits");
        utils.getVersion(&device);
    }
    vorn::CHAPageMgr manager(&device);
    exerciseStore(c, manager);
}

FUZZ_PARSER("smart-hidden-area", smartHiddenArea);

}  // namespace

}  // namespace fuzz
