// Shell services through Wine's shell: programs and shortcuts opened with the
// shell, special folders, shortcut files read back through the shell link
// interface, and item identifier lists.
#include <gtest/gtest.h>

#include <windows.h>
// (after windows.h)
#include <objidl.h>
#include <shlobj.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SHItemIDList.h"
#include "SHWinShell.h"
#include "TestSupport.h"
#include "sim/Control.h"

namespace {

// The helper is both the program the tests start and the target their shortcuts name, so
// FolderOf(Helper()) is the working folder expected when no other is given.
std::wstring Helper() {
    return qh::test::besideProgram(L"ShellHelper.exe");
}

// Cuts before the last backslash, so "C:\a\b.exe" gives "C:\a". A path without a backslash comes
// back whole, because substr then gets npos as its length.
std::wstring FolderOf(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L'\\'));
}

// The lines the helper wrote, once the file is there (empty after the time-out).
std::vector<std::wstring> WaitForRecord(const std::wstring& path, DWORD timeoutMs = 15000) {
    // Stays empty if the file never appears, so callers assert the number of lines before they
    // index into them.
    std::vector<std::wstring> lines;
    // The unsigned difference from this start stays right even if the tick count wraps to zero
    // during the wait.
    DWORD start = GetTickCount();
    while (!qh::test::fileExists(path) && GetTickCount() - start < timeoutMs) Sleep(50);
    // After a time-out this open fails and ends the wait without lines. When the file does exist
    // it is complete, because the helper renames it into place after closing it.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lines;
    // The file holds raw UTF-16 without a byte order mark, so its size in bytes is halved to get
    // characters.
    std::wstring text(GetFileSize(h, nullptr) / sizeof(wchar_t), L'\0');
    DWORD got = 0;
    ReadFile(h, &text[0], static_cast<DWORD>(text.size() * sizeof(wchar_t)), &got, nullptr);
    CloseHandle(h);
    // Drops the tail that was not filled if fewer bytes arrived than the file size promised.
    text.resize(got / sizeof(wchar_t));
    size_t begin = 0;
    // A line counts only with its line feed: "cwd=X\narg=E\n" gives two entries, and the empty
    // rest after the last feed adds none.
    for (size_t end; (end = text.find(L'\n', begin)) != std::wstring::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    return lines;
}

// What a shortcut file holds, read back through the shell link interface.
struct LinkContents {
    // Tells a file that could not be loaded from one whose fields are merely empty.
    bool loaded = false;
    std::wstring target, arguments, workingDirectory, description, iconLocation;
    int iconIndex = -1;
    // Kept apart from the value in the file: the interface may report another show command than
    // the one stored, so SW_SHOWMINNOACTIVE is checked in the file alone and SW_SHOWNORMAL in
    // both.
    int showCommand = -1;
    int showCommandInFile = -1;
};

// Needs COM initialised on the calling thread, which the fixture's SetUp does. A getter that fails
// leaves its field at the default and does not stop the others.
LinkContents ReadLink(const std::wstring& path) {
    LinkContents c;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return c;
    // A second interface on the same object: loading through it fills what the link's getters
    // return. Both references are released before the return.
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
            c.loaded = true;
            // One buffer serves the string getters in turn, so its text is copied into the result
            // before the next call overwrites it.
            wchar_t text[MAX_PATH * 2];
            // SLGP_RAWPATH asks for the path as stored, with environment variables left
            // unexpanded.
            if (SUCCEEDED(link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH))) c.target = text;
            if (SUCCEEDED(link->GetArguments(text, MAX_PATH * 2))) c.arguments = text;
            if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH * 2))) c.workingDirectory = text;
            if (SUCCEEDED(link->GetDescription(text, MAX_PATH * 2))) c.description = text;
            int index = -1;
            if (SUCCEEDED(link->GetIconLocation(text, MAX_PATH * 2, &index))) {
                c.iconLocation = text;
                c.iconIndex = index;
            }
            int show = -1;
            if (SUCCEEDED(link->GetShowCmd(&show))) c.showCommand = show;
            // The file's own field (offset 0x3C of the 76-byte header).
            HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                // 19 values of 4 bytes make up the 76-byte header, and offset 0x3C is then element
                // 60 / 4 = 15.
                DWORD header[19] = {}, got = 0;
                // The header starts with its own size, 0x4C = 76. A short read or another first
                // value leaves showCommandInFile at -1.
                if (ReadFile(h, header, sizeof header, &got, nullptr) && got == sizeof header && header[0] == 0x4C)
                    c.showCommandInFile = static_cast<int>(header[0x3C / 4]);
                CloseHandle(h);
            }
        }
        file->Release();
    }
    link->Release();
    return c;
}

