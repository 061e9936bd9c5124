#pragma once
// The "VEXManager_t" object: decides which drive is the active one and tells
// the console ("VEXConsole_t") when it arrives, leaves or changes, and when
// other drives come and go.

#include <string>

class CVEXStringListener;

class IVEXConsoleListener {
public:
    virtual int Start() = 0;
    virtual ~IVEXConsoleListener() = default;
    virtual void OnArrived(const std::wstring& strId) = 0;
    virtual void OnRemoved(const std::wstring& strId) = 0;
    virtual void OnChanged(const std::wstring& strId) = 0;
};

class CVEXConsoleListener : public IVEXConsoleListener {
public:
    CVEXConsoleListener() = default;
    // Looks the console up and shows it; 0.
    int Start() override;
    // Deletes the console.
    ~CVEXConsoleListener() override;
    // No active drive: it becomes active; the active one again: activated
    // again; another: reported as another drive.
    void OnArrived(const std::wstring& strId) override;
    // The active drive left: deactivated, and the first remaining drive that
    // the main window accepts becomes active.
    void OnRemoved(const std::wstring& strId) override;
    void OnChanged(const std::wstring& strId) override { OnArrived(strId); }

    const std::wstring& GetActiveId() const { return m_strActiveId; }

private:
    CVEXConsoleListener(const CVEXConsoleListener&) = delete;
    CVEXConsoleListener& operator=(const CVEXConsoleListener&) = delete;

    std::wstring m_strActiveId;
    CVEXStringListener* m_pConsole = nullptr;  // owned
};
