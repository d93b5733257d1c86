/*
 * Seeds a voicemail server held by the fixture, runs the host program against it as a separate
 * process, and checks both what the host prints and what the server's mailboxes hold afterwards. A
 * JSON run is driven through command, which yields the reply to one line, while eventWhere and
 * eventOf look for changes reported apart from the replies. A text run sends lines through host
 * and reads on with lineWhere, which uses up the lines it passes. Seeding and option choice come
 * before startHost, because the sign-in and the first listing already depend on them. Checks over
 * the whole output come after waitForExit, when the program can print nothing more.
 */
#include <csignal>
#include <filesystem>
#include <set>

#include "HostFixture.h"

// The console host at work: what a script that drives it with --json, and a person who reads its text, get.
namespace hosttest {
namespace {

using namespace std::chrono_literals;

// Takes both shapes of array: plain strings are the ids themselves, objects give the text under
// `key`. The order of the array is kept, so callers can compare it. A null array, as
// json_object_get gives for an absent key, counts as length 0 and yields no ids; predicates rely
// on this when they meet an event without "added" or "removed".
std::vector<std::string> idsOf(const json_t* array, const char* key = "UniqueIdentifier") {
    std::vector<std::string> ids;
    std::size_t index;
    json_t* element;
    json_array_foreach(array, index, element)
        ids.push_back(json_is_string(element) ? json_string_value(element) : textOf(element, key));
    return ids;
}

// Stricter than a check for control characters: a tab, DEL and each byte from 0x80 up fail too.
// The UTF-8 pair C2 9B fails at its first byte, since 0xC2 is above 0x7E, so such text passes only
// when written as an ASCII escape. An empty line passes.
bool isPrintableAscii(const std::string& line) {
    for (const unsigned char c : line)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// Adds nothing to the fixture but the suite's name. GoogleTest constructs a new object for each
// test, so messages seeded in one test are not in the server of the next.
class Host : public HostFixture {};

TEST_F(Host, AnswersEachCommandOnceInOrderWithTheChangesBetween) {
    // The third argument orders the messages: the larger it is, the older the message. With 3, 2
    // and 1 the list is expected as m3, m2, m1, the reverse of the order of seeding.
    server.addMessage("alice", message("m1", "Oldest call", 3));
    server.addMessage("alice", message("m2", "Heard call", 2, true));
    // A subject that would steer a terminal reaches a script escaped, as ASCII.
    server.addMessage("alice", message("m3", "Newest \x1b[31mred\x1b[0m \xC2\x9B call", 1));
    ASSERT_NO_FATAL_FAILURE(startHost());

    // Answered at once, whatever the sign-in has got to.
    EXPECT_TRUE(flagOf(command("status").get(), "ok"));

    const Json list = command("list");
    ASSERT_TRUE(flagOf(list.get(), "ok")) << transcript();
    // json_object_get and json_array_get lend their result without a reference of its own.
    // `voicemails` and `newest` therefore hold only as long as `list` does, which is why the reply
    // is kept in a variable.
    const json_t* voicemails = json_object_get(list.get(), "Voicemails");
    EXPECT_EQ(idsOf(voicemails), (std::vector<std::string>{"m3", "m2", "m1"})) << transcript();
    const json_t* newest = json_array_get(voicemails, 0);
    EXPECT_EQ(textOf(newest, "Subject"), "Newest [31mred[0m   call");
    EXPECT_EQ(numberOf(newest, "FolderType"), 2);
    EXPECT_EQ(numberOf(newest, "VoicemailMessageType"), 4);
    EXPECT_FALSE(flagOf(newest, "Read"));
    EXPECT_EQ(textOf(json_object_get(newest, "SenderInfo"), "DisplayName"), "Carol Caller");
    // The pointer is null only when the key is absent; a key present with a JSON null would fail
    // here.
    EXPECT_EQ(json_object_get(newest, "Attachments"), nullptr) << "the list carries no audio";
    const Json signedIn = eventWhere([](const json_t* event) { return textOf(event, "event") == "RegisterResult"; });
    EXPECT_EQ(numberOf(signedIn.get(), "value"), 0) << transcript();

    // Rows count in the last list, newest first.
    EXPECT_TRUE(flagOf(command("read 3").get(), "ok"));
    // In the list m3, m2, m1 the third row is m1. The delete below names its message by id
    // instead, so both ways of pointing at a message are covered.
    EXPECT_TRUE(eventOf("Read", "m1", true)) << transcript();
    EXPECT_TRUE(server.mailbox("alice").find("m1")->read);
    EXPECT_TRUE(flagOf(command("delete m2").get(), "ok"));
    EXPECT_TRUE(eventOf("Deleted", "m2", true)) << transcript();
    // m2 is the one message deleted so far, hence the count of 1.
    EXPECT_TRUE(eventWhere([](const json_t* event) {
        return textOf(event, "event") == "DeletedVoicemailCount" && numberOf(event, "value") == 1;
    })) << transcript();

    struct Refused {
        const char* line;
        const char* error;
    };
    // `error` is a fragment looked for inside the reply's text, so the wording around it may
    // change freely. "nosuch" is not a number and is taken for an id, while 7 is taken for a row
    // and lies beyond the three that were listed.
    for (const auto& [line, error] : std::vector<Refused>{
             {"frobnicate", "unknown command"},
             {"read nosuch", "no message has the id"},
             {"read 7", "no row 7"},
             {"audio m1", "usage"},
             {"send 'unclosed", "quote is not closed"},
             {"allow Telegram on", "no message type"},
         }) {
        const Json reply = command(line);
        EXPECT_FALSE(flagOf(reply.get(), "ok")) << line;
        EXPECT_NE(textOf(reply.get(), "error").find(error), std::string::npos) << line << transcript();
    }

    const Json status = command("status");
    EXPECT_EQ(numberOf(status.get(), "RegisterResult"), 0);
    // A deleted voicemail still counts in the total: m1, m2 and m3 make 3, with m2 also the 1
    // deleted. The 1 unread is m3, as m1 was read above and m2 was seeded as heard. The refused
    // commands in between changed none of this.
    EXPECT_EQ(numberOf(status.get(), "TotalVoicemailCount"), 3);
    EXPECT_EQ(numberOf(status.get(), "UnreadVoicemailCount"), 1);
    EXPECT_EQ(numberOf(status.get(), "DeletedVoicemailCount"), 1);
    EXPECT_EQ(textOf(status.get(), "Server"), "vm.test");
    EXPECT_EQ(numberOf(status.get(), "ConnectionStatus"), 1);
    EXPECT_EQ(textOf(json_object_get(status.get(), "UserInfo"), "DisplayName"), "Alice Archer");
    EXPECT_FALSE(flagOf(status.get(), "ReconnectionPending"));

    EXPECT_TRUE(flagOf(command("quit").get(), "ok"));
    EXPECT_EQ(host->waitForExit(), 0) << transcript();
    EXPECT_TRUE(host->restOfOutput().empty()) << "nothing follows the reply to quit" << transcript();
    // By now the output has been read to its end, so the check covers the replies and the events
    // of the entire run, the hostile subject of m3 included.
    for (const auto& line : host->lines()) EXPECT_TRUE(isPrintableAscii(line)) << line;
}

TEST_F(Host, WritesTheAudioOfVoicemailsAndBroadcastMessages) {
    auto voicemail = message("m1", "With audio", 1);
    // A copy of the bytes the server will hand out, taken from the last attachment, to compare
    // with the file that the host writes.
    const std::string wav = voicemail.attachments.back().data;
    server.addMessage("alice", voicemail);
    server.addMessage("alice", message("m2", "Will fail", 2));
    // Only a secure voicemail keeps its transcription: the local store holds audio alone.
    auto secure = message("m3", "Secure", 3);
    secure.secure = true;
    const std::string secureWav = secure.attachments.back().data;
    server.addMessage("alice", secure);
    const std::string broadcastWav = devserver::makeToneWav(250ms, 880);
    // The server chooses the id of a broadcast and returns it; the listing below must show the
    // same one.
    const std::string broadcast = server.addBroadcast({.audio = broadcastWav});
    // The fault names the attachments of m2 alone, so the fetches for m1 and m3 still succeed in
    // the same run.
    server.rest().addFault("GET", "/vmrest/messages/m2/attachments", devserver::Fault::respond(500), -1);
    // Without prefetching, the first audio command makes the fetch and waits for it.
    ASSERT_NO_FATAL_FAILURE(startHost({"--no-prefetch"}));

    const std::string file = directory / "m1.wav";
    const Json first = command("audio m1 " + file);
    ASSERT_TRUE(flagOf(first.get(), "ok")) << transcript();
    EXPECT_EQ(numberOf(first.get(), "Size"), static_cast<long long>(wav.size()));
    EXPECT_EQ(test::readFile(file), wav);
    // The fetch shows twice: in the reply to the command, and as a change of state reported for
    // the same id.
    EXPECT_TRUE(eventWhere([](const json_t* event) {
        return textOf(event, "event") == "AttachmentsState" && textOf(event, "id") == "m1" &&
               numberOf(event, "value") == 2;
    })) << transcript();
    // Now from the local store.
    const std::string again = directory / "again.wav";
    // A second file name is used so that the comparison cannot pass on bytes left by the first
    // command.
    EXPECT_TRUE(flagOf(command("audio m1 " + again).get(), "ok")) << transcript();
    EXPECT_EQ(test::readFile(again), wav);

    const std::string secureFile = directory / "m3.wav";
    const Json secured = command("audio m3 " + secureFile);
    EXPECT_TRUE(flagOf(secured.get(), "ok")) << transcript();
    EXPECT_EQ(textOf(secured.get(), "Transcription"), "Call me, Secure");
    EXPECT_EQ(test::readFile(secureFile), secureWav);

    const Json failed = command("audio m2 " + (directory / "m2.wav"));
    EXPECT_FALSE(flagOf(failed.get(), "ok"));
    EXPECT_NE(textOf(failed.get(), "error").find("could not be fetched"), std::string::npos) << transcript();

    const Json broadcasts = command("broadcasts");
    EXPECT_EQ(idsOf(json_object_get(broadcasts.get(), "BroadcastMessages")), std::vector<std::string>{broadcast});
    const std::string broadcastFile = directory / "broadcast.wav";
    // Row 1 means the broadcast here, because the broadcast list is the last one asked for. No
    // voicemail list was requested in this test; the audio commands above named their messages by
    // id.
    EXPECT_TRUE(flagOf(command("audio 1 " + broadcastFile).get(), "ok")) << transcript();
    EXPECT_EQ(test::readFile(broadcastFile), broadcastWav);
    EXPECT_TRUE(flagOf(command("heard 1").get(), "ok"));
    // Polled for rather than read once: the test does not count on the server having recorded it
    // by the time the reply arrives.
    EXPECT_TRUE(test::waitUntil([&] { return !server.mailbox("alice").heardBroadcasts.empty(); }));
}

TEST_F(Host, SendsAndForwardsAndTellsTheOutcome) {
    server.addMessage("alice", message("m1", "To pass on", 1));
    ASSERT_NO_FATAL_FAILURE(startHost());
    ASSERT_TRUE(flagOf(command("list").get(), "ok"));

    // Alice sends to herself, so one command exercises both the sending and the arrival of a new
    // message in the mailbox being watched. The single quotes keep the three words of the subject
    // together as one argument.
    const Json sent = command("send --to alice@vm.test --subject 'Note to self' --urgent " + recording);
    EXPECT_TRUE(flagOf(sent.get(), "ok")) << transcript();
    EXPECT_TRUE(flagOf(sent.get(), "Sent"));
    EXPECT_EQ(numberOf(sent.get(), "SendError"), 0);
    // The copy in the inbox arrives by event.
    const auto inbox = [&] {
        // Looks the message up by subject because its id is not known to the test beforehand. Each
        // call reads the mailbox afresh, and an empty string means that no such message is there.
        for (const auto& each : server.mailbox("alice").inbox)
            if (each.subject == "Note to self") return each.id;
        return std::string();
    };
    // Must stop the test when it fails, since the next line follows the pointer that find gives
    // for this id.
    ASSERT_FALSE(inbox().empty());
    EXPECT_EQ(server.mailbox("alice").find(inbox())->priority, devserver::Priority::Urgent);
    // Both conditions are needed: a Voicemails event may report other changes, and only the one
    // whose "added" holds the new id tells of this message.
    EXPECT_TRUE(eventWhere([&](const json_t* event) {
        const auto added = idsOf(json_object_get(event, "added"));
        return textOf(event, "event") == "Voicemails" && std::find(added.begin(), added.end(), inbox()) != added.end();
    })) << transcript();

    const Json refused = command("send --to nobody@vm.test " + recording);
    EXPECT_FALSE(flagOf(refused.get(), "ok"));
    EXPECT_FALSE(flagOf(refused.get(), "Sent"));
    // The failure is given in two forms: SendError carries a number for a script, and "error"
    // carries words. The check below keeps the second from being merely "error " and that number.
    EXPECT_GT(numberOf(refused.get(), "SendError"), 0) << transcript();
    EXPECT_EQ(textOf(refused.get(), "error").find("error "), std::string::npos) << "in words" << transcript();

    const Json forwarded = command("forward m1 --to bob@vm.test --subject 'For you' " + recording);
    EXPECT_TRUE(flagOf(forwarded.get(), "Sent")) << transcript();
    EXPECT_EQ(server.mailbox("bob").inbox.size(), 1u);

    // The lines are std::string here, as two of them are put together from paths known only at run
    // time. Each lacks or misnames one thing: the file, the recipient, the recording argument, or
    // the message to forward.
    for (const auto& [line, error] : std::vector<std::pair<std::string, std::string>>{
             {"send --to bob@vm.test " + (directory / "missing.wav"), "cannot read the recording"},
             {"send " + recording, "needs a recipient"},
             {"send --to bob@vm.test", "usage"},
             {"forward nosuch --to bob@vm.test", "no message has the id"},
         }) {
        const Json reply = command(line);
        EXPECT_FALSE(flagOf(reply.get(), "ok")) << line;
        EXPECT_NE(textOf(reply.get(), "error").find(error), std::string::npos) << line << transcript();
    }
}

TEST_F(Host, ManagesTheFoldersTheSignInAndTheLocalData) {
    server.addMessage("alice", message("m1", "Keep", 1));
    // m2 starts out in the server's deleted folder, so that undelete has something to act on
    // without a delete before it.
    auto deleted = message("m2", "Binned", 2, true);
    deleted.folder = devserver::Folder::Deleted;
    server.addMessage("alice", deleted);
    // Maps other.test to the loopback address, so that the later sign-in under that name can get
    // as far as the server's certificate.
    ASSERT_NO_FATAL_FAILURE(startHost({"--resolve", "other.test=127.0.0.1"}));
    ASSERT_TRUE(flagOf(command("list").get(), "ok"));

    // The next two commands swap the messages: m2 leaves the deleted folder and m1 enters it. That
    // is why the purge further down must report exactly m1 as removed; m2 among the removed ids
    // would mean that the undelete had not held.
    EXPECT_TRUE(flagOf(command("undelete m2").get(), "ok"));
    EXPECT_TRUE(eventOf("Deleted", "m2", false)) << transcript();
    EXPECT_TRUE(flagOf(command("delete m1").get(), "ok"));
    EXPECT_TRUE(eventOf("Deleted", "m1", true)) << transcript();
    // Awaited before the purge, whose effect is then expected as an event and not in the reply.
    ASSERT_TRUE(waitForNotificationChannel()) << transcript();
    EXPECT_TRUE(flagOf(command("purge").get(), "ok"));
    EXPECT_TRUE(eventWhere([](const json_t* event) {
        return textOf(event, "event") == "Voicemails" &&
               idsOf(json_object_get(event, "removed")) == std::vector<std::string>{"m1"};
    })) << transcript();
    EXPECT_TRUE(server.mailbox("alice").deleted.empty());

    // A changed setting counts from the next sign-in: a server whose certificate does not carry its name.
    EXPECT_TRUE(flagOf(command("set VVM_Mailstore_Server_0=other.test").get(), "ok"));
    EXPECT_TRUE(flagOf(command("reconnect").get(), "ok"));
    // Makes a predicate for one value. The inner lambda copies `value`, since it is used after the
    // outer call has returned and its parameter is gone.
    const auto result = [](int value) {
        return [value](const json_t* event) {
            return textOf(event, "event") == "RegisterResult" && numberOf(event, "value") == value;
        };
    };
    // Expected before the final result: -1 is also what status gives while a sign-in is still
    // under way, as the test with the hanging sign-in shows. Waiting for it first ties the result
    // that follows to the reconnect.
    EXPECT_TRUE(eventWhere(result(-1))) << transcript();
    EXPECT_TRUE(eventWhere(result(28))) << transcript();
    EXPECT_EQ(numberOf(command("status").get(), "RegisterResult"), 28);

    const std::string voicemailDirectory = directory / "data/Voicemail";
    // Establishes that the directory is there before the reset; without this the check for its
    // absence afterwards would prove nothing.
    EXPECT_TRUE(std::filesystem::is_directory(voicemailDirectory));
    EXPECT_TRUE(flagOf(command("reset").get(), "ok"));
    EXPECT_FALSE(std::filesystem::exists(voicemailDirectory));
    for (const char* change : {"suspend", "resume", "background", "foreground", "network-down", "network-changed"})
        EXPECT_TRUE(flagOf(command(std::string("event ") + change).get(), "ok")) << change;
    EXPECT_FALSE(flagOf(command("event reboot").get(), "ok"));

    const Json help = command("help");
    // The number of entries that help lists. A command added to the host or taken away needs this
    // figure changed with it.
    EXPECT_EQ(json_array_size(json_object_get(help.get(), "Commands")), 21u) << transcript();
    EXPECT_TRUE(flagOf(command("quit").get(), "ok"));
    EXPECT_EQ(host->waitForExit(), 0) << transcript();
}

TEST_F(Host, SearchAnswersWithTheContactsFound) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    const Json found = command("search Front 5");
    ASSERT_TRUE(flagOf(found.get(), "ok")) << transcript();
    const json_t* contacts = json_object_get(found.get(), "Contacts");
    ASSERT_EQ(json_array_size(contacts), 1u) << transcript();
    EXPECT_EQ(textOf(json_array_get(contacts, 0), "DisplayName"), "Front Desk");
    EXPECT_EQ(textOf(json_array_get(contacts, 0), "SmtpAddress"), "frontdesk@vm.test");
    // The reply is a temporary that lives to the end of the full expression, so the borrowed array
    // can be used within this one statement but must not be kept beyond it.
    EXPECT_EQ(json_array_size(json_object_get(command("search Nobody").get(), "Contacts")), 0u);
    // The word after the name has to be a number: 5 was accepted above, "zero" is refused.
    EXPECT_FALSE(flagOf(command("search Front zero").get(), "ok"));
}

// However it is told to stop, the host signs out and ends with status 0 within two seconds, also while the
// server answers nothing at all and a command waits for it.
TEST_F(Host, StopsWithinTwoSecondsWhileTheServerHangs) {
    server.addMessage("alice", message("m1", "Never fetched", 1));
    const std::vector<std::string> endings{"quit", "end of input", "SIGINT", "SIGTERM"};
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending);
        // Each round starts a new host against the same server. Without prefetching, the audio of
        // m1 is still to be fetched when the audio command asks for it.
        ASSERT_NO_FATAL_FAILURE(startHost({"--no-prefetch"}));
        // Has to succeed before the faults are set, as the listing itself needs a server that
        // answers.
        ASSERT_TRUE(flagOf(command("list").get(), "ok")) << transcript();
        for (const char* method : {"GET", "PUT", "POST", "DELETE"})
            server.rest().addFault(method, "/vmrest/", devserver::Fault::stall(), -1);
        // Taken before the ending is begun. For the two signals the limit of two seconds therefore
        // also covers the time until the audio request reaches the server.
        const auto stopping = std::chrono::steady_clock::now();
        if (ending == "quit") {
            host->send("quit");
        } else if (ending == "end of input") {
            host->closeInput();
        } else {
            host->send("audio m1 " + (directory / "never.wav"));
            // Holds the signal back until the server has a request it is not answering. Sent
            // earlier, the signal could arrive before the host waits on anything, and the round
            // would not test the case it is for.
            ASSERT_TRUE(test::waitUntil([&] { return server.rest().stalledCount() > 0; })) << transcript();
            host->signal(ending == "SIGINT" ? SIGINT : SIGTERM);
        }
        EXPECT_EQ(host->waitForExit(), 0) << transcript();
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s) << transcript();
        // An exit status of 0 in good time is not enough: the host must not have reported on
        // standard error that something failed to stop.
        EXPECT_EQ(host->errorOutput().find("did not stop"), std::string::npos) << transcript();
        // The server outlives the round, so the faults must go before the next host signs in and
        // lists.
        server.rest().clearFaults();
        server.rest().releaseStalled();
    }
}

