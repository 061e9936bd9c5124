// The smart drive's configuration service against the simulated drive: the
// domain list with its mount points, counts and records, the cached maximum
// and capacity, the closest valid sizes, the domain types and the validation.

#include "Q7ServiceTestSupport.h"

#include "DeviceHandle.h"
#include "SDKUtils.h"
#include "q7/ConfigServiceImpl.h"

#include <gtest/gtest.h>

#include <string>

using namespace vorn;
using q7::CConfigServiceImpl;
using q7test::Bytes;
using q7test::kId;

namespace {

// Checks what the configuration service reads from the drive, what it keeps, and what it refuses
// without sending anything. Tests vary one side of the exchange: they edit the simulated drive's
// state, or build a drive object over a changed service table, and then compare the service's
// answers with both. The command log tells a cached answer from one asked for again, so it is
// cleared just before the call in question. Sizes cross the interface in bytes, while the drive
// counts sectors of 512 bytes.
const uint32_t kCdSectors = 4096;

class ConfigServiceTest : public q7test::Q7ServiceTest {
protected:
    // The default smart drive: data domain 0 (LUN 0, with the letter), CD
    // domain 1 (LUN 1).
    std::unique_ptr<CUFDImpl> drive() { return smartDrive(kId); }
    static CConfigServiceImpl* config(CUFDImpl* d) { return CConfigServiceImpl::of(d); }
    // A drive object of the plugged drive whose table lists the
    // configuration service with these fields.
    std::unique_ptr<CUFDImpl> withFields(const Bytes& fields, const Bytes& descriptor = Bytes()) {
        // Starts from the default table and replaces one record's fields, so the other services
        // stay listed as usual. The descriptor is replaced too, by an empty one unless the caller
        // gives its own.
        sim::ServiceTable table = sim::defaultServiceTable();
        for (sim::ServiceRecord& r : table.records)
            if (r.type == CConfigServiceImpl::SERVICE_TYPE) r.fields = fields;
        table.descriptor = descriptor;
        return driveWithTable(table);
    }
    // The discovery record's fields with the capacity at their end.
    static Bytes descriptorWithCapacity(uint32_t sectors) {
        Bytes fields(sim::ServiceTable::DESCRIPTOR_FIELDS, 0);
        // The capacity goes in lowest byte first, at fields 25 to 28: 8192 sectors (0x2000) become
        // 0, 0x20, 0, 0.
        for (int i = 0; i < 4; ++i) fields[25 + i] = static_cast<unsigned char>(sectors >> (8 * i));
        return fields;
    }
    // Returns a copy; a test that changes it must hand it back with setState before the drive
    // shows the change.
    sim::DriveState driveState() const {
        sim::DriveState s;
        EXPECT_TRUE(m_sim->state(kId, s));
        return s;
    }
};

TEST_F(ConfigServiceTest, TheDomainListMatchesTheDrivesTableWithItsMountPoints) {
    auto d = drive();
    CConfigServiceImpl* service = config(d.get());
    ASSERT_NE(service, nullptr);
    const sim::DriveState state = driveState();
    ASSERT_EQ(state.domains.size(), 2u);

    CDomainCfgList list;
    list.push_back(CDomainCfg(9, 9, 9));  // cleared first
    ASSERT_EQ(service->getDomains(list), kStatusOk);
    ASSERT_EQ(list.size(), 2u);
    const std::wstring root = std::wstring(1, m_sim->letter(kId, 0)) + L":\\";
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        const CDomainCfg& entry = list.at(i);
        EXPECT_EQ(entry.getType(), state.domains[i].type);
        EXPECT_EQ(entry.getSize(), static_cast<unsigned long long>(state.domains[i].sectors) * 512);
        EXPECT_EQ(entry.getFlags(), state.domains[i].flags);
        EXPECT_EQ(entry.getLun(), state.domains[i].lun);
        EXPECT_EQ(entry.getDrive(), i);
        EXPECT_EQ(entry.getStatus(), kStatusOk);
    }
    EXPECT_EQ(std::wstring(list.at(0).getName()), root);
    // The drive object knows only LUN 0's letter: the CD domain has none.
    EXPECT_EQ(std::wstring(list.at(1).getName()), L"");
    // Listing the domains has also mapped the letter. On a fresh drive object the same lookup
    // gives NO_DOMAIN, as the next test shows.
    EXPECT_EQ(d->findMountPoint(root[0]), 0);

