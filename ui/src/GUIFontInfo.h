#pragma once
// Font description of the customisation document: "face,height,bold,underline,italic".

#include <afxwin.h>

class CGUIFontInfo {
public:
    CGUIFontInfo() { Reset(); }

    // Back to a copy of the process-wide default template.
    void Reset();
    // Fills the LOGFONT from a font value; anything but five non-empty parts
    // gives the default template. A face longer than 31 characters is cut.
    void Parse(LPCWSTR lpszText);
    BOOL IsValid() const { return m_logFont.lfFaceName[0] != L'\0'; }
    LOGFONTW GetLogFont() const { return m_logFont; }
    // Creates the GDI font and attaches it to the font object (face required).
    BOOL CreateFont(CFont& font) const;

    // Makes the LOGFONT the new default template when a font can be created from it.
    static BOOL SetDefault(const LOGFONTW& logFont);
    static LOGFONTW GetDefault();

private:
    LOGFONTW m_logFont;
};