TEST_F(Host, StatusIsAnsweredAtOnceWhileTheSignInHangs) {
    // Set before the host starts, so that the requests of the sign-in itself are the ones left
    // hanging.
    server.rest().addFault("GET", "/vmrest/", devserver::Fault::stall(), -1);
    ASSERT_NO_FATAL_FAILURE(startHost());
    ASSERT_TRUE(test::waitUntil([&] { return server.rest().stalledCount() > 0; })) << transcript();
    const auto asked = std::chrono::steady_clock::now();
    const Json status = command("status");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    // No sign-in has completed, which shows as -1. The server's name is known all the same,
    // because it does not depend on an answer from the server.
    EXPECT_EQ(numberOf(status.get(), "RegisterResult"), -1) << transcript();
    EXPECT_EQ(textOf(status.get(), "Server"), "vm.test");
    // Nor does a sign-in that hangs hold the exit.
    const auto stopping = std::chrono::steady_clock::now();
    host->closeInput();
    EXPECT_EQ(host->waitForExit(), 0) << transcript();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s) << transcript();
    EXPECT_EQ(host->errorOutput().find("did not stop"), std::string::npos) << transcript();
    server.rest().releaseStalled();
}

// A person reads failures in words, and nothing that the server sends can steer the terminal.
TEST_F(Host, TellsAPersonInWordsAndKeepsControlCharactersOffTheTerminal) {
    // The second argument selects text instead of JSON, and the environment replaces the right
    // password with a wrong one.
    ASSERT_NO_FATAL_FAILURE(startHost({}, false, {{"VOICEMAIL_PASSWORD", "wrong-pw"}}));
    EXPECT_TRUE(host->lineWhere([](const std::string& line) {
        return line == "Sign-in failed: the server refused the password.";
    })) << transcript();
    host->send("status");
    // lineWhere has already read past the line matched above, so this needs the same sentence a
    // second time, now as part of the answer to status.
    EXPECT_TRUE(host->lineWhere([](const std::string& line) {
        return line == "Sign-in failed: the server refused the password.";
    })) << transcript();
    host->send("quit");
    EXPECT_EQ(host->waitForExit(), 0) << transcript();

    // The literal is broken before "31m" because a hex escape takes in every hex digit that
    // follows: written together, \x9B31 would be read as one escape. The message mixes escape
    // sequences, a bell, the control character U+009B and the line separator U+2028.
    server.addMessage("alice", message("m1",
                                       "Hostile \x1b]0;owned\x07 \x1b[2J \xC2\x9B"
                                       "31m \xE2\x80\xA8 subject",
                                       1));
    auto named = message("m2", "Plain", 2);
    named.from.displayName = "Eve\rEvil\x7f";
    server.addMessage("alice", named);
    ASSERT_NO_FATAL_FAILURE(startHost({}, false));
    host->send("list");
    ASSERT_TRUE(host->lineWhere([](const std::string& line) {
        return line.find("subject") == 0 || line.find("#  folder") == 0;
    })) << transcript();
    // The elements of a braced list are evaluated from left to right, so rows[0] is the first line
    // after the heading, the newer m1, and rows[1] is m2.
    const auto rows = std::vector<std::string>{*host->nextLine(), *host->nextLine()};
    host->send("quit");
    EXPECT_EQ(host->waitForExit(), 0) << transcript();
    for (const auto& line : host->lines()) {
        // Bytes from 0x80 up are let through here, unlike in isPrintableAscii, since text for a
        // person may hold UTF-8. The two harmful sequences made of such bytes are therefore looked
        // for by name below.
        for (const unsigned char c : line) EXPECT_FALSE(c < 0x20 || c == 0x7F) << line;
        EXPECT_EQ(line.find("\xC2\x9B"), std::string::npos) << line;
        EXPECT_EQ(line.find("\xE2\x80\xA8"), std::string::npos) << line;
    }
    EXPECT_NE(rows[0].find("Hostile"), std::string::npos) << transcript();
    // The carriage return in "Eve\rEvil" has become a space, which keeps the two words apart; the
    // DEL after them is covered by the byte check above.
    EXPECT_NE(rows[1].find("Eve Evil"), std::string::npos) << transcript();
    // The columns line up: the subject begins at the same place in each row.
    EXPECT_EQ(rows[0].find("Hostile"), rows[1].find("Plain")) << transcript();
}

