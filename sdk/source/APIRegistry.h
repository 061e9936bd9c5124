#pragma once
// A drive's API objects by interface name; the registry owns them.

#include "Noncopyable.h"

#include <map>
#include <string>

namespace vorn {

class CVEXAPI;

class CAPIRegistry : private CNoncopyable {
public:
    CAPIRegistry() = default;
    ~CAPIRegistry();

    // The object registered under the name, or null.
    CVEXAPI* find(const std::string& name) const;
    // Stores a clone of api under its name unless the name is registered
    // already. True when the name is registered afterwards.
    bool add(const CVEXAPI& api);
    // Deletes every object and empties the registry.
    void deleteAll();

    size_t size() const { return m_apis.size(); }

private:
    std::map<std::string, CVEXAPI*> m_apis;  // owned
};

}  // namespace vorn
