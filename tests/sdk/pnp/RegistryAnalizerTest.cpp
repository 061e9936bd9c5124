// The registry analyser: the parsing rules on names of each form, and its
// answers against the keys of simulated drives of each family on each
// Windows version.

#include "DeviceParams.h"
#include "PlatformFactory.h"
#include "PlatformType.h"
#include "RegistryAnalizerImplVista.h"

#include "PnpTestSupport.h"
#include "sim/Text.h"

#include "../common/LogCapture.h"

#include <gtest/gtest.h>

using namespace vorn;

namespace {

// Tests how device names and registry keys are turned into a serial number, logical unit, vendor,
// product and revision. The rule tests feed fixed names to analysers built for a chosen platform.
// The fixture tests take the factory's analyser for the running system, plug in simulated drives
// and compare its answers with the simulator's state. Drive letters lead to a record through
// analyzeDevice, while serial numbers lead to USB ids through findUsbIds and getUsbIds.
// Throughout, 255 stands for a logical unit that could not be read.
typedef CRegistryAnalizer::CDeviceRecord Record;

int platform() {
    return PlatformFactorySingleton::Instance()->getPlatformType();
}

// Relies on the platform constants being ordered, with Windows 98 Second Edition between Windows
// 98 and Me.
bool nineX() {
    return platform() >= CPlatformType::E_PLATFORM_WIN98 && platform() <= CPlatformType::E_PLATFORM_WINME;
}

// One call of extractField. When found is false, field is ignored and the output must stay as it
// was.
struct FieldCase {
    const wchar_t* text;
    const wchar_t* start;
    const wchar_t* end;
    bool found;
    const wchar_t* field;
};

// The end tag is looked for after the start tag: in "Disk&Ven_ORVX" the '&' before "Ven_" does not
// count, so nothing is found. An empty end tag takes the rest of the text, and an empty field
// between two tags still counts as found.
TEST(RegistryAnalizerRules, FieldsBetweenTags) {
    const FieldCase cases[] = {
        {L"Disk&Ven_ORVX&Prod_CBRUNNER&Rev_4.70", L"Ven_", L"&", true, L"ORVX"},
        {L"Disk&Ven_ORVX&Prod_CBRUNNER&Rev_4.70", L"Rev_", L"", true, L"4.70"},
        {L"Disk&Ven_&Prod_X", L"Ven_", L"&", true, L""},
        {L"Disk&Prod_X", L"Ven_", L"&", false, L""},
        {L"Disk&Ven_ORVX", L"Ven_", L"&", false, L""},  // no end after the start
        {L"a#Rev_1.00#serial", L"Rev_", L"#", true, L"1.00"},
    };
    for (const FieldCase& c : cases) {
        // The "+" put in beforehand shows that extractField appends and does not clear.
        // "Ven_ORVX&" gives "+ORVX", a miss leaves "+". Callers that reuse a string must empty it
        // themselves.
        std::wstring field = L"+";
        EXPECT_EQ(CRegistryAnalizerImpl::extractField(c.text, c.start, c.end, field), c.found) << c.text;
        EXPECT_EQ(field, std::wstring(L"+") + (c.found ? c.field : L"")) << c.text;  // appended
    }
}

// A device name and what must be read from it. Empty texts and a lun of 255 are the expected
// answers for parts that are not there.
struct CdCase {
    const wchar_t* name;
    const wchar_t* serial;
    unsigned char lun;
    const wchar_t* vendor;
    const wchar_t* product;
    const wchar_t* revision;
};

// The serial number sits between the revision and the logical unit. For an instance such as
// "7&2d4a8b1c&0" the middle part is taken and 0 is the unit. Without "&Rev_" the product runs on
// to the next '&', so "Prod_B#SER&0" gives "B#SER", and serial number and unit stay unset.
TEST(RegistryAnalizerRules, CdRomNames) {
    const CdCase cases[] = {
        {L"\\??\\USBSTOR#CdRom&Ven_ORVANTIX&Prod_CBRUNNER_Secure&Rev_4.70#0123456789ABCDEF&1#{53f5630d-b6bf-11d0-94f2-"
         L"00a0c91efb8b}",
         L"0123456789ABCDEF", 1, L"ORVANTIX", L"CBRUNNER_Secure", L"4.70"},
        {L"\\\\?\\USBSTOR#CdRom&Ven_A&Prod_B&Rev_1.0#SER&0#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}", L"SER", 0, L"A",
         L"B", L"1.0"},
        {L"\\??\\USBSTOR#CdRom&Ven_A&Prod_B&Rev_1.0#7&2d4a8b1c&0#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}", L"2d4a8b1c",
         0, L"A", L"B", L"1.0"},
        {L"\\??\\USBSTOR#CdRom&Ven_A&Prod_B&Rev_1.0#SER&#{53f5630d}", L"SER", 255, L"A", L"B", L"1.0"},
        // Not a CD-ROM name, or without its class: nothing.
        {L"\\??\\USBSTOR#Disk&Ven_A&Prod_B&Rev_1.0#SER&0#{53f56307}", L"", 255, L"", L"", L""},
        {L"\\??\\USBSTOR#CdRom&Ven_A&Prod_B&Rev_1.0#SER&0", L"", 255, L"", L"", L""},
        // No revision: the fields found so far stay.
        {L"\\??\\USBSTOR#CdRom&Ven_A&Prod_B#SER&0#{53f5630d}", L"", 255, L"A", L"B#SER", L""},
    };
    CRegistryAnalizerImpl analyser(CPlatformType::E_PLATFORM_WINXP_SP2);
    for (const CdCase& c : cases) {
        Record r;
        // Stale values go in first, so the cases that expect an empty serial number and 255 prove
        // that the parser resets both.
        r.lun = 7;
        r.serialNumber = L"stale";
        analyser.parseCdRomName(c.name, r);
        EXPECT_EQ(r.serialNumber, c.serial) << c.name;
        EXPECT_EQ(r.lun, c.lun) << c.name;
        EXPECT_EQ(r.vendor, c.vendor) << c.name;
        EXPECT_EQ(r.product, c.product) << c.name;
        EXPECT_EQ(r.revision, c.revision) << c.name;
        unsigned char lun = 9;
        // The short form must agree with the full parse and must write the unit even when the name
        // is rejected.
        EXPECT_EQ(analyser.serialOfCdRomName(c.name, &lun), c.serial);
        EXPECT_EQ(lun, c.lun);
    }
    Record r;
    // A null name is accepted and gives the same 255 as an unreadable one.
    analyser.parseCdRomName(nullptr, r);
    EXPECT_EQ(r.lun, 255);
}

// The drive's name may follow a "STORAGE#Volume#" prefix, and doubled '&' signs are skipped as
// empty tokens. A name that ends after the revision keeps vendor, product and revision but yields
// no serial number and no unit.
TEST(RegistryAnalizerRules, VistaVolumeNamesCarryTheDriveThemselves) {
    const CdCase cases[] = {
        {L"_??_USBSTOR#Disk&Ven_ORVANTIX&Prod_CBRUNNER_Secure&Rev_4.70#0123456789ABCDEF&0#{53f56307-b6bf-11d0-94f2-"
         L"00a0c91efb8b}",
         L"0123456789ABCDEF", 0, L"ORVANTIX", L"CBRUNNER_Secure", L"4.70"},
        {L"\\\\?\\STORAGE#Volume#_??_USBSTOR#Disk&Ven_A&Prod_B&Rev_1.00#SER&2#{53f56307}#{53f5630d}", L"SER", 2, L"A",
         L"B", L"1.00"},
        {L"_??_USBSTOR#Disk&&Ven_A&&Prod_B&Rev_1.00#SER&3#{x}", L"SER", 3, L"A", L"B", L"1.00"},  // empty tokens
        {L"_??_USBSTOR#Disk&Ven_A&Prod_B&Rev_1.00", L"", 255, L"A", L"B", L"1.00"},
        {L"nothing of a drive", L"", 255, L"", L"", L""},
    };
    CRegistryAnalizerImplVista analyser(CPlatformType::E_PLATFORM_VISTA);
    EXPECT_EQ(std::wstring(analyser.vidPrefix()), L"VID_");
    EXPECT_EQ(std::wstring(analyser.pidPrefix()), L"PID_");
    for (const CdCase& c : cases) {
        // A new record for each name, so no field can carry over from the case before.
        Record r;
        analyser.parseRemovableMediaName(c.name, r);
        EXPECT_EQ(r.serialNumber, c.serial) << c.name;
        EXPECT_EQ(r.lun, c.lun) << c.name;
        EXPECT_EQ(r.vendor, c.vendor) << c.name;
        EXPECT_EQ(r.product, c.product) << c.name;
        EXPECT_EQ(r.revision, c.revision) << c.name;
    }
}

// These names fail in different ways: an empty prefix before "&RM", no closing class part, a fixed
// disk's volume, and no text at all. Each must give an empty serial number and 255.
TEST(RegistryAnalizerRules, RemovableMediaNamesWithoutAParentPrefixGiveNothing) {
    CRegistryAnalizerImpl analyser(CPlatformType::E_PLATFORM_WINXP_SP2);
    EXPECT_EQ(std::wstring(analyser.vidPrefix()), L"Vid_");
    for (const wchar_t* name : {L"\\??\\STORAGE#RemovableMedia#&RM#{53f5630d}", L"\\??\\STORAGE#RemovableMedia#7&1&0",
                                L"\\??\\STORAGE#Volume#1&30a96598&0&Signature90909090#{53f5630d}", L""}) {
        Record r;
        analyser.parseRemovableMediaName(name, r);
        EXPECT_EQ(r.serialNumber, L"") << name;
        EXPECT_EQ(r.lun, 255) << name;
    }
}

// Runs the factory's analyser against the registry as the simulated drives leave it. A skip in
// SetUp keeps the test bodies from running on Windows 98 and Me.
class RegistryAnalizerTest : public simtest::SimTest {
protected:
    void SetUp() override {
        simtest::SimTest::SetUp();
        m_analyser = PlatformFactorySingleton::Instance()->createRegistryAnalizer();
        // The skip must come before the null check, because on these systems the factory returns
        // null and the check would fail.
        if (nineX()) GTEST_SKIP() << "no registry analyser before Windows 2000";
        ASSERT_NE(m_analyser, nullptr);
    }
    std::wstring serialOf(const wchar_t* id) {
        sim::DriveState s;
        m_sim->state(id, s);
        return sim::fromUtf8(s.identity.serial);
    }
    // Not deleted here, since the factory hands out the same pointer on the next call and keeps
    // using it.
    CRegistryAnalizer* m_analyser = nullptr;
};

TEST_F(RegistryAnalizerTest, FactoryGivesTheFormOfThePlatform) {
    EXPECT_EQ(PlatformFactorySingleton::Instance()->createRegistryAnalizer(), m_analyser);
    const bool vista = platform() >= CPlatformType::E_PLATFORM_VISTA;
    EXPECT_EQ(dynamic_cast<CRegistryAnalizerImplVista*>(m_analyser) != nullptr, vista);
    // This cast succeeds on Vista as well, so the Vista form is a CRegistryAnalizerImpl with some
    // rules replaced.
    EXPECT_NE(dynamic_cast<CRegistryAnalizerImpl*>(m_analyser), nullptr);
}

TEST_F(RegistryAnalizerTest, ClassicDriveWithCdByLetterAndByInterfaceName) {
    sim::DriveSpec driveDef = sim::defaultDrive(sim::Model::Classic, L"classic");
    // This configuration gives the drive a second logical unit, a CD-ROM, with its own letter.
    // Both units share one serial number and are told apart by lun 0 and 1.
    sim::setClassicConfiguration(driveDef, 2, 8192);
    const wchar_t disk = plugNew(driveDef, 0);
    const wchar_t cd = m_sim->letter(L"classic", 1);
    const std::wstring serial = serialOf(L"classic");

    EXPECT_EQ(m_analyser->getLunOfDrive(disk), 0);
    EXPECT_EQ(m_analyser->getLunOfDrive(cd), 1);
    CDeviceParams params;
    // Bit 0 stands for A, so a disk at E: gives 1 << 4, or 0x10.
    params.setDriveLetters(1u << (disk - L'A'));
    Record record;
    m_analyser->analyzeDevice(params, record);
    EXPECT_EQ(record.serialNumber, serial);
    EXPECT_EQ(record.lun, 0);
    EXPECT_EQ(record.vendor, L"ORVANTIX");
    EXPECT_EQ(record.product, L"CBRUNNER_Secure");
    EXPECT_EQ(record.revision, L"4.70");
    params.setDriveLetters(1u << (cd - L'A'));
    // The record still holds the disk's answers, so analyzeDevice has to overwrite the unit for
    // the 1 expected below.
    m_analyser->analyzeDevice(params, record);
    EXPECT_EQ(record.serialNumber, serial);
    EXPECT_EQ(record.lun, 1);

    // The names the volume notifications carry.
    std::wstring diskVolume, cdVolume;
    // The conditional picks the string that is assigned to. A later path replaces an earlier one
    // of its sort, so each string ends up with the last volume listed.
    for (const std::wstring& path : pnptest::interfacePaths(pnptest::kVolume))
        (path.find(L"#CdRom") != std::wstring::npos ? cdVolume : diskVolume) = path;
    // Starts at 9, which is neither expected answer, to show that the call writes the unit.
    unsigned char lun = 9;
    EXPECT_EQ(m_analyser->serialOfRemovableMediaName(diskVolume.c_str(), &lun), serial);
    EXPECT_EQ(lun, 0);
    EXPECT_EQ(m_analyser->serialOfCdRomName(cdVolume.c_str(), &lun), serial);
    EXPECT_EQ(lun, 1);

    int vid = -1, pid = -1;
    ASSERT_TRUE(m_analyser->findUsbIds(serial.c_str(), false, vid, pid));
    EXPECT_EQ(vid, 0x2F1C);
    EXPECT_EQ(pid, 0x1001);
    // Looked for as a HID drive the plain mass-storage drive does not match,
    // though its vendor id is written.
    vid = pid = -1;
    EXPECT_FALSE(m_analyser->findUsbIds(serial.c_str(), true, vid, pid));
    EXPECT_EQ(vid, 0x2F1C);
    EXPECT_EQ(pid, -1);
    params.setSerialNumber(serial.c_str());
    // Without the HID flag, getUsbIds finds the ids that findUsbIds gave for a plain mass-storage
    // drive.
    params.setTypeFlags(CDeviceParams::TYPE_REMOVABLE | CDeviceParams::TYPE_CDROM);
    vid = pid = -1;
    EXPECT_TRUE(m_analyser->getUsbIds(params, vid, pid));
    EXPECT_EQ(pid, 0x1001);

    // The system keeps what it knew when the drive has left.
    ASSERT_TRUE(m_sim->unplug(L"classic"));
    // The unit pointer may be left out. Because old entries survive, a serial number found this
    // way does not prove that the drive is still attached.
    EXPECT_EQ(m_analyser->serialOfRemovableMediaName(diskVolume.c_str()), serial);
    EXPECT_FALSE(m_analyser->findUsbIds(L"NO-SUCH-SERIAL", false, vid, pid));
}

TEST_F(RegistryAnalizerTest, CompositeSmartDriveIsFoundAsAHidDrive) {
    const wchar_t letter = plugNew(sim::defaultDrive(sim::Model::Smart, L"smart"));
    const std::wstring serial = serialOf(L"smart");
    int vid = -1, pid = -1;
    ASSERT_TRUE(m_analyser->findUsbIds(serial.c_str(), true, vid, pid));
    EXPECT_EQ(vid, 0x2F1C);
    EXPECT_EQ(pid, 0x2001);
    // The HID argument has to fit the drive: the serial number is the same, but a composite drive
    // is not found as plain mass storage.
    EXPECT_FALSE(m_analyser->findUsbIds(serial.c_str(), false, vid, pid));
    CDeviceParams params;
    params.setSerialNumber(serial.c_str());
    params.setTypeFlags(CDeviceParams::TYPE_HID);
    EXPECT_TRUE(m_analyser->getUsbIds(params, vid, pid));
    EXPECT_EQ(m_analyser->getLunOfDrive(letter), 0);
    // A letter without a mount point of the bus gives no LUN.
    EXPECT_EQ(m_analyser->getLunOfDrive(L'C'), 255);
    Record record;
    // The serial number is still set in params, yet the record comes out empty, because
    // analyzeDevice starts from the drive letters.
    params.setDriveLetters(0);
    m_analyser->analyzeDevice(params, record);
    EXPECT_EQ(record.lun, 255);
    EXPECT_EQ(record.serialNumber, L"");
}

TEST_F(RegistryAnalizerTest, PlainDiskAndADriveWithoutASerialNumber) {
    const wchar_t disk = plugNew(sim::defaultDrive(sim::Model::Disk, L"disk"));
    CDeviceParams params;
    params.setDriveLetters(1u << (disk - L'A'));
    Record record;
    m_analyser->analyzeDevice(params, record);
    EXPECT_EQ(record.serialNumber, serialOf(L"disk"));
    EXPECT_EQ(record.vendor, L"GENERIC");
    EXPECT_EQ(record.product, L"USB_Flash_Disk");
    EXPECT_EQ(record.revision, L"1.00");

    if (platform() >= CPlatformType::E_PLATFORM_VISTA) return;
    sim::DriveSpec bare = sim::defaultDrive(sim::Model::Disk, L"bare");
    // With no serial number the system makes up the instance name, so the test can check the
    // length of the middle part but not its text.
    bare.state.identity.serial.clear();
    const wchar_t letter = plugNew(bare);
    // Replaces the first disk's letter rather than adding to it, so the record describes the drive
    // without a serial number.
    params.setDriveLetters(1u << (letter - L'A'));
    m_analyser->analyzeDevice(params, record);
    // The storage instance is named "7&<hash>&<lun>": its middle part stands for the serial number.
    EXPECT_EQ(record.serialNumber.size(), 8u);
    EXPECT_EQ(record.lun, 0);
    EXPECT_EQ(record.vendor, L"GENERIC");
}

TEST_F(RegistryAnalizerTest, WindowsTwoThousandBeforeServicePackThreeTakesTheWholeInstanceName) {
    if (platform() >= CPlatformType::E_PLATFORM_VISTA) GTEST_SKIP() << "parent prefixes of Windows 2000 and XP";
    const wchar_t disk = plugNew(sim::defaultDrive(sim::Model::Disk, L"disk"));
    // The platform passed in selects the rule, not the running system, so both rules can read the
    // same keys side by side.
    CRegistryAnalizerImpl early(CPlatformType::E_PLATFORM_WIN2K);
    CRegistryAnalizerImpl later(CPlatformType::E_PLATFORM_WIN2K_SP3);
    CDeviceParams params;
    params.setDriveLetters(1u << (disk - L'A'));
    Record a, b;
    early.analyzeDevice(params, a);
    later.analyzeDevice(params, b);
    EXPECT_EQ(b.serialNumber, serialOf(L"disk"));
    EXPECT_EQ(b.lun, 0);
    // Before SP3 instance names had no logical unit: "<serial>&0" is read as
    // one name, of which the text after its last '&' remains.
    EXPECT_EQ(a.lun, 255);
    EXPECT_EQ(a.serialNumber, L"0");
    // The vendor comes out alike, so it does not depend on how the instance name is split.
    EXPECT_EQ(a.vendor, b.vendor);
}

// A plain test, because the fixture skips on exactly the systems this one needs.
TEST(RegistryAnalizerFactory, NoneBeforeWindowsTwoThousand) {
    if (!nineX()) GTEST_SKIP() << "Windows 98 and Me";
    qh::test::LogCapture::instance().clear();
    EXPECT_EQ(PlatformFactorySingleton::Instance()->createRegistryAnalizer(), nullptr);
    EXPECT_EQ(PlatformFactorySingleton::Instance()->createRegistryAnalizer(), nullptr);
    // Two calls, two assertions: a refusal is not remembered, and each further call reports it
    // again.
    EXPECT_EQ(qh::test::LogCapture::instance().count(L"vex_assert --- [!\"OS not supported\"]"), 2);
}

}  // namespace
