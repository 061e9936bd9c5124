#pragma once
// Push button whose window takes the size of its face bitmaps.

#include "GUIButtonBase.h"

class CGUIBitmapButton : public CGUIButtonBase {
public:
    // Loads the five faces (0 when any id is 0) and sizes the window to the
    // up face; a bitmap button draws neither text nor focus rectangle.
    BOOL SetBitmaps(UINT nUp, UINT nDown, UINT nOver, UINT nDefault, UINT nDisabled) override;
    // The window region of the mask's non-white pixels.
    BOOL SetMask(UINT nMaskId) override;
};
