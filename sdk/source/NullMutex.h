#pragma once

namespace vorn {

// Lock policy whose lock and unlock do nothing.
class CNullMutex {
public:
    int lock() { return 0; }
    int unlock() { return 0; }
};

}  // namespace vorn