TEST_F(Host, LogLinesStayOffStandardOutput) {
    const std::string logFile = directory / "host.log";
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "--log" : "standard error");
        std::vector<std::string> options{"--debug"};
        if (toFile) options.insert(options.end(), {"--log", logFile});
        ASSERT_NO_FATAL_FAILURE(startHost(options));
        EXPECT_TRUE(flagOf(command("list").get(), "ok"));
        EXPECT_TRUE(flagOf(command("quit").get(), "ok"));
        EXPECT_EQ(host->waitForExit(), 0) << transcript();
        // A log line mixed into standard output would not parse as JSON, so parsing each line
        // shows that the streams are kept apart.
        for (const auto& line : host->lines()) EXPECT_TRUE(parseLine(line)) << line;
        // Read after the exit, when the log has been written in full, from whichever place this
        // round sent it to.
        const std::string log = toFile ? test::readFile(logFile) : host->errorOutput();
        EXPECT_NE(log.find("VoicemailAdapter"), std::string::npos) << log.substr(0, 2000);
        // The password must not reach the log even with --debug on.
        EXPECT_EQ(log.find("alice-pw"), std::string::npos);
    }
}

TEST_F(Host, BadOptionsExitWithStatusTwo) {
    const std::string badConfig = directory / "bad.conf";
    // The first two lines are a comment and a well-formed setting, so the third alone makes the
    // file bad.
    test::writeFile(badConfig, "# servers\nVVM_Mailstore_Server_0=vm.test\nthis line has no equals sign\n");
    // From the third entry on, a valid --user comes first, so that the refusal is due to the
    // option after it. The port 70000 fails by range, being above 65535, while "443" and "vm.test"
    // fail by form, having no equals sign.
    const std::vector<std::vector<std::string>> lines{
        {},
        {"--user"},
        {"--user", "alice", "--frobnicate"},
        {"--user", "alice", "--port", "443"},
        {"--user", "alice", "--port", "443=70000"},
        {"--user", "alice", "--resolve", "vm.test"},
        {"--user", "alice", "--set", "no-value"},
        {"--user", "alice", "--config", directory / "missing.conf"},
        {"--user", "alice", "--config", badConfig},
        {"--user", "alice", "--config", directory.path()},
        {"--user", "alice", "--ca-file", directory / "missing.pem"},
        // Beneath a file, where no directory can be made.
        {"--user", "alice", "--log", recording + "/host.log"},
    };
    for (const auto& arguments : lines) {
        // Started directly, not through startHost, because a program that refuses its options
        // never gets to a server. The password is supplied so that its absence cannot be the cause
        // of the exit.
        HostProcess bad(hostProgram(), arguments, {{"VOICEMAIL_PASSWORD", "x"}});
        std::string shown;
        for (const auto& word : arguments) shown += word + " ";
        EXPECT_EQ(bad.waitForExit(), 2) << shown << bad.transcript();
        EXPECT_TRUE(bad.restOfOutput().empty()) << shown;
        EXPECT_FALSE(bad.errorOutput().empty()) << shown;
    }
    // Needs neither a user nor a password, and its text goes to standard output, where the
    // refusals above leave nothing.
    HostProcess help(hostProgram(), {"--help"});
    EXPECT_EQ(help.waitForExit(), 0);
    const auto usage = help.restOfOutput();
    EXPECT_TRUE(std::any_of(usage.begin(), usage.end(), [](const std::string& line) {
        return line.find("--ca-file") != std::string::npos;
    })) << help.transcript();
}

