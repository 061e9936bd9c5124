/*
 * Lets code that walks the open shell windows run against a list scripted by the test. The test
 * puts items into the collection; the code under test takes the count, fetches items by index,
 * queries each for a browser interface and then reads its location or window or navigates it. A
 * browser can be told beforehand to fail or throw when its location is read, or to return a chosen
 * result from a navigation, and it keeps a copy of each Navigate2 request for later checks. The
 * remaining automation and browser methods answer E_NOTIMPL. Reference counts are counted but
 * delete nothing, so the objects must outlive the pointers handed out.
 */
#pragma once
// A stand-in of the shell-windows collection for tests (Wine's is always
// empty): browser objects with a location and a window handle that record the
// navigations asked of them, and items that are no browsers. The objects are
// owned by the test (Release does not delete them).

#include <afxwin.h>
// (after afxwin.h)
#include <exdisp.h>
#include <shlobj.h>

#include <string>
#include <vector>

namespace shelltest {

// What a stand-in browser does when its location is read.
enum class LocationRead { Answer, Fail, ThrowFrameworkException, ThrowOther };

// One recorded Navigate2 call. The values are copied because the VARIANTs belong to the caller and
// may be cleared once the call returns. Each type is kept beside its value, but VT_EMPTY stands
// both for a null pointer and for a VARIANT that is empty.
struct Navigation {
    VARTYPE urlType = VT_EMPTY;
    std::vector<BYTE> urlBytes;
    VARTYPE flagsType = VT_EMPTY;
    LONG flags = 0;
    VARTYPE frameType = VT_EMPTY;
    std::wstring frame;
    VARTYPE postDataType = VT_EMPTY;
    std::wstring postData;
    VARTYPE headersType = VT_EMPTY;
    std::wstring headers;
};

// A null pointer, another type and a null BSTR all give an empty string, so a test that must tell
// a missing argument from an empty text has to look at the recorded type. The copy ends at the
// first null character.
std::wstring BstrText(const VARIANT* v) {
    return v != nullptr && v->vt == VT_BSTR && v->bstrVal != nullptr ? std::wstring(v->bstrVal) : std::wstring();
}

// A browser window: its location, its window handle and the navigations asked of it.
class FakeBrowser : public IWebBrowser2 {
public:
    // The window handle is only stored and handed back, so a test may pass any value, including
    // null.
    FakeBrowser(const wchar_t* location, HWND window) : m_location(location), m_window(window) {}
    virtual ~FakeBrowser() = default;

