/*
 * Runs contact searches against the test server and checks which queries are looked up, what the
 * listeners hear and how the search's thread ends. A recorder stores each outcome on the search's
 * thread, and the test waits for a number of outcomes before reading them. Stalled server
 * responses keep a lookup busy, so that what happens to the queries behind it does not depend on
 * timing.
 */
#include <gtest/gtest.h>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailContactSearch.h"
#include "runtime/Guarded.h"
#include "support/LogCapture.h"
#include "support/VoicemailSession.h"
#include "support/Wait.h"

// The address book is searched on a thread of the search's own: the latest query wins, the answer is cut to the
// maximum, and every listener hears each outcome.
namespace test {
namespace {

using devserver::Fault;

// The error is null when the lookup succeeded. Only the display names are kept, which is enough to
// check which contacts came back and in what order.
struct Outcome {
    std::string query;
    zyn::ErrorPtr error;
    std::vector<std::string> names;
};

// Written on the search's thread and read on the test's, so both fields are guarded.
class SearchRecorder : public zyn::VoicemailContactSearchListener {
public:
    void voicemailContactSearchComplete(const std::string& query, const zyn::ErrorPtr& error,
                                        const std::vector<zyn::VoicemailContactPtr>& contacts) override {
        Outcome outcome{query, error, {}};
        for (const auto& contact : contacts) outcome.names.push_back(contact->getDisplayName());
        outcomes.with([&](auto& all) { all.push_back(std::move(outcome)); });
        // The hook runs after the outcome has been stored, and may itself let go of the search
        // that is calling.
        if (const auto hook = onComplete.get()) hook();
    }
    std::vector<Outcome> all() const { return outcomes.get(); }
    std::vector<std::string> queries() const {
        std::vector<std::string> found;
        for (const auto& outcome : all()) found.push_back(outcome.query);
        return found;
    }
    // Counts outcomes since the recorder was last cleared, not since the last call, so a test that
    // goes on searching waits for 2, then 3, then 4.
    [[nodiscard]] bool waitFor(std::size_t count) const {
        return waitUntil([&] { return all().size() >= count; });
    }

    zyn::Guarded<std::vector<Outcome>> outcomes;
    zyn::Guarded<std::function<void()>> onComplete;
};

class ContactSearch : public VoicemailSessionTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, since the server used below belongs to it.
        VoicemailSessionTest::SetUp();
        // "Smith" matches all eight contacts, while "Smith 3" matches just one.
        for (int i = 1; i <= 8; ++i)
            server->addContact({"Smith " + std::to_string(i), "smith" + std::to_string(i) + "@outside.test"});
        session = signedInSession();
    }

    // Each call makes a new search, but they share the fixture's listener.
    std::shared_ptr<zyn::KuvoVMRESTVoicemailContactSearch> search(std::int32_t maximum) {
        auto made = std::make_shared<zyn::KuvoVMRESTVoicemailContactSearch>(maximum, session);
        made->addListener(listener);
        return made;
    }

    std::shared_ptr<zyn::VMRESTSession> session;
    // Held here because a search does not keep its listeners alive.
    std::shared_ptr<SearchRecorder> listener = std::make_shared<SearchRecorder>();
};

TEST_F(ContactSearch, CutsTheAnswerToTheMaximum) {
    // Pairs of maximum and expected size. 5 cuts the eight contacts to five, 20 is more than there
    // are, and 0 and -1 mean no limit.
    const std::vector<std::pair<std::int32_t, std::size_t>> cases{{0, 8}, {5, 5}, {8, 8}, {20, 8}, {-1, 8}};
    for (const auto& [maximum, expected] : cases) {
        SCOPED_TRACE(maximum);
        // Clears the previous round's outcome, which would otherwise satisfy waitFor(1) at once.
        listener->outcomes.set({});
        const auto searching = search(maximum);
        searching->search("Smith");
        ASSERT_TRUE(listener->waitFor(1));
        const auto outcome = listener->all().at(0);
        EXPECT_EQ(outcome.error, nullptr);
        EXPECT_EQ(outcome.names.size(), expected);
        EXPECT_EQ(outcome.names.at(0), "Smith 1");
    }
}

