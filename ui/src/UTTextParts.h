#pragma once
// Splitting of comma-separated document values (colours, fonts).

#include <afxwin.h>

#include <vector>

// Splits text into count parts at its first count - 1 commas. A comma found at
// the very start of the text does not split; once a comma is missing the
// remaining parts stay empty, and the last part is the rest of the text after
// the last comma used (extra commas stay in it).
inline std::vector<CString> UTSplitParts(const CString& text, int count) {
    std::vector<CString> parts(count);
    int start = 0;
    for (int k = 0; k < count - 1; ++k) {
        int at = text.Find(L',', start);
        if (at <= 0) break;
        parts[k] = text.Mid(start, at - start);
        start = at + 1;
    }
    parts[count - 1] = text.Mid(start);
    return parts;
}
