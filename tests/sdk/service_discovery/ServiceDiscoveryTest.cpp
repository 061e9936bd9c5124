/*
 * Runs the smart drive's service discovery against simulated drives and compares the SDK's results
 * with a service table that the test wrote. A table is saved in the drive's folder, a device
 * object is then built, and its construction already queries the drive and registers the services
 * found. The order matters: the table has to be in place before makeDevice(), and the log is
 * cleared afterwards when only a later call's queries should count. The drive answers from the
 * saved table each time, so a test can change it and repeat a call on the same object. Status 0 is
 * success throughout.
 */
#include "DeviceHandle.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "ServiceImpl.h"
#include "UFDImpl.h"
#include "VendorDeviceTraitsQ7.h"
#include "VendorIdentity.h"
#include "q7/SecureSessionImplU.h"
#include "q7/ServiceDiscoveryImpl.h"

#include "SdkSimSupport.h"
#include "SimTestSupport.h"
#include "sim/ServiceTable.h"
#include "sim/SessionState.h"
#include "sim/Text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using q7::CServiceDiscoveryImpl;
using q7::CServiceEntry;
using q7::CServiceList;
using Bytes = std::vector<unsigned char>;

// The fixture's plugWith(), setTable() and queries() work on this id; a test that plugs a drive
// under another id has to address the simulator itself.
const wchar_t kId[] = L"q7";

// Windows 2000 with service pack 4 or later, read from the system directly.
bool runsOnWin2kSp4() {
    OSVERSIONINFOEXW info = {};
    // The size tells GetVersionExW that the extended structure was passed; the service pack
    // numbers are filled in only for that one.
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return false;
    return info.dwMajorVersion == 5 && info.dwMinorVersion == 0 && info.wServicePackMajor >= 4;
}

sim::ServiceRecord service(uint16_t type, uint16_t version, const Bytes& fields = Bytes()) {
    sim::ServiceRecord r;
    r.type = type;
    r.version = version;
    r.fields = fields;
    return r;
}

// A record as the drive lays it out, written here from the record format.
Bytes recordBytes(uint16_t type, uint16_t version, const Bytes& fields, uint32_t longLength = 0) {
    // Odd types carry a further 32-bit length behind the 6-byte header. Type 12 with 3 bytes of
    // fields takes 9 bytes, type 0x31 with 5 bytes takes 15.
    const size_t header = (type & 1) ? 10 : 6;
    Bytes out(header, 0);
    out.insert(out.end(), fields.begin(), fields.end());
    out[0] = uint8_t(type), out[1] = uint8_t(type >> 8);
    out[2] = uint8_t(version), out[3] = uint8_t(version >> 8);
    // The length counts the header as well as the fields, low byte first.
    out[4] = uint8_t(out.size()), out[5] = uint8_t(out.size() >> 8);
    if (header == 10) {
        // A non-zero longLength replaces the record's own size here. Zero stands for "own size",
        // so a long length of 0 cannot be requested.
        const uint32_t value = longLength != 0 ? longLength : uint32_t(out.size());
        for (int i = 0; i < 4; ++i) out[6 + i] = uint8_t(value >> (8 * i));
    }
    return out;
}

// One discovery query as the drive received it. Form 0 asks for the record of the type alone, form
// 1 for the extended form, which for type 3 brings the records of the other services with it.
struct Query {
    unsigned int type;
    unsigned long length;
    unsigned int form;
    bool operator==(const Query& o) const { return type == o.type && length == o.length && form == o.form; }
};

// Lets a failed comparison print the queries in readable form instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Query& q) {
    return os << "{" << q.type << ", " << q.length << ", " << q.form << "}";
}

