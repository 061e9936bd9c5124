/*
 * Keeps the process's single drive facade object and picks its class from the connected device.
 * CreateUFDOperations drops an earlier object, finds the device, matches its family name and ASIC
 * type, stores the new object and lets its Init decide the result. The other functions read, test
 * or delete the same pointer, and one lock guards each access made here.
 */
#include "UFDOperations.h"

#include "DeviceConfig.h"
#include "LogScope.h"
#include "UFDOperationsJ1.h"
#include "UFDOperationsR7.h"
#include "UFDOperationsR8.h"
#include "VEXDeviceMap.h"
#include "VEXProxy.h"

#include <afxmt.h>

namespace {

CUFDOperations* g_pUFDOperations = nullptr;

// Function-local, so the lock is built on first use and does not depend on initialisation order
// between source files.
CCriticalSection& InstanceLock() {
    static CCriticalSection lock;
    return lock;
}

}  // namespace

CUFDOperations* GetUFDOperations() {
    CSingleLock lock(&InstanceLock(), TRUE);
    return g_pUFDOperations;
}

bool IsUFDOperationsCreated() {
    CSingleLock lock(&InstanceLock(), TRUE);
    return g_pUFDOperations != nullptr;
}

bool DeleteUFDOperations() {
    CSingleLock lock(&InstanceLock(), TRUE);
    delete g_pUFDOperations;
    g_pUFDOperations = nullptr;
    return true;
}

bool CreateUFDOperations(const std::wstring& strDeviceId) {
    CSingleLock lock(&InstanceLock(), TRUE);
    CLogScope log(L"CreateUFDOperations");
    if (g_pUFDOperations != nullptr) {
        CLogScope line(L"The object is already created", TRUE);
        delete g_pUFDOperations;
        g_pUFDOperations = nullptr;
    }
    CVEXDeviceHolder* pProxy = GetSDKDeviceManager()->Find(strDeviceId);
    if (pProxy == nullptr) {
        CLogScope line(L"VEX proxy was not retreived", TRUE);
        return false;
    }
    const wchar_t* pszName = pProxy->GetName();
    // A std::wstring cannot be built from a null pointer; a nameless device therefore ends in the
    // unknown branch.
    const std::wstring strFamily = pszName != nullptr ? pszName : L"";
    CUFDOperations* pOperations = nullptr;
    if (strFamily == L"VEX") {
        CLogScope line(L"The device is Rx (R7, R8, etc.) type", TRUE);
        const int nAsicType = CDeviceConfig::Instance()->GetAsicType(pProxy->GetDevice());
        if (nAsicType == 2) {
            CLogScope create(L"Creating R7 associated object", TRUE);
            pOperations = new CUFDOperationsR7;
        } else if (nAsicType == 3) {
            CLogScope create(L"Creating R8 associated object", TRUE);
            pOperations = new CUFDOperationsR8;
        } else {
            CLogScope refused(L"The VEX is not supported (older version)", TRUE);
            return false;
        }
    } else if (strFamily == L"Q7") {
        CLogScope line(L"The device Q7 type", TRUE);
        CLogScope create(L"Creating Q7 associated object", TRUE);
        pOperations = new CUFDOperationsJ1;
    } else {
        CLogScope line(L"unknown device", TRUE);
        return false;
    }
    // Stored before Init runs, so a false result from Init still leaves the object reachable
    // through GetUFDOperations until it is deleted or replaced.
    g_pUFDOperations = pOperations;
    const CString strVersion = pProxy->GetVersion();
    CLogScope version(L"Firmware version = %s", TRUE, (LPCWSTR)strVersion);
    return pOperations->Init(strDeviceId);
}