// Each list keeps its rows: the voicemail commands count in the last list, heard in the last broadcasts, and audio,
// which serves both, in whichever of the two came last.
TEST_F(Host, TakesEachCommandsRowsFromItsOwnList) {
    auto newer = message("m1", "Newer", 1);
    const std::string newerWav = newer.attachments.back().data;
    server.addMessage("alice", newer);
    server.addMessage("alice", message("m2", "Older", 2));
    const std::string broadcastWav = devserver::makeToneWav(250ms, 880);
    const std::string broadcast = server.addBroadcast({.audio = broadcastWav});
    ASSERT_NO_FATAL_FAILURE(startHost());
    ASSERT_TRUE(flagOf(command("list").get(), "ok")) << transcript();
    ASSERT_TRUE(flagOf(command("broadcasts").get(), "ok")) << transcript();

    struct Case {
        std::string line;
        std::string id;     // of the message the reply names, or
        std::string error;  // what the refusal says
        std::string audio;  // for audio, the bytes written
    };
    const std::string file = directory / "audio.wav";
    // The order matters, as each line depends on the lists before it. "read 2" finds m2 although
    // the broadcasts were listed last, and row 3 exceeds the two voicemails. The first "audio 1"
    // takes the broadcast; after "list" the same words take m1. "heard 1" still finds the
    // broadcast, whose list was not displaced by the newer one.
    const std::vector<Case> cases{
        {"read 2", "m2"},
        {"read 3", "", "the last list has no row 3"},
        {"audio 1 " + file, "", "", broadcastWav},
        {"heard 2", "", "the last broadcast list has no row 2"},
        {"list"},
        {"audio 1 " + file, "", "", newerWav},
        {"heard 1", broadcast},
        {"delete 1", "m1"},
    };
    for (const auto& [line, id, error, audio] : cases) {
        SCOPED_TRACE(line);
        const Json reply = command(line);
        // Members left out of a case are empty, so a case without an error text, such as "list",
        // is one that must succeed.
        EXPECT_EQ(flagOf(reply.get(), "ok"), error.empty()) << transcript();
        EXPECT_EQ(textOf(reply.get(), "id"), id);
        EXPECT_EQ(textOf(reply.get(), "error"), error);
        if (!audio.empty()) {
            // Both audio cases write to the same file, so the second also requires that the
            // earlier contents are replaced.
            EXPECT_EQ(test::readFile(file), audio);
        }
    }
}

