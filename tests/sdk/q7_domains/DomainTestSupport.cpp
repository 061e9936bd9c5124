/*
 * Gives the tests a running SDK, a simulated two-domain drive plugged into it, and the means to
 * see what a change did to that drive. plugSmart comes before the other helpers, because it sets
 * the id, the serial number and the journal position they read. A test then makes its change and
 * asks volumeArrivals and settled, which report only what is new since they were last asked.
 * keepImage copies a domain out of the drive's image and records its format. SecondProcess runs a
 * child next to the test and steers it through two named events.
 */
#include "DomainTestSupport.h"

#include "DeviceFilter.h"
#include "DevicePoll.h"
#include "RegistryHandler.h"
#include "SDK.h"
#include "StringConversion.h"
#include "TestSupport.h"

#include "qh/WideFormat.h"
#include "sim/ServiceTable.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace domtest {

namespace {

// The process id and the running count keep the names apart between test processes and between
// several children of one process.
std::wstring eventName(const wchar_t* role) {
    static unsigned int count = 0;
    return qh::format(L"QhDomains-%s-%u-%u", role, GetCurrentProcessId(), ++count);
}

// Reads byte by byte, so the offset needs no alignment. There is no bounds check: at + 3 must lie
// inside b. The bytes 00 08 00 00 give 2048.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

// The names are declared before the handles, so they are initialised when CreateEventW takes them.
// Both events are manual-reset, so a signal given before the other side waits is not lost.
SecondProcess::SecondProcess(const std::wstring& serial)
    : m_readyName(eventName(L"ready")),
      m_doneName(eventName(L"done")),
      m_ready(CreateEventW(nullptr, TRUE, FALSE, m_readyName.c_str())),
      m_done(CreateEventW(nullptr, TRUE, FALSE, m_doneName.c_str())) {
    // Started only once both events exist, since the child gets them by name. The serial number
    // goes in unquoted and must hold no space.
    m_child.reset(new qh::test::ChildProcess(L"\"" + qh::test::besideProgram(L"DomainsChild.exe") + L"\" hold " +
                                             serial + L" " + m_readyName + L" " + m_doneName));
}

SecondProcess::~SecondProcess() {
    if (m_child->started() && !m_finished) finish();
    CloseHandle(m_ready);
    CloseHandle(m_done);
}

bool SecondProcess::ready() {
    return m_child->started() && WaitForSingleObject(m_ready, 40000) == WAIT_OBJECT_0;
}

DWORD SecondProcess::finish() {
    // Set before the wait, so that the destructor does not signal and wait a second time, even
    // when these 30 seconds run out.
    m_finished = true;
    SetEvent(m_done);
    return m_child->wait(30000);
}

void DomainsTest::SetUp() {
    simtest::SimTest::SetUp();
    m_sim->setAdministrator(true);
    ASSERT_EQ(vorn::kStatusOk, vorn::SDK::init(0, 0xFFFFFFFFu));
    vorn::DevicePollSingleton::Instance()->setInterval(50);
    m_window.reset(new devtest::TestWindow);
    vorn::addHWNDListener(m_window->get(), nullptr);
    devtest::waitForPass();
}

// Runs after a failed assertion too, so the keys recorded in m_keys do not outlive the test. The
// SDK ends before the keys and the simulation beneath it go.
void DomainsTest::TearDown() {
    m_window.reset();
    vorn::SDK::fini();
    for (const vorn::CDeviceParams& key : m_keys) vorn::CRegistryHandler::deleteDeviceKey(key);
    simtest::SimTest::TearDown();
}

// Returns null when no window message came. Other mismatches are only recorded as failures and the
// set-up goes on, so callers assert on the pointer.
vorn::CUFDImpl* DomainsTest::plugSmart(const wchar_t* id, uint32_t dataSectors) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Smart, id);
    driveDef.state.attentionAtAttach = false;
    driveDef.state.domains[0].sectors = dataSectors;
    sim::Domain cd;
    cd.type = sim::kDomainCdRom;
    cd.lun = 1;
    cd.sectors = kCdSectors;
    driveDef.state.domains.push_back(cd);
    m_id = id;
    m_serial = vorn::toWString(driveDef.state.identity.serial.c_str());
    // The keys the identified records of an administrator's composite drive
    // carry: the volumes' without firmware version and storage USB ids, the
    // HID interface's with the USB ids.
    for (unsigned int flags :
         {vorn::CDeviceParams::TYPE_REMOVABLE, vorn::CDeviceParams::TYPE_CDROM, vorn::CDeviceParams::TYPE_HID}) {
        const bool hid = flags == vorn::CDeviceParams::TYPE_HID;
        vorn::CDeviceParams key;
        key.setSerialNumber(m_serial.c_str());
        key.setVendor(vorn::toWString(driveDef.state.identity.vendor.c_str()).c_str());
        key.setUsbVendorId(hid ? driveDef.state.identity.usbVendorId : -1);
        key.setUsbProductId(hid ? driveDef.state.identity.usbProductId : -1);
        key.setTypeFlags(flags);
        EXPECT_TRUE(vorn::CRegistryHandler::writeDeviceKey(key));
        m_keys.push_back(key);
    }
    EXPECT_TRUE(m_sim->create(driveDef));
    // The drive's capacity stays what it is when domains come and go.
    sim::ServiceTable table = sim::defaultServiceTable();
    table.descriptor.assign(sim::ServiceTable::DESCRIPTOR_FIELDS, 0);
    const std::string& number = driveDef.state.identity.serial;
    // The serial number starts at byte 5 and is cut at 20 bytes, so it ends at byte 24, just
    // before the capacity at 25.
    std::copy(number.begin(), number.begin() + (number.size() < 20 ? number.size() : 20), table.descriptor.begin() + 5);
    const uint32_t capacity = dataSectors + cd.sectors;
    // Low byte first: 245760 + 32768 = 278528 sectors, 0x44000, is stored as 00 40 04 00.
    for (int i = 0; i < 4; ++i) table.descriptor[25 + i] = uint8_t(capacity >> (8 * i));
    EXPECT_TRUE(sim::saveServiceTable(m_sim->folder(id), table));
    EXPECT_TRUE(m_sim->plug(id));
    const std::vector<devtest::Posted> connected = devtest::collect(m_window->get(), 1, 20000);
    EXPECT_EQ(1u, connected.size());
    if (connected.empty()) return nullptr;
    EXPECT_EQ(UINT(vorn::WM_VEX_DEVICE_CONNECTED), connected[0].message);
    // What the connection itself caused is used up here, messages and journal alike, so that later
    // counts belong to the test's own change.
    settled();
    m_journal = 0;
    sim::readBusEvents(m_root, m_journal);
    return devtest::presentDevice(m_serial.c_str()).getImpl();
}

