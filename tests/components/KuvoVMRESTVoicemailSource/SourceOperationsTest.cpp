/*
 * Drives a source against the fixture's test server and compares what the recorders heard with
 * what the server's mailbox and the store hold afterwards. Several tests plant a fault that
 * answers one request with 500, make the call, wait for the failure callback and make the same
 * call again, which goes through because the fault is used up. The fixture's recorder hears the
 * source, while a MessageRecorder added to a voicemail or broadcast hears that object alone.
 * Results can come from worker threads, so the tests wait for a recorded line or an idle pool
 * before they check. Steps within a test build on the mailbox that earlier steps left, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "Voicemail/BroadcastMessageImpl.h"
#include "Voicemail/VoicemailContactSearch.h"
#include "runtime/ScopeExit.h"
#include "support/LogCapture.h"
#include "support/VoicemailSourceFixture.h"

// Every operation of a started source reaches the server and ends in its success callback, or, when the server
// refuses, in its failure callback with nothing changed.
namespace test {
namespace {

using devserver::Fault;

// The request that an operation makes, to refuse it once.
struct Request {
    const char* method;
    // The beginning of the requested path is enough: the inbox case names the folder, though its
    // listing is requested under the folder's /messages.
    std::string path;
};

// Adds to the shared fixture a wav file to upload and a way to refuse a single request.
class SourceOperations : public VoicemailSourceTest {
protected:
    void SetUp() override {
        VoicemailSourceTest::SetUp();
        wav = makeWav("greeting.wav");
    }

    // Writes 300 ms of tone under the fixture's directory and returns the path, which is what the
    // source's upload calls take. The tests read the same file back to compare it byte for byte
    // with what the server holds.
    std::string makeWav(const std::string& name) {
        const std::string path = directory / name;
        writeFile(path, devserver::makeToneWav(std::chrono::milliseconds(300)));
        return path;
    }

    // The fault is spent on the first request that matches it. The repeated call therefore
    // succeeds without clearFaults, and a fault that no request met would stay to hit a later
    // case.
    void refuseOnce(const Request& request) {
        server->rest().addFault(request.method, request.path, Fault::respond(500));
    }

    // One file serves as the recorded name and as both greetings, so each fetch is compared with
    // the content that the case before it uploaded.
    std::string wav;
};

// One source and one mailbox serve the whole table. A setter must stay ahead of the fetch that
// reads its value back, and the two fetchIsAlternateGreetingEnabled cases must stay behind the
// enable and the disable whose results they expect.
TEST_F(SourceOperations, RunsEachMailboxOperationToItsSuccessOrItsFailure) {
    startSource();
    // Each part has its own digit so that a swapped field shows. The enable case expects the
    // server to hold 2030-1-2 3:4:5.6, so the parts are sent without leading zeros and the last
    // one follows the dot.
    const auto expiry = std::make_shared<zyn::VoicemailDate>(2030, 1, 2, 3, 4, 5, 6);
    struct Case {
        const char* name;
        std::function<void()> call;
        // The request to refuse in the first round; it must be one that the call really makes, or
        // the wait for the failure callback runs out.
        Request request;
        const char* success;
        // Null when no refusal is tried, as for fetchSentMessagesOnDemand; the loop then goes
        // straight to the call that succeeds.
        const char* failure;
        // Runs on the test's thread once the success line is recorded, and looks at the server's
        // mailbox or at what the recorder kept from the callback.
        std::function<void()> check;
    };
    const std::string greetings = "/vmrest/user/greetings/";
    const std::vector<Case> cases{
        {"setRecordedName",
         [&] { source->setRecordedName(wav); },
         {"PUT", "/vmrest/user/voicename"},
         "didSetRecordedName",
         "setRecordedNameDidFail",
         [&] { EXPECT_EQ(server->mailbox("alice").recordedName, readFile(wav)); }},
        {"fetchRecordedName",
         [&] { source->fetchRecordedName(); },
         {"GET", "/vmrest/user/voicename"},
         "didFetchRecordedName",
         "fetchRecordedNameDidFail",
         [&] { EXPECT_EQ(recorder->audio.get()->view(), readFile(wav)); }},
        {"setStandardGreeting",
         [&] { source->setStandardGreeting(wav); },
         {"PUT", greetings + "Standard/greetingstreamfiles/1033"},
         "didSetStandardGreeting",
         "setStandardGreetingDidFail",
         [&] { EXPECT_EQ(server->mailbox("alice").standardGreeting, readFile(wav)); }},
        {"fetchStandardGreeting",
         [&] { source->fetchStandardGreeting(); },
         {"GET", greetings + "Standard/greetingstreamfiles/1033"},
         "didFetchStandardGreeting",
         "fetchStandardGreetingDidFail",
         [&] { EXPECT_EQ(recorder->audio.get()->view(), readFile(wav)); }},
        {"setAlternateGreeting",
         [&] { source->setAlternateGreeting(wav); },
         {"PUT", greetings + "Alternate/greetingstreamfiles/1033"},
         "didSetAlternateGreeting",
         "setAlternateGreetingDidFail",
         [&] { EXPECT_EQ(server->mailbox("alice").alternateGreeting, readFile(wav)); }},
        {"fetchAlternateGreeting",
         [&] { source->fetchAlternateGreeting(); },
         {"GET", greetings + "Alternate/greetingstreamfiles/1033"},
         "didFetchAlternateGreeting",
         "fetchAlternateGreetingDidFail",
         [&] { EXPECT_EQ(recorder->audio.get()->view(), readFile(wav)); }},
        {"enableAlternateGreeting",
         [&] { source->enableAlternateGreeting(expiry); },
         {"PUT", greetings + "Alternate"},
         "didEnableAlternateGreeting",
         "enableAlternateGreetingDidFail",
         [&] { EXPECT_EQ(server->mailbox("alice").alternateGreetingExpires, "2030-1-2 3:4:5.6"); }},
        {"fetchIsAlternateGreetingEnabled (on)",
         [&] { source->fetchIsAlternateGreetingEnabled(); },
         {"GET", greetings + "Alternate"},
         "didFetchIsAlternateGreetingEnabled true",
         "fetchIsAlternateGreetingEnabledDidFail",
         [] {}},
        {"disableAlternateGreeting",
         [&] { source->disableAlternateGreeting(); },
         {"PUT", greetings + "Alternate"},
         "didDisableAlternateGreeting",
         "disableAlternateGreetingDidFail",
         [&] { EXPECT_EQ(server->mailbox("alice").alternateGreetingExpires, "1972-01-01 00:00:00.0"); }},
        {"fetchIsAlternateGreetingEnabled (off)",
         [&] { source->fetchIsAlternateGreetingEnabled(); },
         {"GET", greetings + "Alternate"},
         "didFetchIsAlternateGreetingEnabled false",
         "fetchIsAlternateGreetingEnabledDidFail",
         [] {}},
        {"fetchMailboxInfo",
         [&] { source->fetchMailboxInfo(); },
         {"GET", "/vmrest/mailbox"},
         "didFetchMailboxInfo",
         "fetchMailboxInfoDidFail",
         [&] { EXPECT_NE(recorder->mailboxInfo.get(), nullptr); }},
        {"reloadVoicemails",
         [&] { source->reloadVoicemails(); },
         {"GET", "/vmrest/mailbox/folders/inbox"},
         "didUpdate",
         "updateDidFail",
         [] {}},
        {"fetchSentMessagesOnDemand",
         [&] { source->fetchSentMessagesOnDemand(); },
         {"GET", "/vmrest/mailbox/folders/sent"},
         "didUpdate",
         nullptr,
         [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.failure) {
            // Lines of the start or of an earlier case would satisfy the waits at once. For
            // example, the didUpdate of reloadVoicemails would pass for that of
            // fetchSentMessagesOnDemand.
            recorder->clear();
            refuseOnce(c.request);
            c.call();
            ASSERT_TRUE(recorder->waitFor(c.failure)) << recorder->dump();
            EXPECT_EQ(recorder->error.get()->getDomain(), "vmrest.ErrorDomain");
            // A refused call must report its failure alone, without a success line before it.
            EXPECT_EQ(recorder->count(c.success), 0);
        }
        recorder->clear();
        c.call();
        ASSERT_TRUE(recorder->waitFor(c.success)) << recorder->dump() << refusals();
        c.check();
    }
    // Every request was one that the server takes.
    EXPECT_EQ(refusals(), "");
}

// Each row is made twice, refused and then accepted. A row's changed() must be false when the row
// begins, so the rows come in pairs that undo each other: markUnread can only be seen to work
// because markRead went before it.
TEST_F(SourceOperations, ChangesAVoicemailOnlyOnceTheServerHasAccepted) {
    const std::string id = addVoicemail("Call me back");
    startSource();
    // The server's events would change the voicemail too, in their own time.
    ASSERT_TRUE(waitForChannel());
    // The channel is waited for first so that there is a subscription to end. From here on, a
    // change of the voicemail comes from the operation under test, and the counts of didChange are
    // exact.
    server->expireSubscriptions();
    const auto voicemail = stored(id);
    ASSERT_NE(voicemail, nullptr);
    auto messages = std::make_shared<MessageRecorder>();
    voicemail->addObserver(messages);
    const std::string path = "/vmrest/messages/" + id;
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* method;
        std::function<bool()> changed;
        // How many didChange the accepted call adds: one for the read state and for deleting or
        // undeleting, none for the priority.
        int changes;         // of the voicemail's own observers
        // The unqualified method name. Both markRead and markUnread end in setRead, and the other
        // two pairs share a worker in the same way.
        const char* worker;  // that logs the refusal
    };
    // Returns a copy of the message, because a lambda's deduced return type drops the reference.
    // The message has to exist when this runs: a first delete only moves it to the deleted folder,
    // where find still returns it.
    const auto onServer = [&] { return *server->mailbox("alice").find(id); };
    const std::vector<Case> cases{
        {"markRead", [&] { voicemail->markRead(); }, "PUT", [&] { return voicemail->isRead() && onServer().read; }, 1,
         "setRead"},
        {"markUnread", [&] { voicemail->markUnread(); }, "PUT",
         [&] { return !voicemail->isRead() && !onServer().read; }, 1, "setRead"},
        {"markPriorityUrgent", [&] { voicemail->markPriorityUrgent(); }, "PUT",
         [&] { return voicemail->isUrgent() && onServer().priority == devserver::Priority::Urgent; }, 0, "setUrgent"},
        {"markPriorityNormal", [&] { voicemail->markPriorityNormal(); }, "PUT",
         [&] { return !voicemail->isUrgent() && onServer().priority == devserver::Priority::Normal; }, 0, "setUrgent"},
        {"deleteVoicemail", [&] { voicemail->deleteVoicemail(); }, "DELETE",
         [&] { return voicemail->isDeleted() && onServer().folder == devserver::Folder::Deleted; }, 1, "setDeleted"},
        {"undeleteVoicemail", [&] { voicemail->undeleteVoicemail(); }, "POST",
         [&] { return !voicemail->isDeleted() && onServer().folder == devserver::Folder::Inbox; }, 1, "setDeleted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = messages->count("didChange");
        server->rest().addFault(c.method, path, Fault::respond(500));
        std::string logged;
        {
            // The capture covers the refused call alone, so the function found for the failure
            // text is the one that handled this refusal. The text is read as soon as the observer
            // has heard, which relies on the worker logging before it tells its observers.
            LogCapture log;
            c.call();
            ASSERT_TRUE(messages->waitFor("changeDidFail", 1));
            logged = log.functionOf("::Failed  with error:  ");
        }
        EXPECT_EQ(logged, std::string("zyn::KuvoVMRESTVoicemailSource::") + c.worker);
        EXPECT_EQ(messages->count("changeDidFail vmrest.ErrorDomain"), 1);
        EXPECT_FALSE(c.changed());
        EXPECT_EQ(messages->count("didChange"), before);
        c.call();
        ASSERT_TRUE(waitUntil(c.changed));
        // changed() can turn true while the worker has yet to tell the observers. Only when the
        // pool is idle is the count of didChange final, and a surplus one would show as well.
        waitForIdlePool();
        EXPECT_EQ(messages->count("didChange"), before + c.changes);
        EXPECT_EQ(messages->count("changeDidFail"), 1);
        // A new recorder starts with no lines. With the old one, the failure recorded in this row
        // would satisfy the next row's wait for its first changeDidFail before that refusal had
        // arrived.
        messages = std::make_shared<MessageRecorder>();
        voicemail->addObserver(messages);
    }
    // The store followed: the next connect reads the last state back.
    const auto reopened = storage->open();
    const auto copy = std::dynamic_pointer_cast<zyn::KuvoVMRESTVoicemail>(*reopened->getVoicemails().begin());
    // The rows markUnread and undeleteVoicemail were the last to touch these two states, so the
    // row read from the file must be unread and live.
    EXPECT_FALSE(copy->isDeleted());
    EXPECT_FALSE(copy->isRead());
}

// Makes the same fetch three times: refused, answered by the server, and answered from the store.
// The second leaves the audio in the store, which the third depends on.
TEST_F(SourceOperations, FetchesAudioWithItsTranscriptionAndAnswersLaterFetchesFromTheStore) {
    const std::string id =
        server->addMessage("alice", devserver::voiceMessage("Transcribed", {"Carol Caller", "carol@outside.test"},
                                                            std::chrono::milliseconds(200), "call me back"));
    startSource();
    const auto voicemail = stored(id);
    ASSERT_NE(voicemail, nullptr);
    const auto messages = std::make_shared<MessageRecorder>();
    voicemail->addObserver(messages);

    // The audio fetch begins with the message's own record, so refusing that record fails the
    // whole fetch. Nothing may be cached by it, or the next fetch would not go to the server.
    server->rest().addFault("GET", "/vmrest/messages/" + id, Fault::respond(500));
    voicemail->fetchAudioAttachments();
    ASSERT_TRUE(messages->waitFor("fetchDidFail"));
    EXPECT_FALSE(voicemail->hasCachedAudioAttachments());

    voicemail->fetchAudioAttachments();
    ASSERT_TRUE(messages->waitFor("didFetch"));
    auto attachments = messages->attachments.get();
    // The message has two parts, text and wav, yet one attachment arrives: it carries the wav's
    // data together with the transcription taken from the text.
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_TRUE(attachments[0]->isTranscription());
    EXPECT_EQ(attachments[0]->getTranscription(), "call me back");
    EXPECT_EQ(attachments[0]->getData()->view(), server->mailbox("alice").find(id)->attachments.back().data);
    EXPECT_EQ(voicemail->getAudioAttachmentsFetchProgress(), 1.0);
    EXPECT_TRUE(voicemail->hasCachedAudioAttachments());

    // From the store, on this thread, without a request: the audio alone.
    const auto requests = requestsTo("/vmrest/messages/" + id).size();
    voicemail->fetchAudioAttachments();
    // Checked without waiting, because a fetch answered from the store calls its observers before
    // it returns.
    EXPECT_EQ(messages->count("didFetch"), 2);
    // The two are those of the refused and the accepted fetch; an answer from the store announces
    // no willFetch.
    EXPECT_EQ(messages->count("willFetch"), 2);
    EXPECT_EQ(requestsTo("/vmrest/messages/" + id).size(), requests);
    attachments = messages->attachments.get();
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_FALSE(attachments[0]->isTranscription());

    // The locations list every part.
    server->rest().addFault("GET", "/vmrest/messages/" + id, Fault::respond(500));
    // The cached audio does not answer this call: it asks the server for the message again, which
    // is why the fault planted just before makes it fail.
    voicemail->fetchAttachmentURI();
    ASSERT_TRUE(messages->waitFor("fetchURIsDidFail"));
    voicemail->fetchAttachmentURI();
    ASSERT_TRUE(messages->waitFor("didFetchURIs"));
    const auto uris = messages->uris.get();
    ASSERT_EQ(uris.size(), 2u);
    EXPECT_EQ(uris[0]->getContentType(), "text/plain");
    EXPECT_EQ(uris[1]->getContentType(), "audio/wav");
}

TEST_F(SourceOperations, KeepsNoAudioOfASecureVoicemail) {
    auto message = devserver::voiceMessage("Secret", {"Carol Caller", "carol@outside.test"});
    message.secure = true;
    const std::string id = server->addMessage("alice", std::move(message));
    startSource();
    const auto voicemail = stored(id);
    ASSERT_NE(voicemail, nullptr);
    const auto messages = std::make_shared<MessageRecorder>();
    voicemail->addObserver(messages);
    voicemail->fetchAudioAttachments();
    ASSERT_TRUE(messages->waitFor("didFetch"));
    // The second fetch is what proves that nothing was kept. It announces willFetch again, so two
    // fetches give two, where stored audio would have left the count at one.
    voicemail->fetchAudioAttachments();
    ASSERT_TRUE(messages->waitFor("didFetch", 2));
    EXPECT_EQ(messages->count("willFetch"), 2);
    EXPECT_FALSE(voicemail->hasCachedAudioAttachments());
}

TEST_F(SourceOperations, MarksABroadcastHeardAndFetchesItsAudio) {
    const std::string id = server->addBroadcast({});
    startSource();
    const auto broadcasts = source->getStorage()->getBroadcastMessages();
    ASSERT_EQ(broadcasts.size(), 1u);
    const auto broadcast = std::dynamic_pointer_cast<zyn::BroadcastMessageImpl>(*broadcasts.begin());
    const auto messages = std::make_shared<MessageRecorder>();
    broadcast->addObserver(messages);

    // Refuses the audio itself, which for a broadcast comes from the voice files and not from a
    // message record.
    server->rest().addFault("GET", "/vmrest/voicefiles/", Fault::respond(500));
    broadcast->fetchAudioAttachments();
    ASSERT_TRUE(messages->waitFor("fetchDidFail"));
    broadcast->fetchAudioAttachments();
    ASSERT_TRUE(messages->waitFor("didFetch"));
    EXPECT_EQ(broadcast->getAudioAttachmentsFetchProgress(), 1.0);
    EXPECT_TRUE(broadcast->hasCachedAudioAttachments());
    broadcast->fetchAudioAttachments();
    // As with a voicemail, the third fetch is answered from the store before the call returns:
    // didFetch reaches two while willFetch stays at the two fetches that went to the server.
    EXPECT_EQ(messages->count("didFetch"), 2);
    EXPECT_EQ(messages->count("willFetch"), 2);

    server->rest().addFault("POST", "/vmrest/mailbox/broadcastmessages/" + id, Fault::respond(500));
    broadcast->markAsHeard();
    ASSERT_TRUE(messages->waitFor("markAsHeardDidFail"));
    EXPECT_TRUE(server->mailbox("alice").heardBroadcasts.empty());
    // Two recorders are at work: the broadcast's own observer hears didMarkAsHeard, while the
    // removal from the list is told to the source's recorder. Clearing that one leaves only lines
    // that follow the accepted call.
    recorder->clear();
    broadcast->markAsHeard();
    ASSERT_TRUE(messages->waitFor("didMarkAsHeard"));
    // A heard broadcast is no longer listed.
    ASSERT_TRUE(recorder->waitFor("didRemoveBroadcasts " + id));
    EXPECT_EQ(server->mailbox("alice").heardBroadcasts, std::vector<std::string>{id});
    EXPECT_TRUE(source->getStorage()->getBroadcastMessages().empty());
}

// Goes from compositions turned down locally, through a refused request, to an accepted one, first
// for sending and then for forwarding.
TEST_F(SourceOperations, SendsAndForwardsAndThenListsTheSentFolder) {
    const std::string id = addVoicemail("To be forwarded");
    startSource();
    const auto composition = std::make_shared<zyn::VoicemailCompose>();
    composition->setSubject("Hello Bob");
    composition->setTo({"bob@vm.test"});
    auto audio = std::make_shared<zyn::VoicemailComposeAttachment>();
    audio->setData(std::make_shared<zyn::Data>(devserver::makeToneWav(std::chrono::milliseconds(200))));

    // Checked before anything is sent.
    source->sendVoicemail(composition);
    ASSERT_TRUE(recorder->waitFor("sendDidFail vmrest.ErrorDomain 20 attachment not found"));
    const auto nobody = std::make_shared<zyn::VoicemailCompose>();
    source->sendVoicemail(nobody);
    // This composition lacks audio as well as a recipient, yet the error is 19 and not 20, so the
    // recipients are checked before the attachment.
    ASSERT_TRUE(recorder->waitFor("sendDidFail vmrest.ErrorDomain 19 recipient address information not found"));
    EXPECT_EQ(recorder->composition.get(), nobody);
    source->forwardVoicemail(stored(id), nobody);
    ASSERT_TRUE(recorder->waitFor("forwardDidFail vmrest.ErrorDomain 19"));
    for (const auto& request : requestsTo("/vmrest/messages")) EXPECT_NE(request.method, "POST");

    composition->setAttachment(audio);
    server->rest().addFault("POST", "/vmrest/messages/", Fault::respond(500));
    source->sendVoicemail(composition);
    ASSERT_TRUE(recorder->waitFor("sendDidFail vmrest.ErrorDomain 4"));
    recorder->clear();
    source->sendVoicemail(composition);
    ASSERT_TRUE(recorder->waitFor("didSend"));
    EXPECT_EQ(recorder->composition.get(), composition);
    ASSERT_EQ(server->mailbox("alice").sent.size(), 1u);
    const std::string sent = server->mailbox("alice").sent[0].id;
    // No refresh is asked for here: the send itself leads to a listing of the sent folder. That
    // runs after didSend, so the store has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return stored(sent) != nullptr; })) << recorder->dump();
    EXPECT_EQ(stored(sent)->getFolderName(), "Sent");

    // Forwarding needs no audio of its own.
    const auto forwarding = std::make_shared<zyn::VoicemailCompose>();
    forwarding->setTo({"bob@vm.test"});
    server->rest().addFault("POST", "/vmrest/messages", Fault::respond(500));
    source->forwardVoicemail(stored(id), forwarding);
    ASSERT_TRUE(recorder->waitFor("forwardDidFail vmrest.ErrorDomain 4"));
    source->forwardVoicemail(stored(id), forwarding);
    ASSERT_TRUE(recorder->waitFor("didForward"));
    EXPECT_EQ(recorder->composition.get(), forwarding);
    ASSERT_TRUE(waitUntil([&] { return server->mailbox("alice").sent.size() == 2; }));
    // The entry at 0 is the message sent earlier; the forwarded one is added behind it, hence the
    // wait for a size of two before this index is read.
    const std::string forwarded = server->mailbox("alice").sent[1].id;
    ASSERT_TRUE(waitUntil([&] { return stored(forwarded) != nullptr; })) << recorder->dump();
}

// Holds the connect inside its making of the store, when the source already counts as started, until released.
class HeldStorageProvider : public TestStorageProvider {
public:
    using TestStorageProvider::TestStorageProvider;
    // The flag is raised before the wait, so the test can tell that the connect has arrived here.
    // Once released, the future stays ready and any later call passes straight through.
    zyn::VoicemailStoragePtr provideStorage() override {
        entered = true;
        released_.wait();
        return TestStorageProvider::provideStorage();
    }
    void letGo() {
        // Both the test's body and its scope exit call this, and a second set_value on the same
        // promise would throw.
        std::call_once(opened_, [&] { release_.set_value(); });
    }
    // Written on the connecting worker and polled from the test's thread.
    std::atomic<bool> entered = false;

private:
    std::once_flag opened_;
    std::promise<void> release_;
    // Members are initialised in the order of their declaration, so this must stay below release_,
    // from which it takes its future.
    std::shared_future<void> released_ = release_.get_future().share();
};

// A send needs no store, but listing the sent folder afterwards does. With the connect held, the
// send must succeed and the source must not become invalid; the sent message then enters the store
// with the first load.
TEST_F(SourceOperations, LeavesTheSentListingOfASendBeforeTheStoreToTheFirstLoad) {
    const auto held = std::make_shared<HeldStorageProvider>(directory.path(), "alice");
    source = makeSource();
    source->setStorageProvider(held);
    // A failed ASSERT returns from the body at once. Without this the worker would stay blocked in
    // provideStorage, and whatever waits for the pool after the test would wait for it too.
    const zyn::ScopeExit releaseConnect([&] { held->letGo(); });
    source->start();
    ASSERT_TRUE(waitUntil([&] { return held->entered.load(); }));
    ASSERT_TRUE(source->isStarted());
    ASSERT_EQ(source->getStorage(), nullptr);

    const auto composition = std::make_shared<zyn::VoicemailCompose>();
    composition->setTo({"bob@vm.test"});
    auto audio = std::make_shared<zyn::VoicemailComposeAttachment>();
    audio->setData(std::make_shared<zyn::Data>(devserver::makeToneWav(std::chrono::milliseconds(200))));
    composition->setAttachment(audio);
    source->sendVoicemail(composition);
    ASSERT_TRUE(recorder->waitFor("didSend")) << recorder->dump();
    // Whatever the send queued has run: only the held connect is left.
    const auto pool = zyn::VoicemailUtils::getInstance();
    // didSend can come before follow-up work has finished. Waiting until one task is left makes
    // the check below cover that work, where an early look could miss a didBecomeInvalid still to
    // come.
    ASSERT_TRUE(waitUntil([&] { return pool->getActiveTaskCount() == 1; }));
    const auto lines = recorder->lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("didBecomeInvalid"); }),
              0)
        << recorder->dump();

    held->letGo();
    ASSERT_TRUE(recorder->waitFor("didFinishFetching")) << recorder->dump();
    ASSERT_EQ(server->mailbox("alice").sent.size(), 1u);
    // No further wait is needed: the first load includes the sent folder, and didFinishFetching is
    // told after its messages are in the store.
    const auto sent = stored(server->mailbox("alice").sent[0].id);
    ASSERT_NE(sent, nullptr) << recorder->dump();
    EXPECT_EQ(sent->getFolderName(), "Sent");
}

// Hears the outcome of each search.
class SearchListener : public zyn::VoicemailContactSearchListener {
public:
    // Packs an outcome into one line of query, error text and number of contacts, so that two
    // contacts found for Dana read "Dana no error 2".
    void voicemailContactSearchComplete(const std::string& query, const zyn::ErrorPtr& error,
                                        const std::vector<zyn::VoicemailContactPtr>& contacts) override {
        outcomes.with(
            [&](auto& all) { all.push_back(query + " " + errorText(error) + " " + std::to_string(contacts.size())); });
    }
    // Guarded because the searches can complete on another thread while the test polls the size.
    zyn::Guarded<std::vector<std::string>> outcomes;
};

// Three contacts match the query but the search is created with a limit of 2, so the accepted
// search must report 2 and not 3.
TEST_F(SourceOperations, SearchesTheAddressBookOfItsServer) {
    for (const char* name : {"Dana One", "Dana Two", "Dana Three"}) server->addContact({name, "dana@outside.test"});
    startSource();
    EXPECT_EQ(source->getTransportProtocol(), 0);
    const auto search = source->createContactSearch(2);
    ASSERT_NE(search, nullptr);
    const auto listener = std::make_shared<SearchListener>();
    search->addListener(listener);
    server->rest().addFault("GET", "/vmrest/mailbox/addresses", Fault::respond(500));
    search->search("Dana");
    // The first outcome is awaited before the second search begins, which fixes the order: the
    // refused search is at index 0 and the accepted one at index 1.
    ASSERT_TRUE(waitUntil([&] { return listener->outcomes.get().size() == 1; }));
    search->search("Dana");
    ASSERT_TRUE(waitUntil([&] { return listener->outcomes.get().size() == 2; }));
    const auto outcomes = listener->outcomes.get();
    EXPECT_TRUE(outcomes[0].starts_with("Dana vmrest.ErrorDomain")) << outcomes[0];
    EXPECT_EQ(outcomes[1], "Dana no error 2");
}

}  // namespace
}  // namespace test
