#include <gtest/gtest.h>

#include <chrono>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "support/VoicemailSourceFixture.h"

// The session's keep-alive and the renewal of its notification subscription run on the process clock; when the
// server refuses either, the source's observers hear at once that the source is no longer valid.
namespace test {
namespace {

using devserver::Fault;
using std::chrono::seconds;

class SourceSessionTimers : public VoicemailSourceTest {
protected:
    // Started with no poll that would keep the session alive meanwhile: a newer server has no deleted-folder
    // poll, and the sent folder is off. The channel has subscribed, and the renewal is armed.
    void startWithoutPolls(seconds keepAlive) {
        Settings settings;
        settings.usingSentbox = false;
        source = makeSource(settings);
        source->setSessionKeepAliveInterval(static_cast<std::int32_t>(keepAlive.count()));
        source->start();
        ASSERT_TRUE(recorder->waitFor("didFinishFetching")) << recorder->dump() << refusals();
        ASSERT_TRUE(source->isNewerServer());
        ASSERT_TRUE(waitForChannel()) << refusals();
        waitForIdlePool();
        recorder->clear();
    }

    std::size_t versionChecks() const { return requestsTo("/vmrest/version").size(); }
    std::size_t renewals() const {
        std::size_t count = 0;
        for (const auto& request : requestsTo("/vmrest/mailbox")) count += request.query == "method=subscribe";
        return count;
    }
};

TEST_F(SourceSessionTimers, ReportTheSourceInvalidWhenTheServerRefusesTheKeepAlive) {
    startWithoutPolls(seconds(600));
    server->clearRequests();
    server->rest().addFault("GET", "/vmrest/version", Fault::respond(401));
    zyn::ClockControl::advance(seconds(590));
    waitForIdlePool();
    EXPECT_EQ(versionChecks(), 0u);
    zyn::ClockControl::advance(seconds(11));
    ASSERT_TRUE(recorder->waitFor("didBecomeInvalid")) << recorder->dump() << refusals();
    EXPECT_EQ(versionChecks(), 1u);
    EXPECT_EQ(recorder->mailboxLines().size(), 1u) << recorder->dump();
    EXPECT_EQ(recorder->count("didBecomeInvalid vmrest.ErrorDomain 1 "), 1) << recorder->dump();
}

TEST_F(SourceSessionTimers, ReportTheSourceInvalidWhenTheServerRefusesTheRenewal) {
    // No keep-alive within the day: the clock runs on faster than a keep-alive could answer.
    startWithoutPolls(seconds(2 * 86400));
    server->clearRequests();
    // Only the renewal posts to the mailbox; a fresh subscription is renewed 3240 seconds before its day ends.
    server->rest().addFault("POST", "/vmrest/mailbox", Fault::respond(500));
    zyn::ClockControl::advance(seconds(86040 - 3240 + 1));
    ASSERT_TRUE(recorder->waitFor("didBecomeInvalid")) << recorder->dump() << refusals();
    waitForIdlePool();
    EXPECT_EQ(renewals(), 1u);
    EXPECT_EQ(recorder->count("didBecomeInvalid"), 1) << recorder->dump();
    EXPECT_EQ(recorder->count("didBecomeInvalid vmrest.ErrorDomain 4 "), 1) << recorder->dump();
}

}  // namespace
}  // namespace test
