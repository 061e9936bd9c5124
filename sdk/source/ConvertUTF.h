#pragma once
// UTF-16 <-> UTF-8 conversion in the form of the Unicode Consortium's
// reference routines, for texts stored on a drive.

#include <cstdint>

namespace vorn {

typedef std::uint8_t UTF8;
typedef wchar_t UTF16;
static_assert(sizeof(UTF16) == 2, "UTF-16 code units are wide characters");

enum ConversionResult {
    conversionOK = 0,     // the whole source was converted
    sourceExhausted = 1,  // a UTF-8 sequence runs past the end of the source
    targetExhausted = 2,  // no room for the next character
    sourceIllegal = 3,    // an ill-formed character in strict mode
};

enum ConversionFlags {
    strictConversion = 0,
    lenientConversion = 1,
};

// Both move *sourceStart and *targetStart past what they converted and leave
// them at the start of the character that stopped them.
//
// UTF-16 to UTF-8: a surrogate pair becomes one four-byte sequence; a high
// surrogate followed by anything else, and a lone low surrogate, are illegal
// in strict mode and encoded as three bytes in lenient mode; a high surrogate
// that ends the source is encoded as three bytes in both modes.
ConversionResult convertUtf16ToUtf8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);

// UTF-8 to UTF-16: values above 0xFFFF become surrogate pairs; values of
// 0x110000 and more are illegal in strict mode and U+FFFD in lenient mode;
// values in the surrogate range are illegal in strict mode and written
// unchanged in lenient mode.
ConversionResult convertUtf8ToUtf16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags);

// Whether the bytes form one legal UTF-8 sequence of that length (1 to 4).
bool isLegalUtf8(int length, const UTF8* source);

}  // namespace vorn
