#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ModuleFixture.h"
#include "services/VoicemailCompose.h"
#include "services/VoicemailComposeAttachment.h"
#include "systemmonitor/SystemMonitorControl.h"

// Messages that the client sends, replies with and forwards: each passes through the service's Outgoing list and
// leaves it once, sent or with its send error, whatever becomes of the sign-in meanwhile.
namespace e2e {
namespace {

using namespace ZynUnified;
using ZynSystemMonitor::SystemMonitorControl;
using Power = ZynSystemMonitor::PowerEventTypeEnum::PowerEventType;

const std::string kWav = devserver::makeToneWav(std::chrono::milliseconds(300));

TextList listOf(std::vector<std::string> texts) {
    return std::make_shared<std::vector<std::string>>(std::move(texts));
}

class Outgoing : public ModuleFixture {
protected:
    std::string bobAddress() { return server().user("bob")->smtpAddress; }

    std::shared_ptr<VoicemailComposeAttachment> recording() {
        auto attachment = service->createVoicemailComposeAttachment();
        attachment->setAttachmentBytes(kWav.data(), static_cast<unsigned int>(kWav.size()));
        return attachment;
    }

    void send(const std::string& subject, std::shared_ptr<VoicemailComposeAttachment> attachment, int invokerType = 0,
              const std::string& to = {}) {
        service->sendVoicemail(false, false, false, false, subject, std::move(attachment),
                               listOf({to.empty() ? bobAddress() : to}), nullptr, nullptr, invokerType);
    }

    void forward(const std::string& id, const std::string& subject,
                 std::shared_ptr<VoicemailComposeAttachment> attachment) {
        service->forwardVoicemail(voicemail(id), false, false, false, false, subject, std::move(attachment),
                                  listOf({bobAddress()}), nullptr, nullptr);
    }

    // The messages in bob's inbox with that subject.
    std::vector<devserver::Message> bobsMessages(const std::string& subject) {
        std::vector<devserver::Message> found;
        for (const auto& message : server().mailbox("bob").inbox)
            if (message.subject == subject) found.push_back(message);
        return found;
    }

    // Until the Outgoing list has announced `lines`, in this order, and nothing more.
    [[nodiscard]] bool waitForOutgoing(const std::vector<std::string>& lines) {
        return test::waitUntil([&] { return recorder->linesOf("Outgoing") == lines; }) && settled() &&
               recorder->linesOf("Outgoing") == lines && service->getOutgoing()->empty();
    }

    // Lets whatever the sends left behind run, so that a second announcement would show.
    bool settled() {
        settle();
        return true;
    }

    // The operations that the submitted "voicemail_operation" events counted, one event per operation and in order:
    // the key that each set to "true".
    std::vector<std::string> countedOperations() {
        std::vector<std::string> counted;
        for (const auto& event : FrameworkControl::submittedTelemetryEvents(*factory)) {
            if (event.name != "voicemail_operation") continue;
            std::string keys;
            for (const auto& [key, value] : event.strings)
                if (value == "true") keys += (keys.empty() ? "" : " ") + key;
            counted.push_back(keys);
        }
        return counted;
    }
};

TEST_F(Outgoing, AMessageSentByOneUserReachesTheOther) {
    ASSERT_NO_FATAL_FAILURE(signIn({}));

    send("Call me back", recording());
    ASSERT_TRUE(waitForOutgoing({"Outgoing +Call me back", "Outgoing -Call me back sent"})) << recorder->dump();
    const auto received = bobsMessages("Call me back");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].from.displayName, "Alice Archer");
    ASSERT_EQ(received[0].attachments.size(), 1u);
    EXPECT_EQ(received[0].attachments[0].data, kWav);
    EXPECT_EQ(countedOperations(), std::vector<std::string>{"sent"});

