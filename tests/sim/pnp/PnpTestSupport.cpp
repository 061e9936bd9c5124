/*
 * Gives the tests plain values in place of Windows handles and buffers: interface paths, device
 * tree nodes, registry contents and received notices. The reading helpers go through the sysdev
 * seam, open and close their own handles, and turn failure into an empty result or false, so a
 * caller can't tell a missing item from an empty one. NoticeWindow creates a hidden window whose
 * procedure files each notice under the window's handle. Messages arrive just while the creating
 * thread pumps, so a test registers, triggers a change, calls waitFor or pump, and then reads the
 * list.
 */
#include "PnpTestSupport.h"

#include "sysdev/SysDev.h"

#include <cwchar>
#include <map>

namespace pnptest {

// The volume and disk GUIDs also appear in lower case, as text, in the mount point values that the
// registry test expects.
const GUID kVolume = {0x53F5630D, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
const GUID kDisk = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
const GUID kCdRom = {0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
const GUID kHid = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
const GUID kUsbDevice = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
const GUID kUsbHostController = {0x3ABF6F2D, 0x71C4, 0x462A, {0x8A, 0x92, 0x1E, 0x68, 0x61, 0xE6, 0xAF, 0x27}};

// Writes upper-case text of 38 characters, for example {53F5630D-B6BF-11D0-94F2-00A0C91EFB8B} for
// kVolume. Notices store this form, so compare with it and not with the lower-case form found in
// device paths.
std::wstring guidString(const GUID& g) {
    wchar_t text[40];
    _snwprintf(text, 40, L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned long)g.Data1,
               (unsigned)g.Data2, (unsigned)g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
               g.Data4[5], g.Data4[6], g.Data4[7]);
    // _snwprintf leaves out the terminator when the text fills the buffer, so the last place is
    // set by hand.
    text[39] = 0;
    return text;
}

std::wstring lowerText(std::wstring text) {
    for (auto& c : text) c = towlower(c);
    return text;
}

// Lists present interfaces in the order the seam enumerates them, which the tests compare with the
// order of notices.
std::vector<std::wstring> interfacePaths(const GUID& guid) {
    std::vector<std::wstring> paths;
    HDEVINFO set = sysdev::SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // This call reports failure with INVALID_HANDLE_VALUE, not with null.
    if (set == INVALID_HANDLE_VALUE) return paths;
    for (DWORD i = 0;; ++i) {
        SP_DEVICE_INTERFACE_DATA data = {};
        data.cbSize = sizeof data;
        if (!sysdev::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &data)) break;
        DWORD size = 0;
        // Asks for the size alone. The call is expected to fail for want of a buffer, so its
        // result is not checked.
        sysdev::SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
        std::vector<unsigned char> buffer(size + 2);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        // Must be the size of the fixed structure, not of the whole buffer, or the call is
        // refused.
        detail->cbSize = sizeof *detail;
        if (!sysdev::SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr)) break;
        paths.push_back(detail->DevicePath);
    }
    sysdev::SetupDiDestroyDeviceInfoList(set);
    return paths;
}

// Narrows the list to paths containing the vendor text, ignoring case and keeping the order.
std::vector<std::wstring> interfacePaths(const GUID& guid, const wchar_t* vendor) {
    std::vector<std::wstring> found;
    for (const std::wstring& path : interfacePaths(guid))
        if (lowerText(path).find(lowerText(vendor)) != std::wstring::npos) found.push_back(path);
    return found;
}

std::wstring nodeProperty(DEVINST node, ULONG property) {
    wchar_t buffer[512] = {};
    // Length in bytes, one character short of the buffer: 1024 - 2 = 1022. The zeroed last
    // character ends the text whatever the call writes.
    ULONG length = sizeof buffer - sizeof(wchar_t);
    if (sysdev::CM_Get_DevNode_Registry_PropertyW(node, property, nullptr, buffer, &length, 0) != CR_SUCCESS)
        return std::wstring();
    return buffer;
}

namespace {

// Adds a node before its children and the children before the next sibling. Siblings are handled
// by the loop and children by recursion, so the call depth follows the depth of the tree and not
// its width.
void walk(DEVINST node, int depth, std::vector<NodeInfo>& out) {
    for (DEVINST current = node;;) {
        NodeInfo info;
        info.depth = depth;
        info.devInst = current;
        wchar_t id[512] = {};
        sysdev::CM_Get_Device_IDW(current, id, 511, 0);
        info.id = id;
        info.description = nodeProperty(current, CM_DRP_DEVICEDESC);
        info.driver = nodeProperty(current, CM_DRP_DRIVER);
        out.push_back(info);
        DEVINST child = 0;
        if (sysdev::CM_Get_Child(&child, current, 0) == CR_SUCCESS) walk(child, depth + 1, out);
        DEVINST sibling = 0;
        if (sysdev::CM_Get_Sibling(&sibling, current, 0) != CR_SUCCESS) return;
        current = sibling;
    }
}

}  // namespace

std::vector<NodeInfo> nodeTree() {
    std::vector<NodeInfo> nodes;
    DEVINST root = 0;
    // A null device ID stands for the root of the tree.
    if (sysdev::CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) return nodes;
    walk(root, 0, nodes);
    return nodes;
}

