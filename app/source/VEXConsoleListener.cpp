/*
 * Keeps one active drive among those attached and passes its arrivals and departures to the
 * console. The active id is the whole state: empty means that the next arrival becomes active. The
 * console is fetched in Start, and before that, or without a registered console, the id is still
 * tracked but nobody is told.
 */
#include "VEXConsoleListener.h"

#include "ServiceCreator.h"
#include "VEXDeviceMap.h"
#include "VEXSDKClient.h"
#include "VEXServices.h"
#include "VEXStringListener.h"

namespace {

TServiceCreator<VEXManager_t> g_managerFactory;
vorn::TSingletonServiceCreator<TServiceCreator<VEXManager_t>> g_managerCreator(g_managerFactory);
// Registration is a side effect of initialising this constant. It must stay below the factory and
// the creator, because objects in one source file are initialised in order of definition.
const bool g_managerRegistered = CServiceRegistry::Instance()->Register(VEXManager_t::Name(), &g_managerCreator);

}  // namespace

CVEXConsoleListener::~CVEXConsoleListener() {
    delete m_pConsole;
}

int CVEXConsoleListener::Start() {
    m_pConsole = GetService<VEXConsole_t>();
    if (m_pConsole != nullptr) m_pConsole->ShowConsole();
    return 0;
}

void CVEXConsoleListener::OnArrived(const std::wstring& strId) {
    if (m_strActiveId.empty() || strId == m_strActiveId) {
        m_strActiveId = strId;
        if (m_pConsole != nullptr) m_pConsole->ActivateConsole(strId);
        return;
    }
    if (m_pConsole != nullptr) m_pConsole->OnAnotherDeviceAttached(strId);
    CVEXSDKClient* pMain = GetService<VEXMain_t>();
    if (pMain != nullptr) pMain->Nop();
}

void CVEXConsoleListener::OnRemoved(const std::wstring& strId) {
    if (strId != m_strActiveId) {
        if (m_pConsole != nullptr) m_pConsole->OnAnotherDeviceDetached(strId);
        return;
    }
    // Cleared before the successor is announced, since OnArrived would otherwise report it as just
    // another drive.
    m_strActiveId.clear();
    if (m_pConsole != nullptr) m_pConsole->DeActivateConsole(strId);
    // Only a drive the main window would have accepted at its arrival takes
    // over; without a main window, the first drive.
    CVEXSDKClient* pMain = GetService<VEXMain_t>();
    // The SDK client erases the departed drive from the map before calling here, so the search
    // cannot pick it again.
    const std::wstring strNext = GetSDKDeviceManager()->FindFirstId(
        [pMain](CVEXDeviceHolder* pDevice) { return pMain == nullptr || pMain->AcceptDevice(pDevice); });
    if (!strNext.empty()) OnArrived(strNext);
}
