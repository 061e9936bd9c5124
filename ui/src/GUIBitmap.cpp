/*
 * Loads a bitmap from the program's resources and reports its size, and can turn its pixels into a
 * window region by reading them one at a time through a temporary memory DC.
 */
#include "GUIBitmap.h"

BOOL CGUIBitmap::Load(UINT nBitmapId) {
    if (nBitmapId == 0) return FALSE;
    DeleteObject();
    return Attach(::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nBitmapId)));
}

int CGUIBitmap::GetWidth() {
    BITMAP bm;
    return m_hObject != nullptr && GetBitmap(&bm) != 0 ? bm.bmWidth : 0;
}

int CGUIBitmap::GetHeight() {
    BITMAP bm;
    return m_hObject != nullptr && GetBitmap(&bm) != 0 ? bm.bmHeight : 0;
}

HRGN CGUIBitmap::CreateRegion(BOOL bUseTopLeft, COLORREF clrTransparent) {
    BITMAP bm;
    if (m_hObject == nullptr || GetBitmap(&bm) == 0) return nullptr;
    HDC hDC = ::CreateCompatibleDC(nullptr);
    if (hDC == nullptr) return nullptr;
    HGDIOBJ hOld = ::SelectObject(hDC, m_hObject);
    if (bUseTopLeft) clrTransparent = ::GetPixel(hDC, 0, 0);
    HRGN hRegion = nullptr;
    for (int y = 0; y < bm.bmHeight; ++y) {
        int start = -1;
        // The scan goes one step past the last column so that a run touching the right edge is
        // closed too. With width 4 and opaque pixels 1 to 3, x = 4 ends the run as the rectangle
        // from 1 to 4, whose right side is exclusive.
        for (int x = 0; x <= bm.bmWidth; ++x) {
            bool opaque = x < bm.bmWidth && ::GetPixel(hDC, x, y) != clrTransparent;
            if (opaque) {
                if (start < 0) start = x;
                continue;
            }
            if (start < 0) continue;
            HRGN hRun = ::CreateRectRgn(start, y, x, y + 1);
            if (hRegion == nullptr) {
                hRegion = hRun;
            } else {
                ::CombineRgn(hRegion, hRegion, hRun, RGN_OR);
                ::DeleteObject(hRun);
            }
            start = -1;
        }
    }
    ::SelectObject(hDC, hOld);
    ::DeleteDC(hDC);
    return hRegion;
}