// The size in bytes with the terminator, which is what the array bounds are compared with.
UINT ItemListSize(LPCITEMIDLIST pidl) {
    return ILGetSize(pidl);
}

// Gives each test an initialised COM apartment and a temporary folder of its own, so files left by
// one test cannot satisfy the waits of another.
class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        // CoInitialize also succeeds with S_FALSE when COM is already up on this thread; that call
        // too has to be balanced by CoUninitialize.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        m_dir = qh::test::makeTempFolder(L"qhui-shell");
    }
    void TearDown() override {
        qh::test::deleteTree(m_dir);
        CoUninitialize();
    }
    std::wstring m_dir;
};

// The third argument of ShellOpen is the working folder, and an empty one means the folder of the
// program. The helper reports the folder it really got.
TEST_F(Shell, ShellOpenStartsAProgramInItsOwnFolderOrTheGivenOne) {
    std::wstring out1 = m_dir + L"\\own-folder.txt";
    // A result of 1 says that the program was started, not that it has finished, hence the wait
    // for its record. The path is quoted so that the helper receives it as one argument.
    EXPECT_EQ(1, CSHWinShell::ShellOpen(Helper().c_str(), (L"record " + qh::test::quote(out1) + L" E").c_str(), L""));
    std::vector<std::wstring> lines = WaitForRecord(out1);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(L"cwd=" + FolderOf(Helper()), lines[0]);
    EXPECT_EQ(L"arg=E", lines[1]);

    std::wstring out2 = m_dir + L"\\given-folder.txt";
    // Nothing follows the result file here, so the record has the folder line alone.
    EXPECT_EQ(1, CSHWinShell::ShellOpen(Helper().c_str(), (L"record " + qh::test::quote(out2)).c_str(), m_dir.c_str()));
    lines = WaitForRecord(out2);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(L"cwd=" + m_dir, lines[0]);
}

// One full path and one bare name, for which the shell searches. Both must give exactly 0, not a
// shell error code.
TEST_F(Shell, ShellOpenOfAMissingFileFails) {
    EXPECT_EQ(0, CSHWinShell::ShellOpen((m_dir + L"\\missing.exe").c_str(), L"", L""));
    EXPECT_EQ(0, CSHWinShell::ShellOpen(L"qhui-no-such-program.exe", L"", L""));
}

TEST_F(Shell, SpecialFolders) {
    wchar_t appData[MAX_PATH] = {};
    // Without this check a missing variable would leave the buffer empty, and the comparisons
    // below would run against an empty path.
    ASSERT_GT(GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH), 0u);
    EXPECT_STREQ(appData, CSHWinShell::GetSpecialFolder(CSIDL_APPDATA));
    // Quick Launch has no CSIDL value of its own; the expected path is built below the application
    // data folder.
    EXPECT_STREQ((std::wstring(appData) + L"\\Microsoft\\Internet Explorer\\Quick Launch").c_str(),
                 CSHWinShell::GetSpecialFolder(CSHWinShell::SPECIAL_FOLDER_QUICK_LAUNCH));

    wchar_t programs[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, programs)));
    // The class's own constant and the plain CSIDL value must lead to the same folder.
    EXPECT_STREQ(programs, CSHWinShell::GetSpecialFolder(CSHWinShell::SPECIAL_FOLDER_PROGRAMS));
    EXPECT_STREQ(programs, CSHWinShell::GetSpecialFolder(CSIDL_PROGRAMS));

    // Failure shows as an empty string and not as null, which EXPECT_STREQ would tell apart.
    EXPECT_STREQ(L"", CSHWinShell::GetSpecialFolder(0x7E));  // no such folder
}

