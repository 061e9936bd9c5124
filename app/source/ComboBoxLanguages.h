#pragma once
// Skinned combo box listing the offered user-interface languages by their own
// names (string 2 of each language), with the LANGID as item data.

#include <afxwin.h>

#include <vector>

#include "GUIComboBox.h"

class CComboBoxLanguages : public CGUIComboBox {
public:
    CComboBoxLanguages();
    ~CComboBoxLanguages() override;

    // Fills the list and selects the current language (see the .cpp).
    void Populate();
    // LANGID of the selected item, 0 when none.
    LANGID GetSelLanguage();
    // Selects the item of an offered language; the current language is kept.
    BOOL SelectLanguage(LANGID wLanguage);
    // Selects the first item of the system default language's primary
    // language; its LANGID, 0 when none matches.
    LANGID SetprimaryLangID();
    int GetLanguageCount();

protected:
    void PreSubclassWindow() override;
    // The system's default language (tests give another).
    virtual LANGID GetSystemLanguage();

private:
    // Adds every offered language; selects the item whose LANGID is wSelect.
    // Returns whether one was selected; leaves the last language current.
    BOOL Fill(const std::vector<LANGID>& languages, LANGID wSelect);
};
