/*
 * Finds and creates the folder for the tests' image files, once per process, and opens image disks
 * in it.
 */
#include "MbrFatSupport.h"

#include "TestSupport.h"

namespace qh::test {

std::wstring imageDir() {
    static const std::wstring dir = [] {
        std::wstring unixDir = env(L"QH_MBR_FAT_DIR");
        // Falls back to the current directory. The search below starts at index 3 to skip a root
        // like C:\.
        std::wstring dos = unixDir.empty() ? std::wstring(L".") : unixToDos(unixDir);
        // Create each missing level.
        for (size_t at = dos.find(L'\\', 3); at != std::wstring::npos; at = dos.find(L'\\', at + 1)) {
            CreateDirectoryW(dos.substr(0, at).c_str(), nullptr);
        }
        CreateDirectoryW(dos.c_str(), nullptr);
        return dos;
    }();
    return dir;
}

std::unique_ptr<ImageDisk> newImage(const std::wstring& name, unsigned long sectors) {
    return std::unique_ptr<ImageDisk>(new ImageDisk(imageDir() + L"\\" + name, sectors));
}

}  // namespace qh::test
