/*
 * Registers creators that hand the test's console and client to code looking services up by name,
 * and keeps a pointer to the console made last.
 */
#include "SdkClientSupport.h"

#include "ServiceCreator.h"
#include "ServiceRegistry.h"
#include "VEXServices.h"

namespace clienttest {

namespace {

TestConsole* g_console = nullptr;
TestClient* g_client = nullptr;

struct ConsoleType {
    using Interface = CVEXStringListener;
    using Object = TestConsole;
};

class MainCreator : public vorn::IServiceCreator {
public:
    // The cast comes first because a void pointer carries no type: the address must be that of the
    // CVEXSDKClient part.
    void* Create() override { return static_cast<CVEXSDKClient*>(g_client); }
};

TServiceCreator<ConsoleType> g_consoleCreator;
MainCreator g_mainCreator;

}  // namespace

TestConsole::TestConsole() {
    g_console = this;
}

TestConsole::~TestConsole() {
    // Destroying an older console leaves a newer one's pointer in place.
    if (g_console == this) g_console = nullptr;
}

TestConsole* console() {
    return g_console;
}

void registerServices(TestClient* client) {
    CServiceRegistry::Instance()->Register(VEXConsole_t::Name(), &g_consoleCreator);
    if (client != nullptr) {
        g_client = client;
        CServiceRegistry::Instance()->Register(VEXMain_t::Name(), &g_mainCreator);
    }
}

}  // namespace clienttest
