#include <memory>
#include <string>
#include <vector>

#include "ModuleFixture.h"
#include "runtime/Guarded.h"
#include "services/VoicemailContact.h"
#include "services/VoicemailContactSearchCompletionCallback.h"

// The address-book search as the client sees it: results reach the completion callbacks for the latest term only,
// each from the session of the current sign-in.
namespace e2e {
namespace {

using namespace ZynUnified;

constexpr const char* kAddresses = "/vmrest/mailbox/addresses";

// Every answer the client's callback received, one text per answer: the display names, sorted, joined by ", ".
class Answers : public VoicemailContactSearchCompletionCallback {
public:
    void onContactSearchCompleted(std::shared_ptr<std::vector<std::shared_ptr<VoicemailContact>>> contacts) override {
        std::vector<std::string> names;
        if (contacts)
            for (const auto& contact : *contacts) names.push_back(contact ? contact->getDisplayName() : "<null>");
        std::sort(names.begin(), names.end());
        std::string text;
        for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
        answers_.with([&](auto& all) { all.push_back(text); });
    }
    std::vector<std::string> all() const { return answers_.get(); }

private:
    zyn::Guarded<std::vector<std::string>> answers_;
};

class Search : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        server().addContact({.displayName = "Beth One", .smtpAddress = "beth1@outside.test", .extension = "2001"});
        server().addContact({.displayName = "Beth Two", .smtpAddress = "beth2@outside.test", .extension = "2002"});
    }

    void signInAndListen() {
        ASSERT_NO_FATAL_FAILURE(signIn({}));
        service->AddContactSearchCompletionCallback(answers);
    }

    [[nodiscard]] bool waitForAnswers(const std::vector<std::string>& expected) {
        if (!test::waitUntil([&] { return answers->all().size() >= expected.size(); })) return false;
        settle();
        return answers->all() == expected;
    }

    const std::shared_ptr<Answers> answers = std::make_shared<Answers>();
};

TEST_F(Search, FindsContactsUpToTheMaximumOfEachSearch) {
    ASSERT_NO_FATAL_FAILURE(signInAndListen());
    service->search("beth", 1);
    ASSERT_TRUE(waitForAnswers({"Beth One"})) << testing::PrintToString(answers->all());
    // Another maximum makes another search; 0 keeps every result.
    service->search("BETH", 0);
    ASSERT_TRUE(waitForAnswers({"Beth One", "Beth One, Beth Two"})) << testing::PrintToString(answers->all());
    service->search("bob", 0);
    ASSERT_TRUE(waitForAnswers({"Beth One", "Beth One, Beth Two", "Bob Baker"}))
        << testing::PrintToString(answers->all());

    // An empty term asks nobody.
    const int requests = requestCount(kAddresses);
    service->search("", 0);
    settle();
    EXPECT_EQ(requestCount(kAddresses), requests);
}

TEST_F(Search, DeliversResultsOnlyForTheCurrentTermIgnoringLetterCase) {
    ASSERT_NO_FATAL_FAILURE(signInAndListen());
    // Each query is held at the server until the next one has been asked.
    server().rest().addFault("GET", kAddresses, devserver::Fault::stall());
    service->search("beth", 10);
    ASSERT_TRUE(test::waitUntil([&] { return server().rest().stalledCount() == 1; }));
    service->search("BETH", 10);
    server().rest().releaseStalled();
    // The answer for "beth" came after "BETH" was asked, and still counts: the terms differ in case only.
    ASSERT_TRUE(waitForAnswers({"Beth One, Beth Two", "Beth One, Beth Two"})) << testing::PrintToString(answers->all());

    server().rest().addFault("GET", kAddresses, devserver::Fault::stall());
    service->search("beth", 10);
    ASSERT_TRUE(test::waitUntil([&] { return server().rest().stalledCount() == 1; }));
    service->search("bob", 10);
    server().rest().releaseStalled();
    ASSERT_TRUE(test::waitUntil([&] { return requestCount(kAddresses) == 4; }));
    EXPECT_TRUE(waitForAnswers({"Beth One, Beth Two", "Beth One, Beth Two", "Bob Baker"}))
        << testing::PrintToString(answers->all());
}

TEST_F(Search, ASearchAfterANewSignInUsesTheNewSession) {
    ASSERT_NO_FATAL_FAILURE(signInAndListen());
    service->search("bob", 0);
    ASSERT_TRUE(waitForAnswers({"Bob Baker"})) << testing::PrintToString(answers->all());

    // A new sign-in ends the session that the first search used.
    service->reconnectOnDemand(1);
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NotRegistered)) << recorder->dump();
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NoError, 2)) << recorder->dump();

    // The same maximum again: the search goes out on the new session and finds bob.
    service->search("bob", 0);
    EXPECT_TRUE(waitForAnswers({"Bob Baker", "Bob Baker"})) << testing::PrintToString(answers->all());
    EXPECT_EQ(requestCount(kAddresses), 2);
}

}  // namespace
}  // namespace e2e