class ServiceDiscoveryTest : public simtest::SimTest {
protected:
    // Plugs the drive with the table; the drive object is made by the caller.
    wchar_t plugWith(const sim::ServiceTable& table) {
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, kId);
        driveDef.state.attentionAtAttach = false;
        m_serial = driveDef.state.identity.serial;
        m_letter = plugNew(driveDef);
        EXPECT_NE(m_letter, 0);
        // Saved before the caller builds a device object, whose constructor reads the table.
        EXPECT_TRUE(sim::saveServiceTable(m_sim->folder(kId), table));
        return m_letter;
    }
    void setTable(const sim::ServiceTable& table) { ASSERT_TRUE(sim::saveServiceTable(m_sim->folder(kId), table)); }
    // Needs m_letter from an earlier plug. Building the object already runs the discovery, so its
    // queries are in the log afterwards. No serial number is set here; a test that depends on one
    // sets it on the object.
    std::unique_ptr<vorn::CUFDImpl> makeDevice() {
        vorn::CDeviceParams params;
        sdktest::describe(params, m_letter, &sdktest::families().q7, L"3.10");
        return std::unique_ptr<vorn::CUFDImpl>(new vorn::CUFDImpl(params));
    }
    // The discovery queries the drive received, in order.
    std::vector<Query> queries() {
        std::vector<Query> out;
        for (const sim::LogRecord& r : m_sim->log(kId)) {
            // Keeps only vendor commands with opcode 0x0000. The size test comes first, because
            // the parameters are read up to CDB byte 9.
            if (r.op != "scsi" || r.cdb.size() < 12 || r.cdb[0] != 0xFF || r.cdb[1] != 0 || r.cdb[2] != 0) continue;
            // The parameters are little-endian: two bytes of type, four of length, one of form. 03
            // 00 0A 00 00 00 01 reads as {3, 10, 1}.
            const unsigned char* p = r.cdb.data() + 3;
            // Each byte is widened to an unsigned type before the shift; as an int, a top byte of
            // 0x80 or more would be shifted into the sign bit.
            const unsigned long length = static_cast<unsigned long>(p[2]) | (static_cast<unsigned long>(p[3]) << 8) |
                                         (static_cast<unsigned long>(p[4]) << 16) |
                                         (static_cast<unsigned long>(p[5]) << 24);
            out.push_back(Query{static_cast<unsigned int>(p[0] | (p[1] << 8)), length, p[6]});
            // The length inside the command must equal the size of the transfer itself.
            EXPECT_EQ(r.dataLength, out.back().length);
        }
        return out;
    }
    // Six bytes are enough for the version, which sits in bytes 2 and 3 of the record. On Windows
    // 2000 with service pack 4 the SDK is expected to send the same query twice.
    std::vector<Query> versionQueries() {
        std::vector<Query> expected;
        if (runsOnWin2kSp4()) expected.push_back(Query{3, 6, 0});
        expected.push_back(Query{3, 6, 0});
        return expected;
    }
    static std::vector<CServiceEntry> listOf(CServiceDiscoveryImpl& discovery) {
        CServiceList list;
        EXPECT_EQ(0, discovery.getServices(list));
        return std::vector<CServiceEntry>(list.begin(), list.end());
    }

    wchar_t m_letter = 0;
    std::string m_serial;
};

}  // namespace

namespace q7 {
// Declared in q7 because argument-dependent lookup searches the namespace of CServiceEntry; inside
// the unnamed namespace the test framework would not find it.
std::ostream& operator<<(std::ostream& os, const CServiceEntry& e) {
    return os << "(" << e.type << ", " << e.version << ")";
}
}  // namespace q7

