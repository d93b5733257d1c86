/*
 * Checks a broadcast message as a go-between. Requests go from the message to its source, which it
 * refers to weakly, and the outcomes come back through the message's notify methods to its
 * observers. With no living source a request has no effect beyond the log. Whether audio is cached
 * is answered by the store of the source, so the last test uses a real store with the fake source.
 */
#include <gtest/gtest.h>

#include "FakeVoicemailSource.h"
#include "Voicemail/BroadcastMessageImpl.h"
#include "storage/StorageTestSupport.h"
#include "support/LogCapture.h"

namespace {

using sourcetest::FakeVoicemailSource;
using zyn::BroadcastMessage;
using zyn::BroadcastMessageImpl;

// Writes a line for each callback with the values that came with it, so one comparison checks
// order, number and arguments. The list has no lock, and the tests read it straight after the
// notify calls, so they count on being told on the calling thread.
class RecordingObserver : public zyn::BroadcastMessageObserver {
public:
    void broadcastMessageWillFetchAudioAttachments(std::shared_ptr<BroadcastMessage> message) override {
        seen.push_back("will fetch " + message->getObjectId());
    }
    void broadcastMessageDidFetchAudioAttachments(std::shared_ptr<BroadcastMessage> message,
                                                  std::vector<zyn::VoicemailAttachmentPtr> attachments) override {
        seen.push_back("fetched " + std::to_string(attachments.size()) + " " + message->getObjectId());
    }
    void broadcastMessageFetchAudioAttachmentsDidFail(std::shared_ptr<BroadcastMessage>,
                                                      const zyn::ErrorPtr& error) override {
        seen.push_back("fetch failed " + std::to_string(error->getCode()));
    }
    void broadcastMessageDidMarkAsHeard(std::shared_ptr<BroadcastMessage>) override { seen.push_back("heard"); }
    void broadcastMessageMarkedAsHeardDidFail(std::shared_ptr<BroadcastMessage>, const zyn::ErrorPtr&) override {
        seen.push_back("heard failed");
    }
    std::vector<std::string> seen;
};

TEST(BroadcastMessage, StartsEmptyAndKeyedByItsObjectId) {
    const auto message = std::make_shared<BroadcastMessageImpl>();
    EXPECT_EQ(message->getStorageObjectType(), zyn::StorageObjectType::BroadcastMessage);
    EXPECT_EQ(message->getStorageIdentifier(), "");
    EXPECT_TRUE(message->isCacheable());
    // A date that was not set is null and not some default date.
    EXPECT_FALSE(message->getCreationDate());
    EXPECT_FALSE(message->getSource().lock());
    message->setObjectId("b-1");
    EXPECT_EQ(message->getStorageIdentifier(), "b-1");
    // Compares with a separate object that has the same id, so equality does not depend on being
    // the same instance.
    EXPECT_TRUE(message->isEqualTo(storagetest::makeBroadcast("b-1")));
}

// Goes through three states of the source: not set, alive, and gone. The observer is there to show
// that a request alone tells nobody, since the fake source answers none of them.
TEST(BroadcastMessage, AsksItsSourceWhileTheSourceLives) {
    const auto message = storagetest::makeBroadcast("b-1");
    const auto observer = std::make_shared<RecordingObserver>();
    message->addObserver(observer);
    {
        // Each capture has its own block, so the later check that a text is absent cannot be upset
        // by lines from this part.
        test::LogCapture log;
        message->markAsHeard();
        message->fetchAudioAttachments();
        EXPECT_FALSE(message->hasCachedAudioAttachments());
        EXPECT_TRUE(log.contains("Source expired. Unable to mark BroadcastMessage with id  b-1 as heard"));
        EXPECT_TRUE(log.contains(
            "Source expired. Unable to check if cached audio attachments exist for broadcast message with id b-1"));
    }
    auto source = std::make_shared<FakeVoicemailSource>();
    message->setSource(source);
    message->markAsHeard();
    message->fetchAudioAttachments();
    {
        test::LogCapture log;
        EXPECT_FALSE(message->hasCachedAudioAttachments()) << "a source without a store";
        EXPECT_FALSE(log.contains("Checking if storage has cached audio attachements")) << "no store was asked";
    }
    // Exactly two calls: the requests made before there was a source are not kept and sent later,
    // and asking about cached audio is not an operation of the source.
    EXPECT_EQ(source->calls(), (std::vector<std::string>{"markBroadcastMessageAsHeard b-1",
                                                         "fetchAudioAttachmentsForBroadcastMessage b-1"}));
    // The message holds no share in the source, so this destroys it. The next request must cope
    // with the expired reference.
    source.reset();
    message->markAsHeard();
    EXPECT_TRUE(observer->seen.empty());
}

TEST(BroadcastMessage, PassesTheSourcesOutcomesToEachObserverOnce) {
    const auto message = storagetest::makeBroadcast("b-1");
    const auto observer = std::make_shared<RecordingObserver>();
    // Sent while nobody listens. Only one "heard" is expected at the end, so an earlier outcome is
    // not repeated to an observer that joins later.
    message->notifyDidMarkAsHeard();
    message->addObserver(observer);
    // Adding the same observer twice must not double its lines.
    message->addObserver(observer);
    auto gone = std::make_shared<RecordingObserver>();
    message->addObserver(gone);
    // An observer that has been destroyed without being removed is passed over in the
    // notifications that follow.
    gone.reset();
    const auto error = std::make_shared<zyn::Error>("vmrest.ErrorDomain", 5, "");
    message->notifyWillFetchAudioAttachments();
    message->notifyDidFetchAudioAttachments(storagetest::audio({"a"}));
    message->notifyFetchAudioAttachmentsDidFail(error);
    message->notifyDidMarkAsHeard();
    message->notifyMarkedAsHeardDidFail(error);
    message->removeObserver(observer);
    // After the removal this adds no second "heard" to the list.
    message->notifyDidMarkAsHeard();
    EXPECT_EQ(observer->seen,
              (std::vector<std::string>{"will fetch b-1", "fetched 1 b-1", "fetch failed 5", "heard", "heard failed"}));
}

class BroadcastMessageStorageTest : public storagetest::StorageTest {};

// The message has no store of its own and reaches one through its source. The answer changes from
// false to true as soon as the audio is saved, with no notice to the message in between.
TEST_F(BroadcastMessageStorageTest, AnswersFromItsSourcesStoreWhetherItsAudioIsCached) {
    const auto message = storagetest::makeBroadcast("b-1");
    const auto source = std::make_shared<FakeVoicemailSource>();
    const auto store = open();
    // The message goes into the store first, because setStorage is what hands the source to the
    // messages held there.
    store->addVoicemail(message);
    source->setStorage(store);
    EXPECT_EQ(message->getSource().lock(), source) << "the store's messages are given the source";
    // Covers both questions, so the log has to show the answer 0 from before the save and the
    // answer 1 from after it.
    test::LogCapture log;
    EXPECT_FALSE(message->hasCachedAudioAttachments());
    ASSERT_TRUE(store->setAudioAttachmentsforVoicemail(storagetest::audio({"a"}), message));
    EXPECT_TRUE(message->hasCachedAudioAttachments());
    EXPECT_TRUE(
        log.contains("Checking if storage has cached audio attachements : 0 for broadcast message with id b-1"));
    EXPECT_TRUE(
        log.contains("Checking if storage has cached audio attachements : 1 for broadcast message with id b-1"));
}

}  // namespace