    // Filtered: the CD domain alone; a type above 5 is refused.
    ASSERT_EQ(service->getDomainsOfType(3, list), kStatusOk);
    ASSERT_EQ(list.size(), 1u);
    // The entry keeps its index in the drive's table: the CD domain is 1 although it stands first
    // in the filtered list.
    EXPECT_EQ(list.at(0).getDrive(), 1);
    EXPECT_EQ(list.at(0).getSize(), kCdSectors * 512ull);
    m_sim->clearLog(kId);
    EXPECT_EQ(service->getDomainsOfType(6, list), kStatusDomainTypeNotSupported);
    EXPECT_TRUE(sent().empty());

    CDomainCfg found(0, 0, 0);
    // Adding 32 turns an upper-case ASCII letter into its lower-case form, E (69) into e (101), so
    // the lookup must ignore case.
    ASSERT_EQ(service->getDomainByDriveLetter(static_cast<wchar_t>(root[0] + 32), found), kStatusOk);
    EXPECT_EQ(found.getDrive(), 0);
    // Chooses a letter that differs from the data volume's, even when that volume happens to be Z.
    EXPECT_EQ(service->getDomainByDriveLetter(root[0] == L'Z' ? L'y' : L'z', found), kStatusDomainNotFound);
}

TEST_F(ConfigServiceTest, AnUnmappedLetterIsResolvedThroughTheConfigurationService) {
    auto d = drive();
    const wchar_t letter = m_sim->letter(kId, 0);
    // Nothing has asked for the domains yet, so the object has no mapping. The lookup through
    // CSDKUtils fetches it, and the same question then finds domain 0.
    EXPECT_EQ(d->findMountPoint(letter), CSDKUtils::NO_DOMAIN);
    EXPECT_EQ(CSDKUtils::getDomainIndexByDriveLetter(static_cast<wchar_t>(letter + 32), d.get()), 0);
    EXPECT_EQ(d->findMountPoint(letter), 0);

    // Zeroing the whole address also terminates the mount point after the three characters set
    // below.
    CDomainAddress address = {};
    address.domainIndex = CDomainAddress::UNKNOWN_INDEX;
    address.mountPoint[0] = letter;
    address.mountPoint[1] = L':';
    address.mountPoint[2] = L'\\';
    unsigned char type = 0;
    ASSERT_EQ(config(d.get())->getType(&address, type), kStatusOk);
    EXPECT_EQ(type, sim::kDomainData);
    // getType wrote the index it found back into the address, replacing UNKNOWN_INDEX.
    EXPECT_EQ(address.domainIndex, 0);

    // Without a configuration service a letter stays unknown.
    sim::ServiceTable table;
    // One record of type 20 and no configuration service, so there is nobody to resolve the letter
    // and nothing is sent.
    table.records = {q7test::serviceRecord(20, 1)};
    auto bare = driveWithTable(table);
    EXPECT_EQ(CSDKUtils::getDomainIndexByDriveLetter(letter, bare.get()), CSDKUtils::NO_DOMAIN);
    EXPECT_TRUE(sent().empty());
}

TEST_F(ConfigServiceTest, AnEightGigabyteDomainIsReportedInBytes) {
    auto d = drive();
    sim::DriveState state = driveState();
    // 2^24 sectors of 512 bytes make 2^33 bytes. A product computed in 32 bits would come out as
    // 0, so the multiplication has to be done in 64 bits.
    state.domains[0].sectors = 16777216;  // 8 GiB, for the size only
    ASSERT_TRUE(m_sim->setState(kId, state));
    CDomainCfgList list;
    ASSERT_EQ(config(d.get())->getDomains(list), kStatusOk);
    EXPECT_EQ(list.at(0).getSize(), 8589934592ull);
}

TEST_F(ConfigServiceTest, TheMaximumNumberOfDomainsIsReadOnceFromTheServiceFields) {
    // The maximum is the first field byte less one: 5 gives 4, and 1 gives a valid maximum of 0. A
    // first byte of 0 or an empty field is refused, and the output becomes -1.
    struct Case {
        Bytes fields;
        STATUS status;
        long maximum;
    } cases[] = {
        {{5, 3, 1, 2, 3}, kStatusOk, 4},
        {{1}, kStatusOk, 0},
        {{0, 3, 1, 2, 3}, kStatusWrongReplyLength, -1},
        {{}, kStatusWrongReplyLength, -1},
    };
    drive().reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields.size() ? int(c.fields[0]) : -1);
        auto d = withFields(c.fields);
        CConfigServiceImpl* service = config(d.get());
        ASSERT_NE(service, nullptr);
        CDeviceHandle handle(d.get());
        // A start value that no case expects, so the -1 of a refused field is known to be written
        // by the call.
        long maximum = 77;
        EXPECT_EQ(service->getMaxDomainsNum(handle, maximum), c.status);
        EXPECT_EQ(maximum, c.maximum);
        m_sim->clearLog(kId);
        EXPECT_EQ(service->getMaxDomainsNum(handle, maximum), c.status);
        // A value read is cached; a refused field is asked for again.
        EXPECT_EQ(sent().empty(), c.status == kStatusOk);
        // A clone takes the cache along.
        std::unique_ptr<CVEXAPI> copy(service->clone());
        m_sim->clearLog(kId);
        long copied = 0;
        // The copy is asked through the same handle. After a success it answers without a command;
        // after a refusal it has nothing stored and asks the drive itself.
        EXPECT_EQ(static_cast<CConfigServiceImpl*>(copy.get())->getMaxDomainsNum(handle, copied), c.status);
        EXPECT_EQ(copied, c.maximum);
        EXPECT_EQ(sent().empty(), c.status == kStatusOk);
    }
}