namespace {

TEST_F(ServiceDiscoveryTest, RegistrationReadsTheVersionThenTheWholeTable) {
    sim::ServiceTable table;
    table.discoveryVersion = 7;
    table.records = {service(4, 1), service(12, 2, Bytes{1, 2, 3}), service(20, 3), service(0x31, 5, Bytes(5, 9))};
    plugWith(table);
    m_sim->clearLog(kId);

    std::unique_ptr<vorn::CUFDImpl> device = makeDevice();
    // 39 + 6 + 9 + 6 + 15 bytes.
    const unsigned long total = 75;
    std::vector<Query> expected = versionQueries();
    // The first ten bytes are the header with the 32-bit total, and only the second query asks for
    // all of it. The 75 bytes are 10 + 29 for the discovery record, 6 + 0, 6 + 3 and 6 + 0 for the
    // even types, and 10 + 5 for the odd type 0x31.
    expected.push_back(Query{3, 10, 1});
    expected.push_back(Query{3, total, 1});
    EXPECT_EQ(expected, queries());

    auto* discovery = dynamic_cast<CServiceDiscoveryImpl*>(device->getService("Service ID = 0x3"));
    ASSERT_NE(nullptr, discovery);
    unsigned short version = 0;
    EXPECT_EQ(0, discovery->getServiceVersion(version));
    EXPECT_EQ(7, version);
    EXPECT_EQ(device.get(), discovery->getData());
    // The discovery service heads the list with the table's discoveryVersion, and the others
    // follow in the order of the table.
    const std::vector<CServiceEntry> list = {{3, 7}, {4, 1}, {12, 2}, {20, 3}, {0x31, 5}};
    EXPECT_EQ(list, listOf(*discovery));

    // The traits hand the list out as well.
    CServiceList registered;
    registered.push_back(CServiceEntry{99, 99});  // cleared first
    // A second registration on the same device object. It must not add the services again, which
    // the count of 6 below confirms.
    EXPECT_EQ(0, sdktest::families().q7.registerServices(device.get(), registered));
    EXPECT_EQ(list, std::vector<CServiceEntry>(registered.begin(), registered.end()));
    // A drive object keeps one discovery service, the configuration,
    // private-area and utilities services, a user service for type 0x31, and
    // direct communication that the table does not list.
    EXPECT_EQ(6u, device->apis().size());
    unsigned short userVersion = 0;
    auto* user = dynamic_cast<vorn::CServiceImpl*>(device->getService("Service ID = 0x31"));
    // Type 0x31 is looked up as the general service class, which still carries the version from
    // its record.
    ASSERT_NE(nullptr, user);
    EXPECT_EQ(0, user->getServiceVersion(userVersion));
    EXPECT_EQ(5, userVersion);
}

TEST_F(ServiceDiscoveryTest, ListedSecureSessionServiceIsRegisteredWithItsVersion) {
    sim::ServiceTable table;
    table.records = {service(4, 1), service(10, 3)};
    plugWith(table);
    std::unique_ptr<vorn::CUFDImpl> device = makeDevice();
    auto* session = dynamic_cast<q7::CSecureSessionServiceImpl*>(device->getService("Service ID = 0xa"));
    ASSERT_NE(nullptr, session);
    unsigned short version = 0;
    EXPECT_EQ(0, session->getServiceVersion(version));
    EXPECT_EQ(3, version);
    EXPECT_EQ(device.get(), session->getData());
    // Discovery, configuration, session, and the utilities and direct
    // communication that the table does not list.
    EXPECT_EQ(5u, device->apis().size());

    // Without the service in the table there is none.
    table.records = {service(4, 1)};
    // Only an object built from now on sees the new table in its services; the first one
    // registered its set at construction.
    setTable(table);
    std::unique_ptr<vorn::CUFDImpl> other = makeDevice();
    EXPECT_EQ(nullptr, other->getService("Service ID = 0xa"));
}

// versionQueries() predicts the SDK's extra query from runsOnWin2kSp4(). If the two judged the
// system differently, the query comparisons in this suite would fail for the wrong reason.
TEST(ServiceDiscoveryPlatform, TheSdkSeesTheSameWindows) {
    const int type = vorn::PlatformFactorySingleton::Instance()->getPlatformType();
    EXPECT_EQ(runsOnWin2kSp4(), type == vorn::CPlatformType::E_PLATFORM_WIN2K_SP4) << type;
}

TEST_F(ServiceDiscoveryTest, DefaultTableFollowsTheDrivesSecureSessionService) {
    for (const bool offered : {true, false}) {
        const std::wstring id = offered ? L"with" : L"without";
        sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, id);
        driveDef.state.attentionAtAttach = false;
        // The letter is stored by hand for makeDevice(). No table is saved for this drive, so it
        // answers from its default one, which depends on the session state saved below.
        m_letter = plugNew(driveDef);
        ASSERT_NE(m_letter, 0);
        sim::SessionState session;
        session.serviceEnabled = offered;
        ASSERT_TRUE(sim::saveSessionState(m_sim->folder(id), session));
        std::unique_ptr<vorn::CUFDImpl> device = makeDevice();
        auto* discovery = dynamic_cast<CServiceDiscoveryImpl*>(device->getService("Service ID = 0x3"));
        ASSERT_NE(nullptr, discovery);
        std::vector<CServiceEntry> expected = {{3, 1}, {4, 1}, {6, 1}, {8, 2}, {10, 1}, {12, 1}, {14, 1}, {20, 1}};
        // Index 4 is {10, 1}, the secure-session service 0xa.
        if (!offered) expected.erase(expected.begin() + 4);
        EXPECT_EQ(expected, listOf(*discovery)) << offered;
        EXPECT_EQ(offered, device->getService("Service ID = 0xa") != nullptr);
    }
}