// A person reads the counts in one line once the service's changes of a step have settled, so that each line was
// true at some moment, and a deleted voicemail is marked deleted wherever its folder says it is.
TEST_F(Host, TellsAPersonOnlyCountsThatWereTrue) {
    addKeepBinAndBinned();
    ASSERT_NO_FATAL_FAILURE(startHost({"--no-prefetch"}, false));
    ASSERT_TRUE(waitForNotificationChannel()) << transcript();

    // Builds the whole sentence, so that a line is compared with all its numbers at once:
    // counts(1, 3, 2) begins "1 unread of 3 voicemails, 2 deleted".
    const auto counts = [](int unread, int total, int deleted) {
        return std::to_string(unread) + " unread of " + std::to_string(total) + " voicemails, " +
               std::to_string(deleted) + " deleted; 0 broadcast messages.";
    };
    const auto isCounts = [](const std::string& line) { return line.find(" unread of ") != std::string::npos; };
    struct Step {
        std::vector<std::string> lines;
        // The counts the mailbox passes through on the way, and those it ends with.
        std::set<std::string> passing;
        std::string end;
    };
    // Each step starts from the counts the one before ended with. The purge takes 2 deleted of 3
    // voicemails to 1 of 2 and then 0 of 1, with the single unread one untouched. For the other
    // steps nothing is listed in between, so a line with only some of its numbers updated fails.
    const std::vector<Step> steps{
        {{"delete m2"}, {}, counts(1, 3, 2)},
        // The server empties the deleted folder one message after the other.
        {{"purge"}, {counts(1, 2, 1)}, counts(1, 1, 0)},
        // A sign-out, and a sign-in that fails: the mailbox empties at once.
        {{"set VVM_Mailstore_Server_0=other.test", "reconnect"}, {}, counts(0, 0, 0)},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.lines.back());
        for (const auto& line : step.lines) host->send(line);
        // Reads up to the line with the final counts and judges the other count lines on the way.
        // The counts in `passing` are allowed, not required: changes that settle together may skip
        // them. Lines of other kinds are ignored.
        const auto ended = host->lineWhere([&](const std::string& line) {
            if (isCounts(line) && line != step.end) {
                EXPECT_TRUE(step.passing.count(line)) << line << transcript();
            }
            return line == step.end;
        });
        EXPECT_TRUE(ended) << transcript();
    }

    host->send("quit");
    EXPECT_EQ(host->waitForExit(), 0) << transcript();
}

