/*
 * Brings the SDK up and down and turns its drive events into map updates followed by listener
 * calls. InitSDK must succeed first: it fetches the listener and starts it, and events without a
 * listener are dropped. On arrival and change the map is updated before the listener is told, so
 * the console can look the drive up by id.
 */
#include "VEXSDKClient.h"

#include "LogScope.h"
#include "SDK.h"
#include "VEXConsoleListener.h"
#include "VEXDeviceMap.h"
#include "VEXProxy.h"
#include "VEXServices.h"

#include <qh/WideFormat.h>

namespace {

// Both flags belong to the process, not to an object, and neither is ever reset: the SDK is
// started and shut down at most once.
bool g_sdkInitialised = false;
bool g_sdkFinalised = false;

}  // namespace

CVEXSDKClient::~CVEXSDKClient() {
    delete m_pListener;
}

int CVEXSDKClient::InitSDK() {
    if (g_sdkInitialised) return 0;
    const vorn::STATUS status = vorn::SDK::init(0, 0);
    // Written whatever the trace switch says.
    CLogScope::Output(
        qh::format(L"vorn::SDK::init result == %s(%d)", vorn::getStatusName(status), static_cast<int>(status)).c_str());
    if (status == vorn::kStatusOsNotSupported) return 2;
    if (status != vorn::kStatusOk) return 1;
    g_sdkInitialised = true;
    // Fetched only after the SDK is running; a failed start leaves the listener null.
    m_pListener = GetService<VEXManager_t>();
    if (m_pListener != nullptr) m_pListener->Start();
    return 0;
}

void CVEXSDKClient::FiniSDK() {
    if (g_sdkFinalised || !g_sdkInitialised) return;
    g_sdkFinalised = true;
    vorn::SDK::fini();
}

int CVEXSDKClient::Init() {
    return InitSDK();
}

int CVEXSDKClient::Start() {
    const int result = InitSDK();
    if (result != 0) return result;
    // A virtual call, so a derived class can add its own start-up; this class's Init just meets
    // the flag and returns 0.
    return Init();
}

void CVEXSDKClient::Fini() {
    FiniSDK();
}

bool CVEXSDKClient::Stop() {
    Fini();
    // Covers an override of Fini that leaves the SDK running; after the base Fini this call does
    // nothing.
    FiniSDK();
    return true;
}

void CVEXSDKClient::OnDeviceArrived(const vorn::CUFD& device) {
    if (m_pListener == nullptr) return;
    CVEXDeviceMap* pMap = GetSDKDeviceManager();
    const std::wstring strId = pMap->Add(device);
    CVEXDeviceHolder* pDevice = pMap->Find(strId);
    // A refused drive stays in the map without being announced, so it can still be considered when
    // the active drive leaves.
    if (pDevice != nullptr && AcceptDevice(pDevice)) m_pListener->OnArrived(strId);
}

void CVEXSDKClient::OnDeviceRemoved(const vorn::CUFD& device) {
    if (m_pListener == nullptr) return;
    CVEXDeviceMap* pMap = GetSDKDeviceManager();
    const std::wstring strId = pMap->IdOf(device);
    // A drive that was not in the map is not reported to the listener.
    if (pMap->Remove(device)) m_pListener->OnRemoved(strId);
}

void CVEXSDKClient::OnDeviceChanged(const vorn::CUFD& device) {
    if (m_pListener == nullptr) return;
    CVEXDeviceMap* pMap = GetSDKDeviceManager();
    // The old object is dropped first, so the drive gets a fresh one and earlier pointers to it
    // become invalid.
    pMap->Remove(device);
    const std::wstring strId = pMap->Add(device);
    if (pMap->FindByHandle(device) != nullptr) m_pListener->OnChanged(strId);
}

bool CVEXSDKClient::AcceptDevice(CVEXDeviceHolder* pDevice) {
    if (pDevice != nullptr) pDevice->GetName();
    return true;
}
