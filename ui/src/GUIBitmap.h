#pragma once
// A bitmap from the program's resources that can give a window region of
// its non-transparent pixels.

#include <afxwin.h>

class CGUIBitmap : public CBitmap {
public:
    ~CGUIBitmap() override { DeleteObject(); }

    // Loads the bitmap resource (a held bitmap is deleted first); 0 for id 0.
    BOOL Load(UINT nBitmapId);
    BOOL IsLoaded() const { return m_hObject != nullptr; }
    int GetWidth();
    int GetHeight();
    // A new region (owned by the caller) of the pixels that differ from the
    // transparent colour, which is pixel (0, 0) when bUseTopLeft is set; null
    // when the bitmap cannot be read or every pixel is transparent.
    HRGN CreateRegion(BOOL bUseTopLeft, COLORREF clrTransparent);
};
