// The logger: registration of outputs, the level mask, line formats and the
// text limits.

#include "LogHandler.h"
#include "LogTestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

using logtest::RecordingOutput;
using vorn::CLogHandler;
using vorn::CLogMessage;

namespace {

// A time of 0 means now. The text is passed as an argument to "%S", which reads a narrow string
// here, so percent signs inside it are not taken as directives.
CLogMessage makeMessage(unsigned int level, const char* text, std::time_t when = 0, int line = 42,
                        std::uint32_t thread = 7, int error = 0, const char* file = "Source.cpp") {
    CLogMessage message(when != 0 ? when : std::time(nullptr), line, thread, error, file);
    message.format(level, "%S", text);
    return message;
}

// Uses a fresh handler for each call, so no format carries over from one case to the next. No
// output is needed, since expand writes straight into the buffer.
std::wstring expandWith(const char* format, const CLogMessage& message) {
    CLogHandler handler;
    handler.setFormat(format);
    wchar_t line[CLogHandler::LINE_SIZE];
    handler.expand(message, line, CLogHandler::LINE_SIZE);
    return line;
}

}  // namespace

TEST(LogHandler, StartsWithFullMaskAndDefaultFormat) {
    CLogHandler handler;
    EXPECT_EQ(0xFFFFFFFFu, handler.levelMask());
    EXPECT_STREQ("[%p:%t] | %M", handler.format());
    RecordingOutput out;
    ASSERT_TRUE(handler.addOutput("out", &out));
    // The thread id comes from the message, here the made-up 1234, while %p gives the id of the
    // running process.
    handler.log(makeMessage(vorn::LEVEL_INFO, "hello", 0, 1, 1234));
    ASSERT_EQ(1u, out.lines.size());
    EXPECT_EQ(L"[" + std::to_wstring(GetCurrentProcessId()) + L":1234] | hello", out.lines[0].second);
    EXPECT_EQ(vorn::LEVEL_INFO, out.lines[0].first);
}

TEST(LogHandler, LevelNames) {
    CLogHandler handler;
    // Only a single known bit has a name. 0, the combination 3 = 1 | 2, and 1024, one bit above
    // the ten levels, all give an empty string rather than null.
    const struct {
        unsigned int level;
        const wchar_t* name;
    } cases[] = {{1, L"TRACE"},    {2, L"DEBUG"},  {4, L"INFO"},       {8, L"NOTICE"},  {16, L"WARNING"},
                 {32, L"STARTUP"}, {64, L"ERROR"}, {128, L"CRITICAL"}, {256, L"ALERT"}, {512, L"EMERGENCY"},
                 {0, L""},         {3, L""},       {1024, L""}};
    for (const auto& c : cases) EXPECT_STREQ(c.name, handler.levelName(c.level)) << c.level;
    EXPECT_EQ(1023u, vorn::LEVEL_ALL);
}

TEST(LogHandler, AddOutputRefusesNullDeviceNoLevelsAndDuplicateNames) {
    CLogHandler handler;
    RecordingOutput first, second;
    EXPECT_FALSE(handler.addOutput("VORN_SDK_LOG", nullptr));
    EXPECT_FALSE(handler.addOutput("VORN_SDK_LOG", &first, 0));
    // A refused registration leaves nothing behind, so the same name can be registered right
    // afterwards.
    EXPECT_EQ(nullptr, handler.findOutput("VORN_SDK_LOG"));

    EXPECT_TRUE(handler.addOutput("VORN_SDK_LOG", &first));
    // The second device under a taken name is refused, and the first one stays in place and keeps
    // getting the lines.
    EXPECT_FALSE(handler.addOutput("VORN_SDK_LOG", &second));
    EXPECT_EQ(&first, handler.findOutput("VORN_SDK_LOG"));

    handler.log(makeMessage(vorn::LEVEL_ERROR, "x"));
    EXPECT_EQ(1u, first.lines.size());
    EXPECT_TRUE(second.lines.empty());
}

