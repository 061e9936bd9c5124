// A second process on the same simulated bus: registers for USB device
// notifications, says so through a file, waits for the first arrival and
// writes what it heard and what it lists.

#include "PnpTestSupport.h"

#include "sim/Text.h"

#include <cstdio>

using namespace pnptest;

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    NoticeWindow window;
    if (!window.listen(kUsbDevice)) return 3;
    FILE* ready = _wfopen(argv[1], L"wb");
    if (!ready) return 4;
    std::fclose(ready);
    if (!window.waitFor(1, 20000)) return 5;
    std::wstring text;
    const Notice& n = window.notices()[0];
    text += (n.code == DBT_DEVICEARRIVAL ? L"arrival " : L"removal ") + n.name + L"\n";
    for (const std::wstring& path : interfacePaths(kUsbDevice)) text += L"listed " + path + L"\n";
    const sim::Flavour f = sim::windowsFlavour();
    if (f != sim::Flavour::Win98 && f != sim::Flavour::WinMe)
        for (const std::wstring& path : interfacePaths(kVolume)) text += L"listed " + path + L"\n";
    FILE* out = _wfopen(argv[2], L"wb");
    if (!out) return 6;
    std::fputs(sim::toUtf8(text).c_str(), out);
    std::fclose(out);
    return 0;
}
