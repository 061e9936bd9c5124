/*
 * Converts between UTF-16 and UTF-8 one character at a time by way of a 32-bit code point. Both
 * converters work on local copies of the caller's pointers and store them back at the end. A
 * character that cannot be finished is never partly written, and the source pointer stays at or
 * returns to its first unit, so a call that ran out of source or target can be continued from
 * there. The UTF-8 reader takes the sequence length from a table and lets isLegalUtf8 check the
 * whole sequence before decoding it.
 */
#include "ConvertUTF.h"

namespace vorn {

namespace {

typedef std::uint32_t UTF32;

const UTF32 kReplacementChar = 0x0000FFFD;
const UTF32 kMaxBmp = 0x0000FFFF;
const UTF32 kMaxUtf16 = 0x0010FFFF;
const UTF32 kSurrogateHighStart = 0xD800;
const UTF32 kSurrogateHighEnd = 0xDBFF;
const UTF32 kSurrogateLowStart = 0xDC00;
const UTF32 kSurrogateLowEnd = 0xDFFF;
const int kHalfShift = 10;
const UTF32 kHalfBase = 0x0010000;
const UTF32 kHalfMask = 0x3FF;

// Number of trailing bytes after a lead byte (the values 4 and 5 mark the
// illegal five- and six-byte forms).
const char kTrailingBytesForUtf8[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
};

// Subtracted from the sum of a sequence's bytes, each shifted by 6 bits, to
// remove the lead-byte and trailing-byte marks.
const UTF32 kOffsetsFromUtf8[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL, 0x03C82080UL, 0xFA082080UL, 0x82082080UL};

// Marks of the lead byte by sequence length.
const UTF8 kFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

// Or with the mark and then and with the mask sets bit 7, clears bit 6 and drops everything above
// the low byte, which leaves six payload bits in a trailing byte.
const UTF32 kByteMask = 0xBF;
const UTF32 kByteMark = 0x80;

}  // namespace

ConversionResult convertUtf16ToUtf8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd) {
        const UTF16* oldSource = source;
        UTF32 ch = static_cast<std::uint16_t>(*source++);
        // A high surrogate in the last place fails this test, and the strict test further down
        // covers only low surrogates, so it is encoded alone. A caller that splits a text must
        // therefore not cut between the halves of a pair.
        if (ch >= kSurrogateHighStart && ch <= kSurrogateHighEnd && source < sourceEnd) {
            UTF32 ch2 = static_cast<std::uint16_t>(*source);
            if (ch2 >= kSurrogateLowStart && ch2 <= kSurrogateLowEnd) {
                // Each half carries ten bits: 0xD83D 0xDE00 gives (0x3D << 10) + 0x200 + 0x10000 =
                // 0x1F600.
                ch = ((ch - kSurrogateHighStart) << kHalfShift) + (ch2 - kSurrogateLowStart) + kHalfBase;
                ++source;
            } else if (flags == strictConversion) {
                source = oldSource;
                result = sourceIllegal;
                break;
            }
        } else if (flags == strictConversion && ch >= kSurrogateLowStart && ch <= kSurrogateLowEnd) {
            source = oldSource;
            result = sourceIllegal;
            break;
        }

        int bytesToWrite;
        if (ch < 0x80)
            bytesToWrite = 1;
        else if (ch < 0x800)
            bytesToWrite = 2;
        else if (ch < 0x10000)
            bytesToWrite = 3;
        else
            bytesToWrite = 4;

        // Room is tested for the whole sequence before any byte is written; source goes back over
        // both halves of a pair.
        if (targetEnd - target < bytesToWrite) {
            source = oldSource;
            result = targetExhausted;
            break;
        }
        // The bytes are written from last to first, since the low six bits of ch belong to the
        // last one. 0x20AC takes three bytes: 0xAC, then 0x82, then 0x02 with the lead mark 0xE0,
        // which is 0xE2. The pointer ends at the lead byte and is moved past the sequence again
        // after the switch.
        target += bytesToWrite;
        switch (bytesToWrite) {  // everything falls through
            case 4:
                *--target = static_cast<UTF8>((ch | kByteMark) & kByteMask);
                ch >>= 6;
                [[fallthrough]];
            case 3:
                *--target = static_cast<UTF8>((ch | kByteMark) & kByteMask);
                ch >>= 6;
                [[fallthrough]];
            case 2:
                *--target = static_cast<UTF8>((ch | kByteMark) & kByteMask);
                ch >>= 6;
                [[fallthrough]];
            case 1:
                *--target = static_cast<UTF8>(ch | kFirstByteMark[bytesToWrite]);
        }
        target += bytesToWrite;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

bool isLegalUtf8(int length, const UTF8* source) {
    if (source == nullptr) return false;
    UTF8 a = 0;
    // Points one past the sequence, because the cases read backwards. For a length outside 1 to 4
    // it stays at source and nothing is read.
    const UTF8* p = source + (length > 0 && length <= 4 ? length : 0);
    switch (length) {
        default:
            return false;
        // Everything falls through while the test holds.
        case 4:
            if ((a = *--p) < 0x80 || a > 0xBF) return false;
            [[fallthrough]];
        case 3:
            if ((a = *--p) < 0x80 || a > 0xBF) return false;
            [[fallthrough]];
        case 2:
            if ((a = *--p) > 0xBF) return false;
            // The second byte has a narrower range after some lead bytes: below 0xA0 after 0xE0,
            // or below 0x90 after 0xF0, the value would fit a shorter sequence, and above 0x8F
            // after 0xF4 it would pass 0x10FFFF.
            switch (*source) {  // no fall-through here
                case 0xE0:
                    if (a < 0xA0) return false;
                    break;
                case 0xF0:
                    if (a < 0x90) return false;
                    break;
                case 0xF4:
                    if (a > 0x8F) return false;
                    break;
                default:
                    if (a < 0x80) return false;
            }
            [[fallthrough]];
        case 1:
            // 0x80 to 0xBF are trailing bytes, and 0xC0 and 0xC1 could only start a two-byte form
            // of a value below 0x80.
            if (*source >= 0x80 && *source < 0xC2) return false;
            if (*source > 0xF4) return false;
    }
    return true;
}

ConversionResult convertUtf8ToUtf16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd) {
        int extraBytesToRead = kTrailingBytesForUtf8[*source];
        // The sequence needs one byte more than the table says: 0xE2 0x82 at the end leaves 2
        // bytes with 2 trailing ones expected, so it stops here with source still at the lead
        // byte.
        if (sourceEnd - source <= extraBytesToRead) {
            result = sourceExhausted;
            break;
        }
        if (!isLegalUtf8(extraBytesToRead + 1, source)) {
            result = sourceIllegal;
            break;
        }
        // The bytes are summed with their marks still in place and the marks are subtracted in one
        // step. For 0xC3 0xA9: (0xC3 << 6) + 0xA9 = 0x3169, less 0x3080 gives 0xE9.
        UTF32 ch = 0;
        for (int i = 0; i < extraBytesToRead; ++i) {
            ch += *source++;
            ch <<= 6;
        }
        ch += *source++;
        ch -= kOffsetsFromUtf8[extraBytesToRead];

        if (target >= targetEnd) {
            // The sequence has already been consumed, so source steps back over all its bytes.
            source -= extraBytesToRead + 1;
            result = targetExhausted;
            break;
        }
        if (ch <= kMaxBmp) {
            // isLegalUtf8 lets 0xED followed by 0xA0 to 0xBF through, so surrogate values have to
            // be caught here.
            if (flags == strictConversion && ch >= kSurrogateHighStart && ch <= kSurrogateLowEnd) {
                source -= extraBytesToRead + 1;
                result = sourceIllegal;
                break;
            }
            *target++ = static_cast<UTF16>(ch);
        } else if (ch > kMaxUtf16) {
            if (flags == strictConversion) {
                source -= extraBytesToRead + 1;
                result = sourceIllegal;
                break;
            }
            *target++ = static_cast<UTF16>(kReplacementChar);
        } else {
            if (targetEnd - target < 2) {
                source -= extraBytesToRead + 1;
                result = targetExhausted;
                break;
            }
            // The inverse of the pairing above: 0x1F600 becomes 0xF600, whose upper ten bits 0x3D
            // give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
            ch -= kHalfBase;
            *target++ = static_cast<UTF16>((ch >> kHalfShift) + kSurrogateHighStart);
            *target++ = static_cast<UTF16>((ch & kHalfMask) + kSurrogateLowStart);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

}  // namespace vorn
