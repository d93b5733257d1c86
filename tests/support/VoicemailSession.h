#pragma once

// A server session against a fresh loopback voicemail server, for the tests of the component: the server answers
// as "vm.test" on port 443 over TLS that the process trusts, the client's data lives in a fresh directory, and
// sessions are made for the server's users. Header only: it needs the component, which only the component's tests
// link.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "VMREST/VMRESTCredentialsProvider.h"
#include "VMREST/VMRESTSession.h"
#include "VMREST/VMRESTSessionObserver.h"
#include "VMTimer/VMTimerManager.h"
#include "coreutils/DataDirectoryControl.h"
#include "devserver/VoicemailServer.h"
#include "netutils/EdgeControl.h"
#include "netutils/NetControl.h"
#include "runtime/Guarded.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace test {

// Credentials that a test sets and reads back; they take effect at once. Safe to call from any thread.
class TestCredentials : public zyn::VMRESTCredentialsProvider {
public:
    TestCredentials(std::string username, std::string password)
        : username_(std::move(username)), password_(zyn::SecureString(password)) {}

    std::string getUsername() override { return username_.get(); }
    zyn::SecureString getPassword() override { return password_.get(); }
    zyn::SecureString getOAuthToken() override { return token_.get(); }
    bool getIsSSOEnabled() override { return sso; }
    void VerifyCredentials(bool verified) override {
        verifications.with([&](std::vector<bool>& all) { all.push_back(verified); });
        this->verified = verified;
    }
    bool getCredentialsVerified() override { return verified; }
    bool getIsOAuth2() override { return oauth2; }
    std::int32_t getTokenExpiryTime() override { return expiry; }
    bool getAuthenticateError() override { return authenticateError; }
    void setAuthenticateError(bool error) override {
        ++authenticateErrorsSet;
        authenticateError = error;
    }

    void setToken(const std::string& token) { token_.set(zyn::SecureString(token)); }
    void setPassword(const std::string& password) { password_.set(zyn::SecureString(password)); }
    // What VerifyCredentials was told, in order.
    std::vector<bool> verificationsSoFar() const { return verifications.get(); }

    std::atomic<bool> sso = false;
    std::atomic<bool> oauth2 = false;
    std::atomic<bool> verified = true;
    std::atomic<std::int32_t> expiry = 0;
    std::atomic<bool> authenticateError = false;
    std::atomic<int> authenticateErrorsSet = 0;

private:
    zyn::Guarded<std::string> username_;
    zyn::Guarded<zyn::SecureString> password_;
    zyn::Guarded<zyn::SecureString> token_;
    zyn::Guarded<std::vector<bool>> verifications;
};

// Counts what a session reports; keeps the last error of each kind. Safe to call from any thread.
class RecordingSessionObserver : public zyn::VMRESTSessionObserver {
public:
    void vmrestSessionRenewSubscription() override {}
    void vmrestSessionNotificationDidStart() override {}
    void vmrestSessionNotificationStartDidFail(const zyn::ErrorPtr&) override {}
    void vmrestSessionGetSubscriptionIDFailed(const zyn::ErrorPtr&) override {}
    void vmrestSessionRenewSubscriptionFailed(const zyn::ErrorPtr& error) override {
        renewalFailure.set(error);
        ++renewalFailures;
    }
    void vmrestSessionRefreshSessionFailed(const zyn::ErrorPtr& error) override {
        refreshFailure.set(error);
        ++refreshFailures;
    }

    std::atomic<int> refreshFailures = 0;
    std::atomic<int> renewalFailures = 0;
    zyn::Guarded<zyn::ErrorPtr> refreshFailure;
    zyn::Guarded<zyn::ErrorPtr> renewalFailure;
};

class VoicemailSessionTest : public ::testing::Test {
protected:
    static constexpr const char* kHost = "vm.test";

