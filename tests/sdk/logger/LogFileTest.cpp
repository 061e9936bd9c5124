// The file output: folder, file names, counters, the ring of files and what
// the files hold.

#include "LogFile.h"
#include "LogHandler.h"
#include "LogOutputFile.h"
#include "LogTestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

using logtest::ScratchFolder;
using vorn::CLogFileName;
using vorn::CLogOutputFile;

namespace {

// Wednesday, 7 March 2007, 09:05:03. tm_year counts from 1900 and tm_mon from 0, and tm_yday is
// zero-based: 31 + 28 + 7 - 1 = 65. The one-digit fields reveal whether a directive pads with
// zeros.
std::tm march7() {
    std::tm t = {};
    t.tm_year = 107;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    t.tm_wday = 3;
    t.tm_yday = 65;
    return t;
}

// Generation number of a name made by the default pattern.
int generationOf(const std::string& name) {
    std::smatch m;
    // Hour, minute and second stand side by side without padding, so the time part has three to
    // six digits. A name of another shape gives -1, which no real generation can equal.
    static const std::regex pattern(R"(^\d{1,2}-\d{1,2}-\d{4}--\d{3,6}--(\d+)\.log$)");
    if (!std::regex_match(name, m, pattern)) return -1;
    return std::stoi(m[1]);
}

}  // namespace

TEST(LogFileName, DefaultPatternAndGenerations) {
    CLogFileName name;
    EXPECT_EQ("%d-%n-%y--%h%m%s--%g.log", name.pattern());
    // 9, 5 and 3 are joined as 953. The generation is used first and raised afterwards, so the
    // first name carries 0 and the next one 1.
    EXPECT_EQ("7-3-2007--953--0.log", name.expand(march7()));
    EXPECT_EQ(1u, name.generation());
    EXPECT_EQ("7-3-2007--953--1.log", name.expand(march7()));
}

TEST(LogFileName, AllDirectivesAndOddPercents) {
    CLogFileName name("%w/%o/%q/%%/%g%g/%");
    // Each %g raises the counter, so two in one pattern give 0 and then 1. Unknown directives, a
    // doubled percent and a lone percent at the end are copied unchanged.
    EXPECT_EQ("3/65/%q/%%/01/%", name.expand(march7()));
    EXPECT_EQ(2u, name.generation());
}

TEST(LogFileName, NowUsesTheLocalClock) {
    CLogFileName name("%y-%n-%d");
    std::time_t now = std::time(nullptr);
    std::tm local = *std::localtime(&now);
    std::string expected = std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
                           std::to_string(local.tm_mday);
    std::string got = name.expand();
    if (got != expected) {  // midnight passed between the two readings
        now = std::time(nullptr);
        local = *std::localtime(&now);
        expected = std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
                   std::to_string(local.tm_mday);
    }
    EXPECT_EQ(expected, got);
}

TEST(LogOutputFile, SetDirectoryAddsOneBackslash) {
    // Null and empty both mean the current folder. A backslash is added only where the path
    // doesn't end in one already.
    const struct {
        const char* folder;
        const char* expected;
    } cases[] = {
        {nullptr, "./"}, {"", "./"}, {"C:\\logs", "C:\\logs\\"}, {"C:\\logs\\", "C:\\logs\\"}, {"rel", "rel\\"},
    };
    for (const auto& c : cases) {
        CLogOutputFile out;
        out.setDirectory(c.folder);
        EXPECT_EQ(c.expected, out.directory()) << (c.folder ? c.folder : "(null)");
    }
}

