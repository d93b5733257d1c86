/*
 * Drives the adapter's voicemail and broadcast models with component objects built here, then
 * compares what the model holds, what the service counts and what listeners heard. A test builds
 * messages, reports them through an observer and calls settle, so the queued tasks have run before
 * it looks at the result. Calling hold first keeps those tasks waiting, which lets a test change
 * the component between a report and its handling. The fixture's listeners write into shared
 * records that are read once the queue is drained. Tables of cases cover the counts and the secure
 * audio policy; single tests cover the rest.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AdapterFixture.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemail.h"
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemailSource.h"
#include "VMREST/VMRESTErrors.h"
#include "Voicemail/BroadcastMessageImpl.h"
#include "featuresets/adapters/VoicemailAdapter/observers/BroadcastMessageObserverFromZyn.h"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailManagerObserver.h"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailObserverFromZyn.h"
#include "featuresets/adapters/VoicemailAdapter/observers/VoicemailSourceObserver.h"
#include "services/VoicemailAttachment.h"
#include "services/VoicemailAttachmentData.h"
#include "services/impl/BroadcastMessageImpl.h"
#include "services/impl/VoicemailImpl.h"
#include "services/impl/VoicemailServiceImpl.h"
#include "support/LogCapture.h"

// The adapter's voicemail and broadcast models as the component's reports reach them: through the adapter's
// observers and the services dispatcher, in whatever order the component's threads make them.
namespace ZynUnified {
namespace {

using adaptertest::Access;

// Values are given in the order total, unread, deleted, so {2, 1, 1} means two voicemails, one
// unread and one deleted. The defaulted comparison lets a single EXPECT_EQ check all three fields.
struct Counts {
    unsigned int total = 0;
    unsigned int unread = 0;
    unsigned int deleted = 0;
    bool operator==(const Counts&) const = default;
};

// GoogleTest finds this operator through the namespace of Counts and uses it to print both sides
// of a failed comparison by field name.
std::ostream& operator<<(std::ostream& out, const Counts& counts) {
    return out << "{total " << counts.total << ", unread " << counts.unread << ", deleted " << counts.deleted << "}";
}

// Deletion has no flag of its own on the message: the folder name carries it, "Deleted" or
// "Inbox". The same message is both attached to the voicemail and used to fill in its data.
std::shared_ptr<zyn::KuvoVMRESTVoicemail> componentVoicemail(const std::string& id, const std::string& type, bool read,
                                                             bool deleted, bool secure = false) {
    auto message = std::make_shared<zyn::VMRESTMessage>();
    message->setMsgId(id);
    message->setMsgType(type);
    message->setRead(read);
    message->setFolder(deleted ? "Deleted" : "Inbox");
    message->setSecure(secure);
    auto made = std::make_shared<zyn::KuvoVMRESTVoicemail>();
    made->setMessage(message);
    made->setDataFromMessage(message);
    return made;
}

// Sets nothing but the object id. Two calls with the same id give two separate objects that name
// one message, which the broadcast test relies on.
std::shared_ptr<zyn::BroadcastMessageImpl> componentBroadcast(const std::string& id) {
    auto made = std::make_shared<zyn::BroadcastMessageImpl>();
    made->setObjectId(id);
    return made;
}

// Makes one attachment per clip and keeps their order, so a test can read the clips back by index.
std::vector<zyn::VoicemailAttachmentPtr> audio(const std::vector<std::string>& clips) {
    std::vector<zyn::VoicemailAttachmentPtr> attachments;
    for (const auto& clip : clips) {
        auto attachment = std::make_shared<zyn::SimpleVoicemailAttachment>();
        attachment->setData(std::make_shared<zyn::Data>(clip));
        attachments.push_back(attachment);
    }
    return attachments;
}

// An attachment without data reads as an empty string. The size is passed explicitly because audio
// bytes need not end in a zero and may contain one.
std::string bytesOf(const std::shared_ptr<VoicemailAttachment>& attachment) {
    const auto data = attachment->getData();
    return data ? std::string(reinterpret_cast<const char*>(data->getBytes()), data->getSize()) : "";
}

// One adapter with its factory and voicemail service. The component's reports go through the adapter's own
// observer classes, so each becomes a task on the services dispatcher, as in the module.
class ModelTest : public adaptertest::AdapterFixture {
protected:
    // The member initialisers have already built the service when this body runs, so it can be
    // entered in the service map and its notifiers connected before a test makes its first report.
    ModelTest() {
        Access::makeModelObservers(adapter);
        factory->getServiceMap()->addItem<VoicemailService>(VoicemailFeatureSet::kFeatureSetId, service);
        const auto notifiers = service->getVoicemailServiceNotifiers();
        notifiers->getVoicemailsNotifier()->connect([this](bool, auto added, auto removed) {
            // Replays the announced changes into a set of ids. An insert that finds the id already
            // there means it was announced twice without a removal between, and that is recorded
            // as a fault.
            for (const auto& voicemail : *added) {
                if (!listed.insert(voicemail->getUniqueIdentifier()).second) listFaults.push_back("+twice");
            }
            for (const auto& voicemail : *removed) {
                // An erase that takes nothing out means a removal was announced for an id that was
                // not listed.
                if (listed.erase(voicemail->getUniqueIdentifier()) == 0) listFaults.push_back("-unlisted");
            }
            note("Voicemails");
        });
        // The count listeners record only that they were called, and in what order. The values are
        // compared separately through serviceCounts.
        notifiers->getTotalVoicemailCountNotifier()->connect([this] { note("Total"); });
        notifiers->getUnreadVoicemailCountNotifier()->connect([this] { note("Unread"); });
        notifiers->getDeletedVoicemailCountNotifier()->connect([this] { note("Deleted"); });
        // The count is read inside the callback, so the note shows what a client would see when
        // told of the change, not the value after everything has run.
        notifiers->getBroadcastMessagesCountNotifier()->connect(
            [this] { note("BroadcastMessagesCount " + std::to_string(service->getBroadcastMessagesCount())); });
        notifiers->getBroadcastMessagesNotifier()->connect([this](bool, auto added, auto removed) {
            note("BroadcastMessages +" + std::to_string(added->size()) + " -" + std::to_string(removed->size()));
        });
    }
    // A test that stops at a failed assertion may leave the gate closed. Opening it here lets the
    // dispatcher's queue move on.
    ~ModelTest() override { release(); }

    // Holds the services dispatcher until the next settle: what the component reports meanwhile waits in its
    // queue, in the order of reporting, while the component's state moves on.
    void hold() {
        // Opens an earlier gate first, so a second hold does not leave the queue stuck behind the
        // old one.
        release();
        gate_ = std::make_shared<std::promise<void>>();
        // The task waits on a future and holds no pointer to the fixture. The future is shared
        // because a shared future can be copied along with the lambda, while a plain one can only
        // be moved.
        factory->getServicesDispatcher()->enqueue([opened = gate_->get_future().share()] { opened.wait(); },
                                                  "test gate", false, false);
    }
    void release() {
        // Setting a promise twice throws, so the gate is dropped right after it opens. A further
        // release, such as the one in the destructor after a settle, then does nothing.
        if (gate_) gate_->set_value();
        gate_.reset();
    }
    // Runs every report made so far.
    void settle() {
        // The gate has to open before the drain, which would otherwise wait behind the blocked
        // gate task.
        release();
        ASSERT_TRUE(factory->getServicesDispatcher()->drain());
    }
    void note(const std::string& line) { notes.push_back(line); }

    // One call is one report, whatever the size of the set. A set holds the same pointer only
    // once, so a repeated add takes two calls.
    void add(const std::set<zyn::VoicemailPtr>& voicemails) {
        managerObserver->voicemailManagerDidAddVoicemails(nullptr, voicemails);
    }
    void remove(const std::set<zyn::VoicemailPtr>& voicemails) {
        managerObserver->voicemailManagerDidRemoveVoicemails(nullptr, voicemails);
    }

    // The braces fill Counts by position, so the getters must stay in the order total, unread,
    // deleted.
    Counts serviceCounts() {
        return {service->getTotalVoicemailCount(), service->getUnreadVoicemailCount(),
                service->getDeletedVoicemailCount()};
    }
    // The counting rules over what the model holds now.
    Counts recount() {
        // Counts from scratch, independently of the service's own numbers. An unread Voice, a
        // deleted Voice and an unread RR give {3, 1, 1}: the RR adds to the total alone, and the
        // deleted one is not counted as unread even if it was never read.
        Counts counts;
        const auto voicemails = adapter->getVoicemails();
        for (const auto& voicemail : *voicemails) {
            const auto type = voicemail->getVoicemailMessageType();
            if (type != VoicemailMessageTypeEnum::NDR) ++counts.total;
            // This comes after the total line on purpose: an RR has already been counted there,
            // while an NDR has been counted nowhere.
            if (type == VoicemailMessageTypeEnum::RR || type == VoicemailMessageTypeEnum::NDR) continue;
            if (!voicemail->getRead() && !voicemail->getDeleted()) ++counts.unread;
            if (voicemail->getDeleted()) ++counts.deleted;
        }
        return counts;
    }
    // The ids in the model itself, to be compared with the ids collected from the announcements.
    std::set<std::string> modelIds() {
        std::set<std::string> ids;
        const auto voicemails = adapter->getVoicemails();
        for (const auto& voicemail : *voicemails) ids.insert(voicemail->getUniqueIdentifier());
        return ids;
    }
    // Gives null for an id the model does not hold. The tests use the result without checking it,
    // so ask only for a voicemail whose add has settled and which is still in the model.
    std::shared_ptr<VoicemailImpl> modelVoicemail(const std::string& id) {
        const auto voicemails = adapter->getVoicemails();
        for (const auto& voicemail : *voicemails) {
            if (voicemail->getUniqueIdentifier() == id) return std::dynamic_pointer_cast<VoicemailImpl>(voicemail);
        }
        return nullptr;
    }

    // These three are built from the factory and adapter of the base fixture, which exist before
    // the members of this class are initialised.
    const std::shared_ptr<VoicemailServiceImpl> service = std::make_shared<VoicemailServiceImpl>(factory);
    const std::shared_ptr<VoicemailManagerObserver> managerObserver =
        std::make_shared<VoicemailManagerObserver>(adapter);
    const std::shared_ptr<VoicemailSourceObserver> sourceObserver = std::make_shared<VoicemailSourceObserver>(adapter);
    // Lines in the order the listeners were called. Tests read and clear them after a settle, when
    // no queued report can still add to them.
    std::vector<std::string> notes;
    std::set<std::string> listed;  // what the list changes announced
    // Stays empty as long as an id is announced as added before it is removed, and not added again
    // while it is listed.
    std::vector<std::string> listFaults;

private:
    // Null while the queue is open. A value here means a gate task is blocking the queue or about
    // to.
    std::shared_ptr<std::promise<void>> gate_;
};

// ---- counts ----

// One step of a case. Every report waits in the dispatcher's queue until the next "settle", while the steps after
// it change the component; a component voicemail reports its changes only once the add has run.
struct Step {
    // The words are compared one by one in the test body. A word that matches none of them is
    // passed over silently, so a misspelt action makes a step that does nothing.
    std::string action;  // add, remove, read, unread, delete, undelete, expunge, expungeElsewhere, allow, settle
    // Left empty for settle, expunge and expungeElsewhere, which concern no single message.
    std::string id;      // of the message, or the type name to allow
};

// Looks the text up in the enum's own name table, so a case can name a type as a string. A name
// that is not in the table gives the enum value 0.
VoicemailMessageTypeEnum::VoicemailMessageType typeNamed(const std::string& name) {
    for (const auto& entry : VoicemailMessageTypeEnum::kNames) {
        if (entry.text == name) return entry.type;
    }
    return static_cast<VoicemailMessageTypeEnum::VoicemailMessageType>(0);
}

// The defaults let a row leave out its tail: {"a", "Voice"} is unread and not deleted, while {"u",
// "Unknown", false, true} is unread and deleted.
struct Message {
    std::string id;
    std::string type;
    bool read = false;
    bool deleted = false;
};

// The expected counts apply to the state after the last step and a final settle, not to the states
// in between.
struct CountCase {
    std::string name;
    std::vector<Message> messages;
    std::vector<Step> steps;
    Counts expected;
};

// GoogleTest calls this to show the parameter. Without it a struct like this is printed as raw
// bytes.
void PrintTo(const CountCase& c, std::ostream* out) {
    *out << c.name;
}

// The parameter is mixed in here and not in ModelTest, so plain TEST_F tests can go on using the
// base fixture.
class CountsTest : public ModelTest, public testing::WithParamInterface<CountCase> {};

// Plays the steps against a held queue and then checks the end state. In ChangeBeforeTheAddRan,
// the add is queued, the component is set to read, and only then does the add run. It finds the
// voicemail already read, so the result is {1, 0, 0} and the unread count is never raised.
TEST_P(CountsTest, TheServicesCountsAreWhatTheModelHoldsUnderTheCountingRules) {
    const CountCase& c = GetParam();
    std::map<std::string, std::shared_ptr<zyn::KuvoVMRESTVoicemail>> messages;
    // The component objects are kept by id because later steps must change or remove the very
    // object that was added.
    for (const auto& m : c.messages) messages[m.id] = componentVoicemail(m.id, m.type, m.read, m.deleted);
    const auto source = zyn::KuvoVMRESTVoicemailSource::create();
    // The adapter must know this source, since "expunge" reports it as the one expunged.
    // "expungeElsewhere" passes a fresh source that the adapter does not hold.
    Access::setSource(*adapter, source);

    hold();
    for (const auto& step : c.steps) {
        const auto found = messages.find(step.id);
        // Null for steps whose id names no message, such as {"allow", "RR"}. Those actions do not
        // touch the message.
        const auto message = found == messages.end() ? nullptr : found->second;
        if (step.action == "add") add({message});
        if (step.action == "remove") remove({message});
        if (step.action == "read") message->setRead(true);
        if (step.action == "unread") message->setRead(false);
        if (step.action == "delete") message->setDeleted(true);
        if (step.action == "undelete") message->setDeleted(false);
        if (step.action == "expunge") sourceObserver->voicemailSourceDidExpungeDeletedVoicemails(source);
        if (step.action == "expungeElsewhere") {
            sourceObserver->voicemailSourceDidExpungeDeletedVoicemails(zyn::KuvoVMRESTVoicemailSource::create());
        }
        if (step.action == "allow") adapter->allowVoicemailMessageType(typeNamed(step.id), true);
        // Runs what is queued and closes the gate again at once, so the steps that follow pile up
        // as a new batch.
        if (step.action == "settle") {
            settle();
            hold();
        }
    }
    settle();

    // The service's numbers and a fresh count over the model are checked against the same
    // expectation. A drift between the two would show even if one of them were right.
    EXPECT_EQ(serviceCounts(), c.expected);
    EXPECT_EQ(recount(), c.expected);
    // Replaying the announced additions and removals must lead to the ids the model holds.
    EXPECT_EQ(listed, modelIds());
    EXPECT_TRUE(listFaults.empty());
}

// Many rows turn on what is still queued. In ExpungeAheadOfTheDeleteReport, a and b settle at {2,
// 2, 0}. The expunge is then queued and a is deleted in the component before the expunge runs, so
// a is taken out as deleted. That leaves {1, 1, 0}, and the delete report that follows must not
// lower the counts a second time. Without a "settle" after the add, a row tests the other order,
// in which the component changes before the model has seen the voicemail.
const std::vector<CountCase> kCountCases{
    {"UnreadVoiceCountsInTotalAndUnread", {{"a", "Voice"}}, {{"add", "a"}}, {1, 1, 0}},
    {"ReadFaxLeavesTheUnreadCount", {{"f", "Fax"}}, {{"add", "f"}, {"settle"}, {"read", "f"}}, {1, 0, 0}},
    {"DeletedEmailMovesFromUnreadToDeleted", {{"e", "Email"}}, {{"add", "e"}, {"settle"}, {"delete", "e"}}, {1, 0, 1}},
    {"UndeletedUnknownCountsAsUnreadAgain",
     {{"u", "Unknown", false, true}},
     {{"add", "u"}, {"settle"}, {"undelete", "u"}},
     {1, 1, 0}},
    {"RemovedUnreadReadReceiptNeverWrapsTheUnreadCount",
     {{"r", "RR"}},
     {{"allow", "RR"}, {"add", "r"}, {"settle"}, {"remove", "r"}},
     {0, 0, 0}},
    {"ReadReceiptCountsInTotalOnly",
     {{"r", "RR"}},
     {{"allow", "RR"}, {"add", "r"}, {"settle"}, {"delete", "r"}},
     {1, 0, 0}},
    {"NonDeliveryReportCountsNowhere",
     {{"n", "NDR"}},
     {{"allow", "NDR"}, {"add", "n"}, {"settle"}, {"delete", "n"}},
     {0, 0, 0}},
    {"ArrivedReadBecomesUnreadThenLeaves",
     {{"a", "Voice", true}, {"b", "Voice"}},
     {{"add", "a"}, {"add", "b"}, {"settle"}, {"unread", "a"}, {"settle"}, {"remove", "a"}},
     {1, 1, 0}},
    {"RemovedDeletedVoicemailLeavesTheDeletedCount",
     {{"d", "Voice", false, true}, {"a", "Voice"}},
     {{"add", "d"}, {"add", "a"}, {"settle"}, {"remove", "d"}},
     {1, 1, 0}},
    {"ChangeBeforeTheAddRanIsTakenFromTheComponent", {{"a", "Voice"}}, {{"add", "a"}, {"read", "a"}}, {1, 0, 0}},
    {"ChangeAfterTheRemovalWasQueuedCountsNothing",
     {{"a", "Voice"}, {"b", "Voice"}},
     {{"add", "a"}, {"add", "b"}, {"settle"}, {"remove", "a"}, {"delete", "a"}},
     {1, 1, 0}},
    {"ChangesReportedLateCountOnce",
     {{"a", "Voice"}},
     {{"add", "a"}, {"settle"}, {"read", "a"}, {"delete", "a"}, {"undelete", "a"}},
     {1, 0, 0}},
    {"RepeatedAddCountsOnce", {{"a", "Voice"}}, {{"add", "a"}, {"add", "a"}, {"settle"}, {"add", "a"}}, {1, 1, 0}},
    {"RemovalOfAVoicemailNeverAddedChangesNothing",
     {{"a", "Voice"}, {"x", "Voice"}},
     {{"add", "a"}, {"remove", "x"}},
     {1, 1, 0}},
    {"TypeNotAllowedEntersOnlyWithAReportAfterItIsAllowed",
     {{"x", "DR"}, {"y", ""}, {"z", "DR"}},
     {{"add", "x"}, {"add", "y"}, {"settle"}, {"allow", "DR"}, {"add", "z"}},
     {1, 1, 0}},
    {"ExpungeTakesTheDeletedOut",
     {{"a", "Voice"}, {"d", "Voice", false, true}, {"e", "Email", true, true}},
     {{"add", "a"}, {"add", "d"}, {"add", "e"}, {"settle"}, {"expunge"}},
     {1, 1, 0}},
    {"ExpungeAheadOfTheDeleteReportTakesTheUnreadCountWithIt",
     {{"a", "Voice"}, {"b", "Voice"}},
     {{"add", "a"}, {"add", "b"}, {"settle"}, {"expunge"}, {"delete", "a"}},
     {1, 1, 0}},
    {"ExpungeOfAnotherSourceChangesNothing",
     {{"a", "Voice"}, {"d", "Voice", false, true}},
     {{"add", "a"}, {"add", "d"}, {"settle"}, {"expungeElsewhere"}},
     {2, 1, 1}},
};

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Reports, CountsTest, testing::ValuesIn(kCountCases),
                         [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

// An add is announced as a list change followed by counts, whereas a removal announces the total
// ahead of the list. The assertions fix both orders.
TEST_F(ModelTest, AnnouncesTheListChangeAndThenOnlyTheCountsThatChanged) {
    const auto a = componentVoicemail("a", "Voice", false, false);
    const auto d = componentVoicemail("d", "Voice", false, true);
    // One unread and one deleted voicemail arrive in a single report. The counts go from {0, 0, 0}
    // to {2, 1, 1}, so all three are announced, each once.
    add({a, d});
    settle();
    EXPECT_EQ(notes, (std::vector<std::string>{"Voicemails", "Total", "Deleted", "Unread"}));

    notes.clear();
    // This voicemail is already in the model, so neither the list nor a count changes and no
    // listener is called.
    add({a});
    settle();
    EXPECT_TRUE(notes.empty());

    // The counts go from {2, 1, 1} to {1, 1, 0}. Unread stays at 1 and is therefore not announced.
    remove({d});
    settle();
    EXPECT_EQ(notes, (std::vector<std::string>{"Total", "Voicemails", "Deleted"}));

    notes.clear();
    // No observer is called by hand here: the change reaches the adapter because it has been
    // following the component voicemail since the add.
    a->setRead(true);
    settle();
    EXPECT_EQ(notes, std::vector<std::string>{"Unread"});
}

// The adapter's getters and the service apply different rules to the same three voicemails. The
// unread RR and the deleted NDR show up in the adapter's unread and deleted counts, but not in the
// service's, which gives {2, 0, 0}. The total is 2 on both sides, although the list holds 3.
TEST_F(ModelTest, TheFeatureSetsGettersCountEveryTypeAfresh) {
    // Before the first report the list is empty but not null, so callers can walk it straight
    // away.
    ASSERT_NE(adapter->getVoicemails(), nullptr);
    EXPECT_TRUE(adapter->getVoicemails()->empty());
    EXPECT_EQ(adapter->getCapability(), VoicemailCapabilityEnum::Undefined);

    // Both types are allowed before the add, because a voicemail whose type is not allowed at that
    // moment does not enter the model.
    adapter->allowVoicemailMessageType(VoicemailMessageTypeEnum::RR, true);
    adapter->allowVoicemailMessageType(VoicemailMessageTypeEnum::NDR, true);
    add({componentVoicemail("r", "RR", false, false), componentVoicemail("n", "NDR", false, true),
         componentVoicemail("a", "Voice", true, false)});
    settle();
    EXPECT_EQ(adapter->getVoicemails()->size(), 3u);
    EXPECT_EQ(adapter->getTotalVoicemailCount(), 2u);
    EXPECT_EQ(adapter->getUnreadVoicemailCount(), 1u);
    EXPECT_EQ(adapter->getDeletedVoicemailCount(), 1u);
    EXPECT_EQ(serviceCounts(), (Counts{2, 0, 0}));
}

// ---- broadcast messages ----

TEST_F(ModelTest, BroadcastCountAndListFollowTheModel) {
    // The capture must exist before the reports are made, or their log lines would be missed.
    const test::LogCapture log;
    const auto b1 = componentBroadcast("b1");
    const auto b2 = componentBroadcast("b2");
    managerObserver->voicemailManagerDidAddBroadcastMessages(nullptr, {b1, b2});
    settle();
    // The count is announced ahead of the list and already has its new value when the listener
    // reads it.
    EXPECT_EQ(notes, (std::vector<std::string>{"BroadcastMessagesCount 2", "BroadcastMessages +2 -0"}));
    // Kept until the end of the test, to show that later changes produce a new list and leave this
    // one alone.
    const auto listed = service->getBroadcastMessages();
    EXPECT_EQ(listed->size(), 2u);

    notes.clear();
    // A different object with the known id b1 and a removal of the unknown id b9 both leave the
    // count at 2. The listeners stay silent, and only the log tells that the reports arrived.
    managerObserver->voicemailManagerDidAddBroadcastMessages(nullptr, {componentBroadcast("b1")});
    managerObserver->voicemailManagerDidRemoveBroadcastMessages(nullptr, {componentBroadcast("b9")});
    settle();
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(log.contains("Broadcast messages count not changed after adding broadcast messages"));
    EXPECT_TRUE(log.contains("Broadcast message count not changed after removing broadcast messages!."));

    // Known by its object id, whichever component object names it.
    managerObserver->voicemailManagerDidRemoveBroadcastMessages(nullptr, {componentBroadcast("b1")});
    settle();
    EXPECT_EQ(notes, (std::vector<std::string>{"BroadcastMessagesCount 1", "BroadcastMessages +0 -1"}));
    // This has to be an ASSERT, since calling front on an empty list in the next line would be
    // undefined.
    ASSERT_EQ(service->getBroadcastMessages()->size(), 1u);
    EXPECT_EQ(service->getBroadcastMessages()->front()->getUniqueIdentifier(), "b2");
    EXPECT_EQ(listed->size(), 2u);  // a list once handed out never changes
}

// Walks one broadcast message through its attachment states, compared as numbers: 1 while
// fetching, 2 once fetched, 3 when the audio could not be stored, and -1 after another kind of
// failure.
TEST_F(ModelTest, BroadcastAudioReportsMoveTheAttachmentsState) {
    const test::LogCapture log;
    const auto b1 = componentBroadcast("b1");
    managerObserver->voicemailManagerDidAddBroadcastMessages(nullptr, {b1});
    settle();
    ASSERT_EQ(service->getBroadcastMessages()->size(), 1u);
    // This pointer is used after the message has left the model, so the test needs its own hold on
    // it.
    const auto held = service->getBroadcastMessages()->front();
    const auto state = [&] { return static_cast<int>(held->getAttachmentsState()); };

    b1->notifyWillFetchAudioAttachments();
    settle();
    EXPECT_EQ(state(), 1);
    b1->notifyDidFetchAudioAttachments(audio({"x"}));
    settle();
    EXPECT_EQ(state(), 2);
    b1->notifyFetchAudioAttachmentsDidFail(zyn::makeVMRESTError(zyn::VMRESTErrorCode::StorageWriteFailed, ""));
    settle();
    EXPECT_EQ(state(), 3);
    EXPECT_TRUE(log.contains("Failure in storing attachment to storage."));
    // An error from another domain is not taken as a storage failure, so the state becomes -1 and
    // not 3.
    b1->notifyFetchAudioAttachmentsDidFail(std::make_shared<zyn::Error>("http.ErrorDomain", 27, ""));
    settle();
    EXPECT_EQ(state(), -1);

    // A report that was on its way when the message left the model.
    hold();
    // The removal is queued ahead of the fetch report, so the message is gone when that report
    // runs. The state stays at -1 instead of going to 2, and the miss is logged under the id b1.
    managerObserver->voicemailManagerDidRemoveBroadcastMessages(nullptr, {b1});
    b1->notifyDidFetchAudioAttachments(audio({"x"}));
    settle();
    EXPECT_EQ(state(), -1);
    EXPECT_TRUE(log.contains("Qor broadcast message object with unique identifier b1 not found!"));
}

// ---- audio ----

struct PolicyCase {
    // Matched exactly, including case: "on_demand" behaves like an unset policy.
    std::string policy;
    bool handedOver;  // ON_DEMAND: passed with an Attachments change; otherwise kept on the voicemail
};

// The quotes make the empty policy visible in the output.
void PrintTo(const PolicyCase& c, std::ostream* out) {
    *out << '"' << c.policy << '"';
}

class SecureAudioTest : public ModelTest, public testing::WithParamInterface<PolicyCase> {};

// Sends audio for one secure and one plain voicemail under the given policy. With ON_DEMAND, the
// secure clips travel in the change notification and the voicemail keeps none. With the other
// values they are kept on the voicemail, and only the state change is announced.
TEST_P(SecureAudioTest, SecureAudioReachesTheClientOnlyAsThePolicySays) {
    Access::setSecureAttachmentsPolicy(*adapter, GetParam().policy);
    const auto secure = componentVoicemail("s", "Voice", false, false, true);
    const auto plain = componentVoicemail("p", "Voice", false, false);
    add({secure, plain});
    settle();
    std::vector<std::string> heard;
    // The id is a pointer to a string literal, so the listeners can copy it and use it after the
    // loop has ended.
    for (const auto& id : {"s", "p"}) {
        const auto notifiers = modelVoicemail(id)->getVoicemailNotifiers();
        notifiers->getAttachmentsStateNotifier()->connect(
            [&heard, id] { heard.push_back(id + std::string(" state")); });
        notifiers->getAttachmentsNotifier()->connect([&heard, id](bool, auto added, auto removed) {
            heard.push_back(id + std::string(" attachments +") + std::to_string(added->size()) + " -" +
                            std::to_string(removed->size()));
        });
    }

    // The reports are made on the component objects, so they pass through the observers the
    // adapter attached when the voicemails were added.
    secure->notifyVoicemailDidFetchAudioAttachments(audio({"one", "two"}));
    plain->notifyVoicemailDidFetchAudioAttachments(audio({"three"}));
    settle();

    const auto kept = modelVoicemail("s")->getAttachments();
    if (GetParam().handedOver) {
        // The attachments come before the state, so a client that reacts to the Fetched state has
        // already been given the clips.
        EXPECT_EQ(heard, (std::vector<std::string>{"s attachments +2 -0", "s state", "p state"}));
        EXPECT_TRUE(kept->empty());
    } else {
        EXPECT_EQ(heard, (std::vector<std::string>{"s state", "p state"}));
        ASSERT_EQ(kept->size(), 2u);
        EXPECT_EQ(bytesOf(kept->at(0)), "one");
        EXPECT_EQ(bytesOf(kept->at(1)), "two");
    }
    // The state becomes Fetched under each policy, including the one where the voicemail keeps no
    // attachments.
    EXPECT_EQ(modelVoicemail("s")->getAttachmentsState(), AttachmentsStateEnum::Fetched);
    EXPECT_EQ(modelVoicemail("p")->getAttachmentsState(), AttachmentsStateEnum::Fetched);
}

INSTANTIATE_TEST_SUITE_P(Policies, SecureAudioTest,
                         testing::Values(PolicyCase{"ON_DEMAND", true}, PolicyCase{"IN_MEMORY", false},
                                         PolicyCase{"on_demand", false}, PolicyCase{"", false}),
                         [](const testing::TestParamInfo<PolicyCase>& info) {
                             // An empty string cannot be a test name, so the case without a policy
                             // is given one here.
                             return info.param.policy.empty() ? std::string("Unset") : info.param.policy;
                         });

// Feeds several errors to one voicemail. Only a storage write error ends as FetchFailed; the other
// errors, and a report with no error at all, end as Undefined.
TEST_F(ModelTest, AFailedAudioFetchIsFetchFailedOnlyWhenTheStoreRefusedTheAudio) {
    const test::LogCapture log;
    const auto a = componentVoicemail("a", "Voice", false, false);
    add({a});
    settle();
    const auto held = modelVoicemail("a");

    a->notifyVoicemailWillFetchAudioAttachments();
    settle();
    EXPECT_EQ(held->getAttachmentsState(), AttachmentsStateEnum::Fetching);

    struct Failure {
        zyn::ErrorPtr error;
        AttachmentsStateEnum::AttachmentsState state;
    };
    const std::vector<Failure> failures{
        {zyn::makeVMRESTError(zyn::VMRESTErrorCode::StorageWriteFailed, ""), AttachmentsStateEnum::FetchFailed},
        {std::make_shared<zyn::Error>("dbhandler.ErrorDomain", 27, ""), AttachmentsStateEnum::Undefined},
        {zyn::makeVMRESTError(zyn::VMRESTErrorCode::TransportFailure, ""), AttachmentsStateEnum::Undefined},
        {nullptr, AttachmentsStateEnum::Undefined},
    };
    for (const auto& failure : failures) {
        // Put back before each failure, so the state checked below comes from this report and was
        // not left over from the previous round.
        held->setAttachmentsState(AttachmentsStateEnum::Fetched);
        a->notifyVoicemailFetchAudioAttachmentsDidFail(failure.error);
        settle();
        // The null case has no domain to print, so the message guards against it.
        EXPECT_EQ(held->getAttachmentsState(), failure.state) << (failure.error ? failure.error->getDomain() : "");
    }
    // One of the four failures is a storage failure, so the line must appear exactly once.
    EXPECT_EQ(log.count("Failure in storing attachment to storage."), 1);

    hold();
    // With the queue held, the removal runs first and the fetch report then finds no voicemail
    // with that id.
    remove({a});
    a->notifyVoicemailDidFetchAudioAttachments(audio({"x"}));
    settle();
    EXPECT_TRUE(log.contains("Qor voicemail object with unique identifier a not found!"));
}

// Both calls return 0, so the log lines are what tells the two reasons apart. The missing source
// is met first; once a source is set, the call gets as far as the missing storage.
TEST_F(ModelTest, CountsNoAudioWithoutASourceAStoreOrAVoicemail) {
    const test::LogCapture log;
    const auto a = componentVoicemail("a", "Voice", false, false);
    add({a});
    settle();
    EXPECT_EQ(adapter->getAudioAttachmentsCount(modelVoicemail("a")), 0u);
    EXPECT_TRUE(log.contains("Voicemail source doesn't exist anymore"));
    Access::setSource(*adapter, zyn::KuvoVMRESTVoicemailSource::create());
    EXPECT_EQ(adapter->getAudioAttachmentsCount(modelVoicemail("a")), 0u);
    EXPECT_TRUE(log.contains("Voicemail storage doesn't exist anymore"));
}

// ---- observers ----

TEST_F(ModelTest, ObserversPostEachReportAsATaskNamedForItsMemberInTheOrderMade) {
    const test::LogCapture log;
    const auto a = componentVoicemail("a", "Voice", false, false);
    const auto b = componentBroadcast("b");
    const auto error = zyn::makeVMRESTError(zyn::VMRESTErrorCode::General, "");
    // These observers are called directly, so each call below stands for exactly one report by the
    // component.
    const auto voicemailObserver = std::make_shared<VoicemailObserverFromZyn>(adapter);
    const auto broadcastObserver = std::make_shared<BroadcastMessageObserverFromZyn>(adapter);

    // With the queue held, the reports are all posted before the first one runs. The order seen in
    // the log is therefore the order of the queue and not a matter of timing.
    hold();
    managerObserver->voicemailManagerDidAddVoicemails(nullptr, {a});
    voicemailObserver->voicemailDidChange(a);
    voicemailObserver->voicemailChangeDidFail(a, error);  // not followed
    voicemailObserver->voicemailWillFetchAudioAttachments(a);
    voicemailObserver->voicemailDidFetchAudioAttachments(a, {});
    voicemailObserver->voicemailFetchAudioAttachmentsDidFail(a, error);
    managerObserver->voicemailManagerDidRemoveVoicemails(nullptr, {a});
    managerObserver->voicemailManagerUnreadVoicemailCountDidChange(nullptr);
    managerObserver->voicemailManagerVoicemailSourceFailureCase(nullptr, nullptr, error);
    managerObserver->voicemailManagerDidAddBroadcastMessages(nullptr, {b});
    broadcastObserver->broadcastMessageWillFetchAudioAttachments(b);
    broadcastObserver->broadcastMessageDidFetchAudioAttachments(b, {});
    broadcastObserver->broadcastMessageFetchAudioAttachmentsDidFail(b, error);
    broadcastObserver->broadcastMessageDidMarkAsHeard(b);  // not followed
    broadcastObserver->broadcastMessageMarkedAsHeardDidFail(b, error);
    managerObserver->voicemailManagerDidRemoveBroadcastMessages(nullptr, {b});
    sourceObserver->voicemailSourceDidExpungeDeletedVoicemails(nullptr);
    settle();

    std::vector<std::string> ran;
    std::istringstream lines(log.text());
    for (std::string line; std::getline(lines, line);) {
        // The prefix also filters out the gate's own task. "Running task " is 13 characters long,
        // so the rest of the line is the task name.
        if (line.starts_with("Running task VoicemailAdapter::")) ran.push_back(line.substr(13));
    }
    // Seventeen reports are made above and fifteen names are expected, because the two marked as
    // not followed post no task.
    EXPECT_EQ(ran, (std::vector<std::string>{
                       "VoicemailAdapter::voicemailManagerDidAddVoicemails",
                       "VoicemailAdapter::voicemailDidChange",
                       "VoicemailAdapter::voicemailWillFetchAudioAttachments",
                       "VoicemailAdapter::voicemailDidFetchAudioAttachments",
                       "VoicemailAdapter::voicemailFetchAudioAttachmentsDidFail",
                       "VoicemailAdapter::voicemailManagerDidRemoveVoicemails",
                       "VoicemailAdapter::voicemailManagerUnreadVoicemailCountDidChange",
                       "VoicemailAdapter::voicemailManagerVoicemailSourceFailureCase",
                       "VoicemailAdapter::voicemailManagerDidBroadcastMessages",
                       "VoicemailAdapter::broadcastMessageWillFetchAudioAttachments",
                       "VoicemailAdapter::broadcastMessageDidFetchAudioAttachments",
                       "VoicemailAdapter::broadcastMessageFetchAudioAttachmentsDidFail",
                       "VoicemailAdapter::broadcastMessageMarkedAsHeardDidFail",
                       "VoicemailAdapter::voicemailManagerDidBroadcastMessages",
                       "VoicemailAdapter::voicemailSourceDidExpungeDeletedVoicemails",
                   }));
    // The add and the removal of the broadcast message ran their own members under the one name.
    EXPECT_TRUE(log.contains("Voicemail manager did add broadcast messages - size: 1"));
    // Both broadcast tasks carry the same name, so these two log lines are needed to show that one
    // was the add and the other the removal.
    EXPECT_TRUE(log.contains("Voicemail manager did remove broadcast messages - size: 1"));
}

// Covers two ways for a late report to find no usable adapter: one that is stopping but still
// exists, and one that has been destroyed.
TEST_F(ModelTest, ObserversPostNothingOnceDestroyHasBegunOrTheAdapterIsGone) {
    const auto a = componentVoicemail("a", "Voice", false, false);
    Access::setStopping(*adapter);
    managerObserver->voicemailManagerDidAddVoicemails(nullptr, {a});
    settle();
    EXPECT_TRUE(adapter->getVoicemails()->empty());

    auto gone = std::make_shared<VoicemailAdapter>(factory);
    const auto orphan = std::make_shared<VoicemailManagerObserver>(gone);
    // Drops the test's only reference. The observer must cope with an adapter that is gone, since
    // the component may still call it.
    gone.reset();
    orphan->voicemailManagerDidAddVoicemails(nullptr, {a});
    settle();
    // Covers both halves: neither the stopping adapter nor the destroyed one led to a call to the
    // fixture's listeners.
    EXPECT_TRUE(notes.empty());
}

}  // namespace
}  // namespace ZynUnified
