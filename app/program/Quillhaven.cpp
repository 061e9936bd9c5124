// The program: the one application object and the named objects that exist
// from static initialisation on (the main window and the UI manager). Kept in
// the program's own file so that test programs linking the application's
// code get none of them.
#include "BrimselApp.h"
#include "ServiceCreator.h"
#include "ServiceRegistry.h"
#include "VEXServices.h"
#include "VEXUIMgr.h"
#include "WinVEXMain.h"

namespace {

struct VEXMainObject_t : VEXMain_t {
    using Object = CWinVEXMainEx;
};

TServiceCreator<VEXMainObject_t> g_mainFactory;
vorn::TSingletonServiceCreator<TServiceCreator<VEXMainObject_t>> g_mainCreator(g_mainFactory);
const bool g_mainRegistered = CServiceRegistry::Instance()->Register(VEXMain_t::Name(), &g_mainCreator);

struct VEXConsoleObject_t : VEXConsole_t {
    using Object = CVEXUIMgr;
};

TServiceCreator<VEXConsoleObject_t> g_consoleFactory;
vorn::TSingletonServiceCreator<TServiceCreator<VEXConsoleObject_t>> g_consoleCreator(g_consoleFactory);
const bool g_consoleRegistered = CServiceRegistry::Instance()->Register(VEXConsole_t::Name(), &g_consoleCreator);

}  // namespace

CBrimselApp theApp;