TEST(LogOutputFile, FirstLineOpensOneFileWithCrLfLines) {
    ScratchFolder folder("qh-log-one");
    {
        // The inner block destroys the output before the last check, which looks at what is left
        // on disk.
        CLogOutputFile out;
        out.setDirectory(folder.path().c_str());
        // Setting the folder creates nothing; the file is opened by the first line written.
        EXPECT_TRUE(out.needsNewFile());
        EXPECT_TRUE(folder.files().empty());
        out.write(vorn::LEVEL_INFO, L"first line");
        out.write(vorn::LEVEL_ERROR, L"second");
        EXPECT_FALSE(out.needsNewFile());
        EXPECT_EQ(2, out.lineCount());
        // "first line" and "second" have 10 + 6 = 16 characters, counted at two bytes each. The
        // line ends are not counted, and neither is the one-byte form on disk.
        EXPECT_EQ(2 * 16, out.byteCount());
        EXPECT_EQ(1u, out.fileCount());
        ASSERT_EQ(1u, folder.files().size());
        EXPECT_EQ(0, generationOf(folder.files()[0]));
        // The scratch path already ends in a separator, so the bare file name can be appended to
        // it, and cutting off its length elsewhere leaves just the name.
        EXPECT_EQ(folder.path() + folder.files()[0], out.currentPath());
        // Flushed after every line.
        EXPECT_EQ("first line\r\nsecond\r\n", ScratchFolder::read(out.currentPath()));
    }
    // The file stays on disk when the output goes away.
    EXPECT_EQ(1u, folder.files().size());
}

TEST(LogOutputFile, OneBytePerCharacterAndUnmappableCharactersDoNotStopTheFile) {
    ScratchFolder folder("qh-log-chars");
    CLogOutputFile out;
    out.setDirectory(folder.path().c_str());
    // Eight characters: the accented e has a one-byte form, E9, while the Cyrillic and the Chinese
    // letter each become a question mark. The second line shows that writing goes on afterwards.
    out.write(vorn::LEVEL_INFO, L"caf\x00E9 \x0416\x4E2D!");
    out.write(vorn::LEVEL_INFO, L"after");
    // The expected text is split between the question marks, because two of them followed by an
    // exclamation mark form a trigraph where trigraphs are enabled.
    EXPECT_EQ(
        "caf\xE9 ?"
        "?!\r\nafter\r\n",
        ScratchFolder::read(out.currentPath()));
    EXPECT_EQ(2 * (8 + 5), out.byteCount());
}

TEST(LogOutputFile, RingOfTwoFilesWithOneLineEach) {
    ScratchFolder folder("qh-log-ring");
    CLogOutputFile out;
    out.setDirectory(folder.path().c_str());
    // With one line per file and two files kept, the third line has to delete the oldest file
    // before its own takes that slot.
    out.setMaxFiles(2);
    out.setMaxLines(1);

    out.write(vorn::LEVEL_INFO, L"one");
    std::string first = out.currentPath();
    out.write(vorn::LEVEL_INFO, L"two");
    std::string second = out.currentPath();
    EXPECT_EQ(2u, folder.files().size());
    out.write(vorn::LEVEL_INFO, L"three");
    std::string third = out.currentPath();

    EXPECT_EQ(2u, out.fileCount());
    std::vector<std::string> names = folder.files();
    ASSERT_EQ(2u, names.size());
    std::vector<int> generations;
    for (const std::string& name : names) generations.push_back(generationOf(name));
    // The order of a folder listing doesn't matter here, so the generations are sorted before the
    // comparison.
    std::sort(generations.begin(), generations.end());
    EXPECT_EQ((std::vector<int>{1, 2}), generations);

    // The first file is gone from the folder, and reading a missing file gives an empty string.
    // Generation numbers keep growing and are not reused with the slot.
    EXPECT_TRUE(ScratchFolder::read(first).empty());
    EXPECT_EQ(0, generationOf(first.substr(folder.path().size())));
    EXPECT_EQ("two\r\n", ScratchFolder::read(second));
    EXPECT_EQ("three\r\n", ScratchFolder::read(third));
    EXPECT_EQ(2, generationOf(third.substr(folder.path().size())));

    // The fourth line reuses the second slot.
    out.write(vorn::LEVEL_INFO, L"four");
    names = folder.files();
    ASSERT_EQ(2u, names.size());
    EXPECT_TRUE(ScratchFolder::read(second).empty());
    EXPECT_EQ(3, generationOf(out.currentPath().substr(folder.path().size())));
}