TEST_F(ServiceDiscoveryTest, VersionQuery) {
    sim::ServiceTable table = sim::defaultServiceTable();
    table.discoveryVersion = 0x0203;
    plugWith(table);
    std::unique_ptr<vorn::CUFDImpl> device = makeDevice();
    // Drops the queries of the registration, so the comparison below covers the one call alone.
    m_sim->clearLog(kId);

    unsigned short version = 0;
    EXPECT_EQ(0, CServiceDiscoveryImpl::getServiceDiscoveryVersion(device.get(), version));
    EXPECT_EQ(0x0203, version);
    EXPECT_EQ(versionQueries(), queries());

    // A refused query, and a drive that is gone.
    sim::Fault refuse;
    refuse.match = "vendor:0x0000";
    // With -1 the fault stays in force until clearFaults(), so repeating the query does not get
    // past it.
    refuse.remaining = -1;
    ASSERT_TRUE(m_sim->addFault(kId, refuse));
    version = 0;
    EXPECT_EQ(200, CServiceDiscoveryImpl::getServiceDiscoveryVersion(device.get(), version));
    // The version is still 0 after a failed query.
    EXPECT_EQ(0, version);
    ASSERT_TRUE(m_sim->clearFaults(kId));
    ASSERT_TRUE(m_sim->unplug(kId));
    EXPECT_EQ(200, CServiceDiscoveryImpl::getServiceDiscoveryVersion(device.get(), version));
    EXPECT_EQ(200, CServiceDiscoveryImpl::getServiceDiscoveryVersion(nullptr, version));
}

TEST_F(ServiceDiscoveryTest, ReplyLengthsAtAndPastTheLimit) {
    // The discovery record is 39 bytes; one record of 1024 - 39 bytes fills
    // the reply to exactly 1024.
    sim::ServiceTable table;
    // The padding works out to 973 bytes: 1024 less the discovery record of 39, the whole record
    // of type 4 with 6, and the 6-byte header of type 40.
    table.records = {service(4, 1), service(40, 2, Bytes(1024 - 39 - 6 - 6, 0xAB))};
    plugWith(table);
    std::unique_ptr<vorn::CUFDImpl> device = makeDevice();
    auto* discovery = dynamic_cast<CServiceDiscoveryImpl*>(device->getService("Service ID = 0x3"));
    ASSERT_NE(nullptr, discovery);
    const std::vector<CServiceEntry> list = {{3, 1}, {4, 1}, {40, 2}};
    EXPECT_EQ(list, listOf(*discovery));

    // A reportedTotal of -1 leaves the true size in the header, so one extra byte gives 1025.
    // Totals of 0, 1025 and 5000 are refused after the ten-byte header read, hence one query; 1024
    // is still accepted and leads to the second query for the whole table.
    struct Case {
        int64_t reportedTotal;
        size_t extraFields;
        vorn::STATUS status;
        size_t queriesSent;
    } cases[] = {
        {-1, 1, 210, 1},  // 1025 bytes
        {0, 0, 210, 1},   // a total of 0
        {1024, 0, 0, 2},  // 1024 again
        {5000, 0, 210, 1},
    };
    for (const Case& c : cases) {
        // Each row changes a copy, so a case starts from the table that fills exactly 1024 bytes.
        sim::ServiceTable t = table;
        t.records[1].fields.resize(t.records[1].fields.size() + c.extraFields, 0xAB);
        t.reportedTotal = c.reportedTotal;
        setTable(t);
        m_sim->clearLog(kId);
        // Unlike the accessors, this call queries the drive again even though the object already
        // holds a list.
        EXPECT_EQ(c.status, discovery->performServiceDiscovery()) << c.reportedTotal;
        EXPECT_EQ(c.queriesSent, queries().size()) << c.reportedTotal;
        // A failed discovery keeps the previous list.
        EXPECT_EQ(list, listOf(*discovery)) << c.reportedTotal;
    }
}

TEST_F(ServiceDiscoveryTest, TheWalkEndsAtATypeZeroRecord) {
    sim::ServiceTable table;
    table.records = {service(0, 4), service(4, 1), service(12, 1)};
    plugWith(table);
    std::unique_ptr<vorn::CUFDImpl> device = makeDevice();
    auto* discovery = dynamic_cast<CServiceDiscoveryImpl*>(device->getService("Service ID = 0x3"));
    ASSERT_NE(nullptr, discovery);
    // The type 0 record stands in front of types 4 and 12, so neither is reached. The discovery
    // service's own entry remains, since its record comes before the table's.
    EXPECT_EQ((std::vector<CServiceEntry>{{3, 1}}), listOf(*discovery));
}