// Compares the whole ID without regard to case and leaves node untouched when nothing matches.
// Each call walks the tree again, so it sees the current state.
bool findNode(const std::wstring& id, NodeInfo& node) {
    for (const NodeInfo& n : nodeTree())
        if (_wcsicmp(n.id.c_str(), id.c_str()) == 0) {
            node = n;
            return true;
        }
    return false;
}

// Returns the text of a value of up to 1023 characters. A longer one fails with ERROR_MORE_DATA
// and comes back empty, like a missing key or value.
std::wstring readString(HKEY root, const std::wstring& path, const wchar_t* name) {
    HKEY key = nullptr;
    if (sysdev::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::wstring();
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    LONG result = sysdev::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    sysdev::RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::wstring(buffer) : std::wstring();
}

std::vector<std::wstring> subKeys(HKEY root, const std::wstring& path) {
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    if (sysdev::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        // The call overwrites the length with that of the name found, so it has to be set again
        // for each key.
        DWORD length = 512;
        if (sysdev::RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(name);
    }
    sysdev::RegCloseKey(key);
    return names;
}

// Exists here means that the key can be opened for reading.
bool keyExists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (sysdev::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    sysdev::RegCloseKey(key);
    return true;
}

// Reads UTF-16 text stored as REG_BINARY, as the mount points are. Such data has no terminator, so
// the length comes from the byte count: 40 bytes give 20 characters. Another value type counts as
// missing.
std::wstring readBinaryText(const std::wstring& path, const wchar_t* name) {
    HKEY key = nullptr;
    if (sysdev::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::wstring();
    wchar_t buffer[600] = {};
    DWORD size = 1024;
    DWORD type = 0;
    LONG result = sysdev::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    sysdev::RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_BINARY) return std::wstring();
    return std::wstring(buffer, size / sizeof(wchar_t));
}

namespace {

// Shared by the window procedure and all NoticeWindow objects. Adding a window to a std::map does
// not move the other lists, so a reference from notices() holds until its own window is destroyed.
std::map<HWND, std::vector<Notice>>& received() {
    static std::map<HWND, std::vector<Notice>> all;
    return all;
}

LRESULT CALLBACK noticeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Other device-change events, and those without data, go to the default procedure and are not
    // counted.
    if (message == WM_DEVICECHANGE && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) && lParam) {
        Notice n;
        n.message = message;
        n.code = wParam;
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        n.deviceType = header->dbch_devicetype;
        if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
            const auto* face = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
            n.classGuid = guidString(face->dbcc_classguid);
            // The text is copied, because the broadcast structure is valid just while the message
            // is being handled.
            n.name = face->dbcc_name;
        } else if (header->dbch_devicetype == DBT_DEVTYP_VOLUME) {
            n.unitMask = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lParam)->dbcv_unitmask;
        }
        received()[window].push_back(n);
        return TRUE;
    }
    // Records power events of any kind, and waitFor counts them like device notices.
    if (message == WM_POWERBROADCAST) {
        Notice n;
        n.message = message;
        n.code = wParam;
        received()[window].push_back(n);
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

NoticeWindow::NoticeWindow() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = noticeProc;
        wc.lpszClassName = L"QhPnpNoticeWindow";
        RegisterClassW(&wc);
        registered = true;
    }
    // A window without a parent is top-level and so receives broadcasts, which a message-only
    // window would not. It is never shown.
    m_window = CreateWindowExW(0, L"QhPnpNoticeWindow", L"", WS_BORDER, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // Windows may reuse the handle of a destroyed window, so the list starts out empty.
    received()[m_window].clear();
}

// Emptying the list makes a second call harmless, which matters because the destructor calls this
// too.
void NoticeWindow::stop() {
    for (HDEVNOTIFY t : m_tokens) sysdev::UnregisterDeviceNotification(t);
    m_tokens.clear();
}

NoticeWindow::~NoticeWindow() {
    // Registrations name the window, so they are given back before it is destroyed.
    stop();
    received().erase(m_window);
    if (m_window) DestroyWindow(m_window);
}

// Registers for one interface class; call it again for more. The window keeps the token and gives
// it back in stop(). On failure the result is null and nothing is kept.
HDEVNOTIFY NoticeWindow::listen(const GUID& guid) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = guid;
    HDEVNOTIFY token = sysdev::RegisterDeviceNotificationW(m_window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (token) m_tokens.push_back(token);
    return token;
}

// Handles messages for at least the given time, and makes one pass even for 0. With no window
// named in PeekMessageW, it serves all windows of the thread, so pumping one NoticeWindow also
// fills the others.
void NoticeWindow::pump(DWORD ms) {
    const DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        // Sleeps until a message comes or 10 ms pass, which avoids a busy loop. The unsigned
        // subtraction below stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
        // ms.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
}

// Returns true once the list holds at least count notices of any kind, including those received
// before the call. After clear() it counts from zero again.
bool NoticeWindow::waitFor(size_t count, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (notices().size() < count) {
        if (GetTickCount() - start > timeoutMs) return false;
        pump(10);
    }
    return true;
}

// Refers to the live list, which grows with pumping and is emptied by clear(); copy it to keep a
// snapshot.
const std::vector<Notice>& NoticeWindow::notices() const {
    return received()[m_window];
}

// Drops the notices but not the registrations, so the window goes on hearing its classes.
void NoticeWindow::clear() {
    received()[m_window].clear();
}

}  // namespace pnptest
