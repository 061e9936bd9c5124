/*
 * Keeps one clone of each API object under its name and deletes the clones when the registry is
 * emptied or destroyed.
 */
#include "APIRegistry.h"

#include "LogHandler.h"
#include "VEXAPI.h"

namespace vorn {

CAPIRegistry::~CAPIRegistry() {
    deleteAll();
}

CVEXAPI* CAPIRegistry::find(const std::string& name) const {
    auto found = m_apis.find(name);
    return found == m_apis.end() ? nullptr : found->second;
}

bool CAPIRegistry::add(const CVEXAPI& api) {
    if (m_apis.find(api.getName()) != m_apis.end()) return true;
    CVEXAPI* copy = api.clone();
    if (copy == nullptr) return false;
    // The map does not hold the clone until emplace succeeds, so a throw must delete it here or it
    // leaks.
    try {
        m_apis.emplace(api.getName(), copy);
    } catch (...) {
        delete copy;
        return false;
    }
    return true;
}

void CAPIRegistry::deleteAll() {
    for (auto iter = m_apis.begin(); iter != m_apis.end(); ++iter) {
        vex_assert((*iter).second);
        delete iter->second;
    }
    m_apis.clear();
}

}  // namespace vorn
