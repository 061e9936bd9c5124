// Rules of the transports that need no drive: the Windows 98 driver's version
// gate and the packed Windows Me address.

#include "DeviceHandle.h"
#include "SCSIExecWin98.h"

#include <gtest/gtest.h>

using namespace vorn;

namespace {

TEST(TransportRulesTest, Windows98DriverVersionGate) {
    struct Case {
        const wchar_t* version;
        bool newEnough;
    } cases[] = {
        {L"6.0.1873.0", false}, {L"6.0.1873.1", true}, {L"6.1.0.0", true},     {L"6.0.1874.0", true},
        {L"6.0.1872.9", false}, {L"7.0.0.0", true},    {L"5.9.9999.9", false}, {L"6.0.1873", false},
        {L"", false},           {L"garbage", false},   {L"6.0.0.0", false},    {L"10.0.0.0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(CSCSIExecWin98::isDriverNewEnough(c.version), c.newEnough);
        EXPECT_EQ(CSCSIExecWin98(c.version).supportsUnitNumber(), c.newEnough);
    }
}

// The first three digits are multiplied by 256 and the low byte of the last three is added: 003300
// gives 768 + 44 = 812, as 300 & 0xFF is 44.
TEST(TransportRulesTest, WindowsMeAddressPacking) {
    struct Case {
        const wchar_t* path;
        ULONG_PTR value;
    } cases[] = {
        {L"001002", 258},  // host adapter 2, target 1
        {L"000000", 0},   {L"001000", 256}, {L"003300", 3 * 256 + (300 & 0xFF)}, {L"255001", 255 * 256 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The result is a number carried in a pointer type and must not be dereferenced.
        EXPECT_EQ(reinterpret_cast<ULONG_PTR>(CDeviceHandle::packAspiAddress(c.path)), c.value);
    }
}

}  // namespace
