#pragma once
// Thrown while a hidden area is opened or converted when the stored version
// cannot be used. It stays inside the SDK: the cookie services turn it into a
// status.

namespace vorn {

class CHAWrongVersionException {
public:
    // The version byte found on the drive, 0 when none was found.
    explicit CHAWrongVersionException(unsigned int version) : m_version(version) {}
    unsigned int getVersion() const { return m_version; }

private:
    unsigned int m_version;
};

}  // namespace vorn