// Collects in rounds of one second until a round stays empty. It therefore takes at least a second
// and has no upper limit while messages keep coming.
std::vector<devtest::Posted> DomainsTest::settled() {
    std::vector<devtest::Posted> all;
    for (;;) {
        const std::vector<devtest::Posted> more = devtest::collectFor(m_window->get(), 1000);
        if (more.empty()) return all;
        all.insert(all.end(), more.begin(), more.end());
    }
}

size_t DomainsTest::volumeArrivals() {
    size_t arrivals = 0;
    for (const sim::BusEvent& e : sim::readBusEvents(m_root, m_journal))
        arrivals += e.kind == sim::BusEvent::Arrival && e.deviceType == DBT_DEVTYP_VOLUME;
    return arrivals;
}

void DomainsTest::keepImage(const std::string& name, size_t domain) {
    sim::DriveState state;
    ASSERT_TRUE(m_sim->state(m_id, state));
    ASSERT_LT(domain, state.domains.size());
    const uint64_t offset = state.domainOffset(domain);
    const uint64_t bytes = uint64_t(state.domains[domain].sectors) * 512;
    const std::wstring image = m_sim->imagePath(m_id);
    const std::vector<uint8_t> first = simtest::readFileBytes(image, offset, 512);
    ASSERT_EQ(first.size(), 512u);
    // A partition table, or a file system from sector 0.
    const bool table = first[510] == 0x55 && first[511] == 0xAA && first[0] != 0xEB && first[0] != 0xE9;
    // A FAT boot sector also ends in 55 AA, so its opening jump, 0xEB or 0xE9, is what tells it
    // from a partition table. The first table entry is at 446, with its start sector at +8 and its
    // sector count at +12.
    const uint32_t start = table ? le32(first, 446 + 8) : 0;
    const uint32_t size = table ? le32(first, 446 + 12) : state.domains[domain].sectors;
    const std::vector<uint8_t> boot = simtest::readFileBytes(image, offset + uint64_t(start) * 512, 512);
    ASSERT_EQ(boot.size(), 512u);
    // FAT32 has its type text at byte 82 and its label at 71; FAT12 and FAT16 have them at 54 and
    // 43. Text that is neither FAT32 nor FAT12 counts as 16 bits.
    const bool fat32 = std::string(boot.begin() + 82, boot.begin() + 87) == "FAT32";
    const int bits = fat32 ? 32 : std::string(boot.begin() + 54, boot.begin() + 59) == "FAT12" ? 12 : 16;
    std::string label(boot.begin() + (fat32 ? 71 : 43), boot.begin() + (fat32 ? 82 : 54));
    while (!label.empty() && (label.back() == ' ' || label.back() == 0)) label.pop_back();
    if (label.empty() || label == "NO NAME") label = "<empty>";

    const std::wstring folder = qh::test::unixToDos(qh::test::env(L"QH_Q7_DOMAIN_IMAGES"));
    ASSERT_FALSE(folder.empty());
    // The search starts behind the root: for C:\a\b the loop creates C:\a, and the call after it
    // C:\a\b. A folder that exists already just makes the call fail, which is ignored.
    for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1))
        CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + L"\\" + std::wstring(name.begin(), name.end()) + L".img";
    // An older image must be emptied here: zero chunks are skipped below, and its old bytes would
    // show through.
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    // Only the chunks that hold data: the copy stays sparse.
    const size_t chunk = 1 << 16;
    for (uint64_t at = 0; at < bytes; at += chunk) {
        const std::vector<uint8_t> data = simtest::readFileBytes(image, offset + at, chunk);
        bool zero = true;
        for (uint8_t c : data) zero = zero && c == 0;
        if (zero) continue;
        LARGE_INTEGER to;
        to.QuadPart = LONGLONG(at);
        DWORD written = 0;
        ASSERT_TRUE(SetFilePointerEx(out, to, nullptr, FILE_BEGIN));
        ASSERT_TRUE(WriteFile(out, data.data(), DWORD(data.size()), &written, nullptr));
    }
    // Fixes the exact length: it adds the zero chunks skipped at the end and cuts off what the
    // last 64 KiB read took beyond the domain.
    LARGE_INTEGER end;
    end.QuadPart = LONGLONG(bytes);
    ASSERT_TRUE(SetFilePointerEx(out, end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(out));
    CloseHandle(out);
    // One line per image; a line of an earlier run of the same name is replaced.
    const std::string manifestPath = vorn::ToNarrowString(folder.c_str()) + "\\manifest.txt";
    std::vector<std::string> lines;
    {
        // The tab belongs to the comparison, so a name that merely begins like this one keeps its
        // line. The stream closes with this block, before the same file is truncated.
        std::ifstream in(manifestPath);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line.compare(0, name.size() + 1, name + "\t") != 0) lines.push_back(line);
    }
    std::ostringstream entry;
    // The second column is 1 for a file system without a partition table; start, type and status
    // byte are then 0. Byte 13 of the boot sector is the sectors per cluster.
    entry << name << "\t" << (table ? 0 : 1) << "\t" << start << "\t" << size << "\t" << int(table ? first[446 + 4] : 0)
          << "\t" << int(table ? first[446] : 0) << "\t" << bits << "\t" << int(boot[13]) << "\t" << label;
    lines.push_back(entry.str());
    std::ofstream manifest(manifestPath, std::ios::trunc);
    for (const std::string& line : lines) manifest << line << "\n";
}

}  // namespace domtest
