#pragma once
// The public wrapper of a classic drive's CD service ("CD API").

#include "Status.h"
#include "UFD.h"

namespace vex {
class CCDImpl;
}

namespace vorn {

class CVexCD {
public:
    CVexCD() : m_pImpl(nullptr) {}
    explicit CVexCD(CUFDImpl* device);
    explicit CVexCD(const CUFD& drive);

    bool isEmpty() const { return m_pImpl == nullptr; }

    // Whether the drive's configuration has a CD area; 501 without the
    // service.
    STATUS isCDAvailable(bool& available);

private:
    vex::CCDImpl* m_pImpl;  // not owned
};

}  // namespace vorn