TEST_F(ServiceDiscoveryTest, AccessorsOfAFreshObjectRunTheDiscovery) {
    sim::ServiceTable table;
    table.records = {service(4, 1), service(6, 2)};
    plugWith(table);
    std::unique_ptr<vorn::CUFDImpl> device = makeDevice();

    // Made directly and not by the registration, so it holds no list yet and the first accessor
    // has to fetch one.
    CServiceDiscoveryImpl fresh(1, device.get());
    m_sim->clearLog(kId);
    unsigned int count = 0;
    EXPECT_EQ(0, fresh.getServicesNum(count));
    EXPECT_EQ(3u, count);
    // Two records of 6 bytes follow the 39-byte discovery record, 51 in all. No separate version
    // query is sent, unlike at registration.
    EXPECT_EQ((std::vector<Query>{{3, 10, 1}, {3, 39 + 12, 1}}), queries());
    // The list is kept: no further queries.
    m_sim->clearLog(kId);
    q7::CServiceEntries::const_iterator begin, end;
    EXPECT_EQ(0, fresh.getServices(begin, end));
    EXPECT_EQ((std::vector<CServiceEntry>{{3, 1}, {4, 1}, {6, 2}}), std::vector<CServiceEntry>(begin, end));
    EXPECT_TRUE(queries().empty());

    // A clone copies the list.
    std::unique_ptr<vorn::CVEXAPI> copy(fresh.clone());
    auto* cloned = dynamic_cast<CServiceDiscoveryImpl*>(copy.get());
    ASSERT_NE(nullptr, cloned);
    EXPECT_EQ(0, cloned->getServicesNum(count));
    EXPECT_EQ(3u, count);
    // The log is still empty: the clone answered from the copied list and did not run a discovery
    // of its own.
    EXPECT_TRUE(queries().empty());

    // A fresh object on a drive that refuses the query reports the failure.
    CServiceDiscoveryImpl failing(1, device.get());
    // A new object is needed for this, because the first one holds a list and would answer without
    // asking the drive.
    sim::Fault refuse;
    refuse.match = "vendor:0x0000";
    refuse.remaining = -1;
    ASSERT_TRUE(m_sim->addFault(kId, refuse));
    EXPECT_EQ(200, failing.getServicesNum(count));
    CServiceList list;
    EXPECT_EQ(200, failing.getServices(list));
    // The caller's list stays empty when the discovery behind the accessor fails.
    EXPECT_TRUE(list.empty());
    // Without a device object the discovery fails with the same status as a refused query.
    CServiceDiscoveryImpl unbound(1, nullptr);
    EXPECT_EQ(200, unbound.performServiceDiscovery());
}

TEST_F(ServiceDiscoveryTest, RegistrationFailsWhenTheDiscoveryFails) {
    sim::ServiceTable table;
    // A total of 0 makes the discovery fail with 210, although the drive itself answers the query.
    table.reportedTotal = 0;
    plugWith(table);
    // The constructor does not report the failure; it shows in the set of registered services.
    std::unique_ptr<vorn::CUFDImpl> device = makeDevice();
    // The drive keeps the discovery service only, with an empty list.
    EXPECT_EQ(1u, device->apis().size());
    CServiceList list;
    EXPECT_EQ(210, sdktest::families().q7.registerServices(device.get(), list));
    EXPECT_TRUE(list.empty());
    // The same failure arrives here as a plain false, without the status.
    EXPECT_FALSE(sdktest::families().q7.registerAPIs(device.get()));
}

