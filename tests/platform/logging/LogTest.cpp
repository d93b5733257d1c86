#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "logging/Log.h"
#include "logging/LogControl.h"
#include "runtime/Guarded.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

// Every line in full, for the tests that look past the message.
class LineCapture {
public:
    LineCapture() {
        zyn::LogControl::setListener(
            [this](const zyn::LogLine& line) { lines_.with([&](auto& all) { all.push_back(line); }); });
    }
    ~LineCapture() { zyn::LogControl::setListener({}); }

    std::vector<zyn::LogLine> lines() const { return lines_.get(); }
    zyn::LogLine last() const {
        return lines_.with([](const auto& all) { return all.empty() ? zyn::LogLine{} : all.back(); });
    }

private:
    zyn::Guarded<std::vector<zyn::LogLine>> lines_;
};

const ZynLoggerHandle kLogger = ZynLogger_getLogger("zyn.voicemail");

void inUnnamedNamespace() {
    ZYN_LOG_INFO(kLogger, "x");
}

}  // namespace

namespace probe {

struct Caller {
    void member(int) { ZYN_LOG_INFO(kLogger, "x"); }
    const char* pointer() const {
        ZYN_LOG_INFO(kLogger, "x");
        return "";
    }
    std::vector<std::pair<int, int>> templated() {
        ZYN_LOG_INFO(kLogger, "x");
        return {};
    }
    void fromLambda() {
        [] { ZYN_LOG_INFO(kLogger, "x"); }();
    }
    void operator()() { ZYN_LOG_INFO(kLogger, "x"); }
    bool operator<(const Caller&) const {
        ZYN_LOG_INFO(kLogger, "x");
        return false;
    }
    explicit operator bool() const {
        ZYN_LOG_INFO(kLogger, "x");
        return true;
    }
};

template <typename T>
struct Holder {
    void run() { ZYN_LOG_INFO(kLogger, "x"); }
};

}  // namespace probe

TEST(Logging, SameNameGivesTheSameHandleOnEveryThread) {
    std::vector<ZynLoggerHandle> seen(8);
    std::vector<std::thread> threads;
    for (auto& handle : seen)
        threads.emplace_back([&handle] { handle = ZynLogger_getLogger("VoicemailService-VoicemailAdapter"); });
    for (auto& thread : threads) thread.join();

    for (const auto handle : seen) EXPECT_EQ(handle, seen.front());
    EXPECT_EQ(ZynLog_getZynLogger("VoicemailService-VoicemailAdapter"), seen.front());
    EXPECT_EQ(ZynLogger_getLogger("zyn.voicemail"), kLogger);
    EXPECT_NE(kLogger, seen.front());
}

TEST(Logging, WritesOnlyLinesAsSevereAsTheChosenLevel) {
    const LineCapture capture;
    const struct {
        ZynLogLevel chosen;
        std::string written;
    } cases[] = {
        {ZynLogLevel::Error, "E"},
        {ZynLogLevel::Warning, "EW"},
        {ZynLogLevel::Info, "EWI"},
        {ZynLogLevel::Debug, "EWID"},
    };
    for (const auto& [chosen, written] : cases) {
        zyn::LogControl::setLevel(chosen);
        const auto before = capture.lines().size();
        ZYN_LOG_ERROR(kLogger, "E");
        ZYN_LOG_WARNING(kLogger, "W");
        ZYN_LOG_INFO(kLogger, "I");
        ZYN_LOG_DEBUG(kLogger, "D");

        const auto lines = capture.lines();
        std::string got;
        for (auto line = lines.begin() + before; line != lines.end(); ++line) got += line->message;
        EXPECT_EQ(got, written) << "level " << static_cast<int>(chosen);
        EXPECT_EQ(ZynLog_isDebugEnabled(kLogger), chosen == ZynLogLevel::Debug);
    }
}

TEST(Logging, BuildsNoTextForALineThatIsNotWritten) {
    const LineCapture capture;
    int built = 0;
    const auto text = [&] {
        ++built;
        return "costly";
    };

    zyn::LogControl::setLevel(ZynLogLevel::Info);
    ZYN_LOG_DEBUG(kLogger, "state " << text());
    EXPECT_EQ(built, 0);
    ZYN_LOG_INFO(nullptr, "state " << text());
    EXPECT_EQ(built, 0);

    zyn::LogControl::setLevel(ZynLogLevel::Debug);
    ZYN_LOG_DEBUG(kLogger, "state " << text());
    EXPECT_EQ(built, 1);
    EXPECT_EQ(capture.last().message, "state costly");
    EXPECT_EQ(capture.last().level, ZynLogLevel::Debug);
    EXPECT_EQ(capture.last().logger, "zyn.voicemail");
}

