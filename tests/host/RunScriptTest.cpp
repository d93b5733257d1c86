#include <gtest/gtest.h>

#include "HostFixture.h"

// scripts/run as a new user meets it, on this build: it starts the loopback server with its sample mailbox, signs in
// and takes commands; sending to oneself shows the message arriving; quitting leaves no process behind.
namespace hosttest {
namespace {

TEST(RunScript, SignsInToTheSampleMailboxAndLeavesNoProcessBehind) {
    test::TempDir directory;
    const std::string recording = directory / "hello.wav";
    test::writeFile(recording, devserver::makeToneWav(std::chrono::milliseconds(300)));
    HostProcess run(runScript(), {}, {{"VOICEMAIL_BUILD_DIR", buildDirectory()}});
    ASSERT_TRUE(run.started());

    run.send("list");
    const auto starts = [](const char* text) {
        return [text](const std::string& line) { return line.rfind(text, 0) == 0; };
    };
    ASSERT_TRUE(run.lineWhere(starts("#  folder"))) << run.transcript();
    std::vector<std::string> rows;
    for (int row = 0; row < 6; ++row) rows.push_back(run.nextLine().value_or(""));
    const auto has = [&](const std::string& text) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    // Unread, urgent, secure, heard, deleted and sent.
    EXPECT_TRUE(has(" inbox    N ")) << run.transcript();
    EXPECT_TRUE(has(" NU ")) << run.transcript();
    EXPECT_TRUE(has(" NS ")) << run.transcript();
    EXPECT_TRUE(has(" deleted ")) << run.transcript();
    EXPECT_TRUE(has(" sent ")) << run.transcript();

    run.send("broadcasts");
    EXPECT_TRUE(run.lineWhere(starts("1  "))) << run.transcript();
    run.send("send --to alice@vm.test --subject 'Note to self' " + recording);
    EXPECT_TRUE(run.lineWhere(starts("Sent \"Note to self\"."))) << run.transcript();
    EXPECT_TRUE(run.lineWhere(starts("+ inbox voicemail from Alice Archer: \"Note to self\""))) << run.transcript();
    run.send("quit");
    EXPECT_EQ(run.waitForExit(), 0) << run.transcript();
    EXPECT_TRUE(test::waitUntil([&] { return !run.groupAlive(); })) << "a process of scripts/run is left";
    EXPECT_NE(run.errorOutput().find("send --to alice@vm.test"), std::string::npos) << run.transcript();
}

TEST(RunScript, PassesItsOptionsToTheHost) {
    HostProcess run(runScript(), {"--help"}, {{"VOICEMAIL_BUILD_DIR", buildDirectory()}});
    EXPECT_EQ(run.waitForExit(), 0) << run.transcript();
    EXPECT_TRUE(run.lineWhere([](const std::string& line) { return line.find("--resolve") != std::string::npos; }))
        << run.transcript();
}

}  // namespace
}  // namespace hosttest