TEST_F(ServiceDiscoveryTest, DeviceInformationFromTheDescriptor) {
    // The descriptor follows the 10-byte header, so descriptor[i] is byte 10 + i of the record.
    // Index 1 is therefore field11, index 3 is field13, and the 20-byte id starts at index 5, byte
    // 15.
    Bytes descriptor(29, 0);
    descriptor[0] = 0x05;  // byte 10: flags 0 and 2
    descriptor[1] = 0x34, descriptor[2] = 0x12;
    descriptor[3] = 0xEF, descriptor[4] = 0xBE;
    for (int i = 0; i < 20; ++i) descriptor[5 + i] = uint8_t(0xC0 + i);
    // The capacity in sectors, low byte first: EF CD AB 00 is 0x00ABCDEF.
    descriptor[25] = 0xEF, descriptor[26] = 0xCD, descriptor[27] = 0xAB, descriptor[28] = 0x00;
    sim::ServiceTable table;
    table.descriptor = descriptor;
    plugWith(table);
    std::unique_ptr<vorn::CUFDImpl> device = makeDevice();
    auto* discovery = dynamic_cast<CServiceDiscoveryImpl*>(device->getService("Service ID = 0x3"));
    ASSERT_NE(nullptr, discovery);

    m_sim->clearLog(kId);
    q7::CDeviceInfo info = {};
    ASSERT_EQ(0, discovery->getDeviceInfo(info));
    EXPECT_TRUE(info.flag0);
    EXPECT_FALSE(info.flag1);
    EXPECT_TRUE(info.flag2);
    EXPECT_EQ(0x1234, info.field11);
    EXPECT_EQ(0xBEEF, info.field13);
    EXPECT_EQ(Bytes(descriptor.begin() + 5, descriptor.begin() + 25), Bytes(info.uniqueId, info.uniqueId + 20));
    EXPECT_EQ(0x00ABCDEFul, info.capacitySectors);
    // The header is read first, then the 39-byte record, both in form 0, so the records of the
    // other services are not transferred.
    EXPECT_EQ((std::vector<Query>{{3, 10, 0}, {3, 39, 0}}), queries());

    // The capacity of the traits comes from the same field.
    vorn::CDeviceHandle handle(device.get());
    ASSERT_NE(INVALID_HANDLE_VALUE, handle.open(0, -1));
    unsigned long long bytes = 0;
    EXPECT_TRUE(sdktest::families().q7.calculateCapacity(handle, bytes));
    // 11,259,375 sectors of 512 bytes are 5,764,800,000 bytes. That no longer fits in 32 bits, so
    // the multiplication has to be done in 64.
    EXPECT_EQ(0x00ABCDEFull * 512, bytes);

    // A descriptor of another length.
    table.descriptor.push_back(0);
    // 30 descriptor bytes make a record of 40 bytes. The length has to match exactly; a longer
    // descriptor is not cut to the known fields.
    setTable(table);
    EXPECT_EQ(210, discovery->getDeviceInfo(info));
}

TEST_F(ServiceDiscoveryTest, DefaultDescriptorCarriesTheDrivesSectors) {
    plugWith(sim::defaultServiceTable());
    std::unique_ptr<vorn::CUFDImpl> device = makeDevice();
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(kId, state));
    uint32_t sectors = 0;
    // The device size covers the sectors of all domains together, not just those of the data
    // domain.
    for (const sim::Domain& d : state.domains) sectors += d.sectors;
    unsigned long long bytes = 0;
    EXPECT_EQ(0, device->getDeviceSize(bytes));
    // Widened before the multiplication, which could overflow 32 bits.
    EXPECT_EQ(static_cast<unsigned long long>(sectors) * 512, bytes);
    auto* discovery = dynamic_cast<CServiceDiscoveryImpl*>(device->getService("Service ID = 0x3"));
    ASSERT_NE(nullptr, discovery);
    q7::CDeviceInfo info = {};
    ASSERT_EQ(0, discovery->getDeviceInfo(info));
    // The id holds 20 bytes, so at most that much of the serial number is compared; a shorter one
    // is compared over its own length.
    EXPECT_EQ(0, std::memcmp(info.uniqueId, m_serial.data(), m_serial.size() < 20 ? m_serial.size() : 20));
}

