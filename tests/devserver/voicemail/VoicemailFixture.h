#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "VoicemailTestClient.h"
#include "devserver/VoicemailServer.h"

namespace vmtest {

// A running voicemail server with three users, alice, bob and carol. The certificates are made once per process.
class VoicemailServerTest : public ::testing::Test {
protected:
    static devserver::VoicemailServer::Options options() {
        static const auto certificates = devserver::Certificates::generate({"vm.test", "vm2.test"}, {"127.0.0.1"});
        devserver::VoicemailServer::Options options;
        options.certificates = certificates;
        options.threads = 8;
        options.longPoll = std::chrono::seconds(20);
        return options;
    }

    void SetUp() override { start(options()); }

    void start(devserver::VoicemailServer::Options withOptions) {
        server = std::make_unique<devserver::VoicemailServer>(std::move(withOptions));
        users.alice = server->addUser(
            {.alias = "alice", .password = "alice-pw", .oauthToken = "alice-token", .displayName = "Alice Archer"});
        users.bob = server->addUser({.alias = "bob", .password = "bob-pw", .displayName = "Bob Baker"});
        users.carol = server->addUser({.alias = "carol", .password = "carol-pw", .displayName = "Carol Cooper"});
        ASSERT_TRUE(server->start());
    }

    static devserver::Address addressOf(const devserver::User& user) {
        return {user.displayName, user.smtpAddress, user.extension};
    }

    // The reasons of the refusals so far, joined, for failure messages.
    std::string refusalReasons() const {
        std::string text;
        for (const auto& refusal : server->refusals()) text += refusal.reason + "; ";
        return text;
    }

    std::unique_ptr<devserver::VoicemailServer> server;
    struct {
        devserver::User alice;
        devserver::User bob;
        devserver::User carol;
    } users;
};

}  // namespace vmtest
