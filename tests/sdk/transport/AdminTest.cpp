// The administrator test in each Windows version: the simulator's switch
// decides the probe of drive C:'s raw volume, SDK flag 0x800 skips it, and
// Vista always counts as administrator.

#include "PlatformFactory.h"
#include "PlatformType.h"
#include "SimTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class AdminTest : public simtest::SimTest {
protected:
    DWORD admin(const wchar_t* argument) {
        const std::wstring child = qh::test::besideProgram(L"TransportChild.exe");
        return qh::test::runProcess(L"\"" + child + L"\" admin " + argument);
    }
};

TEST_F(AdminTest, DecidedByTheProbeTheFlagAndTheSystem) {
    const bool vista =
        vorn::PlatformFactorySingleton::Instance()->getPlatformType() == vorn::CPlatformType::E_PLATFORM_VISTA;
    struct Case {
        bool switchOn;
        const wchar_t* argument;
        DWORD expected;  // elsewhere than on Vista
    } cases[] = {{true, L"", 1}, {false, L"", 0}, {true, L"flag", 0}, {false, L"flag", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_wstring(c.switchOn) + L" " + c.argument);
        ASSERT_TRUE(m_sim->setAdministrator(c.switchOn));
        EXPECT_EQ(admin(c.argument), vista ? 1u : c.expected);
    }
}

}  // namespace
