#include "UFDOperations.h"

#include <afxmt.h>

namespace {

CUFDOperations* g_pUFDOperations = nullptr;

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