TEST_F(ConfigServiceTest, ARecordIsReadOnlyWithinTheCountAndTheRecordsAsked) {
    drive().reset();
    // The drive allows one domain but reports two: the second record was
    // not asked for.
    auto d = withFields({2, 3, 1, 2, 3});
    CConfigServiceImpl* service = config(d.get());
    CDeviceHandle handle(d.get());
    unsigned char record[8] = {};
    ASSERT_EQ(service->getDomainRecord(handle, 0, record), kStatusOk);
    EXPECT_EQ(record[0], sim::kDomainData);
    EXPECT_EQ(service->getDomainRecord(handle, 1, record), kStatusIllegalDomainAddress);
    EXPECT_EQ(service->getDomainRecord(handle, 200, record), kStatusIllegalDomainAddress);

    // Room for four domains now, so the second record is delivered. Index 2 is still refused,
    // because the drive reports two domains.
    auto full = withFields({5, 3, 1, 2, 3});
    CDeviceHandle other(full.get());
    ASSERT_EQ(config(full.get())->getDomainRecord(other, 1, record), kStatusOk);
    EXPECT_EQ(record[0], sim::kDomainCdRom);
    EXPECT_EQ(record[1], 1);
    // The sector count starts at byte 4, lowest byte first: 4096 is 0x1000, so byte 4 is 0 and
    // byte 5 is 0x10.
    EXPECT_EQ(record[4] | (record[5] << 8), static_cast<int>(kCdSectors));
    EXPECT_EQ(config(full.get())->getDomainRecord(other, 2, record), kStatusIllegalDomainAddress);
    unsigned char count = 0;
    ASSERT_EQ(config(full.get())->getDomainsNum(other, count), kStatusOk);
    EXPECT_EQ(count, 2);
}

TEST_F(ConfigServiceTest, ValidationOfDomainIndexesAndTypes) {
    auto d = drive();
    // Type 5 accepts either domain; types 2 and 3 must match the domain's own type, and 0 is
    // refused. Indexes 2 and 255 lie beyond the two domains and fail by address, even with type 5.
    struct Case {
        unsigned char domain;
        unsigned char type;
        STATUS status;
    } cases[] = {
        {0, 2, kStatusOk},
        {0, 5, kStatusOk},
        {1, 5, kStatusOk},
        {1, 3, kStatusOk},
        {0, 0, kStatusDomainTypeNotSupported},
        {1, 2, kStatusDomainTypeNotSupported},
        {0, 3, kStatusDomainTypeNotSupported},
        {2, 5, kStatusIllegalDomainAddress},
        {255, 5, kStatusIllegalDomainAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.domain) << " type " << int(c.type));
        EXPECT_EQ(CConfigServiceImpl::validateDeviceDomain(d.get(), c.domain, c.type), c.status);
        CDeviceHandle handle(d.get());
        // validateDomain works on the caller's handle, which must be open already;
        // validateDeviceDomain above needs just the drive object. Both must give the same status.
        handle.open(0, -1);
        EXPECT_EQ(CConfigServiceImpl::validateDomain(handle, d.get(), c.domain, c.type), c.status);
    }
    // A handle that is not open: 108 for every index, nothing sent.
    m_sim->clearLog(kId);
    CDeviceHandle closed(d.get());
    EXPECT_EQ(CConfigServiceImpl::validateDomain(closed, d.get(), 0, 2), kStatusIllegalDomainAddress);
    EXPECT_EQ(CConfigServiceImpl::validateDomain(closed, d.get(), 1, 5), kStatusIllegalDomainAddress);
    EXPECT_TRUE(sent().empty());

    // A missing drive object and a drive without the configuration service get the same answer,
    // and neither leads to a command.
    EXPECT_EQ(CConfigServiceImpl::validateDeviceDomain(nullptr, 0, 2), kStatusNotSupported);
    sim::ServiceTable table;
    table.records = {q7test::serviceRecord(20, 1)};
    auto bare = driveWithTable(table);
    EXPECT_EQ(CConfigServiceImpl::validateDeviceDomain(bare.get(), 0, 2), kStatusNotSupported);
    EXPECT_TRUE(sent().empty());
}