TEST(Logging, LineNamesTheQualifiedFunctionThatLogged) {
    const LineCapture capture;
    zyn::LogControl::setLevel(ZynLogLevel::Info);
    probe::Caller caller;
    const struct {
        std::function<void()> log;
        std::string function;
    } cases[] = {
        {[&] { caller.member(1); }, "probe::Caller::member"},
        {[&] { caller.pointer(); }, "probe::Caller::pointer"},
        {[&] { caller.templated(); }, "probe::Caller::templated"},
        {[&] { caller.fromLambda(); }, "probe::Caller::fromLambda"},
        {[&] { caller(); }, "probe::Caller::operator()"},
        {[&] { (void)(caller < caller); }, "probe::Caller::operator<"},
        {[&] { (void)static_cast<bool>(caller); }, "probe::Caller::operator bool"},
        {[] { inUnnamedNamespace(); }, "inUnnamedNamespace"},
    };
    for (const auto& [log, function] : cases) {
        log();
        EXPECT_EQ(capture.last().function, function);
    }

    // The compilers spell the class differently, but both name it and the member.
    probe::Holder<std::function<void(int)>>().run();
    EXPECT_TRUE(capture.last().function.starts_with("probe::Holder<")) << capture.last().function;
    EXPECT_TRUE(capture.last().function.ends_with(">::run")) << capture.last().function;
}

TEST(Logging, KeepsEveryLineOnOneLineWhateverTheMessageHolds) {
    const LineCapture capture;
    zyn::LogControl::setLevel(ZynLogLevel::Info);
    const struct {
        std::string inside;
        std::string shown;
    } cases[] = {
        {"\n", " "},
        {"\r\n", "  "},
        {"\x1b[2J", " [2J"},
        {"\x7f", " "},
        {"\xc2\x85", " "},         // next line
        {"\xc2\x9b", " "},         // the single-character escape sequence introducer
        {"\xe2\x80\xa8", " "},     // line separator
        {"\xe2\x80\xa9", " "},     // paragraph separator
        {"\x85", "\xef\xbf\xbd"},  // not UTF-8
        {"\xc3\xa9", "\xc3\xa9"},  // an ordinary letter
        {"\t", " "},
    };
    for (const auto& [inside, shown] : cases) {
        ZYN_LOG_INFO(kLogger, "one" << inside << "two");
        EXPECT_EQ(capture.last().message, "one" + shown + "two") << testing::PrintToString(inside);
    }
}

TEST(Logging, FileLinesCarryLevelSourceLineAndFunctionInAPrivateFile) {
    const test::TempDir directory;
    const std::string path = directory / "logs/voicemail.log";
    ASSERT_TRUE(zyn::LogControl::logToFile(path));
    zyn::LogControl::setLevel(ZynLogLevel::Info);

    const int line = __LINE__ + 1;
    ZYN_LOG_WARNING(kLogger, "sign-in refused\nERROR forged line");

    const std::string text = test::readFile(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    for (const std::string& part :
         std::vector<std::string>{"warning", "[zyn.voicemail]", "[LogTest.cpp:" + std::to_string(line) + "]",
                                  "[Logging_FileLinesCarryLevelSourceLineAndFunctionInAPrivateFile_Test::TestBody]",
                                  "sign-in refused ERROR forged line"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    }
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600);
    ASSERT_EQ(stat((directory / "logs").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700);
}

TEST(Logging, NarrowsALogFileThatWasThereBefore) {
    const test::TempDir directory;
    const std::string path = directory / "voicemail.log";
    test::writeFile(path, "older\n");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);

    ASSERT_TRUE(zyn::LogControl::logToFile(path));
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600);
    EXPECT_TRUE(test::readFile(path).starts_with("older\n"));
}

TEST(Logging, RefusesAFileThatCannotBeOpened) {
    const test::TempDir directory;
    test::writeFile(directory / "plain", "");
    EXPECT_FALSE(zyn::LogControl::logToFile(directory / "plain/voicemail.log"));
    EXPECT_FALSE(zyn::LogControl::logToFile(directory.path()));
}

TEST(Logging, LinesFromManyThreadsArriveWhole) {
    const test::TempDir directory;
    ASSERT_TRUE(zyn::LogControl::logToFile(directory / "voicemail.log"));
    const test::LogCapture capture;
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([thread] {
            const ZynLoggerHandle logger = ZynLogger_getLogger(("worker" + std::to_string(thread)).c_str());
            for (int line = 0; line < kLines; ++line)
                ZYN_LOG_DEBUG(logger, "line " << thread << "/" << line << " done");
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(capture.count(" done\n"), kThreads * kLines);
    const std::string text = test::readFile(directory / "voicemail.log");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kThreads * kLines);
    EXPECT_NE(text.find("[worker3] [LogTest.cpp:"), std::string::npos);
}
