/*
 * Maps type names to creators it does not own, and makes an object by running the creator found
 * under the name.
 */
#include "ServiceRegistry.h"

#include "Singleton.h"

CServiceRegistry* CServiceRegistry::Instance() {
    return vorn::TSimpleSingleton<CServiceRegistry, 1>::Instance();
}

bool CServiceRegistry::Register(const std::wstring& strName, vorn::IServiceCreator* pCreator) {
    if (pCreator == nullptr) return false;
    return m_creators.emplace(strName, pCreator).second;
}

vorn::IServiceCreator* CServiceRegistry::FindCreator(const std::wstring& strName) const {
    auto it = m_creators.find(strName);
    return it != m_creators.end() ? it->second : nullptr;
}

// The pointer is untyped, so the caller must cast it to exactly the interface type the creator
// converted it to.
void* CServiceRegistry::Create(const std::wstring& strName) const {
    vorn::IServiceCreator* creator = FindCreator(strName);
    return creator != nullptr ? creator->Create() : nullptr;
}
