#pragma once
// The console interface with the active device id; the UI manager derives
// from it and overrides the operations.

#include <string>

class CVEXDeviceHolder;

class CVEXStringListener {
public:
    CVEXStringListener() = default;
    // Empties the active id; 0.
    virtual int Clear();
    virtual ~CVEXStringListener() = default;
    virtual void ShowConsole() {}
    virtual void Nop() {}
    // The drive became (or is again) the one this process serves.
    virtual void ActivateConsole(const std::wstring& strId) { SetDeviceID(strId); }
    // The served drive left.
    virtual void DeActivateConsole(const std::wstring&) { Reset(); }
    virtual void OnAnotherDeviceAttached(const std::wstring&) {}
    virtual void OnAnotherDeviceDetached(const std::wstring&) {}

    void SetDeviceID(const std::wstring& strId) { m_strDeviceId = strId; }
    void Reset() { m_strDeviceId.clear(); }
    const std::wstring& GetDeviceID() const { return m_strDeviceId; }
    // The device map's object for the active id, or null.
    CVEXDeviceHolder* GetDevice() const;

private:
    std::wstring m_strDeviceId;
};
