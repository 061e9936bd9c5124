#pragma once
// Trace scopes: a "Begin" line when a traced function starts and an "End"
// line when it returns, or one formatted line, on the debugger output.

#include <afxwin.h>

#include <type_traits>

class CLogScope {
public:
    // Without bFormat, pszText names the scope: "Begin:\t<name>" now and
    // "End:\t<name>" at destruction. With bFormat, pszText is a format (wide,
    // %s takes a wide string) for the arguments and one line is written.
    // Strings are passed as LPCWSTR, e.g. (LPCWSTR)s.
    template <class... Args>
    explicit CLogScope(LPCWSTR pszText, BOOL bFormat = FALSE, Args... args) {
        static_assert((std::is_trivially_copyable<Args>::value && ...), "pass strings as LPCWSTR, e.g. (LPCWSTR)s");
        if (bFormat)
            FormatLine(pszText, args...);
        else
            Begin(pszText);
    }
    CLogScope(const CLogScope&) = delete;
    CLogScope& operator=(const CLogScope&) = delete;
    virtual ~CLogScope();

    // Writes "\n<line>\n" to the debugger output (whatever the switch says;
    // the scopes check it).
    static void Output(LPCWSTR pszLine);
    // Turns the output off for the rest of the process.
    static void DisableOutput();
    static BOOL IsOutputEnabled();

private:
    void Begin(LPCWSTR pszName);
    static void FormatLine(LPCWSTR pszFormat, ...);

    CString m_strName;
};
