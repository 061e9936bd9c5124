/*
 * Fills the inherited face bitmaps and mask from resource ids and fits the window to them, its
 * size from the up face and its outline from the mask. SetBitmaps has to come before SetMask,
 * which refuses to work without a loaded up face.
 */
#include "GUIBitmapButton.h"

BOOL CGUIBitmapButton::SetBitmaps(UINT nUp, UINT nDown, UINT nOver, UINT nDefault, UINT nDisabled) {
    if (nUp == 0 || nDown == 0 || nOver == 0 || nDefault == 0 || nDisabled == 0) return FALSE;
    // The ids are put in the order of the face indexes here, which differs from the order of the
    // parameters.
    const UINT ids[FACE_COUNT] = {nUp, nDefault, nDisabled, nDown, nOver};
    for (int i = 0; i < FACE_COUNT; ++i) {
        m_faces[i].DeleteObject();
        m_faces[i].Load(ids[i]);
        m_nFaceIDs[i] = ids[i];
    }
    CSize size(0, 0);
    if (m_faces[FACE_UP].IsLoaded()) size = CSize(m_faces[FACE_UP].GetWidth(), m_faces[FACE_UP].GetHeight());
    m_bShowText = FALSE;
    m_bDrawFocus = FALSE;
    BOOL bResized = FALSE;
    if (m_hWnd != nullptr)
        bResized = SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetLayoutRect(CRect(0, 0, size.cx, size.cy), FALSE);
    return bResized;
}

BOOL CGUIBitmapButton::SetMask(UINT nMaskId) {
    if (nMaskId == 0 || !m_faces[FACE_UP].IsLoaded()) return FALSE;
    m_mask.DeleteObject();
    if (!m_mask.Load(nMaskId)) return FALSE;
    m_nMaskID = nMaskId;
    HRGN hRgn = m_mask.CreateRegion(FALSE, RGB(255, 255, 255));
    if (hRgn == nullptr) return FALSE;
    if (!SetRegion(hRgn)) {
        ::DeleteObject(hRgn);
        return FALSE;
    }
    // Without a window the call ends in FALSE, but the mask stays loaded.
    if (m_hWnd == nullptr || !SetWindowRgn(hRgn, TRUE)) return FALSE;
    m_region.Detach();  // the window owns it now
    return TRUE;
}
