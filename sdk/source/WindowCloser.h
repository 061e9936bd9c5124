#pragma once
// Closes the pop-up windows that Windows may show while a drive leaves the bus
// and comes back: the settings-change question, the unsafe-removal warning
// (its title read from the system's hot-plug library) and the new-hardware
// wizard.

#include "Singleton.h"
#include "ThreadMutex.h"

#include <windows.h>

#include <string>

namespace vorn {

class CWindowCloser {
public:
    // Close requests per title and call; a window still there after them is
    // given up on.
    enum { MAX_ROUNDS = 20 };

    CWindowCloser();
    virtual ~CWindowCloser() = default;
    CWindowCloser(const CWindowCloser&) = delete;
    CWindowCloser& operator=(const CWindowCloser&) = delete;

    // True when at least one window was found and asked to close. Costs at
    // least 1 s when no unsafe-removal box is there at the first look.
    bool closeWindows();
    // The unsafe-removal title: the caption of dialog 330 of the system's
    // hot-plug library, else "Unsafe Removal of Device". Tried once.
    void loadTitle();

    std::wstring title();
    bool isTitleLoaded();

protected:
    // Every wait of closeWindows goes through here.
    virtual void pause(DWORD milliseconds);

private:
    // Posts SC_CLOSE until no window of that title is left or the rounds are
    // used up; false when there was none.
    bool closeByTitle(const wchar_t* title);
    bool closeSettingsChange();
    void loadTitleLocked();

    // Runs of several drives may make the first call at once: the title is
    // loaded and read under the lock.
    CThreadMutex m_lock;
    std::wstring m_title;
    unsigned char m_titleLoaded;
};

typedef TSimpleSingleton<CWindowCloser, 1> WindowCloserSingleton;

}  // namespace vorn