TEST_F(ConfigServiceTest, FlagsLunAndTypeOfAnAddress) {
    auto d = drive();
    sim::DriveState state = driveState();
    // A value other than the 0 that flags starts with below, so the check proves that getFlags
    // really delivered it.
    state.domains[1].flags = 0x0008;
    ASSERT_TRUE(m_sim->setState(kId, state));
    CConfigServiceImpl* service = config(d.get());
    CDomainAddress cd = q7test::addressOf(1);
    unsigned short flags = 0;
    unsigned char lun = 0, type = 0;
    ASSERT_EQ(service->getFlags(&cd, flags), kStatusOk);
    EXPECT_EQ(flags, 0x0008);
    ASSERT_EQ(service->getLun(&cd, lun), kStatusOk);
    EXPECT_EQ(lun, 1);
    ASSERT_EQ(service->getType(&cd, type), kStatusOk);
    EXPECT_EQ(type, sim::kDomainCdRom);
    CDomainAddress none = q7test::addressOf(CDomainAddress::UNKNOWN_INDEX);
    m_sim->clearLog(kId);
    EXPECT_EQ(service->getFlags(&none, flags), kStatusIllegalDomainAddress);
    EXPECT_EQ(service->getLun(nullptr, lun), kStatusIllegalDomainAddress);
    EXPECT_TRUE(sent().empty());
}

TEST_F(ConfigServiceTest, ClosestValidSizesAreAskedInSectorsAndAnsweredInBytes) {
    auto d = drive();
    CConfigServiceImpl* service = config(d.get());
    // The service sends size / 512 + 1 sectors, and three more for type 3: 4095 bytes give 7 + 4 =
    // 11. The drive rounds to 4 sectors for type 3 and to 2048 for the others, up with rounding 1
    // and down with 0. So 100 MiB is sent as 204801 sectors and comes back as 101 MiB or 100 MiB,
    // and 11 sectors become 12.
    struct Case {
        unsigned int type;
        unsigned long long size;
        unsigned char rounding;
        unsigned long sent;
        unsigned long long closest;
    } cases[] = {
        {3, 0, 1, 4, 2048},
        {2, 0, 1, 1, 2048ull * 512},
        {2, 0, 0, 1, 0},
        {2, 100ull << 20, 1, (100u << 11) + 1, (101ull << 20)},
        {2, 100ull << 20, 0, (100u << 11) + 1, (100ull << 20)},
        {3, 4095, 1, 11, 12 * 512},
        {1, 511, 1, 1, 2048ull * 512},
        {4, 512, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " size " << c.size);
        m_sim->clearLog(kId);
        unsigned long long closest = 1;
        ASSERT_EQ(service->getClosestValidDomainSize(c.type, c.size, closest, c.rounding), kStatusOk);
        EXPECT_EQ(closest, c.closest);
        const sim::LogRecord r = vendorRecord(kId, 0x20);
        // The checks below read up to byte 8, so a shorter command must end the test here. The
        // size in bytes 4 to 7 is stored lowest byte first.
        ASSERT_GE(r.cdb.size(), 9u);
        EXPECT_EQ(r.cdb[3], c.type);
        EXPECT_EQ(simtest::le32(&r.cdb[4]), c.sent);
        EXPECT_EQ(r.cdb[8], c.rounding);
    }
    m_sim->clearLog(kId);
    unsigned long long closest = 0;
    EXPECT_EQ(service->getClosestValidDomainSize(0, 512, closest, 1), kStatusDomainTypeNotSupported);
    EXPECT_EQ(service->getClosestValidDomainSize(5, 512, closest, 1), kStatusDomainTypeNotSupported);
    // More sectors than the command's 32 bits carry.
    EXPECT_EQ(service->getClosestValidDomainSize(2, 0xFFFFFFFFull * 512, closest, 1), kStatusWrongParameters);
    EXPECT_EQ(service->getClosestValidDomainSize(2, ~0ull, closest, 0), kStatusWrongParameters);
    EXPECT_TRUE(sent().empty());
}

