/*
 * Owns one icon handle, loads it at a size chosen by code and draws it. Load and Attach destroy
 * the previous icon before they store the new one, and the stored size serves DrawSized when its
 * code gives no size.
 */
#include "GUIIcon.h"

#include "UTLog.h"

int CGUIIcon::SizeFromCode(int nSizeCode) {
    switch (nSizeCode) {
        case 0:
            return 0;
        case 1:
            return 16;
        case 2:
            return 24;
        case 3:
            return 32;
        case 4:
            return 48;
        case 5:
            return 64;
        case 6:
            return 96;
        default:
            UT_LOG_ERROR(L"Unknown icon size");
            return 0;
    }
}

BOOL CGUIIcon::Load(UINT nIconId, int nSizeCode) {
    if (nIconId == 0) return FALSE;
    int size = SizeFromCode(nSizeCode);
    // The old icon goes before the load, so a failed load leaves the object empty.
    Destroy();
    m_hIcon = static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIconId), IMAGE_ICON, size, size,
                                              LR_CREATEDIBSECTION | LR_DEFAULTSIZE));
    if (m_hIcon == nullptr) return FALSE;
    // For size 0, LR_DEFAULTSIZE makes LoadImage use the system icon size, and the same metric is
    // recorded here.
    m_wSize = static_cast<WORD>(size != 0 ? size : ::GetSystemMetrics(SM_CXICON));
    return TRUE;
}

BOOL CGUIIcon::Attach(HICON hIcon) {
    if (hIcon == nullptr) return FALSE;
    Destroy();
    m_hIcon = hIcon;
    m_wSize = 0;
    return TRUE;
}

BOOL CGUIIcon::Draw(CDC* pDC, int x, int y, int cx, int cy, UINT istepIfAniCur, HBRUSH hbrFlickerFreeDraw,
                    UINT diFlags) {
    if (pDC == nullptr || pDC->GetSafeHdc() == nullptr) return FALSE;
    return ::DrawIconEx(pDC->GetSafeHdc(), x, y, m_hIcon, cx, cy, istepIfAniCur, hbrFlickerFreeDraw, diFlags);
}

BOOL CGUIIcon::DrawState(CDC* pDC, int x, int y, int cx, int cy, UINT nFlags) {
    if (pDC == nullptr || pDC->GetSafeHdc() == nullptr) {
        UT_LOG_ERROR(L"DrawState NULL DC");
        return FALSE;
    }
    return ::DrawStateW(pDC->GetSafeHdc(), nullptr, nullptr, reinterpret_cast<LPARAM>(m_hIcon), 0, x, y, cx, cy,
                        nFlags | DST_ICON);
}

BOOL CGUIIcon::DrawSized(CDC* pDC, int x, int y, int nSizeCode) {
    int size = SizeFromCode(nSizeCode);
    // After Attach the stored size is 0 as well; DrawState then takes the icon's own size.
    if (size == 0) size = m_wSize;
    return DrawState(pDC, x, y, size, size);
}

void CGUIIcon::Destroy() {
    if (m_hIcon != nullptr) ::DestroyIcon(m_hIcon);
    // Clearing the handle lets Destroy run again, as it does from the destructor.
    m_hIcon = nullptr;
    m_wSize = 0;
}