TEST_F(Shell, SpecialFolderLocations) {
    CSHItemIDList myComputer(CSHWinShell::GetSpecialFolderLocation(CSIDL_DRIVES));
    VARIANT v;
    VariantInit(&v);
    // An empty wrapper returns S_OK too, so the variant type checked next is what proves that a
    // list was found.
    EXPECT_EQ(S_OK, myComputer.ToVariant(&v));
    EXPECT_EQ(VT_ARRAY | VT_UI1, v.vt);
    VariantClear(&v);

    // This list is not handed to a CSHItemIDList, so the test has to free it itself once the path
    // has been compared.
    LPITEMIDLIST appData = CSHWinShell::GetSpecialFolderLocation(CSIDL_APPDATA);
    ASSERT_NE(nullptr, appData);
    wchar_t path[MAX_PATH] = {};
    EXPECT_TRUE(SHGetPathFromIDListW(appData, path));
    EXPECT_STREQ(CSHWinShell::GetSpecialFolder(CSIDL_APPDATA), path);
    CoTaskMemFree(appData);

    // A list that cannot be had is null, where GetSpecialFolder gives an empty string for the same
    // number.
    EXPECT_EQ(nullptr, CSHWinShell::GetSpecialFolderLocation(0x7E));
}

TEST_F(Shell, ItemIdListAsByteArrayVariant) {
    // Nothing held, or no variant: success and nothing written.
    CSHItemIDList empty;
    VARIANT v;
    VariantInit(&v);
    // A known type and value, 77, make any write by ToVariant visible.
    v.vt = VT_I2;
    v.iVal = 77;
    EXPECT_EQ(S_OK, empty.ToVariant(&v));
    EXPECT_EQ(VT_I2, v.vt);
    EXPECT_EQ(77, v.iVal);

    LPITEMIDLIST source = CSHWinShell::GetSpecialFolderLocation(CSIDL_APPDATA);
    ASSERT_NE(nullptr, source);
    UINT size = ItemListSize(source);
    // Copied before the wrapper takes the list over, so the comparison does not depend on what the
    // wrapper does with its memory.
    std::vector<BYTE> expected(reinterpret_cast<BYTE*>(source), reinterpret_cast<BYTE*>(source) + size);
    CSHItemIDList list(source);
    EXPECT_EQ(S_OK, list.ToVariant(nullptr));

    VariantInit(&v);
    ASSERT_EQ(S_OK, list.ToVariant(&v));
    ASSERT_EQ(VT_ARRAY | VT_UI1, v.vt);
    EXPECT_EQ(1u, SafeArrayGetDim(v.parray));
    // Both start at -1, so a bound that was not filled in cannot pass for the expected 0.
    LONG lower = -1, upper = -1;
    SafeArrayGetLBound(v.parray, 1, &lower);
    SafeArrayGetUBound(v.parray, 1, &upper);
    EXPECT_EQ(0, lower);
    EXPECT_EQ(static_cast<LONG>(size) - 1, upper);  // the items and the 2-byte terminator
    void* data = nullptr;
    ASSERT_TRUE(SUCCEEDED(SafeArrayAccessData(v.parray, &data)));
    EXPECT_EQ(0, std::memcmp(data, expected.data(), size));
    // The lock must be undone before VariantClear, which refuses to free an array that is still
    // locked.
    SafeArrayUnaccessData(v.parray);
    VariantClear(&v);

    // Attach replaces the held list.
    LPITEMIDLIST drives = CSHWinShell::GetSpecialFolderLocation(CSIDL_DRIVES);
    ASSERT_NE(nullptr, drives);
    // Measured before Attach, after which the list belongs to the wrapper.
    UINT drivesSize = ItemListSize(drives);
    list.Attach(drives);
    VariantInit(&v);
    ASSERT_EQ(S_OK, list.ToVariant(&v));
    SafeArrayGetUBound(v.parray, 1, &upper);
    EXPECT_EQ(static_cast<LONG>(drivesSize) - 1, upper);
    VariantClear(&v);
    // Attaching null empties the wrapper, so ToVariant again succeeds and leaves the VT_I2 mark
    // alone.
    list.Attach(nullptr);
    v.vt = VT_I2;
    EXPECT_EQ(S_OK, list.ToVariant(&v));
    EXPECT_EQ(VT_I2, v.vt);
}

