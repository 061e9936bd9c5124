/*
 * Translates stream open modes into C runtime mode texts, matching the exact set of access flags.
 */
#include "FstreamUnicodeSupport.h"

namespace vorn {

std::wstring fstreamModeText(std::ios_base::openmode mode) {
    typedef std::ios_base ios;
    // ate and binary are masked out so they cannot spoil the comparisons: in | binary | ate gives
    // "rb".
    const ios::openmode kinds = mode & (ios::in | ios::out | ios::trunc | ios::app);
    std::wstring text;
    if (kinds == ios::in)
        text = L"r";
    else if (kinds == ios::out || kinds == (ios::out | ios::trunc))
        text = L"w";
    else if (kinds == (ios::in | ios::out))
        text = L"r+";
    else if (kinds == (ios::out | ios::app))
        text = L"a";
    else if (kinds == (ios::in | ios::out | ios::app))
        text = L"a+";
    else if (kinds == (ios::in | ios::out | ios::trunc))
        text = L"w+";
    if (!text.empty() && (mode & ios::binary)) text += L"b";
    return text;
}

}  // namespace vorn
