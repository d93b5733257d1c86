/*
 * Feeds raw cookie strings to updateCookies and compares what getCookies and getServerIpCookie
 * hand back, again as raw strings. Tables drive the merge, notice and server address cases. The
 * merge and address rows start with a fresh jar, while the notice steps share one jar, so each
 * step builds on the values left by those before it. Counting observers turn callbacks into
 * numbers. The last test makes the same calls from several threads, where the exact count shows
 * whether a notice was lost.
 */
#include "connectionHTTP/CookieSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"

namespace {

using zyn::common::Cookie;
using zyn::voicemail::CookieSet;
using zyn::voicemail::CookieSetObserver;

using Batch = std::vector<std::string>;

std::vector<Cookie> cookiesOf(const Batch& raws) {
    return {raws.begin(), raws.end()};
}

// The raw text includes the attributes, so a comparison also notices an entry that was swapped for
// one with the same value but other attributes.
Batch rawsOf(const std::vector<Cookie>& cookies) {
    Batch raws;
    for (const Cookie& cookie : cookies) raws.push_back(cookie.getRawFormat());
    return raws;
}

class CountingObserver : public CookieSetObserver {
public:
    void cookieListDidChange() override { ++calls; }
    // Atomic, because merges on several threads may call back at the same time.
    std::atomic<int> calls{0};
};

TEST(CookieSet, MergesByPathAndNameAndReplacesOnlyAChangedValue) {
    struct Row {
        const char* what;
        std::vector<Batch> batches;
        Batch expected;
    };
    // In the first row B=1 and c=1 have no path and so come before /z, and an upper case B sorts
    // before a lower case c. Under /z the name decides, so a precedes b although it was given
    // later.
    const std::vector<Row> rows{
        {"new cookies are kept in bytewise order of path, then name",
         {{"b=1; Path=/z", "a=1; Path=/z", "c=1", "B=1"}},
         {"B=1", "c=1", "a=1; Path=/z", "b=1; Path=/z"}},
        {"the same value keeps the entry and its attributes",
         {{"a=1; Path=/p"}, {"a=1; Path=/p; Secure"}},
         {"a=1; Path=/p"}},
        {"a new value replaces the entry", {{"a=1"}, {"a=2; HttpOnly"}}, {"a=2; HttpOnly"}},
        {"the same name on another path is another entry",
         {{"a=1; Path=/x"}, {"a=1; Path=/y"}},
         {"a=1; Path=/x", "a=1; Path=/y"}},
        {"the later of one batch wins", {{"a=1", "a=2"}}, {"a=2"}},
        {"a cookie without a name is ignored", {{"novalue", "=x", "a=1"}}, {"a=1"}},
        {"nothing merged, nothing there", {{}}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CookieSet jar;
        for (const Batch& batch : row.batches) jar.updateCookies(cookiesOf(batch));
        EXPECT_EQ(rawsOf(jar.getCookies()), row.expected);
        // A second look hands out the same.
        EXPECT_EQ(rawsOf(jar.getCookies()), row.expected);
    }
}

TEST(CookieSet, TellsEveryLiveObserverOnceForEachNewSessionCookieValue) {
    test::LogCapture log;
    CookieSet jar;
    auto first = std::make_shared<CountingObserver>();
    auto second = std::make_shared<CountingObserver>();
    auto removed = std::make_shared<CountingObserver>();
    auto gone = std::make_shared<CountingObserver>();
    // The second addObserver for first must not double its notices. The removed observer leaves
    // before a cookie arrives, and gone loses the test's only reference, so the updates below run
    // after its owner has let go.
    for (const auto& observer : {first, second, removed, gone}) jar.addObserver(observer);
    jar.addObserver(first);
    jar.removeObserver(removed);
    gone.reset();

    struct Step {
        const char* what;
        Batch batch;
        int notices;
    };
    // A notice is due when JSESSIONID, in exactly this case, already has a value on that path and
    // gets another one. The counters are not reset, so the checks use a running total: 1 after the
    // third step, 3 from the fifth on.
    const std::vector<Step> steps{
        {"the first value", {"JSESSIONID=s3cr3t-1; Path=/vmrest"}, 0},
        {"the same value again", {"JSESSIONID=s3cr3t-1; Path=/vmrest; Secure"}, 0},
        {"a new value", {"JSESSIONID=s3cr3t-2; Path=/vmrest"}, 1},
        {"the name on a new path", {"JSESSIONID=s3cr3t-3; Path=/vmevents"}, 0},
        {"two changes in one response",
         {"JSESSIONID=s3cr3t-4; Path=/vmrest", "JSESSIONID=s3cr3t-5; Path=/vmevents"},
         2},
        {"another cookie", {"OTHER=1"}, 0},
        {"another cookie changed", {"OTHER=2"}, 0},
        {"the name in another case", {"jsessionid=s3cr3t-6; Path=/vmrest"}, 0},
        {"that one changed", {"jsessionid=s3cr3t-7; Path=/vmrest"}, 0},
    };
    int expected = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        jar.updateCookies(cookiesOf(step.batch));
        expected += step.notices;
        EXPECT_EQ(first->calls, expected);
        EXPECT_EQ(second->calls, expected);
        EXPECT_EQ(removed->calls, 0);
    }
    // The session values share this text, so one search covers them all. The capture was set up
    // before the jar, so it sees whatever the jar logs.
    EXPECT_FALSE(log.contains("s3cr3t")) << log.text();
}

TEST(CookieSet, HandsOutTheFirstServerAddressCookieInKeyOrder) {
    const std::vector<std::pair<Batch, std::string>> cases{
        {{}, ""},
        {{"A=1", "zrlserverip=10.0.0.9"}, ""},
        {{"ZRLSERVERIP=10.0.0.1; Path=/b", "ZRLSERVERIP=10.0.0.2; Path=/a", "A=1"}, "ZRLSERVERIP=10.0.0.2; Path=/a"},
    };
    // In the last row /a sorts before /b, so the second cookie given is the one handed out.
    // Without a match the result is an empty cookie, not an error.
    for (const auto& [batch, expected] : cases) {
        CookieSet jar;
        jar.updateCookies(cookiesOf(batch));
        const Cookie cookie = jar.getServerIpCookie();
        EXPECT_EQ(cookie.getRawFormat(), expected);
        EXPECT_EQ(cookie.isEmpty(), expected.empty());
    }
}

TEST(CookieSet, MergesFromManyThreadsWithoutLosingANotice) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 100;
    CookieSet jar;
    auto observer = std::make_shared<CountingObserver>();
    jar.addObserver(observer);
    std::vector<std::thread> threads;
    // Each thread writes under its own path, so its values follow one another in order and no
    // thread overwrites another's.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&jar, t] {
            const std::string path = "; Path=/t" + std::to_string(t);
            for (int round = 0; round < kRounds; ++round) {
                jar.updateCookies({Cookie("JSESSIONID=" + std::to_string(round) + path),
                                   Cookie("ZRLSERVERIP=" + std::to_string(round) + path)});
                EXPECT_FALSE(jar.getCookies().empty());
                EXPECT_FALSE(jar.getServerIpCookie().isEmpty());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // The first value on a path gives no notice, which leaves 4 * 99 = 396. Two names on each of
    // four paths make 8 entries.
    EXPECT_EQ(observer->calls, kThreads * (kRounds - 1));
    EXPECT_EQ(jar.getCookies().size(), 2u * kThreads);
}

}  // namespace