// Counts the task allocator's frees of one block.
class FreeSpy : public IMallocSpy {
public:
    // The watched address is compared and never dereferenced, so it may still be asked about after
    // the block has gone.
    explicit FreeSpy(void* watched) : m_watched(watched) {}
    virtual ~FreeSpy() = default;
    int frees = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IMallocSpy) {
            *ppv = static_cast<IMallocSpy*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts, because the spy lives on the test's stack and must not delete itself when COM
    // lets go of it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // This hook and the others pass sizes and pointers through unchanged. A spy that added a
    // header would break blocks allocated before it was registered, such as the watched one.
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T cbRequest) override { return cbRequest; }
    void* STDMETHODCALLTYPE PostAlloc(void* pActual) override { return pActual; }
    // Called before the block is released; the pointer returned is the one that really gets freed,
    // so the count does not change the outcome.
    void* STDMETHODCALLTYPE PreFree(void* pRequest, BOOL) override {
        if (pRequest == m_watched) ++frees;
        return pRequest;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* pRequest, SIZE_T cbRequest, void** ppNewRequest, BOOL) override {
        *ppNewRequest = pRequest;
        return cbRequest;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* pActual, BOOL) override { return pActual; }
    void* STDMETHODCALLTYPE PreGetSize(void* pRequest, BOOL) override { return pRequest; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T cbActual, BOOL) override { return cbActual; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* pRequest, BOOL) override { return pRequest; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int fActual) override { return fActual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

private:
    void* m_watched;
};

// COM accepts one spy at a time, so the two lists are watched one after the other, with the first
// spy revoked in between.
TEST_F(Shell, ItemIdListIsFreedThroughTheShellAllocator) {
    LPITEMIDLIST first = CSHWinShell::GetSpecialFolderLocation(CSIDL_APPDATA);
    LPITEMIDLIST second = CSHWinShell::GetSpecialFolderLocation(CSIDL_DRIVES);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    // Both lists were allocated before this spy was registered; it sees their frees but not their
    // allocation.
    FreeSpy firstSpy(first);
    ASSERT_EQ(S_OK, CoRegisterMallocSpy(&firstSpy));
    // Held by pointer so that the test decides when the destructor runs, under the second spy.
    std::unique_ptr<CSHItemIDList> list(new CSHItemIDList(first));
    list->Attach(first);  // the same list again: kept
    EXPECT_EQ(0, firstSpy.frees);
    list->Attach(second);
    EXPECT_EQ(1, firstSpy.frees);
    // COM refuses to drop a spy while blocks allocated under it are still in use, so S_OK also
    // shows that none are left.
    EXPECT_EQ(S_OK, CoRevokeMallocSpy());

    FreeSpy secondSpy(second);
    ASSERT_EQ(S_OK, CoRegisterMallocSpy(&secondSpy));
    // Destroying the wrapper must free the list it still holds, exactly once.
    list.reset();
    EXPECT_EQ(1, secondSpy.frees);
    EXPECT_EQ(S_OK, CoRevokeMallocSpy());
}

