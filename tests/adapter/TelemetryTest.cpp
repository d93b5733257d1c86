/*
 * Checks what the voicemail service reports as telemetry and which messages the adapter counts as
 * received. The first group drives the telemetry object directly: registered as a callback, it
 * fills new events with defaults, and later writes its counts or flags into the current event and
 * marks it for submission. FrameworkControl lets the tests create events and read both the current
 * and the submitted ones. The second group feeds source and model reports to an adapter and reads
 * the received count, which depends on the order of those reports and on the source a message
 * belongs to.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AdapterFixture.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemail.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailServiceTelemetry.h"
#include "framework/FrameworkControl.h"
#include "framework/Telemetry.h"
#include "framework/UnifiedFactory.h"
#include "support/LogCapture.h"

namespace adaptertest {
namespace {

using namespace ZynUnified;

// Uses a factory without an adapter, so the counts and flags come from the test's own calls.
class TelemetryCounts : public ::testing::Test {
protected:
    // Runs after the test body has ended, when its local pointers to the telemetry object are
    // already gone.
    ~TelemetryCounts() override { factory->shutDown(); }

    // Registration comes before any event is created, because the defaults are written when the
    // callback is told of a new event.
    std::shared_ptr<VoicemailServiceTelemetry> registered() {
        auto telemetry = std::make_shared<VoicemailServiceTelemetry>(factory);
        telemetry->RegisterToTelemetryService();
        return telemetry;
    }
    // Keeps the order of submission, which lets a test tell the first event from the second by
    // index.
    std::vector<FrameworkControl::TelemetryEvent> submitted(const std::string& name) {
        std::vector<FrameworkControl::TelemetryEvent> events;
        for (auto& event : FrameworkControl::submittedTelemetryEvents(*factory)) {
            if (event.name == name) events.push_back(std::move(event));
        }
        return events;
    }

    const std::shared_ptr<UnifiedFactory> factory = std::make_shared<UnifiedFactory>();
};

// Counts start as integers at 0 and operation flags as the strings "false", so an event submitted
// without any activity still carries all its keys.
TEST_F(TelemetryCounts, NewEventsOfBothNamesGetTheirDefaultsAndOthersNone) {
    const auto telemetry = registered();
    // Told of an event of another name, it leaves the event alone.
    factory->getService<TelemetryService>()->registerCallback(telemetry, "presence");
    for (const std::string name : {"voicemail", "voicemail_operation", "presence"}) {
        FrameworkControl::createTelemetryEvent(*factory, name);
    }
    const std::map<std::string, std::int32_t> zeros = {
        {"received", 0}, {"inbox_count", 0}, {"secure", 0}, {"secure_played", 0}, {"unsecure_played", 0}};
    EXPECT_EQ(FrameworkControl::currentTelemetryEvent(*factory, "voicemail")->integers, zeros);
    const std::map<std::string, std::string> falses = {{"forwarded", "false"},
                                                       {"forwarded_with_recording", "false"},
                                                       {"sent", "false"},
                                                       {"replied", "false"},
                                                       {"replied_all", "false"}};
    EXPECT_EQ(FrameworkControl::currentTelemetryEvent(*factory, "voicemail_operation")->strings, falses);
    const auto other = FrameworkControl::currentTelemetryEvent(*factory, "presence");
    ASSERT_TRUE(other);
    // "presence" reaches the same callback, so empty maps show that the callback goes by the
    // event's name and does not give its defaults to whatever it is told of.
    EXPECT_TRUE(other->integers.empty() && other->strings.empty());
}

TEST_F(TelemetryCounts, SubmissionWritesTheCountsAndMarksTheEventOnlyOnce) {
    const auto telemetry = registered();
    // The deleted count has no key of its own in the event; it shows only in inbox_count, as total
    // minus deleted: 5 - 2 = 3.
    telemetry->setTotalCount(5);
    telemetry->setDeletedCount(2);
    telemetry->setSecureCount(1);
    telemetry->setReceivedCount(4);
    test::LogCapture log;

    // Received messages count only once the notification channel has started (or failed to).
    telemetry->submitTelemetryData();
    ASSERT_EQ(submitted("voicemail").size(), 1u);
    const auto first = submitted("voicemail")[0].integers;
    // 4 was set above, but counting has not been started yet, so the event reports 0. The second
    // submission, made after startReceivedCounting, writes the 4.
    EXPECT_EQ(first.at("received"), 0);
    EXPECT_EQ(first.at("inbox_count"), 3);
    EXPECT_EQ(first.at("secure"), 1);
    EXPECT_EQ(first.at("secure_played"), 0);

    telemetry->startReceivedCounting();
    telemetry->submitTelemetryData();
    // The event can be marked once, so the second call adds no submission. The refusal is logged
    // with the wording that is also used when the service is missing.
    EXPECT_EQ(submitted("voicemail").size(), 1u);
    EXPECT_EQ(
        log.count("VoicemailServiceTelemetry has no instance of the TelemetryService. No Event could be submitted."),
        1);
    // The counts of the refused submission stay in the current event.
    EXPECT_EQ(FrameworkControl::currentTelemetryEvent(*factory, "voicemail")->integers.at("received"), 4);
}

// Unlike the counts, which wait for submitTelemetryData, a flag is submitted by the very call that
// sets it. Two calls therefore give two events, and the second starts from the defaults again:
// "replied" is back at "false" when "forwarded" is sent.
TEST_F(TelemetryCounts, EachOperationFlagIsMarkedAtOnce) {
    const auto telemetry = registered();
    telemetry->updateAndMarkSubmittableTelemetryBooleanData("replied", "true", "voicemail_operation");
    telemetry->updateAndMarkSubmittableTelemetryBooleanData("forwarded", "true", "voicemail_operation");
    const auto events = submitted("voicemail_operation");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].strings.at("replied"), "true");
    EXPECT_EQ(events[0].strings.at("sent"), "false");
    EXPECT_EQ(events[1].strings.at("forwarded"), "true");
    EXPECT_EQ(events[1].strings.at("replied"), "false");
}

TEST_F(TelemetryCounts, WithoutATelemetryServiceEveryStepWarnsAndCountingGoesOn) {
    // An empty loader makes the factory give no telemetry service. It must be in place before
    // registered(), which already asks for the service.
    FrameworkControl::setLoader(*factory, TypeMap<UnifiedService>::typeName<TelemetryService>(), {});
    test::LogCapture log;
    const auto telemetry = registered();
    EXPECT_TRUE(log.contains(
        "VoicemailServiceTelemetry has no instance of the TelemetryService.  Cannot register as a TelemetryCallback."));
    telemetry->setSecureCount(2);
    telemetry->submitTelemetryData();
    // The line break in the searched text limits the count to the bare message; the longer
    // warnings continue after "TelemetryService" with a full stop and are checked separately.
    EXPECT_EQ(log.count("VoicemailServiceTelemetry has no instance of the TelemetryService\n"), 3);
    EXPECT_TRUE(log.contains("No Event could be submitted."));
    // A missing service costs the report, not the state: the count is still held by the object.
    EXPECT_EQ(telemetry->getSecureCount(), 2);
}

// The adapter's received count, as the reports of two sign-ins reach it on the services dispatcher.
class ReceivedCount : public AdapterFixture {
protected:
    // The observers are made first and the telemetry object is then put into the adapter, so the
    // tests read the same object that the adapter counts into.
    ReceivedCount() {
        Access::makeModelObservers(adapter);
        Access::setTelemetry(*adapter, telemetry);
    }

    // An unread voice message of `source` arrives in the model.
    void arrives(const std::string& id, const std::shared_ptr<zyn::VoicemailSource>& source, bool read = false) {
        auto message = std::make_shared<zyn::VMRESTMessage>();
        message->setMsgId(id);
        message->setMsgType("Voice");
        message->setFolder("Inbox");
        message->setRead(read);
        auto voicemail = std::make_shared<zyn::KuvoVMRESTVoicemail>();
        voicemail->setMessage(message);
        voicemail->setDataFromMessage(message);
        // The source decides whether the message is news: the adapter must know if that source's
        // first load has ended.
        voicemail->setSource(source);
        // Called directly, in place of the manager's own notification, so the count can be read as
        // soon as the call returns.
        adapter->voicemailManagerDidAddVoicemails(nullptr, {voicemail});
    }

    // Built from the base fixture's factory, and ready before the constructor's body hands it to
    // the adapter. It is not registered as a callback, since only its count is read here.
    const std::shared_ptr<VoicemailServiceTelemetry> telemetry = std::make_shared<VoicemailServiceTelemetry>(factory);
};

TEST_F(ReceivedCount, CountsOnlyWhatArrivesAfterTheChannelStartedAndTheSourcesFirstLoadEnded) {
    const std::shared_ptr<zyn::VoicemailSource> first = zyn::KuvoVMRESTVoicemailSource::create();
    // The channel may start while the first load is still coming in.
    adapter->voicemailSourceDidStartNotification(first);
    arrives("loaded", first);
    // The channel has started but the load has not ended, and one of the two is not enough.
    EXPECT_EQ(telemetry->getReceivedCount(), 0);
    adapter->voicemailSourceDidFinishFetchingVoicemails(first);
    arrives("new", first);
    arrives("heard", first, true);
    // "new" is the one that counts: "loaded" came too early, and "heard" had already been read
    // when it arrived.
    EXPECT_EQ(telemetry->getReceivedCount(), 1);

    // The next sign-in's source loads the mailbox anew: its load is no news either, and a late end-of-load report
    // of the first source does not make it news.
    const std::shared_ptr<zyn::VoicemailSource> second = zyn::KuvoVMRESTVoicemailSource::create();
    adapter->voicemailSourceDidStartNotification(second);
    adapter->voicemailSourceDidFinishFetchingVoicemails(first);
    arrives("reloaded", second);
    // Shows two things at once: the 1 from the first sign-in is not carried over, and the first
    // source's end-of-load report did not open counting for the second. Were that report taken for
    // the second source's, "reloaded" would make this 1.
    EXPECT_EQ(telemetry->getReceivedCount(), 0);
    adapter->voicemailSourceDidFinishFetchingVoicemails(second);
    arrives("newer", second);
    EXPECT_EQ(telemetry->getReceivedCount(), 1);
}

}  // namespace
}  // namespace adaptertest
