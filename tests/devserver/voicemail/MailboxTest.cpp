/*
 * Exercises one user's mailbox through the REST paths and through the server object, and checks
 * that both show the same state. A test signs in with Session, sends requests, reads XML replies
 * with xpath() or first(), and then looks at server->mailbox(), server->user() or server->events()
 * directly. Changes made over HTTP and changes made by calling the server both end up in the event
 * list, whose order the tests compare in full.
 */
#include "VoicemailFixture.h"

namespace vmtest {
namespace {

using VoicemailMailbox = VoicemailServerTest;
using devserver::EventType;
using devserver::eventTypeText;

// Flattens the events to "alias TYPE" in the order they were recorded. Comparing the whole list
// catches a missing, extra or misplaced event in one step.
std::vector<std::string> eventTexts(const devserver::VoicemailServer& server) {
    std::vector<std::string> texts;
    for (const auto& event : server.events()) texts.push_back(event.alias + " " + event.type);
    return texts;
}

TEST_F(VoicemailMailbox, ListsEachFolderAsCompactXml) {
    Session alice(*server, "alice", "alice-pw");
    auto urgent = devserver::voiceMessage("Urgent one", addressOf(users.bob));
    urgent.priority = devserver::Priority::Urgent;
    urgent.sensitivity = devserver::Sensitivity::Private;
    urgent.fromSubscriber = true;
    const std::string kept = server->addMessage("alice", urgent);
    const std::string gone = server->addMessage("alice", devserver::voiceMessage("To delete", addressOf(users.carol)));
    // Deleting moves the message to the deleted folder, where it is listed further down. It does
    // not remove it.
    ASSERT_TRUE(server->deleteMessage("alice", gone));

    const Reply inbox = alice.get("/vmrest/mailbox/folders/inbox/messages");
    ASSERT_EQ(inbox.status, 200);
    EXPECT_EQ(inbox.contentType, "application/xml; charset=utf-8");
    EXPECT_FALSE(hasWhitespaceBetweenElements(inbox.body)) << inbox.body;
    // xpath() returns every match, so comparing with a list of one also proves that the deleted
    // message is absent from the inbox.
    EXPECT_EQ(xpath(inbox.body, "/Messages/Message/MsgId"), std::vector<std::string>{kept});
    EXPECT_EQ(first(inbox.body, "/Messages/Message/Priority"), "Urgent");
    EXPECT_EQ(first(inbox.body, "/Messages/Message/Sensitivity"), "Private");
    EXPECT_EQ(first(inbox.body, "/Messages/Message/Read"), "false");
    EXPECT_EQ(first(inbox.body, "/Messages/Message/FromSub"), "true");
    EXPECT_EQ(first(inbox.body, "/Messages/Message/From/SmtpAddress"), users.bob.smtpAddress);
    EXPECT_EQ(first(inbox.body, "/Messages/Message/CallerId/CallerNumber"), users.bob.extension);
    // The message was built without a length, so the expected value is the default of
    // voiceMessage.
    EXPECT_EQ(first(inbox.body, "/Messages/Message/Duration"), "2000");
    EXPECT_EQ(first(inbox.body, "/Messages/Message/URI"), "/vmrest/messages/" + kept);
    // A folder listing leaves the recipients out. They appear when a single message is requested,
    // as the next test shows.
    EXPECT_TRUE(xpath(inbox.body, "/Messages/Message/Recipients").empty());

    EXPECT_EQ(xpath(alice.get("/vmrest/mailbox/folders/deleted/messages").body, "/Messages/Message/MsgId"),
              std::vector<std::string>{gone});
    const Reply sent = alice.get("/vmrest/mailbox/folders/sent/messages");
    ASSERT_EQ(sent.status, 200);
    // An empty folder is answered with status 200 and no entries, not with an error.
    EXPECT_TRUE(xpath(sent.body, "/Messages/*").empty());
}

TEST_F(VoicemailMailbox, GivesOneMessageWithRecipientsAndAttachmentsWhoseBytesItServes) {
    Session alice(*server, "alice", "alice-pw");
    // The text holds characters that are special in XML, to show that an attachment's bytes are
    // served as they are and not escaped.
    const auto message = devserver::voiceMessage("With text", addressOf(users.bob), std::chrono::milliseconds(500),
                                                 "Call me <soon> & often");
    const std::string id = server->addMessage("alice", message);

    const Reply reply = alice.get("/vmrest/messages/" + id);
    ASSERT_EQ(reply.status, 200);
    EXPECT_FALSE(hasWhitespaceBetweenElements(reply.body));
    EXPECT_EQ(first(reply.body, "/Message/Recipients/Recipient/Type"), "TO");
    EXPECT_EQ(first(reply.body, "/Message/Recipients/Recipient/Address/SmtpAddress"), users.alice.smtpAddress);
    EXPECT_EQ(first(reply.body, "/Message/Recipients/Recipient/Address/DtmfAccessId"), users.alice.extension);
    // The transcription comes first, so that it belongs to the audio after it.
    EXPECT_EQ(xpath(reply.body, "/Message/Attachments/Attachment/contentType"),
              (std::vector<std::string>{"text/plain", "audio/wav"}));
    // The URIs are requested exactly as the reply gives them, so the links themselves are tested
    // and not only the data behind them.
    const auto uris = xpath(reply.body, "/Message/Attachments/Attachment/URI");
    ASSERT_EQ(uris.size(), 2u);
    const Reply text = alice.get(uris[0]);
    EXPECT_EQ(text.status, 200);
    EXPECT_EQ(text.body, "Call me <soon> & often");
    const Reply audio = alice.get(uris[1]);
    EXPECT_EQ(audio.status, 200);
    EXPECT_EQ(audio.contentType, "audio/wav");
    // With a transcription present, the text is attachment 0 and the audio is attachment 1.
    EXPECT_EQ(audio.body, message.attachments[1].data);

    // Another user's message does not exist for this one.
    Session bobSession(*server, "bob", "bob-pw");
    EXPECT_EQ(bobSession.get("/vmrest/messages/" + id).status, 404);
    // Attachments are numbered from 0, so for two of them 2 is the first number past the end.
    EXPECT_EQ(alice.get("/vmrest/messages/" + id + "/attachments/2").status, 404);
}

// Takes one message through its whole life over HTTP: read, unread, deleted, restored, deleted
// again and finally removed.
TEST_F(VoicemailMailbox, UpdatesAndDeletesMessagesAndAnnouncesEachChange) {
    Session alice(*server, "alice", "alice-pw");
    const std::string id = server->addMessage("alice", devserver::voiceMessage("Hello", addressOf(users.bob)));

    EXPECT_EQ(alice.put("/vmrest/messages/" + id, R"({"Read":"true"})").status, 204);
    EXPECT_EQ(alice.put("/vmrest/messages/" + id, R"({"Read":"true"})").status,
              204);  // no change, no event
    // A changed priority is stored, as the check below shows, but it adds nothing to the event
    // list.
    EXPECT_EQ(alice.put("/vmrest/messages/" + id, R"({"Priority":"Urgent"})").status, 204);
    EXPECT_TRUE(server->mailbox("alice").inbox.at(0).read);
    EXPECT_EQ(server->mailbox("alice").inbox.at(0).priority, devserver::Priority::Urgent);
    EXPECT_EQ(alice.put("/vmrest/messages/" + id, R"({"Read":"false"})").status, 204);

    EXPECT_EQ(alice.del("/vmrest/messages/" + id).status, 204);
    EXPECT_EQ(server->mailbox("alice").deleted.size(), 1u);
    EXPECT_EQ(alice.post("/vmrest/messages/" + id + "?method=undelete").status, 204);
    EXPECT_EQ(server->mailbox("alice").inbox.size(), 1u);
    // The message was restored just above, so it has to be deleted again before emptying the
    // deleted folder can remove it.
    EXPECT_EQ(alice.del("/vmrest/messages/" + id).status, 204);
    EXPECT_EQ(alice.post("/vmrest/mailbox/folders/deleted/messages?method=empty").status, 204);
    // find() returns null once the message is in no folder. Up to this point deletion could still
    // be undone.
    EXPECT_EQ(server->mailbox("alice").find(id), nullptr);

    // Eight requests follow the new message, but only six of them announce anything: the repeated
    // read and the priority change are silent. With NEW_MESSAGE that makes seven events.
    EXPECT_EQ(eventTexts(*server), (std::vector<std::string>{
                                       "alice NEW_MESSAGE",
                                       "alice SAVED_MESSAGE",
                                       "alice UNREAD_MESSAGE",
                                       "alice DELETED_MESSAGE",
                                       "alice DELETED_MESSAGE_UNDELETE",
                                       "alice DELETED_MESSAGE",
                                       "alice DELETED_MESSAGE_DELETE",
                                   }));
    // The last event still names the message, although the mailbox no longer holds it.
    EXPECT_EQ(server->events().back().messageId, id);
    EXPECT_TRUE(server->refusals().empty()) << refusalReasons();
}

TEST_F(VoicemailMailbox, ReportsSizeAndQuotas) {
    Session alice(*server, "alice", "alice-pw");
    const auto message = devserver::voiceMessage("Sized", addressOf(users.bob));
    server->addMessage("alice", message);
    const Reply reply = alice.get("/vmrest/mailbox");
    ASSERT_EQ(reply.status, 200);
    // No transcription was given, so the audio is attachment 0 here, and its bytes alone make up
    // the mailbox size.
    EXPECT_EQ(first(reply.body, "/Mailbox/CurrentSizeInBytes"), std::to_string(message.attachments[0].data.size()));
    EXPECT_EQ(first(reply.body, "/Mailbox/WarningQuota"), "20000000");
    EXPECT_EQ(first(reply.body, "/Mailbox/IsSendQuotaExceeded"), "false");
}

TEST_F(VoicemailMailbox, ListsActiveBroadcastsUntilTheUserHasHeardThem) {
    Session alice(*server, "alice", "alice-pw");
    const std::string id = server->addBroadcast({.senderObjectId = users.bob.objectId});
    // Its end lies an hour in the past, so it must be missing from the list although nobody has
    // heard it.
    server->addBroadcast({.end = std::chrono::system_clock::now() - std::chrono::hours(1)});  // over

    const Reply list = alice.get("/vmrest/mailbox/broadcastmessages/");
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(xpath(list.body, "/BroadcastMessages/BroadcastMessage/ObjectId"), std::vector<std::string>{id});
    EXPECT_EQ(first(list.body, "//SubscriberObjectId"), users.bob.objectId);
    for (const char* date : {"CreationDate", "StartDate", "EndDate"}) {
        // The length of 23 holds only if each part is padded with zeros: 10 for the date, 1 for
        // the space and 12 for the time with milliseconds.
        EXPECT_EQ(first(list.body, std::string("//") + date).size(), 23u) << date;  // 2024-03-05 09:07:00.000
    }
    const Reply audio = alice.get(first(list.body, "//VoiceFileURI"));
    EXPECT_EQ(audio.status, 200);
    // A WAV file starts with the four letters RIFF, which is enough to show that audio came back.
    EXPECT_EQ(audio.body.substr(0, 4), "RIFF");

    // Marks the broadcast as heard for the signed-in user only. It leaves alice's list, while bob
    // still finds it below.
    EXPECT_EQ(alice.post("/vmrest/mailbox/broadcastmessages/" + id + "?read").status, 204);
    EXPECT_TRUE(xpath(alice.get("/vmrest/mailbox/broadcastmessages/").body, "//BroadcastMessage").empty());
    EXPECT_EQ(server->mailbox("alice").heardBroadcasts, std::vector<std::string>{id});
    Session bobSession(*server, "bob", "bob-pw");
    // The path matches elements named exactly ObjectId, so SubscriberObjectId is not counted as a
    // second hit.
    EXPECT_EQ(xpath(bobSession.get("/vmrest/mailbox/broadcastmessages/").body, "//ObjectId").size(), 1u);
}

TEST_F(VoicemailMailbox, KeepsGreetingsTheRecordedNameAndTheAlternateGreetingsExpiry) {
    Session alice(*server, "alice", "alice-pw");
    const std::string wav = devserver::makeToneWav(std::chrono::milliseconds(300));
    const std::string standard = "/vmrest/user/greetings/Standard/greetingstreamfiles/1033";
    // A greeting that has never been recorded is answered with 404, so the later reads can only
    // return what was uploaded.
    EXPECT_EQ(alice.get(standard).status, 404);
    EXPECT_EQ(alice.put(standard, wav, "audio/wav").status, 204);
    EXPECT_EQ(alice.get(standard).body, wav);
    EXPECT_EQ(alice.put("/vmrest/user/voicename", wav, "audio/wav").status, 204);
    EXPECT_EQ(alice.get("/vmrest/user/voicename").body, wav);
    // The recorded name is also checked on the server object, so the reply cannot merely echo the
    // upload.
    EXPECT_EQ(server->mailbox("alice").recordedName, wav);

    const std::string alternate = "/vmrest/user/greetings/Alternate";
    EXPECT_EQ(first(alice.get(alternate).body, "/Greeting/Enabled"), "false");
    // Only the expiry is sent, and Enabled follows from it: a time in the future turns the
    // greeting on, and one in the past, such as 1972 below, turns it off.
    EXPECT_EQ(alice.put(alternate, R"({"TimeExpires":"2999-3-5 9:7:0.0"})").status, 204);
    const Reply enabled = alice.get(alternate);
    // The date comes back exactly as it was written, without zeros being added to "3-5 9:7:0.0".
    EXPECT_EQ(first(enabled.body, "/Greeting/TimeExpires"), "2999-3-5 9:7:0.0");
    EXPECT_EQ(first(enabled.body, "/Greeting/Enabled"), "true");
    EXPECT_EQ(alice.put(alternate, R"({"TimeExpires":"1972-01-01 00:00:00.0"})").status, 204);
    EXPECT_EQ(first(alice.get(alternate).body, "/Greeting/Enabled"), "false");
    // Text that is not a date is refused with 400, and so is a greeting whose body is not audio.
    EXPECT_EQ(alice.put(alternate, R"({"TimeExpires":"tomorrow"})").status, 400);
    EXPECT_EQ(alice.put(standard, "not audio", "audio/wav").status, 400);
}

TEST_F(VoicemailMailbox, ChangesSettingsPinAndPassword) {
    Session alice(*server, "alice", "alice-pw");
    // The value is sent as the string "false", not as a JSON boolean, and is stored as a real one.
    EXPECT_EQ(alice.put("/vmrest/user", R"({"ListInDirectory":"false"})").status, 204);
    EXPECT_FALSE(server->user("alice")->listInDirectory);
    EXPECT_EQ(alice.put("/vmrest/user", "").status, 204);  // nothing to change
    // Reading the setting after the empty update shows that the update did not reset it.
    EXPECT_EQ(first(alice.get("/vmrest/user").body, "/User/ListInDirectory"), "false");

    // The new PIN travels in the query, and the request body stays empty.
    EXPECT_EQ(alice.put("/vmrest/user/credential/pin?newpin=24680", "").status, 204);
    EXPECT_EQ(server->user("alice")->pin, "24680");
    const Reply weak = alice.put("/vmrest/user/credential/pin?newpin=12a", "");
    EXPECT_EQ(weak.status, 400);
    // The refusal carries an XML body with an error code, so a client can tell what was wrong
    // beyond the status.
    EXPECT_EQ(first(weak.body, "/ErrorDetails/errors/code"), "INVALID_PARAMETER");

    // A wrong old password is refused and changes nothing, which is why the next request can still
    // give "alice-pw" as the old one.
    EXPECT_EQ(alice
                  .put("/vmrest/user/credential/"
                       "password?oldpassword=wrong&newpassword=x",
                       "")
                  .status,
              400);
    // Read as a form: an escaped ampersand and plus stay in the value, a bare plus is a space.
    EXPECT_EQ(alice.put("/vmrest/user/credential/password?oldpassword=alice-pw&newpassword=n%26w+x%2By", "").status,
              204);
    // Decoding "n%26w+x%2By" gives "n&w x+y". If the value were split after decoding, the
    // ampersand would cut it down to "n".
    EXPECT_EQ(server->user("alice")->password, "n&w x+y");
    // A new session must be able to sign in with the changed password, which shows that sign-in
    // reads the stored value.
    EXPECT_EQ(Session(*server, "alice", "n&w x+y").signIn.status, 200);
}

TEST_F(VoicemailMailbox, SearchesTheAddressBookInAnyLetterCase) {
    Session alice(*server, "alice", "alice-pw");
    const std::string desk = server->addContact({.displayName = "Front Desk", .smtpAddress = "desk@vm.test"});
    // "Hidden Bob" would match the search for BOB below, so its absence from the result shows that
    // listInDirectory is respected.
    server->addUser({.alias = "hidden", .password = "x", .displayName = "Hidden Bob", .listInDirectory = false});

    const Reply bobs = alice.get("/vmrest/mailbox/addresses?name=BOB");
    ASSERT_EQ(bobs.status, 200);
    EXPECT_EQ(xpath(bobs.body, "/Addresses/Address/DisplayName"), std::vector<std::string>{"Bob Baker"});
    EXPECT_EQ(first(bobs.body, "/Addresses/Address/ObjectId"), users.bob.objectId);
    EXPECT_EQ(first(bobs.body, "/Addresses/Address/DtmfAccessId"), users.bob.extension);
    // "front%20d" decodes to "front d" and matches inside "Front Desk", so the search compares the
    // whole display name, spaces included, and finds contacts as well as users.
    const Reply spaced = alice.get("/vmrest/mailbox/addresses?name=front%20d");
    EXPECT_EQ(xpath(spaced.body, "/Addresses/Address/ObjectId"), std::vector<std::string>{desk});
    EXPECT_TRUE(xpath(alice.get("/vmrest/mailbox/addresses?name=zzz").body, "//Address").empty());
    // Leaving out the name is an error, while a name that matches nobody simply gives an empty
    // list.
    EXPECT_EQ(alice.get("/vmrest/mailbox/addresses").status, 400);
}

// Makes the changes by calling the server directly and not over HTTP, and expects the same kinds
// of event.
TEST_F(VoicemailMailbox, ServerSideChangesAreAnnouncedAsTheChannelNamesThem) {
    const std::string id = server->addMessage("bob", devserver::voiceMessage("Side", addressOf(users.alice)));
    server->markRead("bob", id);
    // The message is already read, so the second call changes nothing and adds no event.
    server->markRead("bob", id);
    server->deleteMessage("bob", id);
    // The message is in the deleted folder at this point, so the event is DELETED_MESSAGE_UNREAD
    // and not the UNREAD_MESSAGE that an inbox message gets.
    server->markRead("bob", id, false);
    server->undeleteMessage("bob", id);
    // announce() adds an event with the given text but does not touch the message, which stays
    // unread.
    server->announce("bob", id, "OPENED_MESSAGE");
    auto sent = devserver::voiceMessage("Mine", addressOf(users.bob));
    sent.folder = devserver::Folder::Sent;
    server->addMessage("bob", sent);  // the sent folder is not announced
    // Eight calls give six events, because the repeated markRead and the sent message add none.
    EXPECT_EQ(eventTexts(*server), (std::vector<std::string>{
                                       "bob NEW_MESSAGE",
                                       "bob SAVED_MESSAGE",
                                       "bob DELETED_MESSAGE",
                                       "bob DELETED_MESSAGE_UNREAD",
                                       "bob DELETED_MESSAGE_UNDELETE",
                                       "bob OPENED_MESSAGE",
                                   }));
    EXPECT_EQ(std::string(eventTypeText(EventType::DeletedMessageUndelete)), "DELETED_MESSAGE_UNDELETE");
    // One unread message remains: it was marked unread while deleted and kept that state when it
    // was restored to the inbox.
    EXPECT_EQ(server->mailbox("bob").unreadInboxCount(), 1u);
}

}  // namespace
}  // namespace vmtest