TEST_F(ServiceDiscoveryTest, UniqueIdOfASecondVendorDriveIsBuilt) {
    Bytes descriptor(29, 0);
    // The first byte is 0xC1, in which the bit of value 2 is clear. That is what makes the SDK
    // build an id here instead of taking the drive's.
    for (int i = 0; i < 20; ++i) descriptor[5 + i] = uint8_t(0xC1 + i);
    sim::ServiceTable table;
    table.descriptor = descriptor;
    plugWith(table);
    std::unique_ptr<vorn::CUFDImpl> device = makeDevice();
    const std::wstring serial(m_serial.begin(), m_serial.end());
    // The built id is made from the device object's values, and makeDevice() sets no serial
    // number, so serial number, vendor id and product id are set before the query.
    device->setSerialNumber(serial.c_str());
    device->setUsbVendorId(vorn::Q7_SECOND_VENDOR_USB_VENDOR_ID);
    device->setUsbProductId(0x2001);
    auto* discovery = dynamic_cast<CServiceDiscoveryImpl*>(device->getService("Service ID = 0x3"));
    ASSERT_NE(nullptr, discovery);

    // An administrator's id: the serial number cut to 15 characters, its
    // terminator, then the record's vendor and product ids.
    ASSERT_EQ(16u, m_serial.size());
    // Bytes 0 to 14 take the first 15 of the 16 serial characters, and byte 15 stays zero as the
    // terminator.
    Bytes expected(20, 0);
    std::memcpy(expected.data(), m_serial.data(), 15);
    expected[16] = uint8_t(vorn::Q7_SECOND_VENDOR_USB_VENDOR_ID),
    expected[17] = uint8_t(vorn::Q7_SECOND_VENDOR_USB_VENDOR_ID >> 8);
    // The product id 0x2001 is stored low byte first, as 01 20.
    expected[18] = 0x01, expected[19] = 0x20;
    q7::CDeviceInfo info = {};
    ASSERT_EQ(0, discovery->getDeviceInfo(info));
    EXPECT_EQ(expected, Bytes(info.uniqueId, info.uniqueId + 20));

    // A drive id with bit value 2 in its first byte is the drive's own.
    descriptor[5] = 0x02;
    table.descriptor = descriptor;
    // getDeviceInfo() reads the descriptor anew on each call, so the changed table takes effect on
    // the existing object.
    setTable(table);
    ASSERT_EQ(0, discovery->getDeviceInfo(info));
    EXPECT_EQ(Bytes(descriptor.begin() + 5, descriptor.begin() + 25), Bytes(info.uniqueId, info.uniqueId + 20));
}

TEST_F(ServiceDiscoveryTest, DescriptorsAreCopiedWithinTheCallersBuffer) {
    Bytes fields(34);
    // The bytes run from 1 to 34, all different and none zero, so a shifted or incomplete copy
    // shows.
    for (size_t i = 0; i < fields.size(); ++i) fields[i] = uint8_t(i + 1);
    sim::ServiceTable table;
    table.records = {service(12, 2, fields), service(20, 1)};
    plugWith(table);
    std::unique_ptr<vorn::CUFDImpl> device = makeDevice();
    auto* discovery = dynamic_cast<CServiceDiscoveryImpl*>(device->getService("Service ID = 0x3"));
    ASSERT_NE(nullptr, discovery);
    const Bytes record = recordBytes(12, 2, fields);
    ASSERT_EQ(40u, record.size());

    // The record is 40 bytes long, and the smaller of the given size and 40 is copied. A buffer
    // that is too small is not an error: length still reports 40, so a caller detects a cut copy
    // by comparing it with the size passed in.
    struct Case {
        unsigned long size;
        unsigned long copied;
    } cases[] = {{4, 4}, {40, 40}, {64, 40}, {1, 1}};
    for (const Case& c : cases) {
        // The real buffer is larger than the size passed in and filled with 0xEE, so a write
        // beyond that size is noticed without damaging other memory.
        Bytes buffer(64, 0xEE);
        unsigned long length = 0;
        EXPECT_EQ(0, discovery->getServiceDescriptor(12, buffer.data(), c.size, length, false)) << c.size;
        EXPECT_EQ(40u, length) << c.size;
        EXPECT_EQ(Bytes(record.begin(), record.begin() + c.copied), Bytes(buffer.begin(), buffer.begin() + c.copied));
        EXPECT_EQ(Bytes(64 - c.copied, 0xEE), Bytes(buffer.begin() + c.copied, buffer.end())) << c.size;
    }

    // The whole table in the extended form.
    Bytes whole(256, 0);
    unsigned long length = 0;
    ASSERT_EQ(0, discovery->getServiceDescriptor(3, whole.data(), whole.size(), length, true));
    // 39 bytes for the discovery record, 40 for type 12 and 6 for type 20 make 85.
    EXPECT_EQ(39u + 40 + 6, length);
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(kId, state));
    // The record of type 20 begins behind the first two, at 39 + 40 = 79.
    EXPECT_EQ(recordBytes(20, 1, Bytes()), Bytes(whole.begin() + 79, whole.begin() + 85));
    // The 32-bit length of the discovery record starts at byte 6 and holds the total of the table,
    // not the 39 bytes of the record itself.
    EXPECT_EQ(whole[6] | (whole[7] << 8), 85);

    // Refused arguments, a service the drive does not offer, a drive that is gone.
    EXPECT_EQ(100, discovery->getServiceDescriptor(12, nullptr, 4, length, false));
    EXPECT_EQ(100, discovery->getServiceDescriptor(12, whole.data(), 0, length, false));
    EXPECT_EQ(200, discovery->getServiceDescriptor(14, whole.data(), 4, length, false));
    ASSERT_TRUE(m_sim->unplug(kId));
    EXPECT_EQ(200, discovery->getServiceDescriptor(12, whole.data(), 4, length, false));
}