TEST_F(ContactSearch, LooksUpOnlyTheLatestQueryThatArrivedWhileBusyAndNoEmptyOne) {
    const auto searching = search(0);
    server->rest().addFault("GET", "/vmrest/mailbox/addresses", Fault::stall());
    searching->search("Smith 1");
    // Smith 1 must have reached the server before the next queries are made, or one of them could
    // replace it.
    ASSERT_TRUE(waitUntil([&] { return server->rest().stalledCount() == 1; }));
    searching->search("Smith 2");
    // Takes the place of Smith 2, which was still waiting and so is never answered.
    searching->search("Smith 3");
    server->rest().releaseStalled();
    ASSERT_TRUE(listener->waitFor(2));
    EXPECT_EQ(listener->queries(), (std::vector<std::string>{"Smith 1", "Smith 3"}));
    EXPECT_EQ(listener->all()[1].names, std::vector<std::string>{"Smith 3"});

    // An empty query replaces the waiting one and is never looked up.
    server->rest().addFault("GET", "/vmrest/mailbox/addresses", Fault::stall());
    searching->search("Smith 4");
    ASSERT_TRUE(waitUntil([&] { return server->rest().stalledCount() == 1; }));
    searching->search("Smith 5");
    searching->search("");
    server->rest().releaseStalled();
    ASSERT_TRUE(listener->waitFor(3));
    // If Smith 5 or the empty query had been answered, it would have come before this one and
    // would show in the list below.
    searching->search("Smith 6");
    ASSERT_TRUE(listener->waitFor(4));
    EXPECT_EQ(listener->queries(), (std::vector<std::string>{"Smith 1", "Smith 3", "Smith 4", "Smith 6"}));
    EXPECT_EQ(requestsTo("/vmrest/mailbox/addresses").size(), 4u);
}

TEST_F(ContactSearch, ReportsAFailedLookupWithItsErrorAndNoContacts) {
    const auto searching = search(0);
    auto second = std::make_shared<SearchRecorder>();
    searching->addListener(second);
    // The fault affects one request; the searches further down succeed.
    server->rest().addFault("GET", "/vmrest/mailbox/addresses", Fault::respond(500));
    searching->search("Smith");
    ASSERT_TRUE(listener->waitFor(1));
    ASSERT_TRUE(second->waitFor(1));
    const auto outcome = listener->all().at(0);
    ASSERT_NE(outcome.error, nullptr);
    EXPECT_EQ(outcome.error->getDomain(), "vmrest.ErrorDomain");
    EXPECT_TRUE(outcome.names.empty());
    // A listener that went without removing itself is skipped, and named at every completion. The entries are
    // walked in owner order, so its line may come before or after the live listener's call.
    LogCapture log;
    second.reset();
    // Starts at 2 because the failed lookup was the first outcome.
    for (std::size_t completions = 2; completions <= 3; ++completions) {
        searching->search("Smith");
        ASSERT_TRUE(listener->waitFor(completions));
        EXPECT_EQ(listener->all().at(completions - 1).names.size(), 8u);
    }
    // One line is expected for each of the two completions. The last may be written after the live
    // listener was called, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return log.count(") listerner expired without removing itself.") == 2; }))
        << log.text();
}

// Let go while a lookup waits for the server and another query waits for the thread: the thread holds the last
// reference, and ending the search after the lookup's answer answers the waiting query as one never sent.
TEST_F(ContactSearch, AnswersTheQueryStillWaitingWhenLetGoAsNeverSent) {
    auto searching = search(0);
    server->rest().addFault("GET", "/vmrest/mailbox/addresses", Fault::stall());
    searching->search("Smith 1");
    ASSERT_TRUE(waitUntil([&] { return server->rest().stalledCount() == 1; }));
    searching->search("Smith 2");
    // Smith 1 is still stalled and Smith 2 still waiting when the test gives up its reference.
    searching.reset();
    server->rest().releaseStalled();
    ASSERT_TRUE(listener->waitFor(2)) << listener->queries().size();
    ASSERT_EQ(listener->queries(), (std::vector<std::string>{"Smith 1", "Smith 2"}));
    const auto waiting = listener->all()[1];
    ASSERT_NE(waiting.error, nullptr);
    EXPECT_EQ(waiting.error->getDescription(), "Not signed in; the search is not sent");
    EXPECT_TRUE(waiting.names.empty());
    // Only Smith 1 was sent; Smith 2 was answered without a request.
    EXPECT_EQ(requestsTo("/vmrest/mailbox/addresses").size(), 1u);
    EXPECT_TRUE(waitUntil([] { return countThreads("KuvoVMRESTVoice") == 0; }));
}

TEST_F(ContactSearch, MayBeLetGoInsideItsListenerOnItsOwnThread) {
    zyn::Guarded<std::shared_ptr<zyn::KuvoVMRESTVoicemailContactSearch>> holder;
    holder.set(search(0));
    std::atomic<bool> released = false;
    listener->onComplete.set([&] {
        // Empties the holder from inside the callback, so the search may end on its own thread,
        // where it cannot join itself.
        holder.exchange({});
        released = true;
    });
    holder.get()->search("Smith");
    ASSERT_TRUE(waitUntil([&] { return released.load(); }));
    // The hook refers to local variables, so the thread must be gone before they are.
    ASSERT_TRUE(waitUntil([] { return countThreads("KuvoVMRESTVoice") == 0; }));
}

TEST_F(ContactSearch, EndsAWaitingThreadAtOnce) {
    // No query was made, so the thread is idle and must be woken to end.
    search(0).reset();
    // A joined thread may linger in the process's list for a moment.
    EXPECT_TRUE(waitUntil([] { return countThreads("KuvoVMRESTVoice") == 0; }));
    EXPECT_TRUE(requestsTo("/vmrest/mailbox/addresses").empty());
}

}  // namespace
}  // namespace test
