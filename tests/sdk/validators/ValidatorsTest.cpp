// Validation and identification of simulated drives: the classic family's
// firmware rules, the smart drive by its inquiry strings or identification
// text, any other disk by its registry serial number, faults that leave a
// drive undecidable; for a limited user the smart drive's volumes through the
// registry and the USB tree, and its HID interface by its report layout.
// The program runs once as an administrator and once as a limited user
// (QH_LIMITED_USER=1: SDK flag 0x800 and a simulated host without
// administrator rights); each case runs in the mode it is about.

#include "DeviceEnum.h"
#include "DeviceHandle.h"
#include "DeviceParams.h"
#include "DeviceValidatorHID.h"
#include "DeviceValidatorSCSI.h"
#include "SDK.h"
#include "SDKUtils.h"
#include "SimTestSupport.h"
#include "StringConversion.h"
#include "VendorDeviceTraitsVEX.h"

#include "sim/Pnp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using vorn::CDeviceParams;

namespace {

bool limitedRequested() {
    const char* value = std::getenv("QH_LIMITED_USER");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

class RightsEnvironment : public testing::Environment {
public:
    void SetUp() override {
        if (limitedRequested()) vorn::SDK::GetGlobals() |= vorn::SDK::E_SDK_FLAG_NON_ADMIN;
        ASSERT_EQ(!limitedRequested(), vorn::CSDKUtils::isAdmin());
    }
};

testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new RightsEnvironment);

std::wstring wide(const std::string& text) {
    return vorn::toWString(text.c_str());
}

// The opcodes of the standard commands a drive received, and its vendor
// commands (FF, opcode low, high) as 0x10000 + opcode.
std::vector<unsigned int> commands(const std::vector<sim::LogRecord>& log) {
    std::vector<unsigned int> result;
    for (const auto& r : log) {
        if (r.op != "scsi" || r.cdb.empty()) continue;
        if (r.cdb[0] == 0xFF && r.cdb.size() >= 3) {
            result.push_back(0x10000u + (r.cdb[1] | (r.cdb[2] << 8)));
        } else {
            result.push_back(r.cdb[0]);
        }
    }
    return result;
}

size_t countOp(const std::vector<sim::LogRecord>& log, const char* op) {
    size_t n = 0;
    for (const auto& r : log)
        if (r.op == op) ++n;
    return n;
}

const unsigned int INQUIRY = 0x12, REPORT_ID = 0xA3, REQUEST_SENSE = 0x03, TEST_UNIT_READY = 0x00;
const unsigned int GET_PARAMETERS = 0x10000 + 0x100;

class Validation : public simtest::SimTest {
protected:
    void SetUp() override {
        simtest::SimTest::SetUp();
        m_sim->setAdministrator(!limitedRequested());
    }
    // Plugs the drive and gives the record of its volume of the LUN as the
    // poll window queues it; the command log starts empty.
    CDeviceParams plugged(sim::DriveSpec& driveDef, unsigned int typeFlags = CDeviceParams::TYPE_REMOVABLE,
                          uint8_t lun = 0) {
        const wchar_t letter = plugNew(driveDef, lun);
        EXPECT_NE(0, letter);
        m_sim->clearLog(driveDef.id);
        CDeviceParams params;
        params.setDriveLetters(letter != 0 ? 1u << (letter - L'A') : 0);
        params.setTypeFlags(typeFlags);
        return params;
    }
    sim::DriveSpec drive(sim::Model model, const wchar_t* id, bool attention = false) {
        sim::DriveSpec driveDef = sim::defaultDrive(model, id);
        driveDef.state.attentionAtAttach = attention;
        return driveDef;
    }
    std::vector<unsigned int> commandsOf(const sim::DriveSpec& driveDef) { return commands(m_sim->log(driveDef.id)); }
};

#define ADMIN_ONLY() \
    if (!vorn::CSDKUtils::isAdmin()) GTEST_SKIP() << "an administrator's case"
#define LIMITED_ONLY() \
    if (vorn::CSDKUtils::isAdmin()) GTEST_SKIP() << "a limited user's case"

TEST_F(Validation, ClassicDriveIsClaimedByTheClassicFamily) {
    ADMIN_ONLY();
    sim::DriveSpec driveDef = drive(sim::Model::Classic, L"classic");
    CDeviceParams params = plugged(driveDef);
    ASSERT_EQ(0, vorn::CSDKUtils::identifyDevice(params));
    ASSERT_NE(nullptr, params.traits());
    EXPECT_STREQ(L"VEX", params.traits()->getName());
    EXPECT_EQ(wide(driveDef.state.identity.serial), params.serialNumber());
    EXPECT_EQ(vorn::CVersion(L"4.70"), params.version());
    EXPECT_STREQ(L"ORVANTIX", params.vendorString());
    EXPECT_STREQ(L"CBRUNNER Secure", params.productString());
    EXPECT_EQ(vorn::kStatusOk, params.status());
    EXPECT_EQ(driveDef.state.identity.usbVendorId, params.usbVendorId());
    EXPECT_EQ(driveDef.state.identity.usbProductId, params.usbProductId());
    // The later families were not asked.
    EXPECT_EQ((std::vector<unsigned int>{INQUIRY, REPORT_ID, REQUEST_SENSE}), commandsOf(driveDef));
}

// The classic validator alone, by firmware and identity; the record names
// the classic family as it does during identification.
TEST_F(Validation, ClassicValidatorByFirmwareAndIdentity) {
    ADMIN_ONLY();
    struct Case {
        const char* firmware;
        const char* revision;  // inquiry revision, the firmware's by default
        const char* vendor;
        const char* product;
        const char* idVendor;  // identifying information, the maker's by default
        const char* idProduct;
        int result;
        std::vector<unsigned int> sent;
    };
    const Case cases[] = {
        // Revision 1.x is refused before any further command.
        {"1.50", "", "ORVANTIX", "CBRUNNER Secure", "", "", 1, {INQUIRY}},
        // Below 2.7: the inquiry identity decides, then the parameters command.
        {"2.60", "", "ORVANTIX", "OTHER PRODUCT", "", "", 1, {INQUIRY}},
        {"2.60", "", "ORVANTIX", "CBRUNNER Secure", "", "", 0, {INQUIRY, GET_PARAMETERS}},
        {"2.60", "", "ORVX", "CBRUNNER", "", "", 0, {INQUIRY, GET_PARAMETERS}},
        {"2.50", "", "HALVERN", "DATAVAULT 2", "", "", 0, {INQUIRY, GET_PARAMETERS}},
        {"2.50", "", "HALVERNX", "SAFESTICK", "", "", 1, {INQUIRY}},
        {"2.50", "", "orvantix", "CBRUNNER", "", "", 1, {INQUIRY}},  // case counts
        // From 2.7 on: the identifying information decides.
        {"3.00", "", "ANYBODY", "ANYTHING", "", "", 0, {INQUIRY, REPORT_ID}},
        {"3.00", "", "ORVANTIX", "CBRUNNER", "SOMEBODY", "", 1, {INQUIRY, REPORT_ID}},
        {"3.00", "", "ORVANTIX", "CBRUNNER", "", "CBRUNNERX", 1, {INQUIRY, REPORT_ID}},
        {"4.70", "", "ORVANTIX", "CBRUNNER", "", "", 0, {INQUIRY, REPORT_ID, REQUEST_SENSE}},
        // The firmware text of the identifying information replaces the revision.
        {"4.70", "4.20", "ORVANTIX", "CBRUNNER", "", "", 0, {INQUIRY, REPORT_ID, REQUEST_SENSE}},
        {"4.20", "", "ORVANTIX", "CBRUNNER", "", "", 0, {INQUIRY, REPORT_ID}},
    };
    vorn::CVendorDeviceTraitsVEX classic;
    int n = 0;
    for (const Case& c : cases) {
        sim::DriveSpec driveDef = drive(sim::Model::Classic, (L"rules" + std::to_wstring(++n)).c_str());
        driveDef.state.identity.firmware = c.firmware;
        driveDef.state.identity.revision = c.revision;
        driveDef.state.identity.vendor = c.vendor;
        driveDef.state.identity.product = c.product;
        driveDef.state.identity.idVendor = c.idVendor;
        driveDef.state.identity.idProduct = c.idProduct;
        CDeviceParams params = plugged(driveDef);
        params.setTraits(&classic);
        vorn::CDeviceHandle handle(&params);
        ASSERT_NE(INVALID_HANDLE_VALUE, handle.open(0, -1));
        const std::string label = std::string(c.firmware) + " " + c.vendor + " " + c.product;
        EXPECT_EQ(c.result, vorn::CDeviceValidatorSCSI().validate(handle, params)) << label;
        EXPECT_EQ(c.sent, commandsOf(driveDef)) << label;
        if (c.result == 0) {
            EXPECT_EQ(wide(driveDef.state.identity.serial), params.serialNumber()) << label;
            EXPECT_EQ(vorn::CVersion(wide(c.firmware)), params.version()) << label;
            EXPECT_EQ(vorn::kStatusOk, params.status());
        } else {
            EXPECT_TRUE(params.serialNumber().empty()) << label;  // a refused drive's record is left alone
        }
        m_sim->unplug(driveDef.id);
    }
}

TEST_F(Validation, UnitAttentionFromFirmware43LeavesTheClassicDriveUndecided) {
    ADMIN_ONLY();
    sim::DriveSpec driveDef = drive(sim::Model::Classic, L"attention", true);
    CDeviceParams params = plugged(driveDef);
    EXPECT_EQ(2, vorn::CSDKUtils::identifyDevice(params));
    EXPECT_EQ(nullptr, params.traits());
    // Identification stopped at the classic family.
    EXPECT_EQ((std::vector<unsigned int>{INQUIRY, REPORT_ID, REQUEST_SENSE}), commandsOf(driveDef));
    // The attention was reported once; the next try decides.
    EXPECT_EQ(0, vorn::CSDKUtils::identifyDevice(params));
    EXPECT_STREQ(L"VEX", params.traits()->getName());
}

TEST_F(Validation, ClassicVolumeMustMatchItsDeviceType) {
    ADMIN_ONLY();
    sim::DriveSpec driveDef = drive(sim::Model::Classic, L"volumes");
    sim::setClassicConfiguration(driveDef, 2, 8192);  // public disk and CD-ROM
    // The disk seen only as a CD-ROM volume is refused on Windows XP.
    CDeviceParams asCdRom = plugged(driveDef, CDeviceParams::TYPE_CDROM, 0);
    vorn::CVendorDeviceTraitsVEX classic;
    asCdRom.setTraits(&classic);
    {
        vorn::CDeviceHandle handle(&asCdRom);
        ASSERT_NE(INVALID_HANDLE_VALUE, handle.open(0, -1));
        EXPECT_EQ(1, vorn::CDeviceValidatorSCSI().validate(handle, asCdRom));
    }
    // The CD-ROM volume of LUN 1: a CD-ROM device must also report ready.
    const wchar_t cdLetter = m_sim->letter(driveDef.id, 1);
    ASSERT_NE(0, cdLetter);
    CDeviceParams cd;
    cd.setDriveLetters(1u << (cdLetter - L'A'));
    cd.setTypeFlags(CDeviceParams::TYPE_CDROM);
    m_sim->clearLog(driveDef.id);
    ASSERT_EQ(0, vorn::CSDKUtils::identifyDevice(cd));
    EXPECT_STREQ(L"VEX", cd.traits()->getName());
    EXPECT_EQ(wide(driveDef.state.identity.serial), cd.serialNumber());
    const std::vector<unsigned int> sent = commandsOf(driveDef);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(INQUIRY, sent[0]);
    EXPECT_EQ(REQUEST_SENSE, sent[1]);
}

TEST_F(Validation, SmartDriveByItsIdentificationText) {
    ADMIN_ONLY();
    sim::DriveSpec driveDef = drive(sim::Model::Smart, L"smart");
    CDeviceParams params = plugged(driveDef);
    ASSERT_EQ(0, vorn::CSDKUtils::identifyDevice(params));
    EXPECT_STREQ(L"Q7", params.traits()->getName());
    EXPECT_EQ(wide(driveDef.state.identity.serial), params.serialNumber());
    EXPECT_EQ(vorn::CVersion(), params.version());  // read later by a private command
    EXPECT_EQ(vorn::kStatusOk, params.status());
    // Its USB device is composite, served by the composite driver: the
    // registry gives ids only for a drive served by the storage driver.
    EXPECT_EQ(-1, params.usbProductId());
    // The classic family refused it on its identifying information first.
    const std::vector<unsigned int> sent = commandsOf(driveDef);
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ((std::vector<unsigned int>{INQUIRY, REPORT_ID, INQUIRY, TEST_UNIT_READY}),
              std::vector<unsigned int>(sent.begin(), sent.begin() + 4));
}

TEST_F(Validation, UsbIdsOfAStorageOnlySmartDrive) {
    ADMIN_ONLY();
    sim::DriveSpec driveDef = drive(sim::Model::Smart, L"storage");
    ASSERT_TRUE(m_sim->create(driveDef));
    ASSERT_TRUE(sim::setHidMode(m_root, driveDef.id, 0));
    ASSERT_TRUE(m_sim->plug(driveDef.id));
    const wchar_t letter = m_sim->letter(driveDef.id, 0);
    ASSERT_NE(0, letter);
    CDeviceParams params;
    params.setDriveLetters(1u << (letter - L'A'));
    params.setTypeFlags(CDeviceParams::TYPE_REMOVABLE);
    ASSERT_EQ(0, vorn::CSDKUtils::identifyDevice(params));
    EXPECT_STREQ(L"Q7", params.traits()->getName());
    EXPECT_EQ(driveDef.state.identity.usbVendorId, params.usbVendorId());
    EXPECT_EQ(driveDef.state.identity.usbProductId, params.usbProductId());
}

TEST_F(Validation, SmartDriveOfTheSecondVendorByItsInquiryStrings) {
    ADMIN_ONLY();
    struct Case {
        const char* vendor;
        const char* product;
        const wchar_t* family;
    };
    const Case cases[] = {
        {"TALVANE", "Q7 KEEPER", L"Q7"},
        {"TALVANEX", "q7 keeper 2", L"Q7"},  // a longer vendor and any case
        {"TALVANE", "Q7 KEEPS", L"ANY Device"},
        {"ORVANTIX", "Smart Drive", L"ANY Device"},
    };
    int n = 0;
    for (const Case& c : cases) {
        sim::DriveSpec driveDef = drive(sim::Model::Smart, (L"second" + std::to_wstring(++n)).c_str());
        driveDef.state.identity.reportsIdentity = false;
        driveDef.state.identity.vendor = c.vendor;
        driveDef.state.identity.product = c.product;
        CDeviceParams params = plugged(driveDef);
        ASSERT_EQ(0, vorn::CSDKUtils::identifyDevice(params)) << c.vendor << " " << c.product;
        EXPECT_STREQ(c.family, params.traits()->getName()) << c.vendor << " " << c.product;
        m_sim->unplug(driveDef.id);
    }
}

TEST_F(Validation, PlainDiskIsAnyDevice) {
    ADMIN_ONLY();
    sim::DriveSpec driveDef = drive(sim::Model::Disk, L"disk");
    CDeviceParams params = plugged(driveDef);
    ASSERT_EQ(0, vorn::CSDKUtils::identifyDevice(params));
    EXPECT_STREQ(L"ANY Device", params.traits()->getName());
    EXPECT_EQ(wide(driveDef.state.identity.serial), params.serialNumber());
    EXPECT_EQ(vorn::CVersion(L"1.00"), params.version());
    // Not a removable volume: no family claims it.
    CDeviceParams unflagged = params;
    unflagged.setTraits(nullptr);
    unflagged.setSerialNumber(L"");
    unflagged.setTypeFlags(0);
    EXPECT_EQ(1, vorn::CSDKUtils::identifyDevice(unflagged));
}

TEST_F(Validation, UnreachableOrUnreadyDrivesAreUndecided) {
    ADMIN_ONLY();
    // INQUIRY fails: the classic family cannot decide, nobody else is asked.
    sim::DriveSpec broken = drive(sim::Model::Classic, L"broken");
    CDeviceParams brokenParams = plugged(broken);
    sim::Fault transport;
    transport.match = "scsi:0x12";
    transport.action = sim::FaultAction::Transport;
    transport.remaining = -1;
    ASSERT_TRUE(m_sim->addFault(broken.id, transport));
    EXPECT_EQ(2, vorn::CSDKUtils::identifyDevice(brokenParams));
    EXPECT_EQ(std::vector<unsigned int>{INQUIRY}, commandsOf(broken));

    // A smart drive that never becomes ready: the classic family refuses it,
    // the smart-drive family cannot decide.
    sim::DriveSpec slow = drive(sim::Model::Smart, L"slow");
    CDeviceParams slowParams = plugged(slow);
    sim::Fault hardware;
    hardware.match = "scsi:0x00";
    hardware.action = sim::FaultAction::Check;
    hardware.remaining = -1;
    ASSERT_TRUE(m_sim->addFault(slow.id, hardware));
    EXPECT_EQ(2, vorn::CSDKUtils::identifyDevice(slowParams));
    EXPECT_EQ(nullptr, slowParams.traits());

    // A handle that is not open.
    CDeviceParams nowhere;
    nowhere.setTypeFlags(CDeviceParams::TYPE_REMOVABLE);
    EXPECT_EQ(2, vorn::CSDKUtils::identifyDevice(nowhere));
}

TEST_F(Validation, LimitedUsersSmartDriveVolumeByRegistryAndUsbTree) {
    LIMITED_ONLY();
    sim::DriveSpec driveDef = drive(sim::Model::Smart, L"smartvol");
    CDeviceParams params = plugged(driveDef);
    ASSERT_EQ(0, vorn::CSDKUtils::identifyDevice(params));
    EXPECT_STREQ(L"Q7", params.traits()->getName());
    EXPECT_EQ(wide(driveDef.state.identity.serial), params.serialNumber());
    EXPECT_EQ(driveDef.state.identity.usbVendorId, params.usbVendorId());
    EXPECT_EQ(driveDef.state.identity.usbProductId, params.usbProductId());
    EXPECT_TRUE(params.composite());  // its device node is a composite device
    EXPECT_STREQ(L"ORVANTIX", params.vendorString());
    EXPECT_STREQ(L"Smart Drive", params.productString());
    // No SCSI command reached the drive; its USB strings were read.
    EXPECT_TRUE(commandsOf(driveDef).empty());
    EXPECT_GT(countOp(m_sim->log(driveDef.id), "usb"), 0u);
}

TEST_F(Validation, LimitedUserGetsOnlySmartDrives) {
    LIMITED_ONLY();
    sim::DriveSpec classic = drive(sim::Model::Classic, L"classicvol");
    sim::DriveSpec disk = drive(sim::Model::Disk, L"diskvol");
    for (sim::DriveSpec* driveDef : {&classic, &disk}) {
        CDeviceParams params = plugged(*driveDef);
        EXPECT_EQ(1, vorn::CSDKUtils::identifyDevice(params));
        EXPECT_EQ(nullptr, params.traits());
        EXPECT_TRUE(commandsOf(*driveDef).empty());
    }
    sim::DriveSpec smart = drive(sim::Model::Smart, L"noflags");
    CDeviceParams noFlags = plugged(smart, 0);
    EXPECT_EQ(1, vorn::CSDKUtils::identifyDevice(noFlags));
}

TEST_F(Validation, LimitedUsersShortSerialIsRefusedWithoutTheUsbTree) {
    LIMITED_ONLY();
    sim::DriveSpec driveDef = drive(sim::Model::Smart, L"short");
    driveDef.state.identity.serial = "AB";
    CDeviceParams params = plugged(driveDef);
    EXPECT_EQ(1, vorn::CSDKUtils::identifyDevice(params));
    EXPECT_EQ(0u, countOp(m_sim->log(driveDef.id), "usb"));
}

// The HID interface of a drive as the HID enumeration lists it.
std::wstring hidPathOf(const std::wstring& serial) {
    vorn::CDeviceEnum interfaces(vorn::CDeviceEnum::KIND_HID);
    for (std::wstring path = interfaces.getNextDevice(); !path.empty(); path = interfaces.getNextDevice()) {
        CDeviceParams probe;
        probe.setPath(path.c_str(), 0);
        vorn::CDeviceHandle handle(&probe);
        if (handle.open(0, -1) == INVALID_HANDLE_VALUE) continue;
        wchar_t text[127] = {};
        if (sysdev::HidD_GetSerialNumberString(handle.get(), text, sizeof(text)) && serial == text) return path;
    }
    return std::wstring();
}

TEST_F(Validation, LimitedUsersHidInterfaceByItsReportLayout) {
    LIMITED_ONLY();
    sim::DriveSpec smart = drive(sim::Model::Smart, L"smarthid");
    sim::DriveSpec classic = drive(sim::Model::Classic, L"classichid");
    plugged(smart);
    // The classic drive with a HID interface too.
    ASSERT_TRUE(m_sim->create(classic));
    ASSERT_TRUE(sim::setHidMode(m_root, classic.id, 1));
    ASSERT_TRUE(m_sim->plug(classic.id));
    struct Case {
        const sim::DriveSpec* driveDef;
        int result;
    };
    for (const Case& c : {Case{&smart, 0}, Case{&classic, 1}}) {
        const std::wstring path = hidPathOf(wide(c.driveDef->state.identity.serial));
        ASSERT_FALSE(path.empty());
        CDeviceParams params;
        params.setPath(path.c_str(), 0);
        params.setTypeFlags(CDeviceParams::TYPE_HID);
        EXPECT_EQ(c.result, vorn::CSDKUtils::identifyDevice(params)) << path.c_str();
        if (c.result == 0) {
            EXPECT_STREQ(L"Q7", params.traits()->getName());
            EXPECT_TRUE(params.serialNumber().empty());  // the check does not fill the record
        }
    }
}

// The layout rule alone, on numbers a HID library would give.
class ScriptedHid : public vorn::CDeviceValidatorHID {
public:
    bool getCaps(HANDLE, CDeviceParams&, CCaps& caps) override {
        caps = m_caps;
        return m_ok;
    }
    bool m_ok = true;
    CCaps m_caps;
};

TEST(HidLayout, FiveInputsSixtyNineOutputsAndThreePagesInOrder) {
    struct Case {
        bool ok;
        unsigned short inputs, outputs, pages[3];
        int result;
    };
    const Case cases[] = {
        {true, 5, 69, {0xFF00, 0xFE00, 0xFD00}, 0},
        {true, 4, 69, {0xFF00, 0xFE00, 0xFD00}, 1},
        {true, 5, 68, {0xFF00, 0xFE00, 0xFD00}, 1},
        {true, 5, 69, {0xFE00, 0xFF00, 0xFD00}, 1},
        {true, 5, 69, {0xFF00, 0xFE00, 0xFC00}, 1},
        {false, 5, 69, {0xFF00, 0xFE00, 0xFD00}, 1},  // not exactly three value capabilities
    };
    for (const Case& c : cases) {
        ScriptedHid validator;
        validator.m_ok = c.ok;
        validator.m_caps.inputDataIndices = c.inputs;
        validator.m_caps.outputDataIndices = c.outputs;
        for (int i = 0; i < 3; ++i) validator.m_caps.valueUsagePages[i] = c.pages[i];
        CDeviceParams params;
        params.setSerialNumber(L"UNCHANGED");
        vorn::CDeviceHandle handle(&params);
        EXPECT_EQ(c.result, validator.check(handle, params)) << c.inputs << " " << c.outputs << " " << c.pages[0];
        EXPECT_EQ(L"UNCHANGED", params.serialNumber());
    }
}

TEST(ClassicIdentity, InquiryPairsAreCaseSensitivePrefixes) {
    struct Case {
        const wchar_t* vendor;
        const wchar_t* product;
        bool accepted;
    };
    const Case cases[] = {
        {L"ORVX", L"CBRUNNER", true},
        {L"ORVANTIX", L"CBRUNNER Secure", true},
        {L"ORVXX", L"CBRUNNER", true},
        {L"ORVANTIX", L"cbrunner", false},
        {L"ORV", L"CBRUNNER", false},
        {L"HALVERN", L"DATAVAULT", true},
        {L"MERIDOC", L"SAFESTICK 64", true},
        {L"MERIDOC", L"DATAVAULT", false},
        {L"", L"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.accepted, vorn::CDeviceValidatorSCSI::isClassicInquiry(c.vendor, c.product))
            << c.vendor << " " << c.product;
    }
}

}  // namespace
