#include <gtest/gtest.h>

#include <optional>

#include "VMREST/VMRESTSession.h"
#include "VMREST/VMRESTVoicemailConfigurationManager.h"
#include "VoicemailUtils/VoicemailUtils.h"
#include "support/LogCapture.h"
#include "support/VoicemailSession.h"

// The user's settings through the configuration manager, against the loopback server.
namespace {

using zyn::ConfigType;
using zyn::ErrorPtr;
using zyn::VoicemailConfiguration;
using zyn::VoicemailConfigurationPtr;

struct Outcome {
    std::optional<ConfigType> type;
    VoicemailConfigurationPtr configuration;
    ErrorPtr error;
};

// Keeps what the manager reported last; called on a pool worker.
class RecordingListener : public zyn::VoicemailConfigurationManagerListener {
public:
    void retrieveConfigurationComplete(ConfigType type, const VoicemailConfigurationPtr& configuration,
                                       const ErrorPtr& error) override {
        outcomes.with([&](std::vector<Outcome>& all) { all.push_back({type, configuration, error}); });
    }
    void updateConfigurationComplete(const VoicemailConfigurationPtr& configuration, const ErrorPtr& error) override {
        outcomes.with([&](std::vector<Outcome>& all) { all.push_back({std::nullopt, configuration, error}); });
    }

    // The first report; fails the test when none comes.
    Outcome next() {
        EXPECT_TRUE(test::waitUntil([&] { return !outcomes.get().empty(); }));
        return outcomes.with([](std::vector<Outcome>& all) {
            if (all.empty()) return Outcome{};
            Outcome first = all.front();
            all.erase(all.begin());
            return first;
        });
    }

    zyn::Guarded<std::vector<Outcome>> outcomes;
};

class SessionSettingsTest : public test::VoicemailSessionTest {
protected:
    void SetUp() override {
        VoicemailSessionTest::SetUp();
        session = signedInSession();
        manager = std::make_shared<zyn::VMRESTVoicemailConfigurationManager>(session);
        manager->addListener(listener);
        server->clearRequests();
    }

    static VoicemailConfigurationPtr configuration(ConfigType type) {
        return std::make_shared<VoicemailConfiguration>(type);
    }

    Outcome update(const VoicemailConfigurationPtr& settings) {
        manager->updateConfiguration(settings);
        return listener->next();
    }

    devserver::HttpRequest onlyRequest() {
        const auto requests = server->rest().requests();
        server->clearRequests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? devserver::HttpRequest{} : requests.back();
    }

    std::shared_ptr<zyn::VMRESTSession> session;
    std::shared_ptr<zyn::VMRESTVoicemailConfigurationManager> manager;
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
};

TEST_F(SessionSettingsTest, RetrievesWhetherTheUserIsListedInTheDirectory) {
    manager->retrieveConfiguration(ConfigType::User);
    const Outcome outcome = listener->next();
    EXPECT_EQ(outcome.type, ConfigType::User);
    EXPECT_EQ(outcome.error, nullptr);
    ASSERT_TRUE(outcome.configuration);
    bool listed = false;
    EXPECT_TRUE(outcome.configuration->getBool(zyn::ConfigKey::ListInDirectory, listed));
    EXPECT_TRUE(listed);
    const auto request = onlyRequest();
    EXPECT_EQ(request.method + " " + request.path, "GET /vmrest/user");
    EXPECT_EQ(request.body, "");
}

TEST_F(SessionSettingsTest, DeliversTheUnrecodedErrorOfAFailedRetrieval) {
    server->rest().addFault("GET", "/vmrest/user", devserver::Fault::respond(500));
    manager->retrieveConfiguration(ConfigType::User);
    const Outcome outcome = listener->next();
    EXPECT_EQ(outcome.type, ConfigType::User);
    EXPECT_EQ(outcome.configuration, nullptr);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->getDomain(), "http.ErrorDomain");
    EXPECT_EQ(outcome.error->getCode(), 9);
}

TEST_F(SessionSettingsTest, ChangesTheDirectoryListing) {
    auto settings = configuration(ConfigType::User);
    settings->setBool(zyn::ConfigKey::ListInDirectory, false);
    EXPECT_EQ(update(settings).error, nullptr) << refusals();
    auto request = onlyRequest();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.path, "/vmrest/user");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.body, "{\"ListInDirectory\":\"false\"}");
    EXPECT_FALSE(server->user("alice")->listInDirectory);

    // Without the setting the request goes out all the same, empty.
    EXPECT_EQ(update(configuration(ConfigType::User)).error, nullptr);
    request = onlyRequest();
    EXPECT_EQ(request.path, "/vmrest/user");
    EXPECT_EQ(request.body, "");
}

TEST_F(SessionSettingsTest, ChangesThePinWithTheQueryValueEscaped) {
    auto settings = configuration(ConfigType::UserPin);
    settings->setString(zyn::ConfigKey::UserPin, "2468");
    EXPECT_EQ(update(settings).error, nullptr) << refusals();
    EXPECT_EQ(onlyRequest().query, "newpin=2468");
    EXPECT_EQ(server->user("alice")->pin, "2468");

    settings->setString(zyn::ConfigKey::UserPin, "12&34");
    const Outcome refused = update(settings);
    EXPECT_EQ(onlyRequest().query, "newpin=12%2634");
    // The server wants digits; its refusal comes as the exchange gave it.
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->getDomain(), "http.ErrorDomain");
    EXPECT_EQ(refused.error->getCode(), 8);
    EXPECT_EQ(server->user("alice")->pin, "2468");
}

