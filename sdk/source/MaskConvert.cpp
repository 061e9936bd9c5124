/*
 * Counts the full space needed while writing the entries that fit, so a single pass yields either
 * the list or the size to ask for.
 */
#include "MaskConvert.h"

#include <cstring>

namespace vorn {

STATUS CMaskConvertWin::convert(const unsigned int* mask, wchar_t* buffer, unsigned int& length) {
    if (mask == nullptr || buffer == nullptr) return kStatusWrongParameters;
    std::memset(buffer, 0, length * sizeof(wchar_t));
    unsigned int needed = 0;
    unsigned int letters = 0;
    for (int i = 0; i < 26; ++i) {
        if ((*mask & (1u << i)) == 0) continue;
        if (needed + 4 <= length) {
            buffer[needed] = static_cast<wchar_t>(L'A' + i);
            buffer[needed + 1] = L':';
            buffer[needed + 2] = L'\\';
            buffer[needed + 3] = 0;
        }
        needed += 4;
        ++letters;
    }
    // The closing terminator, already zeroed by the memset. Mask 0x5 (A and C) needs 4 + 4 + 1 =
    // 9.
    needed += 1;
    if (needed > length) {
        length = needed;
        return kStatusBufferTooSmall;
    }
    return letters == 0 ? kStatusPathError : kStatusOk;
}

}  // namespace vorn