TEST_F(ServiceDiscoveryTest, RootSpecificFieldsAreCopiedWithinBounds) {
    const Bytes fields = {'A', 'B', 'C', 'D', 'E', 'F', 'G'};
    sim::ServiceTable table;
    table.records = {service(12, 1, fields), service(20, 1), service(0x2F, 1, Bytes{0x11, 0x22})};
    plugWith(table);
    std::unique_ptr<vorn::CUFDImpl> device = makeDevice();
    auto* discovery = dynamic_cast<CServiceDiscoveryImpl*>(device->getService("Service ID = 0x3"));
    ASSERT_NE(nullptr, discovery);

    // Here length is the size of the specific fields without the header, again in full when the
    // buffer is shorter: 7 for type 12 even though a size of 3 lets only A, B and C through.
    struct Case {
        unsigned short type;
        unsigned long size;
        unsigned long length;
        Bytes copied;
    } cases[] = {
        {12, 16, 7, fields},
        {12, 3, 7, Bytes{'A', 'B', 'C'}},
        {20, 16, 0, Bytes()},              // no specific fields: nothing copied
        {0x2F, 16, 2, Bytes{0x11, 0x22}},  // after a 10-byte header
    };
    for (const Case& c : cases) {
        Bytes buffer(16, 0xEE);
        // Starts at 99 so that the row with no specific fields shows that 0 is really written.
        unsigned long length = 99;
        m_sim->clearLog(kId);
        EXPECT_EQ(0, discovery->getServiceRootSpecificFields(c.type, buffer.data(), c.size, length)) << c.type;
        EXPECT_EQ(c.length, length) << c.type;
        EXPECT_EQ(c.copied, Bytes(buffer.begin(), buffer.begin() + c.copied.size())) << c.type;
        EXPECT_EQ(Bytes(16 - c.copied.size(), 0xEE), Bytes(buffer.begin() + c.copied.size(), buffer.end())) << c.type;
        const std::vector<Query> sent = queries();
        ASSERT_FALSE(sent.empty());
        // The first read takes just the 6 bytes that odd and even types have in common, including
        // the 16-bit record length.
        EXPECT_EQ((Query{c.type, 6, 0}), sent[0]);
        // A second query is sent only when that length leaves room for specific fields. Type 20 is
        // a bare 6-byte header and needs one query; type 0x2F has 12 bytes, of which 10 are
        // header, and needs two.
        EXPECT_EQ(c.length == 0 ? 1u : 2u, sent.size()) << c.type;
    }

    // Through a service handle: the discovery service's own fields.
    vorn::CService handle(3, device.get());
    Bytes own(64, 0);
    unsigned long length = 0;
    EXPECT_EQ(0, handle.getServiceRootSpecificFields(own.data(), own.size(), length));
    // The 39-byte record less its 10-byte header.
    EXPECT_EQ(29u, length);
    // Type 16 is not in the table, so the device object has no such service and the handle answers
    // with a status of its own, 501.
    vorn::CService missing(16, device.get());
    EXPECT_EQ(501, missing.getServiceRootSpecificFields(own.data(), own.size(), length));

    EXPECT_EQ(100, discovery->getServiceRootSpecificFields(12, nullptr, 4, length));
    // Asked directly, the discovery service reports an unlisted type with 200, the status of a
    // refused query.
    EXPECT_EQ(200, discovery->getServiceRootSpecificFields(14, own.data(), 4, length));
}

}  // namespace
