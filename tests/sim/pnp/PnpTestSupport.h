#pragma once
// Helpers of the plug-and-play tests: device interfaces and device nodes as
// the seam lists them, and windows that record device-change notifications.

#include "SimTestSupport.h"

#include "sim/Bus.h"
#include "sim/Pnp.h"

#include <string>
#include <vector>

namespace pnptest {

extern const GUID kVolume;
extern const GUID kDisk;
extern const GUID kCdRom;
extern const GUID kHid;
extern const GUID kUsbDevice;
extern const GUID kUsbHostController;

// The device paths of the present interfaces of a class, in list order.
std::vector<std::wstring> interfacePaths(const GUID& guid);
// Those of them that name a USB vendor id ("vid_2f1c", case ignored): the
// system has HID devices of its own.
std::vector<std::wstring> interfacePaths(const GUID& guid, const wchar_t* vendor);

struct NodeInfo {
    int depth = 0;
    DEVINST devInst = 0;
    std::wstring id;
    std::wstring description;
    std::wstring driver;
};
// The device-node tree from the root, depth first.
std::vector<NodeInfo> nodeTree();
// The node whose instance id is `id` (case ignored); false when absent.
bool findNode(const std::wstring& id, NodeInfo& node);
std::wstring nodeProperty(DEVINST node, ULONG property);

// A string value of a key under HKLM through the seam; empty when missing.
std::wstring readString(HKEY root, const std::wstring& path, const wchar_t* name);
std::vector<std::wstring> subKeys(HKEY root, const std::wstring& path);
bool keyExists(HKEY root, const std::wstring& path);
// A binary value as text (MountedDevices).
std::wstring readBinaryText(const std::wstring& path, const wchar_t* name);

// One notification as a window got it.
struct Notice {
    UINT message = 0;
    WPARAM code = 0;
    DWORD deviceType = 0;
    std::wstring classGuid;
    std::wstring name;
    DWORD unitMask = 0;
};

// A hidden top-level window on the calling thread that records what it gets.
class NoticeWindow {
public:
    NoticeWindow();
    ~NoticeWindow();
    HWND handle() const { return m_window; }
    // RegisterDeviceNotificationW for an interface class.
    HDEVNOTIFY listen(const GUID& guid);
    // Unregisters every notification of the window.
    void stop();
    // Pumps messages until `count` notices came or the time is up.
    bool waitFor(size_t count, DWORD timeoutMs = 30000);
    // Pumps messages for a while.
    void pump(DWORD ms);
    const std::vector<Notice>& notices() const;
    void clear();

private:
    HWND m_window = nullptr;
    std::vector<HDEVNOTIFY> m_tokens;
};

std::wstring guidString(const GUID& guid);
std::wstring lowerText(std::wstring text);

}  // namespace pnptest
