/*
 * Opens a drive in the shell, or makes open shell windows let go of it. Both release methods go
 * through ForDriveWindows, which walks the shell's window collection, picks the browsers whose
 * location lies on the drive, and navigates or closes them. If one matched, it then waits once so
 * that they have time to react. The collection's source and the wait can be replaced; these
 * replacements are static and so shared by all instances.
 */
#include "SHWinExplorer.h"

#include <exdisp.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include "SHItemIDList.h"
#include "SHWinShell.h"
#include "UTComPtr.h"
#include "UTExceptionGuard.h"

namespace {

const DWORD kReleaseWaitMs = 1000;
const LONG kNavigateFlags = 0x2E;

CSHWinExplorer::ShellWindowsFactory& Factory() {
    static CSHWinExplorer::ShellWindowsFactory factory;
    return factory;
}

CSHWinExplorer::ReleaseWait& Wait() {
    static CSHWinExplorer::ReleaseWait wait;
    return wait;
}

HRESULT CreateCollection(IUnknown** ppCollection) {
    // A factory that has been set replaces the COM call entirely.
    if (Factory()) return Factory()(ppCollection);
    return ::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_IUnknown,
                              reinterpret_cast<void**>(ppCollection));
}

bool ShowsDrive(IWebBrowser2* browser, const wchar_t* search) {
    BSTR location = nullptr;
    if (FAILED(browser->get_LocationURL(&location))) return false;
    // The search text has the form "D:/", because file URLs use forward slashes.
    bool shows = location != nullptr && wcsstr(location, search) != nullptr;
    ::SysFreeString(location);
    return shows;
}

void CloseBrowserWindow(IWebBrowser2* browser) {
    SHANDLE_PTR handle = 0;
    // A window that reports no handle is left alone.
    if (FAILED(browser->get_HWND(&handle)) || handle == 0) return;
    HWND hWnd = reinterpret_cast<HWND>(handle);
    ::PostMessageW(hWnd, WM_CLOSE, 0, 0);
    ::PostMessageW(hWnd, WM_QUIT, 0, 0);
    ::PostMessageW(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Moves the window to My Computer; false when that could not be asked for.
bool NavigateToMyComputer(IWebBrowser2* browser) {
    // The wrapper takes over the returned list and frees it when this function ends.
    CSHItemIDList myComputer(CSHWinShell::GetSpecialFolderLocation(CSIDL_DRIVES));
    VARIANT url, flags, frame, postData, headers;
    ::VariantInit(&url);
    ::VariantInit(&flags);
    ::VariantInit(&frame);
    ::VariantInit(&postData);
    ::VariantInit(&headers);
    bool asked = false;
    // ToVariant also returns S_OK when no list is held and then writes nothing, so the type has to
    // be checked as well.
    if (SUCCEEDED(myComputer.ToVariant(&url)) && url.vt == (VT_ARRAY | VT_UI1)) {
        flags.vt = VT_I4;
        flags.lVal = kNavigateFlags;
        frame.vt = VT_BSTR;
        // The strings allocated here are freed by the VariantClear calls below, whether or not the
        // navigation succeeded.
        frame.bstrVal = ::SysAllocString(L"_TOP");
        postData.vt = VT_BSTR;
        postData.bstrVal = ::SysAllocString(L"");
        headers.vt = VT_BSTR;
        headers.bstrVal = ::SysAllocString(L"");
        asked = SUCCEEDED(browser->Navigate2(&url, &flags, &frame, &postData, &headers));
    }
    ::VariantClear(&url);
    ::VariantClear(&flags);
    ::VariantClear(&frame);
    ::VariantClear(&postData);
    ::VariantClear(&headers);
    return asked;
}

}  // namespace

CSHWinExplorer::CSHWinExplorer(wchar_t chDriveLetter) : m_chDriveLetter(chDriveLetter) {}

void CSHWinExplorer::SetShellWindowsFactory(ShellWindowsFactory factory) {
    Factory() = std::move(factory);
}

void CSHWinExplorer::SetReleaseWait(ReleaseWait wait) {
    Wait() = std::move(wait);
}

int CSHWinExplorer::ExploreDrive() {
    // The letter comes from the command line: only a drive letter makes a root.
    wchar_t letter = m_chDriveLetter;
    if (!((letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z'))) return 0;
    const wchar_t root[] = {letter, L':', L'\\', L'\0'};
    HINSTANCE result = ::ShellExecuteW(nullptr, L"open", root, nullptr, root, SW_SHOWNORMAL);
    // ShellExecute reports success with a value above 32; lower values are error codes.
    return reinterpret_cast<INT_PTR>(result) > 32 ? 1 : 0;
}

int CSHWinExplorer::ReleaseDriveWindows() {
    // The result is 1 however many windows matched or failed.
    ForDriveWindows(true, true);
    return 1;
}

int CSHWinExplorer::CloseDriveWindows() {
    ForDriveWindows(false, false);
    return 1;
}

void CSHWinExplorer::ForDriveWindows(bool bNavigateFirst, bool bLogExceptions) {
    const wchar_t search[] = {m_chDriveLetter, L':', L'/', L'\0'};
    int matched = 0;
    UT_RUN_GUARDED(bLogExceptions, [&] {
        // The interface pointers live inside the lambda, so they are released before the wait at
        // the end.
        CUTComPtr<IUnknown> collection;
        if (FAILED(CreateCollection(collection.Receive())) || !collection) return;
        if (FAILED(::OleRun(collection.Get()))) return;
        CUTComPtr<IShellWindows> windows;
        if (FAILED(collection->QueryInterface(IID_IShellWindows, reinterpret_cast<void**>(windows.Receive()))) ||
            !windows)
            return;
        LONG count = 0;
        if (FAILED(windows->get_Count(&count))) return;
        for (LONG i = 0; i < count; ++i) {
            VARIANT index;
            ::VariantInit(&index);
            index.vt = VT_I4;
            index.lVal = i;
            CUTComPtr<IDispatch> item;
            // A failing entry is skipped so that the rest are still visited.
            if (FAILED(windows->Item(index, item.Receive())) || !item) continue;
            CUTComPtr<IWebBrowser2> browser;
            if (FAILED(item->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(browser.Receive()))) || !browser)
                continue;
            if (!ShowsDrive(browser.Get(), search)) continue;
            // Counting comes before the choice, so only the first match can be navigated: of three
            // windows, one moves away and two are closed. Without bNavigateFirst all three are
            // closed.
            ++matched;
            // A window that cannot be moved away would keep the drive: close it.
            if (bNavigateFirst && matched == 1 && NavigateToMyComputer(browser.Get())) continue;
            CloseBrowserWindow(browser.Get());
        }
    });
    // With no match there is nothing to wait for, and the caller gets no delay.
    if (matched == 0) return;
    if (Wait())
        Wait()(kReleaseWaitMs);
    else
        ::Sleep(kReleaseWaitMs);
}