TEST_F(ConfigServiceTest, DomainTypesFromTheServiceDescriptor) {
    drive().reset();
    // The second byte, k, gives the number of listed entries, which start at the third byte. Entry
    // 1 is left out of the result and of the count, which is k - 1: with k = 4 the entries 2, 1,
    // 4, 3 become 2, 4, 3 and a count of 3. With k = 0 the count stays 0 instead of wrapping below
    // zero. When the buffer is too small the count is still reported, so the caller learns the
    // size needed.
    struct Case {
        Bytes fields;
        unsigned long capacity;
        STATUS status;
        unsigned long count;
        std::vector<unsigned long> types;
    } cases[] = {
        {{5, 3, 1, 2, 3}, 8, kStatusOk, 2, {2, 3}},
        {{5, 3, 1, 2, 3}, 2, kStatusOk, 2, {2, 3}},
        {{5, 3, 1, 2, 3}, 1, kStatusBufferTooSmall, 2, {}},
        {{5, 4, 2, 1, 4, 3}, 8, kStatusOk, 3, {2, 4, 3}},
        // A descriptor that lists no type: nothing, and a count of 0.
        {{5, 0, 0, 0, 0}, 8, kStatusOk, 0, {}},
        // Shorter than 11 bytes.
        {{5, 3, 1, 2}, 8, kStatusBufferTooSmall, 2, {}},
        // k past the descriptor's end: no byte read beyond it.
        {{5, 9, 1, 2, 3}, 8, kStatusOk, 8, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fields.size() << " bytes, capacity " << c.capacity);
        auto d = withFields(c.fields);
        // Filled with 99, so the comparison of all eight entries also shows which ones the call
        // left alone: after a refusal the whole array, and with k = 9 everything behind the two
        // types really present.
        std::vector<unsigned long> types(8, 99);
        unsigned long count = 99;
        EXPECT_EQ(config(d.get())->getDomainTypes(types.data(), c.capacity, count), c.status);
        EXPECT_EQ(count, c.count);
        std::vector<unsigned long> expected = c.types;
        expected.resize(8, 99);
        EXPECT_EQ(types, expected);
    }
    auto d = withFields({5, 3, 1, 2, 3});
    unsigned long count = 0;
    EXPECT_EQ(config(d.get())->getDomainTypes(nullptr, 8, count), kStatusWrongParameters);
}

TEST_F(ConfigServiceTest, CapacityIsCachedAndAZeroCapacityIsNot) {
    drive().reset();
    // Sectors taken by both domains; the capacities below are set relative to this sum, so the
    // expected free space does not depend on the data domain's size.
    const uint32_t used = driveState().domains[0].sectors + kCdSectors;
    auto zero = withFields({5, 3, 1, 2, 3}, descriptorWithCapacity(0));
    CConfigServiceImpl* service = config(zero.get());
    CDeviceHandle handle(zero.get());
    unsigned long capacity = 5;
    EXPECT_EQ(service->getCapacitySectors(handle, capacity), kStatusCommunicationFailure);
    // A capacity of zero counts as a failed read, and the caller's value stays as it was.
    EXPECT_EQ(capacity, 5u);
    unsigned long long free = 0;
    EXPECT_EQ(service->getUnallocatedSize(free), kStatusCommunicationFailure);

    // The drive reports its capacity now: the service asks again and keeps it.
    sim::ServiceTable table = sim::defaultServiceTable();
    table.descriptor = descriptorWithCapacity(used + 8192);
    // Changes the table under the same service object. Had the zero been stored, the next call
    // would still fail.
    ASSERT_TRUE(sim::saveServiceTable(m_sim->folder(kId), table));
    ASSERT_EQ(service->getCapacitySectors(handle, capacity), kStatusOk);
    EXPECT_EQ(capacity, used + 8192u);
    m_sim->clearLog(kId);
    ASSERT_EQ(service->getCapacitySectors(handle, capacity), kStatusOk);
    EXPECT_TRUE(sent().empty());
    unsigned long long sectors = 0;
    ASSERT_EQ(service->getUnallocatedSectors(handle, sectors), kStatusOk);
    // Capacity less the domains' sectors: (used + 8192) - used = 8192, which is 4194304 bytes in
    // the call below.
    EXPECT_EQ(sectors, 8192u);
    ASSERT_EQ(service->getUnallocatedSize(free), kStatusOk);
    EXPECT_EQ(free, 8192ull * 512);

    // Domains reported beyond the capacity leave nothing free.
    auto small = withFields({5, 3, 1, 2, 3}, descriptorWithCapacity(used - 1));
    CDeviceHandle smallHandle(small.get());
    ASSERT_EQ(config(small.get())->getUnallocatedSectors(smallHandle, sectors), kStatusOk);
    EXPECT_EQ(sectors, 0u);
}

}  // namespace
