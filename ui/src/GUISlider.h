#pragma once
// Skinned slider (trackbar): it takes part in the document's layout and
// colours only; dialogs read their own slider keys.

#include <afxcmn.h>
#include <afxwin.h>

#include "GUIElement.h"

class CGUISlider : public CSliderCtrl, public CGUIElement {
public:
    CGUISlider() { SetWnd(this); }
    ~CGUISlider() override { SetWnd(nullptr); }

    // The common keys only; 0 for an empty reader.
    BOOL ReadProperties(const CUTXMLPropertiesReader& reader) override;
};