TEST_F(Host, ListMarksADeletedVoicemailDeleted) {
    addKeepBinAndBinned();
    ASSERT_NO_FATAL_FAILURE(startHost({}, false));
    // Asks for a new listing on each call and returns the first line that contains the subject,
    // whatever printed it. Lines about that subject still unread would be taken for the row, so
    // they must be read first. When none comes, the empty text makes the caller's comparison fail.
    const auto row = [&](const std::string& subject) {
        host->send("list");
        return host->lineWhere([&](const std::string& line) { return line.find(subject) != std::string::npos; })
            .value_or("");
    };
    host->send("delete m2");
    // The reply and the change that it causes come in either order; a listing after only one of them may meet the
    // other's line first.
    bool asked = false;
    bool deleted = false;
    // The predicate remembers what it has seen: it sets a flag at each of the two lines and is met
    // at whichever comes second.
    ASSERT_TRUE(host->lineWhere([&](const std::string& line) {
        asked = asked || line == "Asked the server to mark \"Bin me\" deleted.";
        deleted = deleted || line == "\"Bin me\" is deleted.";
        return asked && deleted;
    })) << transcript();
    // Folder and flags: the one deleted here stays in the inbox until the server's deleted folder is read again.
    EXPECT_NE(row("Bin me").find(" inbox    ND "), std::string::npos) << transcript();
    // The blanks around the flags are part of the match, so " D " does not accept "ND". Binned
    // shows D without N, and Keep below shows N without D.
    EXPECT_NE(row("Binned").find(" deleted  D "), std::string::npos) << transcript();
    EXPECT_NE(row("Keep").find(" inbox    N "), std::string::npos) << transcript();
    host->send("help");
    // The text help must explain the letters that the listing uses for its flags.
    EXPECT_TRUE(host->lineWhere([](const std::string& line) { return line.find("D deleted") != std::string::npos; }))
        << transcript();
}

}  // namespace
}  // namespace hosttest
