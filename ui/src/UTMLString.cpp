/*
 * Loads strings from the module's string tables in one chosen language. InitLanguages must run
 * first: it collects the languages of the tables and of the system and picks the current one,
 * which GetString then uses. All of this lives in the single LanguageState object, together with
 * optional replacements for the system queries.
 */
#include "UTMLString.h"

#include <algorithm>
#include <cwchar>

#include "UTLog.h"

namespace {

struct LanguageState {
    std::vector<LANGID> tableLanguages;
    std::vector<LANGID> installedLanguages;
    LANGID current = 0;
    bool initialised = false;
    CUTMLString::SystemSources sources;
};

LanguageState& State() {
    static LanguageState state;
    return state;
}

bool Contains(const std::vector<LANGID>& list, LANGID language) {
    return std::find(list.begin(), list.end(), language) != list.end();
}

BOOL CALLBACK OnResourceLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD wLanguage, LONG_PTR lParam) {
    reinterpret_cast<std::vector<LANGID>*>(lParam)->push_back(wLanguage);
    return TRUE;
}

// Set only while InstalledLocales runs, because the EnumSystemLocalesW callback has no parameter
// for passing the list.
std::vector<LCID>* g_enumeratedLocales = nullptr;

BOOL CALLBACK OnLocale(LPWSTR lpLocaleString) {
    if (g_enumeratedLocales != nullptr && lpLocaleString != nullptr)
        g_enumeratedLocales->push_back(static_cast<LCID>(std::wcstoul(lpLocaleString, nullptr, 16)));
    return TRUE;
}

std::vector<LCID> InstalledLocales() {
    LanguageState& s = State();
    if (s.sources.installedLocales) return s.sources.installedLocales();
    std::vector<LCID> locales;
    g_enumeratedLocales = &locales;
    ::EnumSystemLocalesW(OnLocale, LCID_INSTALLED);
    g_enumeratedLocales = nullptr;
    return locales;
}

LANGID UserDefaultLanguage() {
    LanguageState& s = State();
    return s.sources.userDefaultLanguage ? s.sources.userDefaultLanguage() : ::GetUserDefaultLangID();
}

LANGID SystemDefaultLanguage() {
    LanguageState& s = State();
    return s.sources.systemDefaultLanguage ? s.sources.systemDefaultLanguage() : ::GetSystemDefaultLangID();
}

}  // namespace

LANGID CUTMLString::InitLanguages(UINT uProbeId) {
    LanguageState& s = State();
    if (s.initialised) return s.current;
    // The resource callback appends, so leftovers must be cleared first.
    s.tableLanguages.clear();
    s.installedLanguages.clear();
    ::EnumResourceLanguagesW(AfxGetResourceHandle(), reinterpret_cast<LPCWSTR>(RT_STRING),
                             MAKEINTRESOURCEW(uProbeId / 16 + 1), OnResourceLanguage,
                             reinterpret_cast<LONG_PTR>(&s.tableLanguages));
    for (LCID lcid : InstalledLocales()) {
        // The low 16 bits hold the language and the sort order above them is dropped, so several
        // locales can yield the same language.
        LANGID language = static_cast<LANGID>(lcid & 0xFFFF);
        if (!Contains(s.installedLanguages, language)) s.installedLanguages.push_back(language);
    }
    s.initialised = true;
    // 1033 counts as installed even if the system does not list it, so SetLanguage accepts it
    // whenever the tables have it.
    if (!Contains(s.installedLanguages, 1033)) s.installedLanguages.push_back(1033);
    s.current = GetDefaultLanguage(0);
    return s.current;
}

LANGID CUTMLString::GetLanguage() {
    return State().current;
}

LANGID CUTMLString::SetLanguage(LANGID wLanguage) {
    LanguageState& s = State();
    // A language missing from either list leaves the current one unchanged, so callers should
    // check the returned value.
    if (Contains(s.tableLanguages, wLanguage) && Contains(s.installedLanguages, wLanguage)) s.current = wLanguage;
    return s.current;
}

void CUTMLString::GetAvailableLanguages(std::vector<LANGID>& languages) {
    LanguageState& s = State();
    languages.clear();
    for (LANGID language : s.installedLanguages) {
        if (Contains(s.tableLanguages, language)) languages.push_back(language);
    }
}

// The preferred language must be in both lists, the user's and system's defaults only in the
// tables. The final 1033 is returned without any check.
LANGID CUTMLString::GetDefaultLanguage(LANGID wPreferred) {
    LanguageState& s = State();
    if (Contains(s.tableLanguages, wPreferred) && Contains(s.installedLanguages, wPreferred)) return wPreferred;
    LANGID user = UserDefaultLanguage();
    if (Contains(s.tableLanguages, user)) return user;
    LANGID system = SystemDefaultLanguage();
    if (Contains(s.tableLanguages, system)) return system;
    return 1033;
}

void CUTMLString::ResetLanguages() {
    LanguageState& s = State();
    s.tableLanguages.clear();
    s.installedLanguages.clear();
    // The current language and the sources survive, so GetString keeps working until InitLanguages
    // chooses again.
    s.initialised = false;
}

CString CUTMLString::GetString(UINT uId) {
    if (uId == 0) return CString();
    LANGID language = State().current;
    if (language == 0) {
        UT_LOG_ERROR(L"Application language is set to zero.");
        return CString();
    }
    HMODULE hModule = AfxGetResourceHandle();
    // String 100 is in block 100 / 16 + 1 = 7, at index 100 % 16 = 4.
    HRSRC hBlock =
        ::FindResourceExW(hModule, reinterpret_cast<LPCWSTR>(RT_STRING), MAKEINTRESOURCEW(uId / 16 + 1), language);
    if (hBlock == nullptr) return CString();
    HGLOBAL hGlobal = ::LoadResource(hModule, hBlock);
    const WCHAR* p = hGlobal != nullptr ? static_cast<const WCHAR*>(::LockResource(hGlobal)) : nullptr;
    if (p == nullptr) return CString();
    const WCHAR* end = p + ::SizeofResource(hModule, hBlock) / sizeof(WCHAR);
    // A block holds 16 entries, each a length word followed by that many characters.
    for (UINT i = 0; i < uId % 16; ++i) {
        if (p >= end) return CString();
        // Skips the length word and its characters; an unused entry is a single zero word.
        p += 1 + *p;
    }
    if (p >= end || *p == 0 || p + 1 + *p > end) return CString();
    // The characters have no terminating null, so the length is passed explicitly.
    return CString(p + 1, *p);
}

// Installed locales are read only in InitLanguages, so set the sources before it or call
// ResetLanguages afterwards.
void CUTMLString::SetSystemSources(const SystemSources& sources) {
    State().sources = sources;
}
