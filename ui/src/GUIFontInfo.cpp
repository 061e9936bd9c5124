/*
 * Turns a font value of five parts into a LOGFONT and creates GDI fonts from it. Each object
 * starts from a process-wide template, and Parse returns to that template before it reads
 * anything. SetDefault changes the template for later resets, not for objects already filled.
 */
#include "GUIFontInfo.h"

#include <vector>

#include "UTTextParts.h"
#include "UTXMLPropertiesReader.h"

namespace {

LOGFONTW InitialTemplate() {
    LOGFONTW lf = {};
    lf.lfHeight = -11;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfOutPrecision = OUT_STRING_PRECIS;
    lf.lfClipPrecision = CLIP_STROKE_PRECIS;
    lf.lfQuality = DRAFT_QUALITY;
    lf.lfPitchAndFamily = 0x22;  // VARIABLE_PITCH | FF_SWISS
    lstrcpynW(lf.lfFaceName, L"MS Sans Serif", LF_FACESIZE);
    return lf;
}

// Returns a reference to the one static template, so SetDefault can assign through it.
LOGFONTW& DefaultTemplate() {
    static LOGFONTW lf = InitialTemplate();
    return lf;
}

}  // namespace

void CGUIFontInfo::Reset() {
    m_logFont = DefaultTemplate();
}

void CGUIFontInfo::Parse(LPCWSTR lpszText) {
    Reset();
    if (lpszText == nullptr) return;
    std::vector<CString> parts = UTSplitParts(CString(lpszText), 5);
    // All parts are checked before the first write, so a bad value leaves the plain template and
    // not a mixture.
    for (const CString& part : parts) {
        if (part.IsEmpty()) return;
    }
    lstrcpynW(m_logFont.lfFaceName, parts[0], LF_FACESIZE);
    m_logFont.lfHeight = CUTXMLPropertiesReader::ToInt(parts[1]);
    m_logFont.lfWeight = CUTXMLPropertiesReader::ToInt(parts[2]) != 0 ? FW_BOLD : FW_NORMAL;
    m_logFont.lfUnderline = CUTXMLPropertiesReader::ToInt(parts[3]) != 0 ? TRUE : FALSE;
    m_logFont.lfItalic = CUTXMLPropertiesReader::ToInt(parts[4]) != 0 ? TRUE : FALSE;
}

BOOL CGUIFontInfo::CreateFont(CFont& font) const {
    if (!IsValid()) return FALSE;
    return font.CreateFontIndirect(&m_logFont);
}

BOOL CGUIFontInfo::SetDefault(const LOGFONTW& logFont) {
    // The font is created only to see whether GDI accepts the description.
    HFONT hFont = ::CreateFontIndirectW(&logFont);
    if (hFont == nullptr) return FALSE;
    ::DeleteObject(hFont);
    DefaultTemplate() = logFont;
    return TRUE;
}

LOGFONTW CGUIFontInfo::GetDefault() {
    return DefaultTemplate();
}