TEST_F(SessionSettingsTest, SignsInWithTheNewPasswordOnceItIsChanged) {
    // In ISO-8859-1 this name reads as UTF-8 again: converted twice, it would name nobody.
    const std::string twiceConvertible = "\xC3\x83\xC2\xBCla";
    server->addUser({.alias = twiceConvertible, .password = "p\xC3\xA4ss"});
    struct Case {
        std::string user;
        const char* oldPassword;
        const char* newPassword;
        const char* query;
        const char* authorization;
    };
    const Case cases[] = {
        {"alice", "alice-pw", "n&w p@ss", "oldpassword=alice-pw&newpassword=n%26w%20p%40ss",
         "Basic YWxpY2U6biZ3IHBAc3M="},
        {twiceConvertible, "p\xC3\xA4ss", "n\xC3\xABu", "oldpassword=p%C3%A4ss&newpassword=n%C3%ABu",
         "Basic w7xsYTpu63U="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        const auto userSession = signedInSession(std::make_shared<test::TestCredentials>(c.user, c.oldPassword));
        const auto userManager = std::make_shared<zyn::VMRESTVoicemailConfigurationManager>(userSession);
        userManager->addListener(listener);
        server->clearRequests();
        auto settings = configuration(ConfigType::UserPassword);
        settings->setString(zyn::ConfigKey::UserOldPassword, c.oldPassword);
        settings->setString(zyn::ConfigKey::UserNewPassword, c.newPassword);
        userManager->updateConfiguration(settings);
        EXPECT_EQ(listener->next().error, nullptr) << refusals();
        const auto request = onlyRequest();
        EXPECT_EQ(request.method + " " + request.path, "PUT /vmrest/user/credential/password");
        EXPECT_EQ(request.query, c.query);
        EXPECT_EQ(server->user(c.user)->password, c.newPassword);

        // The keep-alive's version check presents the new password.
        userSession->refreshSessionFunc();
        EXPECT_EQ(observer->refreshFailures.load(), 0) << refusals();
        const auto versions = requestsTo("/vmrest/version");
        ASSERT_EQ(versions.size(), 1u);
        EXPECT_EQ(versions[0].header("Authorization"), c.authorization);
    }
}

TEST_F(SessionSettingsTest, KeepsThePasswordWhenTheServerRefusesTheChange) {
    auto settings = configuration(ConfigType::UserPassword);
    settings->setString(zyn::ConfigKey::UserOldPassword, "not-the-password");
    settings->setString(zyn::ConfigKey::UserNewPassword, "new");
    const Outcome refused = update(settings);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->getDomain(), "http.ErrorDomain");
    EXPECT_EQ(refused.error->getCode(), 8);
    server->clearRequests();
    ErrorPtr error;
    EXPECT_TRUE(session->checkVersion(error));
    EXPECT_EQ(requestsTo("/vmrest/version").at(0).header("Authorization"), "Basic YWxpY2U6YWxpY2UtcHc=");
}

TEST_F(SessionSettingsTest, ChangesNothingUnderSingleSignOn) {
    alice->sso = true;
    auto settings = configuration(ConfigType::UserPin);
    settings->setString(zyn::ConfigKey::UserPin, "2468");
    const Outcome refused = update(settings);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->getDomain(), "httpClient.ErrorDomain");
    EXPECT_EQ(refused.error->getCode(), 8);
    EXPECT_EQ(refused.error->getDescription(),
              "Update Configuration Cancellation : The connection is not attempted, SSO is Enabled");
    EXPECT_TRUE(server->rest().requests().empty());
}

TEST_F(SessionSettingsTest, StillReadsAndChangesSettingsAfterLogout) {
    ErrorPtr ignored;
    session->logoutAndReturnError(ignored);
    manager->retrieveConfiguration(ConfigType::User);
    const Outcome retrieved = listener->next();
    EXPECT_EQ(retrieved.error, nullptr);
    EXPECT_TRUE(retrieved.configuration);
    auto settings = configuration(ConfigType::User);
    settings->setBool(zyn::ConfigKey::ListInDirectory, false);
    EXPECT_EQ(update(settings).error, nullptr) << refusals();
    EXPECT_EQ(server->rest().requests().size(), 2u);
    EXPECT_FALSE(server->user("alice")->listInDirectory);
}

TEST_F(SessionSettingsTest, TellsEveryLiveListenerAndNamesAnExpiredOneAtEveryReport) {
    test::LogCapture log;
    auto gone = std::make_shared<RecordingListener>();
    manager->addListener(gone);
    gone.reset();
    const std::string expired = "listerner expired without removing itself.";
    // The entries are walked in owner order, so the line may come before or after the live listener's call.
    manager->retrieveConfiguration(ConfigType::User);
    EXPECT_EQ(listener->next().error, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return log.count(expired) == 1; }));
    manager->updateConfiguration(configuration(ConfigType::User));
    EXPECT_EQ(listener->next().error, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return log.count(expired) == 2; }));
}

TEST_F(SessionSettingsTest, AListenerThatRemovedItselfHearsNoMoreAndIsNotNamedOnceGone) {
    test::LogCapture log;
    auto stays = std::make_shared<RecordingListener>();
    auto leaves = std::make_shared<RecordingListener>();
    manager->addListener(stays);
    manager->addListener(leaves);
    manager->removeListener(listener);
    manager->removeListener(leaves);
    leaves.reset();
    manager->retrieveConfiguration(ConfigType::User);
    EXPECT_EQ(stays->next().error, nullptr);
    // The other entries are walked on the same worker, in the same report.
    EXPECT_TRUE(test::waitUntil([] { return zyn::VoicemailUtils::getInstance()->getActiveTaskCount() == 0; }));
    EXPECT_TRUE(listener->outcomes.get().empty());
    EXPECT_EQ(log.count("listerner expired without removing itself."), 0);
}

}  // namespace