TEST(LogHandler, LevelBitAboveTheTenRegistersTheNameButNoLevel) {
    CLogHandler handler;
    RecordingOutput out;
    // The level argument is not zero, so the call succeeds and the name is taken, but 1024 matches
    // none of the ten levels and the device never gets a line.
    EXPECT_TRUE(handler.addOutput("only-name", &out, 1024));
    EXPECT_EQ(&out, handler.findOutput("only-name"));
    EXPECT_FALSE(handler.addOutput("only-name", &out));
    // Sends one message for each bit from 1 to 1024, eleven in all.
    for (unsigned int bit = 1; bit <= 1024; bit <<= 1) handler.log(makeMessage(bit, "x"));
    EXPECT_TRUE(out.lines.empty());
}

TEST(LogHandler, DevicesGetOnlyTheirLevelsInRegistrationOrder) {
    CLogHandler handler;
    handler.setFormat("%M");
    std::vector<std::wstring> order;
    // Both devices append to one shared list, so the order of calls between them can be seen,
    // which two separate recordings would not show.
    struct Ordered : vorn::CLogOutputDevice {
        std::vector<std::wstring>* order;
        const wchar_t* tag;
        void output(unsigned int, const wchar_t* line) override { order->push_back(std::wstring(tag) + line); }
    } a, b;
    a.order = b.order = &order;
    a.tag = L"a:";
    b.tag = L"b:";
    // The extra bit 0x10000 belongs to no level and is ignored, while the two valid bits beside it
    // still register.
    ASSERT_TRUE(handler.addOutput("a", &a, vorn::LEVEL_ERROR | vorn::LEVEL_DEBUG | 0x10000));
    ASSERT_TRUE(handler.addOutput("b", &b, vorn::LEVEL_ERROR));

    handler.log(makeMessage(vorn::LEVEL_ERROR, "1"));
    handler.log(makeMessage(vorn::LEVEL_DEBUG, "2"));
    handler.log(makeMessage(vorn::LEVEL_INFO, "3"));
    // Not a single level bit: no device is registered under it.
    handler.log(makeMessage(vorn::LEVEL_ERROR | vorn::LEVEL_DEBUG, "4"));
    // The error reaches a before b, as they were registered; the debug line goes only to a;
    // messages 3 and 4 reach nobody.
    EXPECT_EQ((std::vector<std::wstring>{L"a:1", L"b:1", L"a:2"}), order);
}

TEST(LogHandler, MaskDropsDebugAndPassesErrorToBothOutputs) {
    CLogHandler handler;
    RecordingOutput debugger, file;
    ASSERT_TRUE(handler.addOutput("VORN_SDK_LOG", &debugger));
    ASSERT_TRUE(handler.addOutput("VORN_SDK_FILE_LOG", &file));
    // The mask starts full and addLevels only sets bits, so it has to be cleared first to leave
    // ERROR, 64, alone.
    handler.removeLevels(0xFFFFFFFFu);
    handler.addLevels(vorn::LEVEL_ERROR);
    EXPECT_EQ(64u, handler.levelMask());

    handler.log(makeMessage(vorn::LEVEL_DEBUG, "dropped"));
    handler.log(makeMessage(vorn::LEVEL_ERROR, "kept"));
    ASSERT_EQ(1u, debugger.lines.size());
    ASSERT_EQ(1u, file.lines.size());
    EXPECT_NE(std::wstring::npos, debugger.lines[0].second.find(L"kept"));

    // Changing the mask affects outputs that are already registered: DEBUG = 2 now passes and
    // ERROR no longer does.
    handler.addLevels(vorn::LEVEL_DEBUG);
    handler.removeLevels(vorn::LEVEL_ERROR);
    EXPECT_EQ(2u, handler.levelMask());
    handler.log(makeMessage(vorn::LEVEL_ERROR, "dropped"));
    handler.log(makeMessage(vorn::LEVEL_DEBUG, "debug"));
    // One line from before and one from now: the second error was dropped, so the debug line sits
    // at index 1.
    ASSERT_EQ(2u, file.lines.size());
    EXPECT_NE(std::wstring::npos, file.lines[1].second.find(L"debug"));
}