    // A reply is sent the same way and counted as one; an unknown invoker type is sent and not counted.
    send("Re: Call me back", recording(), 1);
    send("Odd invoker", recording(), 7);
    ASSERT_TRUE(test::waitUntil([&] { return bobsMessages("Odd invoker").size() == 1; }));
    // The list is empty once the second leaves it; its announcement follows on the services dispatcher.
    ASSERT_TRUE(test::waitUntil([&] { return service->getOutgoing()->empty(); })) << recorder->dump();
    settle();
    EXPECT_EQ(bobsMessages("Re: Call me back").size(), 1u);
    EXPECT_EQ(countedOperations(), (std::vector<std::string>{"sent", "replied"}));
    EXPECT_EQ(recorder->count("Outgoing -Re: Call me back sent"), 1) << recorder->dump();
    EXPECT_EQ(recorder->count("Outgoing -Odd invoker sent"), 1) << recorder->dump();
}

TEST_F(Outgoing, AFailedSendLeavesOutgoingWithItsError) {
    ASSERT_NO_FATAL_FAILURE(signIn({}));

    // The server refuses an unknown recipient; the source refuses a message without audio before asking it.
    send("To nobody", recording(), 0, "nobody@vm1.test");
    ASSERT_TRUE(waitForOutgoing({"Outgoing +To nobody", "Outgoing -To nobody error 24"})) << recorder->dump();
    send("Silent", nullptr);
    ASSERT_TRUE(waitForOutgoing(
        {"Outgoing +To nobody", "Outgoing -To nobody error 24", "Outgoing +Silent", "Outgoing -Silent error 21"}))
        << recorder->dump();
    EXPECT_TRUE(server().mailbox("bob").inbox.empty());
}

TEST_F(Outgoing, ForwardsAVoicemailWithAndWithoutARecording) {
    server().addMessage("alice", voiceMessage("m1", "From Carol"));
    ASSERT_NO_FATAL_FAILURE(signIn({"m1"}));

    forward("m1", "Fwd: plain", nullptr);
    ASSERT_TRUE(waitForOutgoing({"Outgoing +Fwd: plain", "Outgoing -Fwd: plain sent"})) << recorder->dump();
    EXPECT_EQ(countedOperations(), std::vector<std::string>{"forwarded"});

    // A recording goes before the forwarded audio. An attachment without bytes is left out, yet counted.
    forward("m1", "Fwd: with a word", recording());
    ASSERT_TRUE(waitForOutgoing({"Outgoing +Fwd: plain", "Outgoing -Fwd: plain sent", "Outgoing +Fwd: with a word",
                                 "Outgoing -Fwd: with a word sent"}))
        << recorder->dump();
    forward("m1", "Fwd: empty recording", service->createVoicemailComposeAttachment());
    ASSERT_TRUE(test::waitUntil([&] { return recorder->count("Outgoing -Fwd: empty recording sent") == 1; }))
        << recorder->dump();
    EXPECT_EQ(countedOperations(), (std::vector<std::string>{"forwarded", "forwarded", "forwarded_with_recording",
                                                             "forwarded", "forwarded_with_recording"}));

    const auto mailbox = server().mailbox("alice");
    const devserver::Message* fromCarol = mailbox.find("m1");
    ASSERT_NE(fromCarol, nullptr);
    const auto plain = bobsMessages("Fwd: plain");
    const auto withWord = bobsMessages("Fwd: with a word");
    const auto empty = bobsMessages("Fwd: empty recording");
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(withWord.size(), 1u);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(plain[0].attachments.size(), fromCarol->attachments.size());
    ASSERT_EQ(withWord[0].attachments.size(), fromCarol->attachments.size() + 1);
    EXPECT_EQ(withWord[0].attachments[0].data, kWav);
    EXPECT_EQ(empty[0].attachments.size(), fromCarol->attachments.size());

    // Without a voicemail of the model to forward nothing is listed, sent or counted.
    const auto before = recorder->count("Outgoing");
    service->forwardVoicemail(nullptr, false, false, false, false, "Fwd: nothing", nullptr, listOf({bobAddress()}),
                              nullptr, nullptr);
    settle();
    EXPECT_EQ(recorder->count("Outgoing"), before);
    EXPECT_EQ(countedOperations().size(), 5u);
}

