/*
 * Finds pop-up windows by their titles and posts close requests until they are gone or the rounds
 * run out. The settings question also gets a click on its No button, while the other two windows
 * only get the close command. One of the titles depends on the system's language, so it is read
 * once from a dialog template in a system library, with an English default. The lock covers just
 * the title and its flag, not the waiting.
 */
#include "WindowCloser.h"

#include "LogHandler.h"

#include <cstring>

namespace vorn {

namespace {

const wchar_t kSettingsChangeTitle[] = L"System Settings Change";
const wchar_t kNewHardwareTitle[] = L"Found New Hardware Wizard";
const wchar_t kDefaultUnsafeRemovalTitle[] = L"Unsafe Removal of Device";
// The ampersand is part of the button's window text, and the search compares the raw text, so it
// has to stay.
const wchar_t kNoButtonCaption[] = L"&No";
const WORD kUnsafeRemovalDialog = 330;
const DWORD kRequestPauseMs = 20;
const DWORD kSecondLookPauseMs = 1000;
// DLGTEMPLATEEX: dlgVer, signature, helpID, exStyle, then the style.
const size_t kExtendedStyleOffset = 12;
// Enough bytes to reach the end of the style in either template form: offset 12 plus 4 bytes in
// the extended one. Shorter data is refused before anything is read.
const size_t kExtendedHeaderSize = 16;

// The caption of a hidden copy of the dialog template, empty when it cannot
// be made.
std::wstring captionOf(const void* resource, DWORD size) {
    std::wstring caption;
    if (size < kExtendedHeaderSize) return caption;
    // Resource memory must not be written to, and the style has to change, so the work is done on
    // a copy.
    HGLOBAL copy = GlobalAlloc(GMEM_FIXED, size);
    if (copy == nullptr) return caption;
    unsigned char* bytes = static_cast<unsigned char*>(copy);
    std::memcpy(bytes, resource, size);
    // In an extended template these two bytes are the 0xFFFF signature; in a plain one they are
    // the upper half of the style.
    WORD signature = 0;
    std::memcpy(&signature, bytes + 2, sizeof signature);
    // A plain template starts with its style.
    const size_t offset = signature == 0xFFFF ? kExtendedStyleOffset : 0;
    DWORD style = 0;
    std::memcpy(&style, bytes + offset, sizeof style);
    // Without this the dialog could flash up on the user's screen while its caption is read.
    style &= ~static_cast<DWORD>(WS_VISIBLE);
    std::memcpy(bytes + offset, &style, sizeof style);
    HWND dialog = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bytes), nullptr, nullptr, 0);
    if (dialog != nullptr) {
        ShowWindow(dialog, SW_HIDE);
        wchar_t text[256] = {};
        GetWindowTextW(dialog, text, 256);
        DestroyWindow(dialog);
        caption = text;
    }
    GlobalFree(copy);
    return caption;
}

}  // namespace

CWindowCloser::CWindowCloser() : m_titleLoaded(0) {}

void CWindowCloser::pause(DWORD milliseconds) {
    Sleep(milliseconds);
}

void CWindowCloser::loadTitle() {
    CThreadMutexGuard guard(m_lock);
    loadTitleLocked();
}

std::wstring CWindowCloser::title() {
    CThreadMutexGuard guard(m_lock);
    return m_title;
}

bool CWindowCloser::isTitleLoaded() {
    CThreadMutexGuard guard(m_lock);
    return m_titleLoaded != 0;
}

// The caller holds m_lock. The flag and the default title are set first, so each early return
// below leaves a usable title and the load is not tried again.
void CWindowCloser::loadTitleLocked() {
    m_titleLoaded = 1;
    m_title = kDefaultUnsafeRemovalTitle;

    wchar_t systemDirectory[256] = {};
    const UINT length = GetSystemDirectoryW(systemDirectory, 256);
    // Zero means failure, and a value of 256 or more means the buffer was too small and holds no
    // usable path.
    if (length == 0 || length >= 256) return;
    std::wstring path(systemDirectory);
    path += L"\\";
    path += L"hotplug.dll";
    HMODULE library = LoadLibraryW(path.c_str());
    if (library == nullptr) return;

    HRSRC found = FindResourceW(library, MAKEINTRESOURCEW(kUnsafeRemovalDialog), RT_DIALOG);
    HGLOBAL loaded = found != nullptr ? LoadResource(library, found) : nullptr;
    const void* resource = loaded != nullptr ? LockResource(loaded) : nullptr;
    // The size stays 0 unless the resource was found, loaded and locked, so one test covers all of
    // these steps.
    const DWORD size = resource != nullptr ? SizeofResource(library, found) : 0;
    if (size != 0) {
        const std::wstring caption = captionOf(resource, size);
        if (!caption.empty()) m_title = caption;
    }
    if (loaded != nullptr) FreeResource(loaded);
    FreeLibrary(library);
}

bool CWindowCloser::closeWindows() {
    std::wstring title;
    {
        // A copy of the title is taken so that the lock is not held through the searches and
        // pauses, which can last seconds.
        CThreadMutexGuard guard(m_lock);
        if (!m_titleLoaded) loadTitleLocked();
        title = m_title;
    }
    bool found = closeSettingsChange();

    // The warning may come up late, so its absence is believed only after a second look one second
    // later.
    if (FindWindowW(nullptr, title.c_str()) == nullptr) pause(kSecondLookPauseMs);
    if (closeByTitle(title.c_str())) found = true;

    if (closeByTitle(kNewHardwareTitle)) return true;
    return found;
}

bool CWindowCloser::closeSettingsChange() {
    HWND window = FindWindowW(nullptr, kSettingsChangeTitle);
    if (window == nullptr) return false;
    // Rounds 0 to 19 send requests and round 20 gives up. With two pauses of 20 ms in each round,
    // a stubborn window costs about 800 ms.
    for (int round = 0; window != nullptr; ++round) {
        if (round == MAX_ROUNDS) {
            VEX_LOG_WARNING("CWindowCloser::closeWindows - window \"%s\" did not close, given up",
                            kSettingsChangeTitle);
            break;
        }
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        pause(kRequestPauseMs);
        // Looked up afresh, because the close request may have worked and the old handle would
        // then be stale.
        window = FindWindowW(nullptr, kSettingsChangeTitle);
        if (window == nullptr) break;
        HWND no = FindWindowExW(window, nullptr, nullptr, kNoButtonCaption);
        if (no != nullptr) {
            // The two messages together act as a mouse click on the button. The last argument, 5,
            // is the client point x 5, y 0.
            PostMessageW(no, WM_LBUTTONDBLCLK, 5, 5);
            PostMessageW(no, WM_LBUTTONUP, 5, 5);
        }
        pause(kRequestPauseMs);
        window = FindWindowW(nullptr, kSettingsChangeTitle);
    }
    // Also true after giving up: the result says that a window was found and asked, not that it
    // closed.
    return true;
}

bool CWindowCloser::closeByTitle(const wchar_t* title) {
    HWND window = FindWindowW(nullptr, title);
    if (window == nullptr) return false;
    for (int round = 0; window != nullptr; ++round) {
        if (round == MAX_ROUNDS) {
            VEX_LOG_WARNING("CWindowCloser::closeWindows - window \"%s\" did not close, given up", title);
            break;
        }
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        pause(kRequestPauseMs);
        window = FindWindowW(nullptr, title);
    }
    return true;
}

}  // namespace vorn
