#pragma once
// The application's named objects: type names ("VEXProxy_t", ...) mapped to
// the creators that make them.

#include <map>
#include <string>

#include "ServiceCreator.h"

class CServiceRegistry {
public:
    // The process's registry, created on first use and destroyed at exit
    // with the other application singletons (longevity 1).
    static CServiceRegistry* Instance();

    // Stores the creator (not owned) under the name unless the name is
    // already there; the first registration of a name wins. True when this
    // call stored it; a null creator is never stored.
    bool Register(const std::wstring& strName, vorn::IServiceCreator* pCreator);
    // The registered creator's Create(), or null for an unknown name.
    void* Create(const std::wstring& strName) const;
    // The creator stored under the name, or null.
    vorn::IServiceCreator* FindCreator(const std::wstring& strName) const;

protected:
    CServiceRegistry() = default;
    virtual ~CServiceRegistry() = default;

private:
    CServiceRegistry(const CServiceRegistry&) = delete;
    CServiceRegistry& operator=(const CServiceRegistry&) = delete;

    std::map<std::wstring, vorn::IServiceCreator*> m_creators;  // creators not owned
};