    static devserver::VoicemailServer::Options serverOptions() {
        // Without the address: the session, which connects to it, must check the certificate against the name.
        static const auto certificates = devserver::Certificates::generate({kHost}, {});
        devserver::VoicemailServer::Options options;
        options.names = {kHost};
        options.certificates = certificates;
        options.threads = 8;
        return options;
    }

    void SetUp() override { startServer(serverOptions()); }

    void TearDown() override {
        zyn::netutils::EdgeControl::reset();
        zyn::netutils::NetControl::reset();
        QorCoreUtils::FileUtils::setLocalAppDataDirectory("");
    }

    // Replaces the server; the users alice and bob are added afresh.
    void startServer(devserver::VoicemailServer::Options options) {
        server = std::make_unique<devserver::VoicemailServer>(std::move(options));
        aliceUser = server->addUser(
            {.alias = "alice", .password = "alice-pw", .oauthToken = "alice-token", .displayName = "Alice Archer"});
        bobUser = server->addUser({.alias = "bob", .password = "bob-pw", .displayName = "Bob Baker"});
        ASSERT_TRUE(server->start());
        zyn::netutils::NetControl::setCaFile(server->caFile());
        zyn::netutils::NetControl::mapHost(kHost, "127.0.0.1");
        zyn::netutils::NetControl::mapPort(443, server->ports().rest);
        QorCoreUtils::FileUtils::setLocalAppDataDirectory(directory.path());
        useNoEdge();
    }

    // The client always knows the edge; by default it is not in use.
    static void useNoEdge() {
        zyn::netutils::EdgeControl::initialize(std::make_shared<zyn::edge::SettableEdgeState>());
    }

    std::string sessionFile(const std::string& user = "alice") const { return directory / (user + ".xml"); }

    // A session for `credentials` (alice's by default) as the voicemail source makes it: with the fixture's timer
    // manager, its observer and, unless told otherwise, the user's session file.
    std::shared_ptr<zyn::VMRESTSession> newSession(std::shared_ptr<TestCredentials> credentials = {},
                                                   bool withSessionFile = true) {
        if (!credentials) credentials = alice;
        auto session = std::make_shared<zyn::VMRESTSession>(kHost, credentials);
        session->setTimerManager(timers);
        session->addObserver(observer);
        if (withSessionFile) session->setSessionStoragePath(sessionFile(credentials->getUsername()));
        return session;
    }

    // A new session that has signed in; fails the test when it cannot.
    std::shared_ptr<zyn::VMRESTSession> signedInSession(std::shared_ptr<TestCredentials> credentials = {}) {
        auto session = newSession(std::move(credentials));
        zyn::ErrorPtr error;
        EXPECT_TRUE(session->connectToHost(error));
        EXPECT_EQ(error, nullptr) << error->getDescription() << "; " << refusals();
        return session;
    }

    // The requests that the REST server received, in order, whose path begins with `prefix`.
    std::vector<devserver::HttpRequest> requestsTo(const std::string& prefix) const {
        std::vector<devserver::HttpRequest> found;
        for (auto& request : server->rest().requests()) {
            if (request.path.starts_with(prefix)) found.push_back(std::move(request));
        }
        return found;
    }

    // The reasons of the server's refusals so far, for failure messages.
    std::string refusals() const {
        std::string text;
        for (const auto& refusal : server->refusals()) text += refusal.path + ": " + refusal.reason + "; ";
        return text;
    }

    TempDir directory;
    std::unique_ptr<devserver::VoicemailServer> server;
    devserver::User aliceUser;
    devserver::User bobUser;
    std::shared_ptr<TestCredentials> alice = std::make_shared<TestCredentials>("alice", "alice-pw");
    std::shared_ptr<zyn::VMTimerManager> timers = std::make_shared<zyn::VMTimerManager>();
    std::shared_ptr<RecordingSessionObserver> observer = std::make_shared<RecordingSessionObserver>();
};

}  // namespace test