TEST(LogHandler, DisabledDeviceAndNullLineWriteNothing) {
    RecordingOutput out;
    // The device is enabled at this point, so it is the null line alone that keeps output from
    // being called.
    out.write(vorn::LEVEL_INFO, nullptr);
    EXPECT_TRUE(out.lines.empty());
    out.setEnabled(false);
    out.write(vorn::LEVEL_INFO, L"x");
    EXPECT_TRUE(out.lines.empty());
    out.setEnabled(true);
    out.write(vorn::LEVEL_INFO, L"x");
    EXPECT_EQ(1u, out.lines.size());
}

TEST(LogHandler, RemovedOutputGetsNoMoreLines) {
    CLogHandler handler;
    RecordingOutput out;
    ASSERT_TRUE(handler.addOutput("gone", &out));
    EXPECT_TRUE(handler.removeOutput("gone"));
    // A second removal finds nothing and returns false. The name is free again, as the last line
    // of this test shows.
    EXPECT_FALSE(handler.removeOutput("gone"));
    handler.log(makeMessage(vorn::LEVEL_ERROR, "x"));
    EXPECT_TRUE(out.lines.empty());
    EXPECT_TRUE(handler.addOutput("gone", &out));
}

TEST(LogHandler, FormatDirectives) {
    // Built from local time, because %D and %T print local time; the expected values hold in any
    // time zone.
    std::time_t when = logtest::localTime(2007, 3, 7, 9, 5, 3);
    CLogMessage message(when, 123, 456, ENOENT, "Widget.cpp");
    message.format(vorn::LEVEL_WARNING, "text");
    std::wstring pid = std::to_wstring(GetCurrentProcessId());
    std::wstring errorText = _wcserror(ENOENT);
    // The day as the C run-time's asctime prints it.
    std::string stamp = std::asctime(std::localtime(&when));
    // asctime lays its text out as "Wed Mar  7 09:05:03 2007". Characters 4 to 10 are the month
    // and day with the space after them, and 20 to 23 are the year.
    std::wstring date(stamp.begin() + 4, stamp.begin() + 11);
    date.append(stamp.begin() + 20, stamp.begin() + 24);
    EXPECT_EQ(0u, date.find(L"Mar "));
    EXPECT_TRUE(date == L"Mar  7 2007" || date == L"Mar 07 2007");

    // Case matters: %M is the message and %m the text of the error number. Unknown directives, a
    // doubled percent and a lone percent at the end are copied as they stand.
    const struct {
        const char* format;
        std::wstring expected;
    } cases[] = {
        {"%D", date},
        {"%T", L"09:05:03"},
        {"%L", L"123"},
        {"%M", L"text"},
        {"%N", L"Widget.cpp"},
        {"%P", L"WARNING"},
        {"%m", errorText},
        {"%p", pid},
        {"%t", L"456"},
        {"[VORN] [%t][%T]: %M", L"[VORN] [456][09:05:03]: text"},
        {"%q and %Z", L"%q and %Z"},
        {"end %", L"end %"},
        {"100%% sure", L"100%% sure"},
        {"%", L"%"},
        {"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, expandWith(c.format, message)) << c.format;
}

TEST(LogHandler, LevelWithoutNameExpandsEmpty) {
    CLogMessage message(std::time(nullptr), 1, 1, 0, "f");
    // 3 combines two level bits and so has no name; the directive vanishes and the characters
    // around it stay.
    message.format(3, "x");
    EXPECT_EQ(L"<>", expandWith("<%P>", message));
}

TEST(LogHandler, SetFormatKeepsAtMost256CharactersAndIgnoresNull) {
    CLogHandler handler;
    // Null leaves the current format in force, here still the default.
    handler.setFormat(nullptr);
    EXPECT_STREQ("[%p:%t] | %M", handler.format());
    std::string longFormat(300, 'f');
    handler.setFormat(longFormat.c_str());
    // The 300 characters are cut to the first 256, and the format is not rejected as a whole.
    EXPECT_EQ(std::string(256, 'f'), handler.format());
}

TEST(LogHandler, LongTextsAndLinesAreCut) {
    std::string text(5000, 'x');
    CLogMessage message(std::time(nullptr), 1, 1, 0, "f");
    message.format(vorn::LEVEL_INFO, "%S", text.c_str());
    // 4095 characters and the terminator fill 4096 elements; the rest of the 5000 is dropped
    // without an error.
    EXPECT_EQ(4095u, std::wcslen(message.text()));

    CLogMessage shorter(std::time(nullptr), 1, 1, 0, "f");
    shorter.format(vorn::LEVEL_INFO, "%S", std::string(3000, 'y').c_str());
    // Uncut, the line would have 2 + 3000 + 3000 + 2 = 6004 characters. The cut falls inside the
    // second text, after 2 + 3000 + 1093 = 4095, so the line ends in y and "cd" is lost.
    std::wstring line = expandWith("ab%M%Mcd", shorter);
    EXPECT_EQ(4095u, line.size());
    EXPECT_EQ(L"ab", line.substr(0, 2));
    EXPECT_EQ(L'y', line.back());
}

TEST(LogMessage, FieldsAndWidePrintingOfNarrowFormat) {
    std::string longFile(300, 'n');
    CLogMessage message(99, 5, 6, 7, longFile.c_str());
    EXPECT_EQ(99, message.time());
    EXPECT_EQ(5, message.line());
    EXPECT_EQ(6u, message.threadId());
    EXPECT_EQ(7, message.errorNumber());
    // Until format is called, a message carries DEBUG as its level. The 300 character file name is
    // cut to 255.
    EXPECT_EQ(vorn::LEVEL_DEBUG, message.level());
    EXPECT_EQ(std::wstring(255, L'n'), message.sourceFile());

    std::wstring serial = L"ABC123";
    // Although the format is narrow, the directives follow the wide printf rules of the Microsoft
    // run-time: %s takes a wide string, %S a narrow one and %c a wide character. Arguments must
    // match this, or memory is read as the wrong type.
    message.format(vorn::LEVEL_NOTICE, "CUFDImpl::merge - serial %s, narrow %S, %d%%, char %c", serial.c_str(), "nar",
                   17, L'z');
    EXPECT_EQ(vorn::LEVEL_NOTICE, message.level());
    EXPECT_STREQ(L"CUFDImpl::merge - serial ABC123, narrow nar, 17%, char z", message.text());

    message.format(vorn::LEVEL_INFO, L"wide %s", L"format");
    EXPECT_STREQ(L"wide format", message.text());
}

// Through the process's logger, as the rest of the SDK logs.
class LogMacros : public ::testing::Test {
protected:
    void SetUp() override {
        vorn::getLogHandler()->addOutput("macro-test", &m_out);
        // The logger is shared by the whole process, so its mask is saved before all levels are
        // opened.
        m_savedMask = vorn::getLogHandler()->levelMask();
        vorn::getLogHandler()->addLevels(0xFFFFFFFFu);
        vorn::getLogHandler()->setFormat("%P|%N|%L|%t|%M");
        m_out.lines.clear();
    }
    void TearDown() override {
        // The logger keeps a pointer to m_out, which dies with the fixture, so the output has to
        // be removed here.
        vorn::getLogHandler()->removeOutput("macro-test");
        // addLevels can only set bits. Clearing the mask first makes the result exactly the saved
        // one.
        vorn::getLogHandler()->removeLevels(0xFFFFFFFFu);
        vorn::getLogHandler()->addLevels(m_savedMask);
    }
    RecordingOutput m_out;
    unsigned int m_savedMask = 0;
};

TEST_F(LogMacros, OneMacroPerLevel) {
    VEX_LOG_TRACE("t");
    VEX_LOG_DEBUG("d");
    VEX_LOG_INFO("i %d", 1);
    VEX_LOG_NOTICE("n");
    VEX_LOG_WARNING("w");
    VEX_LOG_STARTUP("s");
    VEX_LOG_ERROR("e %s", L"wide");
    VEX_LOG_CRITICAL("c");
    VEX_LOG_ALERT("a");
    VEX_LOG_EMERGENCY("m");
    ASSERT_EQ(10u, m_out.lines.size());
    // The macros above run in ascending order of level, so the expected bit starts at 1 and
    // doubles with each line up to 512.
    unsigned int bit = 1;
    for (const auto& entry : m_out.lines) {
        EXPECT_EQ(bit, entry.first);
        bit <<= 1;
    }
    // Index 2 is the INFO line and index 6 the ERROR line. The file name appears without its
    // folders.
    EXPECT_EQ(0u, m_out.lines[2].second.find(L"INFO|LogHandlerTest.cpp|"));
    EXPECT_NE(std::wstring::npos, m_out.lines[6].second.find(L"|e wide"));
    EXPECT_NE(std::wstring::npos, m_out.lines[0].second.find(L"|" + std::to_wstring(GetCurrentThreadId()) + L"|t"));
}

TEST_F(LogMacros, SourceLineIsTheStatementsLine) {
    // Nothing may come between this line and the macro, not even a comment, since the expected
    // number is simply this line plus one.
    int line = __LINE__ + 1;
    VEX_LOG_INFO("here");
    ASSERT_EQ(1u, m_out.lines.size());
    EXPECT_EQ(
        L"INFO|LogHandlerTest.cpp|" + std::to_wstring(line) + L"|" + std::to_wstring(GetCurrentThreadId()) + L"|here",
        m_out.lines[0].second);
}

TEST_F(LogMacros, FailedAssertionLogsAlertAndGoesOn) {
    int value = 2;
    bool continued = false;
    vex_assert(value == 2);
    // A condition that holds logs nothing, so the one line counted further down comes from the
    // failing assertion.
    EXPECT_TRUE(m_out.lines.empty());
    // The failing assertion must stay directly below, as its line number is worked out from here.
    int line = __LINE__ + 1;
    vex_assert(value == 1 && "m_pImpl");
    continued = true;
    EXPECT_TRUE(continued);
    ASSERT_EQ(1u, m_out.lines.size());
    EXPECT_EQ(vorn::LEVEL_ALERT, m_out.lines[0].first);
    std::wstring lineText = std::to_wstring(line);
    // The line number appears twice: from %L in the format and inside the assertion's own text,
    // which also quotes the expression as written, including the inner quotes.
    EXPECT_EQ(L"ALERT|LogHandlerTest.cpp|" + lineText + L"|" + std::to_wstring(GetCurrentThreadId()) +
                  L"|vex_assert --- [value == 1 && \"m_pImpl\"] (LogHandlerTest.cpp:" + lineText + L")",
              m_out.lines[0].second);
}

TEST_F(LogMacros, OneLoggerPerProcess) {
    // Each call must return the same object, or outputs registered through one call would miss
    // lines logged through another.
    EXPECT_EQ(vorn::getLogHandler(), vorn::getLogHandler());
}

TEST(LogSourceName, StripsFolders) {
    // Checked at compile time as well, so the function has to stay constexpr. Both kinds of slash
    // separate folders, and the last one counts: "c.cpp" has 5 characters.
    static_assert(std::char_traits<char>::length(vorn::sourceBaseName("a/b\\c.cpp")) == 5, "compile-time base name");
    EXPECT_STREQ("c.cpp", vorn::sourceBaseName("a/b\\c.cpp"));
    EXPECT_STREQ("plain.cpp", vorn::sourceBaseName("plain.cpp"));
    // A path that ends in a separator gives an empty name, not the folder's name.
    EXPECT_STREQ("", vorn::sourceBaseName("dir/"));
}
