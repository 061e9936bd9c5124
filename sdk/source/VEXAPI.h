#pragma once
// Base of every per-drive API object: its interface name and the drive object
// it serves.

#include <string>

namespace vorn {

class CUFDImpl;

class CVEXAPI {
public:
    explicit CVEXAPI(const std::string& name) : m_name(name), m_pData(nullptr) {}
    CVEXAPI(const std::string& name, CUFDImpl* data) : m_name(name), m_pData(data) {}
    CVEXAPI(const CVEXAPI& other) = default;
    CVEXAPI& operator=(const CVEXAPI& other) = default;
    virtual ~CVEXAPI() = default;

    // A new copy of the concrete object, owned by the caller; null when it
    // cannot be allocated.
    virtual CVEXAPI* clone() const = 0;
    virtual void setData(CUFDImpl* data) { m_pData = data; }

    const std::string& getName() const { return m_name; }
    CUFDImpl* getData() const { return m_pData; }

private:
    std::string m_name;
    CUFDImpl* m_pData;  // not owned
};

}  // namespace vorn
