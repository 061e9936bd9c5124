// The system backend of the seam's share check looks the network library's
// function up at run time: the program does not import it (the library is
// optional), and the name it looks up is the one the library exports. Wine's
// function ends the process, so it is never called here.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Functions this program imports by name from the library (case-insensitive).
std::vector<std::string> importsFrom(const char* library) {
    std::vector<std::string> names;
    const BYTE* base = reinterpret_cast<const BYTE*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return names;
    for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0;
         ++d) {
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), library) != 0) continue;
        const DWORD thunks = d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk;
        for (const auto* t = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + thunks); t->u1.AddressOfData != 0;
             ++t) {
            if (IMAGE_SNAP_BY_ORDINAL32(t->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + t->u1.AddressOfData);
            names.push_back(reinterpret_cast<const char*>(byName->Name));
        }
    }
    return names;
}

TEST(SeamShareCheck, SystemFunctionIsLookedUpAtRunTime) {
    for (const char* library : {"netapi32.dll", "srvcli.dll"})
        for (const std::string& name : importsFrom(library)) EXPECT_NE("NetShareCheck", name) << library;
    // The program's own imports are read right: it imports from kernel32.
    EXPECT_FALSE(importsFrom("kernel32.dll").empty());

    HMODULE library = ::LoadLibraryW(L"netapi32.dll");
    ASSERT_NE(nullptr, library);
    EXPECT_NE(nullptr, reinterpret_cast<void*>(::GetProcAddress(library, "NetShareCheck")));
    ::FreeLibrary(library);
}

}  // namespace