    // Consulted at each read of the location, so a test can change the behaviour between two calls
    // on the same object.
    LocationRead m_read = LocationRead::Answer;
    // Returned after the call has been recorded, so a navigation set to fail still appears in the
    // list.
    HRESULT m_navigateResult = S_OK;
    std::vector<Navigation> m_navigations;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        // These interfaces form a single inheritance chain ending in IWebBrowser2, so one pointer
        // serves for each of them.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IWebBrowser || riid == IID_IWebBrowserApp ||
            riid == IID_IWebBrowser2) {
            *ppv = static_cast<IWebBrowser2*>(this);
            // The pointer handed out carries a reference of its own, which the caller has to
            // release.
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        // COM requires the out pointer to be null on failure, hence the assignment just before.
        return E_NOINTERFACE;
    }
    // A plain increment, not an interlocked one, so the count is reliable only while one thread
    // uses the object.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }  // owned by the test
    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Late-bound calls by dispatch identifier fail; a caller has to go through the interface
    // methods themselves.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    // What the framework uses.
    HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR* LocationURL) override {
        // In the failing and throwing cases the out parameter is left unwritten, so the caller may
        // rely only on the value it set beforehand.
        switch (m_read) {
            case LocationRead::Fail:
                return E_FAIL;
            case LocationRead::ThrowFrameworkException:
                // Thrown as a pointer, as MFC does, so it is caught by a CException* handler,
                // which then has to dispose of it with Delete.
                throw new CMemoryException;
            case LocationRead::ThrowOther:
                // An int matches no CException* handler, so it passes through MFC-style catches
                // and is stopped only by catch (...) or a handler for int.
                throw 42;
            default:
                *LocationURL = SysAllocString(m_location.c_str());
                // The string was newly allocated, and the caller has to free it with
                // SysFreeString.
                return S_OK;
        }
    }
    HRESULT STDMETHODCALLTYPE get_HWND(SHANDLE_PTR* pHWND) override {
        *pHWND = reinterpret_cast<SHANDLE_PTR>(m_window);
        return S_OK;
    }
    // Accepts null for each argument and adds exactly one record per call, whatever the types are,
    // so the length of the list is the number of navigations asked for.
    HRESULT STDMETHODCALLTYPE Navigate2(VARIANT* URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData,
                                        VARIANT* Headers) override {
        Navigation n;
        if (URL != nullptr) {
            n.urlType = URL->vt;
            // Bytes are copied only from an array of VT_UI1. For another type, such as a BSTR, the
            // record shows the type while urlBytes stays empty.
            if (URL->vt == (VT_ARRAY | VT_UI1) && URL->parray != nullptr) {
                // Safe array bounds are inclusive, so the length is upper - lower + 1: bounds 0
                // and 11 give 12 bytes. The starting values 0 and -1 give a length of 0 if the
                // bounds cannot be read.
                LONG lower = 0, upper = -1;
                SafeArrayGetLBound(URL->parray, 1, &lower);
                SafeArrayGetUBound(URL->parray, 1, &upper);
                void* data = nullptr;
                // Access locks the array until it is given back below; a lock left behind would
                // keep the caller from destroying the array.
                if (SUCCEEDED(SafeArrayAccessData(URL->parray, &data))) {
                    n.urlBytes.assign(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + (upper - lower + 1));
                    SafeArrayUnaccessData(URL->parray);
                }
            }
        }
        if (Flags != nullptr) {
            n.flagsType = Flags->vt;
            // The number is read only from a VT_I4. For other types it is 0, and flagsType tells
            // that apart from a real 0.
            n.flags = Flags->vt == VT_I4 ? Flags->lVal : 0;
        }
        // The cast gives both arms of the conditional the type VARTYPE; the bare enumerator would
        // turn the result into an int.
        n.frameType = TargetFrameName != nullptr ? TargetFrameName->vt : VARTYPE(VT_EMPTY);
        n.frame = BstrText(TargetFrameName);
        n.postDataType = PostData != nullptr ? PostData->vt : VARTYPE(VT_EMPTY);
        n.postData = BstrText(PostData);
        n.headersType = Headers != nullptr ? Headers->vt : VARTYPE(VT_EMPTY);
        n.headers = BstrText(Headers);
        // Stored before the result is returned, so the record does not depend on success.
        m_navigations.push_back(n);
        return m_navigateResult;
    }
    // The rest is not used.
    HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoHome() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoSearch() override { return E_NOTIMPL; }
    // Only Navigate2 records. A caller that uses this older method gets an error and leaves no
    // trace in the list.
    HRESULT STDMETHODCALLTYPE Navigate(BSTR, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Refresh() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Refresh2(VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
    // The getters from here on leave their out parameters unwritten, so a caller has to go by the
    // result code and not by the value.
    HRESULT STDMETHODCALLTYPE get_Application(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Parent(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Container(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Document(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TopLevelContainer(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Type(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Left(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Left(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Top(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Top(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Width(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Width(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Height(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Height(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_LocationName(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Busy(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Quit() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ClientToWindow(int*, int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PutProperty(BSTR, VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetProperty(BSTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FullName(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Path(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Visible(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Visible(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StatusBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_StatusBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StatusText(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_StatusText(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ToolBar(int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ToolBar(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MenuBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_MenuBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FullScreen(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_FullScreen(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryStatusWB(OLECMDID, OLECMDF*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ExecWB(OLECMDID, OLECMDEXECOPT, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShowBrowserBar(VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    // A caller that waits for loading to finish gets an error here and not a state, so it must not
    // loop until READYSTATE_COMPLETE appears.
    HRESULT STDMETHODCALLTYPE get_ReadyState(READYSTATE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Offline(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Offline(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Silent(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Silent(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RegisterAsBrowser(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RegisterAsBrowser(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RegisterAsDropTarget(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RegisterAsDropTarget(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TheaterMode(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_TheaterMode(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AddressBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AddressBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Resizable(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Resizable(VARIANT_BOOL) override { return E_NOTIMPL; }

private:
    // The initial 1 stands for the test's own reference; a caller that balances AddRef and Release
    // brings the count back to it.
    ULONG m_refs = 1;
    std::wstring m_location;
    // Not owned: nothing here destroys the window.
    HWND m_window;
};

// An item of the collection that is no browser.
class PlainItem : public IDispatch {
public:
    virtual ~PlainItem() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        // A query for a browser interface is refused, so code walking the collection has to cope
        // with an item that it cannot treat as a browser.
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    // Reaching 0 deletes nothing, so the item may also live on the stack or as a member of a test.
    ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

private:
    ULONG m_refs = 1;
};

// The collection: items in order; the indexes asked for are recorded.
class FakeShellWindows : public IShellWindows {
public:
    virtual ~FakeShellWindows() = default;
    // Plain pointers held without a reference of their own. They have to stay valid while the
    // collection is in use and must not be null, because Item calls AddRef on the entry it
    // returns.
    std::vector<IDispatch*> m_items;
    // The VARIANTs are copied bit by bit, which is complete for a number, while a string index
    // would keep only the caller's pointer.
    std::vector<VARIANT> m_asked;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IShellWindows) {
            *ppv = static_cast<IShellWindows*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    // Taken from the list at each call, so a test may add or remove items between two walks.
    HRESULT STDMETHODCALLTYPE get_Count(LONG* Count) override {
        *Count = static_cast<LONG>(m_items.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Item(VARIANT index, IDispatch** Folder) override {
        // Recorded before the check, so refused indexes appear in the list too.
        m_asked.push_back(index);
        *Folder = nullptr;
        // S_FALSE counts as success for the SUCCEEDED macro, so a caller also has to test the
        // pointer, which is null here. With two items, 0 and 1 are answered and 2 is refused. The
        // type is tested first because lVal has a meaning only for VT_I4; even a VT_I2 index is
        // refused.
        if (index.vt != VT_I4 || index.lVal < 0 || index.lVal >= static_cast<LONG>(m_items.size())) return S_FALSE;
        *Folder = m_items[index.lVal];
        (*Folder)->AddRef();
        // The reference added above belongs to the caller, who has to release the item.
        return S_OK;
    }
    // There is no enumerator, so the collection can be walked only by count and index.
    HRESULT STDMETHODCALLTYPE _NewEnum(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Register(IDispatch*, LONG, int, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterPending(LONG, VARIANT*, VARIANT*, int, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revoke(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnNavigate(LONG, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnActivated(LONG, VARIANT_BOOL) override { return E_NOTIMPL; }
    // Searching by location or window class is not available either; a caller has to compare the
    // items itself.
    HRESULT STDMETHODCALLTYPE FindWindowSW(VARIANT*, VARIANT*, int, LONG*, int, IDispatch**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE OnCreated(LONG, IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProcessAttachDetach(VARIANT_BOOL) override { return E_NOTIMPL; }
    // Lets a test check for leaks: after balanced use the count is 1 again, and a higher value
    // means that a reference was kept.
    ULONG refs() const { return m_refs; }

private:
    ULONG m_refs = 1;
};

}  // namespace shelltest
