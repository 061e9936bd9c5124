#pragma once
// What the application knows and does about its own program file: the path it
// was started from, one instance per name, copying the program into a folder
// and preparing the copy to start.

#include <afxwin.h>

class CUTAppOperations {
public:
    // Results of CheckSingleInstance.
    enum { APP_OP_FIRST_INSTANCE = 1, APP_OP_OTHER_INSTANCE = 2 };
    // Results of Launch.
    enum { APP_OP_SAME_FOLDER = 1, APP_OP_COPIED = 2, APP_OP_ERROR = -1 };

    // Reads the module path from the command line.
    CUTAppOperations();
    CUTAppOperations(const CUTAppOperations&) = delete;
    CUTAppOperations& operator=(const CUTAppOperations&) = delete;
    // Destroys the instance window and unregisters its class; releases and
    // closes the instance mutex.
    virtual ~CUTAppOperations();

    // The program's path as it was started (the first command-line argument);
    // after a successful Launch the path of the program file to start.
    LPCWSTR GetModulePath() const { return m_strModulePath; }

    // 1 when this process is the first instance of the name (it then keeps a
    // hidden window of the class "<name>WndClass" that re-posts uMessage to
    // this thread as a thread message), 2 when another instance holds the
    // name (its window, when found, has been posted uMessage).
    int CheckSingleInstance(LPCWSTR lpszInstanceName, UINT uMessage);
    // Gives the name up at once: destroys the instance window, unregisters its
    // class, releases and closes the mutex. Harmless when nothing is held.
    void ReleaseSingleInstance();

    // Copies the program file into the folder (created with its parents),
    // replacing an existing target of any attributes. The target name is the
    // given one or the source's file name.
    BOOL CopyApplication(LPCWSTR lpszSourcePath, LPCWSTR lpszDestinationFolder, LPCWSTR lpszTargetName = nullptr);

    // Prepares the copy to start: 1 when the folder is the source's own
    // (compared exactly), 2 when the program was copied there, -1 when the
    // copy failed. On 1 and 2 the module path names the program to start.
    int Launch(LPCWSTR lpszSourcePath, LPCWSTR lpszDestinationFolder, LPCWSTR lpszTargetName = nullptr);

    // "1.1.3.43", the same buffer on every call.
    static LPCWSTR GetFrameworkVersion();

private:
    static LRESULT CALLBACK InstanceWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    void CreateInstanceWindow();

    CString m_strModulePath;
    HANDLE m_hInstanceMutex = nullptr;
    bool m_bOwnsMutex = false;
    HWND m_hInstanceWindow = nullptr;
    bool m_bClassRegistered = false;
    CString m_strWindowClassName;
};
