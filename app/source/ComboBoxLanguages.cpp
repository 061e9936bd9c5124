/*
 * Fills the combo box with languages and finds entries by LANGID or primary language. The list is
 * built as soon as the control is attached to its window. Names are read by switching the
 * program's current language, a state shared with all of CUTMLString, so Populate has to settle on
 * a language after each fill.
 */
#include "ComboBoxLanguages.h"

#include <vector>

#include "LogScope.h"
#include "UTMLString.h"
#include "resource.h"

namespace {

const LANGID kEnglish = 1033;

// The low ten bits of a LANGID are the primary language: 1031 (0x407) and 2055 (0x807) both give
// 7.
LANGID PrimaryOf(LANGID wLanguage) {
    return static_cast<LANGID>(wLanguage & 0x3FF);
}

}  // namespace

CComboBoxLanguages::CComboBoxLanguages() = default;

CComboBoxLanguages::~CComboBoxLanguages() = default;

void CComboBoxLanguages::PreSubclassWindow() {
    CGUIComboBox::PreSubclassWindow();
    // The window handle is already attached at this point, so items can be added.
    Populate();
}

LANGID CComboBoxLanguages::GetSystemLanguage() {
    return ::GetSystemDefaultLangID();
}

BOOL CComboBoxLanguages::Fill(const std::vector<LANGID>& languages, LANGID wSelect) {
    // Populate may fill twice; clearing first prevents duplicate entries.
    ResetContent();
    BOOL bSelected = FALSE;
    for (LANGID wLanguage : languages) {
        // GetString answers in the current language, so the switch must come before each name is
        // read.
        CUTMLString::SetLanguage(wLanguage);
        const int nIndex = AddItem(CUTMLString::GetString(IDS_LANGUAGE_NAME), wLanguage);
        if (nIndex != CB_ERR && wLanguage == wSelect) {
            SetCurSel(nIndex);
            bSelected = TRUE;
        }
    }
    return bSelected;
}

// Tries the exact current language, then its primary language, and finally falls back to English.
void CComboBoxLanguages::Populate() {
    CLogScope scope(L"CComboBoxLanguages::Populate");
    std::vector<LANGID> languages;
    CUTMLString::GetAvailableLanguages(languages);
    const LANGID wCurrent = CUTMLString::GetLanguage();

    if (Fill(languages, wCurrent)) {
        CUTMLString::SetLanguage(wCurrent);
        return;
    }
    // The current language is not offered: try its primary language.
    const LANGID wPrimary = PrimaryOf(wCurrent);
    if (Fill(languages, wPrimary))
        CUTMLString::SetLanguage(wPrimary);
    else
        CUTMLString::SetLanguage(kEnglish);
}

LANGID CComboBoxLanguages::GetSelLanguage() {
    const int nIndex = GetCurSel();
    if (nIndex == CB_ERR) return 0;
    return static_cast<LANGID>(GetItemData(nIndex));
}

BOOL CComboBoxLanguages::SelectLanguage(LANGID wLanguage) {
    const LANGID wFormer = CUTMLString::GetLanguage();
    if (CUTMLString::SetLanguage(wLanguage) != wLanguage) return FALSE;
    const CString strName = CUTMLString::GetString(IDS_LANGUAGE_NAME);
    // The switch served only to read the name, so the former language returns before the list is
    // searched.
    CUTMLString::SetLanguage(wFormer);
    if (SelectString(-1, strName) == CB_ERR) {
        CLogScope trace(L"SelectString == CB_ERR", TRUE);
        return FALSE;
    }
    return TRUE;
}

LANGID CComboBoxLanguages::SetprimaryLangID() {
    const LANGID wPrimary = PrimaryOf(GetSystemLanguage());
    const int nCount = GetCount();
    for (int i = 0; i < nCount; ++i) {
        const LANGID wLanguage = static_cast<LANGID>(GetItemData(i));
        // Both sides are reduced to the primary language, so a system set to 3079 accepts an item
        // of 1031: both give 7.
        if (PrimaryOf(wLanguage) != wPrimary) continue;
        CLogScope trace(L"Changing language to closest LANGID = %d", TRUE, static_cast<int>(wLanguage));
        SelectLanguage(wLanguage);
        return wLanguage;
    }
    return 0;
}

int CComboBoxLanguages::GetLanguageCount() {
    std::vector<LANGID> languages;
    CUTMLString::GetAvailableLanguages(languages);
    return static_cast<int>(languages.size());
}