TEST(LogOutputFile, ByteLimitCountsTwoBytesPerCharacter) {
    ScratchFolder folder("qh-log-bytes");
    CLogOutputFile out;
    out.setDirectory(folder.path().c_str());
    // The limit is tested after a line is written: 8 bytes are below 10, so "5" still goes into
    // the first file and brings the count to exactly 10. The new file appears only with the next
    // write.
    out.setMaxBytes(10);
    out.write(vorn::LEVEL_INFO, L"1234");  // 8 bytes counted
    out.write(vorn::LEVEL_INFO, L"5");     // 10: limit reached after this line
    EXPECT_EQ(1u, folder.files().size());
    EXPECT_TRUE(out.needsNewFile());
    out.write(vorn::LEVEL_INFO, L"6");
    EXPECT_EQ(2u, folder.files().size());
    // Both counters start again with the new file and hold only "6".
    EXPECT_EQ(2, out.byteCount());
    EXPECT_EQ(1, out.lineCount());
}

TEST(LogOutputFile, RotationOffIgnoresTheLimits) {
    ScratchFolder folder("qh-log-norot");
    CLogOutputFile out;
    out.setDirectory(folder.path().c_str());
    out.setMaxLines(1);
    // With rotation off, the limit of one line is passed three times without a second file.
    out.setRotation(false);
    for (int i = 0; i < 3; ++i) out.write(vorn::LEVEL_INFO, L"line");
    EXPECT_EQ(1u, folder.files().size());
    EXPECT_EQ("line\r\nline\r\nline\r\n", ScratchFolder::read(out.currentPath()));
}

TEST(LogOutputFile, MissingFolderLosesLinesButCounts) {
    ScratchFolder folder("qh-log-missing");
    CLogOutputFile out;
    // The output doesn't create the folder. Two lines of four characters still count as 2 * 4 * 2
    // = 16 bytes, and the file count is 1 although nothing reaches the disk.
    out.setDirectory((folder.path() + "no-such-folder").c_str());
    out.write(vorn::LEVEL_INFO, L"lost");
    out.write(vorn::LEVEL_INFO, L"lost");
    EXPECT_EQ(2, out.lineCount());
    EXPECT_EQ(16, out.byteCount());
    EXPECT_EQ(1u, out.fileCount());
    EXPECT_TRUE(folder.files().empty());
}

TEST(LogOutputFile, LinesOfManyThreadsDoNotInterleave) {
    ScratchFolder folder("qh-log-threads");
    CLogOutputFile out;
    out.setDirectory(folder.path().c_str());
    // Declared after the output, so the handler is destroyed first and never holds a pointer to a
    // dead device.
    vorn::CLogHandler handler;
    handler.setFormat("<%t:%M>");
    ASSERT_TRUE(handler.addOutput("file", &out));

    const int kThreads = 6, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&handler, t] {
            // Thread t writes its own letter 100 + 50t times, from 100 to 350 characters. A line
            // mixed from two threads would therefore have a wrong letter or a wrong length.
            std::string text(100 + t * 50, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) {
                // The loop index stands in for the thread id, so the %t in each line says which
                // letter and length to expect.
                vorn::CLogMessage message(std::time(nullptr), i, static_cast<std::uint32_t>(t), 0, "T.cpp");
                message.format(vorn::LEVEL_INFO, "%S", text.c_str());
                handler.log(message);
            }
        });
    }
    for (auto& thread : threads) thread.join();

    std::string content = ScratchFolder::read(out.currentPath());
    // One digit and the letters a to f cover exactly six threads; a larger kThreads needs a wider
    // pattern.
    std::regex line(R"(<(\d):([a-f]+)>)");
    int count = 0;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find("\r\n", start);
        // This has to stop the test: with npos, the step of two at the end of the loop would wrap
        // round to 1 and scan the same text again.
        ASSERT_NE(std::string::npos, end);
        std::string text = content.substr(start, end - start);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text.substr(0, 40);
        int t = std::stoi(m[1]);
        EXPECT_EQ(std::string(100 + t * 50, static_cast<char>('a' + t)), m[2].str());
        ++count;
        start = end + 2;
    }
    // All 6 * 200 = 1200 lines must be there, so lost lines fail the test as well as mixed ones.
    EXPECT_EQ(kThreads * kLines, count);
}
