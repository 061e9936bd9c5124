#pragma once
// Turns a drive-letter mask into its drive-letter list: for every set bit,
// lowest first, "X:\" and a terminator, the list ended by one more
// terminator (4 characters per letter plus 1).

#include "Status.h"

namespace vorn {

class CMaskConvert {
public:
    virtual ~CMaskConvert() = default;
    // length: in, the buffer's size in characters; out, on 500, the size
    // needed. 0; 103 when the mask has no letter; 500 when the list does not
    // fit (nothing beyond the buffer is written).
    virtual STATUS convert(const unsigned int* mask, wchar_t* buffer, unsigned int& length) = 0;
};

class CMaskConvertWin : public CMaskConvert {
public:
    STATUS convert(const unsigned int* mask, wchar_t* buffer, unsigned int& length) override;
};

}  // namespace vorn
