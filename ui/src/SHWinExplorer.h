#pragma once
// The Explorer and browser windows that show one drive: open one on the
// drive's root, move them away from the drive, or close them.

#include <afxwin.h>

#include <functional>

class CSHWinExplorer {
public:
    explicit CSHWinExplorer(wchar_t chDriveLetter);
    virtual ~CSHWinExplorer() = default;

    // Opens the drive's root with the shell: 1 when the shell started it,
    // else 0 (also for a letter outside A to Z).
    int ExploreDrive();
    // Navigates the first window that shows the drive to My Computer and
    // closes every further one; waits 1000 ms when any matched. Always 1.
    int ReleaseDriveWindows();
    // Closes every window that shows the drive; waits 1000 ms when any
    // matched. Always 1.
    int CloseDriveWindows();

    // Creates the shell-windows collection in place of the system's (tests);
    // an empty function restores the system's.
    typedef std::function<HRESULT(IUnknown** ppCollection)> ShellWindowsFactory;
    static void SetShellWindowsFactory(ShellWindowsFactory factory);
    // Waits the given milliseconds after a match in place of Sleep (tests);
    // an empty function restores Sleep.
    typedef std::function<void(DWORD dwMilliseconds)> ReleaseWait;
    static void SetReleaseWait(ReleaseWait wait);

private:
    void ForDriveWindows(bool bNavigateFirst, bool bLogExceptions);

    wchar_t m_chDriveLetter;
};
