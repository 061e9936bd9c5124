/*
 * Finds two USER32 functions at run time and keeps their addresses in one static object, which
 * loads them when built and unloads them when destroyed. The layered calls go through the stored
 * pointer and return FALSE while it is null. GetAnimateWindow hands out its pointer as it is, so
 * its caller must test for null.
 */
#include "GUILayeredSupport.h"

namespace {

struct LayeredState {
    HMODULE library = nullptr;
    CGUILayeredSupport::SetLayeredWindowAttributesFn setLayeredWindowAttributes = nullptr;
    CGUILayeredSupport::AnimateWindowFn animateWindow = nullptr;

    // Load reaches this same object through State(). The member initialisers have already run, so
    // it finds a null library and loads it.
    LayeredState() { CGUILayeredSupport::Load(); }
    ~LayeredState() { CGUILayeredSupport::Unload(); }
};

LayeredState& State();

// Constructed during static initialisation, released at exit.
LayeredState g_state;

LayeredState& State() {
    return g_state;
}

}  // namespace

BOOL CGUILayeredSupport::Load() {
    LayeredState& s = State();
    s.setLayeredWindowAttributes = nullptr;
    s.animateWindow = nullptr;
    // A handle already held is used again, so a repeated Load takes no second reference and one
    // FreeLibrary is enough.
    if (s.library == nullptr) s.library = ::LoadLibraryW(L"USER32.DLL");
    if (s.library == nullptr) return FALSE;
    s.setLayeredWindowAttributes = reinterpret_cast<SetLayeredWindowAttributesFn>(
        reinterpret_cast<void*>(::GetProcAddress(s.library, "SetLayeredWindowAttributes")));
    s.animateWindow =
        reinterpret_cast<AnimateWindowFn>(reinterpret_cast<void*>(::GetProcAddress(s.library, "AnimateWindow")));
    return TRUE;
}

BOOL CGUILayeredSupport::Unload() {
    LayeredState& s = State();
    s.setLayeredWindowAttributes = nullptr;
    s.animateWindow = nullptr;
    if (s.library == nullptr) return FALSE;
    ::FreeLibrary(s.library);
    s.library = nullptr;
    return TRUE;
}

BOOL CGUILayeredSupport::HasLayeredAttributes() {
    return State().setLayeredWindowAttributes != nullptr;
}

CGUILayeredSupport::AnimateWindowFn CGUILayeredSupport::GetAnimateWindow() {
    return State().animateWindow;
}

BOOL CGUILayeredSupport::SetLayeredAttributes(HWND hWnd, COLORREF crKey, BYTE bAlpha, DWORD dwFlags) {
    LayeredState& s = State();
    if (s.setLayeredWindowAttributes == nullptr || !::IsWindow(hWnd)) return FALSE;
    return s.setLayeredWindowAttributes(hWnd, crKey, bAlpha, dwFlags);
}

BOOL CGUILayeredSupport::IsLayered(HWND hWnd) {
    return ::IsWindow(hWnd) && (::GetWindowLongW(hWnd, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
}

BOOL CGUILayeredSupport::SetLayered(HWND hWnd, BOOL bLayered) {
    if (!::IsWindow(hWnd) || State().setLayeredWindowAttributes == nullptr) return FALSE;
    LONG exStyle = ::GetWindowLongW(hWnd, GWL_EXSTYLE);
    if (bLayered) {
        ::SetWindowLongW(hWnd, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
        // A window that has just become layered stays invisible until its attributes are set, so
        // full opacity is given at once.
        return SetLayeredAttributes(hWnd, 0, 255, LWA_ALPHA);
    }
    ::SetWindowLongW(hWnd, GWL_EXSTYLE, exStyle & ~WS_EX_LAYERED);
    return ::RedrawWindow(hWnd, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
}