TEST_F(Outgoing, ASendWithoutASignInLeavesOutgoingAsNotSent) {
    // Started, but the client has not called init: there is no source to hand the message to.
    ASSERT_NO_FATAL_FAILURE(loadModule());
    ASSERT_NO_FATAL_FAILURE(startFeatureSet());
    send("Too early", recording());
    EXPECT_TRUE(waitForOutgoing({"Outgoing +Too early", "Outgoing -Too early error -1"})) << recorder->dump();
}

TEST_F(Outgoing, ASendWhileSignedOutLeavesOutgoingAsNotSent) {
    ASSERT_NO_FATAL_FAILURE(signIn({}));
    // Suspending signs out; the source stays, stopped, and refuses what it is given.
    SystemMonitorControl::raisePowerEvent(Power::PowerSuspend);
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NotRegistered)) << recorder->dump();

    send("While asleep", recording());
    EXPECT_TRUE(waitForOutgoing({"Outgoing +While asleep", "Outgoing -While asleep error -1"})) << recorder->dump();
    EXPECT_TRUE(server().mailbox("bob").inbox.empty());
}

TEST_F(Outgoing, MessagesCutOffByASignOutStillLeaveOutgoingWithTheirOutcome) {
    server().addMessage("alice", voiceMessage("m1", "From Carol"));
    ASSERT_NO_FATAL_FAILURE(signIn({"m1"}));
    server().rest().addFault("POST", "/vmrest/messages", devserver::Fault::stall(), 2);
    send("In flight", recording());
    forward("m1", "Fwd: in flight", nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return server().rest().stalledCount() == 2; }));

    // The sign-out ends while both uploads are held, and the adapter stops listening to that source.
    SystemMonitorControl::raisePowerEvent(Power::PowerSuspend);
    ASSERT_TRUE(waitForRegisterResult(VoicemailErrorEnum::NotRegistered)) << recorder->dump();
    EXPECT_EQ(recorder->linesOf("Outgoing"),
              (std::vector<std::string>{"Outgoing +In flight", "Outgoing +Fwd: in flight"}));

    server().rest().releaseStalled();
    EXPECT_TRUE(test::waitUntil([&] { return service->getOutgoing()->empty(); })) << recorder->dump();
    settle();
    EXPECT_EQ(recorder->count("Outgoing -In flight sent"), 1) << recorder->dump();
    EXPECT_EQ(recorder->count("Outgoing -Fwd: in flight sent"), 1) << recorder->dump();
    EXPECT_EQ(recorder->count("Outgoing"), 4) << recorder->dump();
    EXPECT_EQ(bobsMessages("In flight").size(), 1u);
    EXPECT_EQ(bobsMessages("Fwd: in flight").size(), 1u);
}

// Destroy drops what the source answers; the client, which still holds the service, sees the message leave
// Outgoing all the same, and nothing it sends afterwards enters the list.
TEST_F(Outgoing, AMessageInFlightAtDestroyStillLeavesOutgoingAndNoneIsListedAfter) {
    ASSERT_NO_FATAL_FAILURE(signIn({}));
    server().rest().addFault("POST", "/vmrest/messages", devserver::Fault::stall());
    send("In flight", recording());
    ASSERT_TRUE(test::waitUntil([&] { return server().rest().stalledCount() == 1; }));

    const auto adapter =
        std::dynamic_pointer_cast<FeatureSetAdapter>(factory->getFeatureSetMap()->getItem(kVoicemailFeatureSet));
    ASSERT_NE(adapter, nullptr);
    returnsPromptly("destroying the feature set during an upload", [&] { adapter->Destroy(); });
    server().rest().releaseStalled();
    ASSERT_TRUE(test::waitUntil([&] { return service->getOutgoing()->empty(); })) << recorder->dump();

    send("After the end", recording());
    settle();
    const auto lines = recorder->linesOf("Outgoing");
    ASSERT_EQ(lines.size(), 2u) << recorder->dump();
    EXPECT_EQ(lines[0], "Outgoing +In flight");
    EXPECT_TRUE(lines[1].starts_with("Outgoing -In flight ")) << lines[1];
    EXPECT_TRUE(service->getOutgoing()->empty());
}

}  // namespace
}  // namespace e2e
