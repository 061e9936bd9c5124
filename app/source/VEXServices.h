#pragma once
// The named objects of the SDK client layer and their look-up: each type
// name stands for one interface; GetService<T>() asks the registry for it
// (null when the name is not registered).

#include "ServiceRegistry.h"

class CVEXDeviceHolder;
class CVEXProxy;
class CVEXSDKClient;
class CVEXStringListener;
class CVEXConsoleListener;
class IVEXConsoleListener;

// A new device object per look-up.
struct VEXProxy_t {
    using Interface = CVEXDeviceHolder;
    using Object = CVEXProxy;
    static const wchar_t* Name() { return L"VEXProxy_t"; }
};

// The one console listener, which decides which drive is active.
struct VEXManager_t {
    using Interface = IVEXConsoleListener;
    using Object = CVEXConsoleListener;
    static const wchar_t* Name() { return L"VEXManager_t"; }
};

// The main window's SDK-client interface.
struct VEXMain_t {
    using Interface = CVEXSDKClient;
    static const wchar_t* Name() { return L"VEXMain_t"; }
};

// The UI manager's console interface.
struct VEXConsole_t {
    using Interface = CVEXStringListener;
    static const wchar_t* Name() { return L"VEXConsole_t"; }
};

template <class T>
typename T::Interface* GetService() {
    return static_cast<typename T::Interface*>(CServiceRegistry::Instance()->Create(T::Name()));
}
