/*
 * Runs the client against a Bayeux server in a child process and checks that it subscribes, passes
 * on events, moves to a second channel and ends on a stop. The test finds the script from its own
 * build directory, starts node with pipes for input and output, and learns the port from a printed
 * line. It then writes publish commands to the peer and waits for the peer's lines or the
 * observer's records. A reader thread collects those lines in a guarded vector, which the test
 * thread polls. The client's loop ends in an inner scope, before the peer is closed.
 */
#include <gtest/gtest.h>
#include <jansson.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NotificationClientFixture.h"
#include "connectionHTTP/NotificationClient.h"
#include "runtime/ClockControl.h"
#include "runtime/Guarded.h"
#include "support/Wait.h"

// POSIX leaves this declaration to the program. The child's environment is copied from it.
extern char** environ;

// The client against a Bayeux server that this project did not write: the pinned npm server, which
// scripts/install-test-peers installs, run by node on loopback.
namespace test {
namespace {

namespace fs = std::filesystem;

// The source tree that this test program was built from, as its build directory's cache names it.
fs::path sourceDirectory() {
    // Starting from the running program makes the result independent of the working directory.
    // From /w/build/tests the walk goes to /w/build and /w, and ends at the root, which has no
    // relative path.
    for (fs::path directory = fs::read_symlink("/proc/self/exe").parent_path(); directory.has_relative_path();
         directory = directory.parent_path()) {
        // In a directory without a cache the stream fails to open, getline yields nothing, and the
        // walk goes on to the parent.
        std::ifstream cache(directory / "CMakeCache.txt");
        const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        for (std::string line; std::getline(cache, line);) {
            if (line.starts_with(key)) return line.substr(key.size());
        }
    }
    return {};
}

// The peer script under node, with pipes to its standard input and output; its lines are collected as they come.
class PeerProcess {
public:
    PeerProcess(const fs::path& script, const fs::path& modules, const std::string& longPollMs) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The child must not keep the original ends. With a copy of in[1] it would hold its own
        // input open, and the close in the destructor would never reach it as end of input.
        for (const int end : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, end);
        // An inherited NODE_PATH is left out, so the child sees one entry, the one for the given
        // modules.
        std::vector<std::string> environment{"NODE_PATH=" + modules.string()};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!std::string_view(*entry).starts_with("NODE_PATH=")) environment.emplace_back(*entry);
        }
        // These pointers refer to the strings in environment, so they are taken after its last
        // insertion, which could have moved them.
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string node = "node";
        std::string scriptText = script.string();
        std::string poll = longPollMs;
        char* argv[] = {node.data(), scriptText.data(), poll.data(), nullptr};
        spawned_ = posix_spawnp(&pid_, "node", &actions, nullptr, argv, envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up the child's ends. If it kept out[1], the reader would never see end
        // of file after the child exits.
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        reader_ = std::thread([this, fd = out[0]] {
            std::string pending;
            char chunk[512];
            for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) {
                pending.append(chunk, static_cast<std::size_t>(got));
                // A read may end anywhere in a line. "por" followed by "t 80\n" is stored as "port
                // 80" once the line feed arrives, and the rest waits in pending.
                for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                    lines_.with([&](std::vector<std::string>& lines) { lines.push_back(pending.substr(0, end)); });
                    pending.erase(0, end + 1);
                }
            }
            close(fd);
        });
    }

    // Closing its input ends the script; the signal is for one that does not listen.
    ~PeerProcess() {
        if (input_ >= 0) close(input_);
        if (spawned_) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        // Joined after waitpid, since the reader's loop ends when the write end held by the child
        // is closed.
        if (reader_.joinable()) reader_.join();
    }

    bool spawned() const { return spawned_; }
    bool said(const std::string& line) const {
        return lines_.with([&](const std::vector<std::string>& lines) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }
    // The number after "port ", once the script has printed it; 0 until then.
    int port() const {
        return lines_.with([](const std::vector<std::string>& lines) {
            for (const auto& line : lines) {
                if (line.starts_with("port ")) return std::stoi(line.substr(5));
            }
            return 0;
        });
    }
    // A failed assertion returns from this function but not from the test, which then runs on to
    // its next wait.
    void command(const std::string& line) const {
        const std::string text = line + "\n";
        ASSERT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

private:
    pid_t pid_ = -1;
    bool spawned_ = false;
    int input_ = -1;
    std::thread reader_;
    // The reader starts in the constructor's body, when this member exists, and is joined in the
    // destructor's body, before it goes.
    zyn::Guarded<std::vector<std::string>> lines_;
};

std::string firstMessageId(const std::string& event) {
    json_error_t error;
    json_t* root = json_loads(event.c_str(), 0, &error);
    const char* id = json_string_value(
        json_object_get(json_array_get(json_object_get(json_object_get(root, "data"), "MessageInfo"), 0), "MsgId"));
    std::string text = id ? id : "<none>";
    json_decref(root);
    return text;
}

TEST(NotificationClientPeer, FollowsAnIndependentServerThroughEventsResubscriptionAndStop) {
    // This test does not use the fixture class, whose constructor would freeze the clock.
    zyn::ClockControl::freeze();
    const fs::path source = sourceDirectory();
    const fs::path script = source / "tests/peers/cometd-peer.js";
    const fs::path modules = source / "build/test-peers/node_modules";
    ASSERT_TRUE(fs::exists(script)) << script;
    ASSERT_TRUE(fs::exists(modules / "cometd-nodejs-server")) << "scripts/install-test-peers installs it";
    // The peer holds even the first connect for its whole long poll, so it is short.
    PeerProcess peer(script, modules, "250");
    ASSERT_TRUE(peer.spawned()) << "node is not on PATH";
    ASSERT_TRUE(waitUntil([&] { return peer.port() != 0; }));

    auto observer = std::make_shared<RecordingClientObserver>();
    auto client = std::make_shared<zyn::NotificationClient>(
        "http://127.0.0.1:" + std::to_string(peer.port()) + "/vmevents/cometd", "/vmrest/mailbox/first", "127.0.0.1",
        zyn::common::Cookie(), false, false);
    client->addObserver(observer);
    {
        ClientLoop loop(client);
        // Both sides must be ready: a publish before the peer has the subscription would reach
        // nobody.
        ASSERT_TRUE(waitUntil([&] { return peer.said("subscribed /vmrest/mailbox/first") && observer->started == 1; }));
        peer.command(R"(publish /vmrest/mailbox/first {"EventType":"NEW_MESSAGE","MessageInfo":[{"MsgId":"m1"}]})");
        ASSERT_TRUE(waitUntil([&] { return observer->eventsSoFar().size() == 1; }));
        EXPECT_EQ(firstMessageId(observer->eventsSoFar()[0]), "m1");

        // The loop runs on another thread, so the channel is set before the flag. In the other
        // order the loop could see the flag and subscribe to the old channel.
        client->setSubscriptionChannel("second");
        client->setResubscribe(true);
        ASSERT_TRUE(
            waitUntil([&] { return peer.said("subscribed /vmrest/mailbox/second") && observer->renewed == 1; }));
        peer.command(R"(publish /vmrest/mailbox/second {"EventType":"SAVED_MESSAGE","MessageInfo":[{"MsgId":"m2"}]})");
        ASSERT_TRUE(waitUntil([&] { return observer->eventsSoFar().size() == 2; }));
        EXPECT_EQ(firstMessageId(observer->eventsSoFar()[1]), "m2");

        client->stopNotification();
        ASSERT_TRUE(waitUntil([&] { return loop.returned(); }));
    }
    EXPECT_EQ(observer->started, 1);
    EXPECT_EQ(observer->startFailureCount(), 0u);
    EXPECT_LE(observer->failureCount(), 1u);  // the cancelled poll, unless the stop fell between two connects
    EXPECT_EQ(countThreads("timerHandler"), 0);
}

}  // namespace
}  // namespace test