TEST_F(Shell, ShortcutsReadBackThroughTheShellLinkInterface) {
    std::wstring target = Helper();
    // Pairs the path passed in with the file expected on disk, for a path with the extension, one
    // without it, and one with ".lnk" in the middle.
    struct Case {
        std::wstring path;     // as given
        std::wstring written;  // the file that appears
    } cases[] = {
        {m_dir + L"\\Logout Quillhaven.lnk", m_dir + L"\\Logout Quillhaven.lnk"},
        {m_dir + L"\\No Extension", m_dir + L"\\No Extension.lnk"},
        {m_dir + L"\\kept.lnk.old", m_dir + L"\\kept.lnk.old"},  // ".lnk" anywhere: nothing appended
    };
    for (const Case& c : cases) {
        CSHShortcutInfo info;
        info.strTargetPath = target.c_str();
        info.strDescription = L"Log out of the Privacy Zone";
        info.strArguments = L"E";
        info.nIconIndex = 3;
        info.nShowCommand = SW_SHOWMINNOACTIVE;
        ASSERT_TRUE(CSHWinShell::CreateShortcut(c.path.c_str(), info)) << c.path;
        EXPECT_TRUE(qh::test::fileExists(c.written)) << c.path;
        // When the extension was added, no second file may stand under the bare name.
        if (c.written != c.path) {
            EXPECT_FALSE(qh::test::fileExists(c.path));
        }
        LinkContents read = ReadLink(c.written);
        ASSERT_TRUE(read.loaded) << c.written;
        EXPECT_EQ(target, read.target);
        EXPECT_EQ(L"E", read.arguments);
        EXPECT_EQ(FolderOf(target), read.workingDirectory);  // empty: the target's folder
        EXPECT_EQ(L"Log out of the Privacy Zone", read.description);
        EXPECT_EQ(target, read.iconLocation);  // empty: the target itself
        EXPECT_EQ(3, read.iconIndex);
        EXPECT_EQ(SW_SHOWMINNOACTIVE, read.showCommandInFile);
    }

    // The opposite case: working folder and icon are given and must be kept instead of being
    // derived from the target, while the arguments stay empty.
    CSHShortcutInfo info;
    info.strTargetPath = target.c_str();
    info.strWorkingDirectory = m_dir.c_str();
    info.strIconLocation = L"C:\\windows\\system32\\shell32.dll";
    info.nIconIndex = 8;
    info.nShowCommand = SW_SHOWNORMAL;
    ASSERT_TRUE(CSHWinShell::CreateShortcut((m_dir + L"\\explicit").c_str(), info));
    LinkContents read = ReadLink(m_dir + L"\\explicit.lnk");
    ASSERT_TRUE(read.loaded);
    EXPECT_EQ(m_dir, read.workingDirectory);
    EXPECT_EQ(L"C:\\windows\\system32\\shell32.dll", read.iconLocation);
    EXPECT_EQ(8, read.iconIndex);
    EXPECT_EQ(L"", read.arguments);
    EXPECT_EQ(SW_SHOWNORMAL, read.showCommandInFile);
    EXPECT_EQ(SW_SHOWNORMAL, read.showCommand);
}

// The folder is not created on the way; the call reports failure.
TEST_F(Shell, ShortcutInAMissingFolderFails) {
    CSHShortcutInfo info;
    info.strTargetPath = Helper().c_str();
    EXPECT_FALSE(CSHWinShell::CreateShortcut((m_dir + L"\\missing\\link.lnk").c_str(), info));
}

TEST_F(Shell, LogoutShortcutOnARemovableDriveStartsTheHostCopyWithTheLetter) {
    // Inside the test's folder, so TearDown removes the simulated drive's files as well.
    std::wstring simRoot = m_dir + L"\\sim";
    ASSERT_TRUE(CreateDirectoryW(simRoot.c_str(), nullptr));
    sim::Simulator simulator(simRoot);
    ASSERT_TRUE(simulator.create(sim::defaultDrive(sim::Model::Disk, L"link")));
    ASSERT_TRUE(simulator.plug(L"link"));
    wchar_t letter = simulator.letter(L"link", 0);
    // A zero letter would mean that the drive got none, and the root path below would be
    // meaningless.
    ASSERT_NE(0, letter);
    std::wstring root = std::wstring(1, letter) + L":\\";

    std::wstring out = m_dir + L"\\from-shortcut.txt";
    CSHShortcutInfo info;
    info.strTargetPath = Helper().c_str();
    // The letter is the last argument, so the helper's record shows whether it came through the
    // shortcut: for drive E the second line is "arg=E".
    info.strArguments = (L"record " + qh::test::quote(out) + L" " + std::wstring(1, letter)).c_str();
    ASSERT_TRUE(CSHWinShell::CreateShortcut((root + L"Logout Quillhaven.lnk").c_str(), info));
    // The file written through the drive letter must turn up in the folder behind the simulated
    // volume.
    EXPECT_TRUE(qh::test::fileExists(simulator.volumeFolder(L"link", 0) + L"\\Logout Quillhaven.lnk"));

    // Opened with the shell, the shortcut starts its target in the target's folder.
    EXPECT_EQ(1, CSHWinShell::ShellOpen((root + L"Logout Quillhaven.lnk").c_str(), L"", L""));
    std::vector<std::wstring> lines = WaitForRecord(out);
    ASSERT_EQ(2u, lines.size());
    // The helper's folder and not the drive's root, although the shortcut itself was opened from
    // there.
    EXPECT_EQ(L"cwd=" + FolderOf(Helper()), lines[0]);
    EXPECT_EQ(L"arg=" + std::wstring(1, letter), lines[1]);
    simulator.unplugAll();
}

}  // namespace
