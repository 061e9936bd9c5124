// Wide-path file streams: the mode texts of the open modes, files on paths
// outside the ANSI code page, the at-end open, and the wide stream's bytes.

#include "FstreamUnicodeSupport.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using std::ios_base;

// Each row pairs a flag combination with the text expected from fstreamModeText. Adding ate
// changes nothing in the text, so in, binary and ate together give "rb". An empty text marks a
// combination with no mode: trunc without out, app alone or binary alone.
TEST(FstreamUnicode, ModeTexts) {
    struct Case {
        ios_base::openmode mode;
        const wchar_t* text;
    } cases[] = {
        {ios_base::in, L"r"},
        {ios_base::out, L"w"},
        {ios_base::out | ios_base::trunc, L"w"},
        {ios_base::in | ios_base::out, L"r+"},
        {ios_base::out | ios_base::app, L"a"},
        {ios_base::in | ios_base::out | ios_base::app, L"a+"},
        {ios_base::in | ios_base::out | ios_base::trunc, L"w+"},
        {ios_base::out | ios_base::binary, L"wb"},
        {ios_base::in | ios_base::binary | ios_base::ate, L"rb"},
        {ios_base::in | ios_base::trunc, L""},
        {ios_base::app, L""},
        {ios_base::binary, L""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, vorn::fstreamModeText(c.mode)) << static_cast<int>(c.mode);
}

class FstreamUnicodeFiles : public ::testing::Test {
protected:
    // The fixture is built anew for each test, so a name such as none.txt exists only if that same
    // test creates it.
    void SetUp() override { m_folder = simtest::makeTempFolder(L"qhfstream"); }
    void TearDown() override { simtest::deleteTree(m_folder); }
    std::wstring m_folder;
};

TEST_F(FstreamUnicodeFiles, WritesAndReadsANonAnsiPath) {
    const std::wstring path = m_folder + L"\\\u65e5\u672c-\u00e4.txt";
    {
        // The inner scope closes the stream, so its buffered text reaches the file before the path
        // is checked and read again.
        vorn::fstream_unicode out(path.c_str(), ios_base::out | ios_base::binary);
        ASSERT_TRUE(out.is_open());
        out << "line one\r\n" << 42;
        ASSERT_TRUE(out.good());
    }
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str()));
    vorn::ifstream_unicode in(path.c_str(), ios_base::in | ios_base::binary);
    ASSERT_TRUE(in.is_open());
    // The file holds "line one", a line break and 42. The second extraction overwrites "line" with
    // "one", and the third skips the break as white space before it parses the number.
    std::string word;
    int number = 0;
    in >> word >> word >> number;
    EXPECT_EQ("one", word);
    EXPECT_EQ(42, number);
    // Reading and writing one file: appended text is read back.
    {
        vorn::fstream_unicode both(path.c_str(), ios_base::in | ios_base::out | ios_base::app | ios_base::binary);
        ASSERT_TRUE(both.is_open());
        both << "!";
    }
    vorn::ifstream_unicode again(path.c_str(), ios_base::in | ios_base::binary | ios_base::ate);
    ASSERT_TRUE(again.is_open());
    // One byte back from the end is the appended "!", which shows that app wrote after the 42 and
    // not over the start of the file.
    again.seekg(-1, ios_base::end);
    EXPECT_EQ('!', again.get());
}

TEST_F(FstreamUnicodeFiles, AMissingFileOrAModeWithoutTextOpensNothing) {
    vorn::ifstream_unicode missing((m_folder + L"\\none.txt").c_str(), ios_base::in);
    EXPECT_FALSE(missing.is_open());
    EXPECT_FALSE(missing.good());
    // This combination has an empty mode text, so the open must fail before it touches the disk;
    // the attribute check confirms that no file was created.
    vorn::fstream_unicode noMode((m_folder + L"\\x.txt").c_str(), ios_base::in | ios_base::trunc);
    EXPECT_FALSE(noMode.is_open());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((m_folder + L"\\x.txt").c_str()));
    vorn::wofstream_unicode none(nullptr, ios_base::out);
    EXPECT_FALSE(none.is_open());
}

TEST_F(FstreamUnicodeFiles, AWideStreamWritesOneBytePerCharacter) {
    const std::wstring path = m_folder + L"\\wide.bin";
    {
        vorn::wofstream_unicode out(path.c_str(), ios_base::out | ios_base::binary);
        ASSERT_TRUE(out.is_open());
        // Binary mode matters here: in text mode the value 10 would be written as 13 and 10,
        // giving 257 bytes.
        for (int c = 0; c < 256; ++c) out.put(static_cast<wchar_t>(c));
        EXPECT_TRUE(out.good());
    }
    // The buffer is twice the expected size so that surplus output shows up: two bytes per
    // character would read back as 512, not 256.
    std::vector<unsigned char> bytes(512);
    FILE* file = _wfopen(path.c_str(), L"rb");
    ASSERT_NE(nullptr, file);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    ASSERT_EQ(256u, bytes.size());
    for (int c = 0; c < 256; ++c) EXPECT_EQ(c, bytes[c]) << c;
}

}  // namespace
