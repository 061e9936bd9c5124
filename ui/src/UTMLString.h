#pragma once
// The user-interface language of the process and string-table texts in
// exactly that language.

#include <afxwin.h>

#include <functional>
#include <vector>

class CUTMLString {
public:
    // Builds the string-table and installed-language lists once (the
    // string-table languages are those of the block holding uProbeId) and
    // selects the default language; returns the current language.
    static LANGID InitLanguages(UINT uProbeId);
    static LANGID GetLanguage();
    // Makes the language current when it is both a string-table and an
    // installed language; returns the current language afterwards.
    static LANGID SetLanguage(LANGID wLanguage);
    // The offered languages: installed languages that are string-table languages.
    static void GetAvailableLanguages(std::vector<LANGID>& languages);
    // The preferred language when offered, else the user's, else the system's
    // default language when the string table has it, else 1033.
    static LANGID GetDefaultLanguage(LANGID wPreferred);
    // Forgets both lists (the current language stays).
    static void ResetLanguages();
    // The text of the id in the current language; empty for id 0, for a
    // current language of 0 and for an id without text in that language.
    static CString GetString(UINT uId);

    // Sources of the system's installed locales and default languages; tests
    // replace them (an empty function means the system's own).
    struct SystemSources {
        std::function<std::vector<LCID>()> installedLocales;
        std::function<LANGID()> userDefaultLanguage;
        std::function<LANGID()> systemDefaultLanguage;
    };
    static void SetSystemSources(const SystemSources& sources);
};
