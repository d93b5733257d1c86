/*
 * Runs one set of tests over eight business object classes that follow the same generated pattern.
 * A row struct per class names its types, a way to make it, and one property to drive through
 * macros that produce functions with the same names in every row. The typed tests call only those
 * functions: they change the property, and check who is told, in which order and how often. The
 * fixture notes the callbacks of its observers in one shared list, so order across several
 * observers can be compared. Tests that cannot do without a list property run in a second suite
 * with only the rows that have one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/UnifiedFactory.h"
#include "services/impl/BroadcastMessageImpl.h"
#include "services/impl/VoicemailAttachmentImpl.h"
#include "services/impl/VoicemailComposeImpl.h"
#include "services/impl/VoicemailContactImpl.h"
#include "services/impl/VoicemailImpl.h"
#include "services/impl/VoicemailServiceImpl.h"

// The generated pattern, once for every business object: each row names one scalar property and, where the object
// has one, one list property, and the test drives them through the object's own generated classes. A second notifier
// set of the object's type serves as observer, so every observer here is generated code too.
namespace ZynUnified {
namespace {

using Factory = std::shared_ptr<UnifiedFactory>;

// `value` is an expression that may use the parameter n of the generated functions, so
// change(object, 2) stores "2" for a text property. No test reads the value back. Setting and
// firing are also offered apart, because one test has to show that a setter alone tells nobody.
#define SCALAR(Property, value)                            \
    static void change(Object& object, int n) {            \
        object.set##Property(value);                       \
        object.fire##Property();                           \
    }                                                      \
    static void store(Object& object, int n) {             \
        object.set##Property(value);                       \
    }                                                      \
    static void fire(Object& object) {                     \
        object.fire##Property();                           \
    }                                                      \
    static auto scalarNotifier(NotifiersImpl& notifiers) { \
        return notifiers.get##Property##Notifier();        \
    }

// Uses Object and NotifiersImpl, so it has to come after them in a row. List is whatever the
// getter returns, which spares the row from naming the element type.
#define LIST(Property)                                                 \
    static constexpr bool hasList = true;                              \
    using List = decltype(std::declval<Object&>().get##Property());    \
    static List getList(Object& object) {                              \
        return object.get##Property();                                 \
    }                                                                  \
    static void changeList(Object& object, List added, List removed) { \
        object.fire##Property(added, removed);                         \
    }                                                                  \
    static auto listNotifier(NotifiersImpl& notifiers) {               \
        return notifiers.get##Property##Notifier();                    \
    }

// Rows with this have no list functions at all, so shared tests may use those only under `if
// constexpr (hasList)`.
#define NO_LIST static constexpr bool hasList = false;

struct VoicemailRow {
    using Object = VoicemailImpl;
    using NotifiersImpl = VoicemailNotifiersImpl;
    using Observer = VoicemailObserver;
    // The other names are built from this one: the tests expect "VoicemailObserver" for the
    // notifier set and "VoicemailBaseImpl" for the class.
    static constexpr const char* name = "Voicemail";
    static std::shared_ptr<Object> make(const Factory& factory) { return std::make_shared<Object>(factory, nullptr); }
    SCALAR(Subject, std::to_string(n))
    LIST(Recipients)
};

struct AttachmentRow {
    using Object = VoicemailAttachmentImpl;
    using NotifiersImpl = VoicemailAttachmentNotifiersImpl;
    using Observer = VoicemailAttachmentObserver;
    static constexpr const char* name = "VoicemailAttachment";
    static std::shared_ptr<Object> make(const Factory& factory) { return std::make_shared<Object>(factory, nullptr); }
    SCALAR(Transcription, std::to_string(n))
    NO_LIST
};

struct AttachmentDataRow {
    using Object = VoicemailAttachmentDataImpl;
    using NotifiersImpl = VoicemailAttachmentDataNotifiersImpl;
    using Observer = VoicemailAttachmentDataObserver;
    static constexpr const char* name = "VoicemailAttachmentData";
    static std::shared_ptr<Object> make(const Factory& factory) { return std::make_shared<Object>(factory, nullptr); }
    // The cast gives n the type that the setter takes, as in the other rows with numbers.
    SCALAR(Size, static_cast<unsigned int>(n))
    NO_LIST
};

struct BroadcastMessageRow {
    using Object = BroadcastMessageImpl;
    using NotifiersImpl = BroadcastMessageNotifiersImpl;
    using Observer = BroadcastMessageObserver;
    static constexpr const char* name = "BroadcastMessage";
    static std::shared_ptr<Object> make(const Factory& factory) { return std::make_shared<Object>(factory, nullptr); }
    SCALAR(StartDate, static_cast<long long>(n))
    LIST(Attachments)
};

struct ContactRow {
    using Object = VoicemailContactImpl;
    using NotifiersImpl = VoicemailContactNotifiersImpl;
    using Observer = VoicemailContactObserver;
    static constexpr const char* name = "VoicemailContact";
    // This constructor takes two texts after the factory where most rows pass a null pointer,
    // which is why each row brings its own make.
    static std::shared_ptr<Object> make(const Factory& factory) { return std::make_shared<Object>(factory, "", ""); }
    SCALAR(DisplayName, std::to_string(n))
    NO_LIST
};

struct ComposeRow {
    using Object = VoicemailComposeImpl;
    using NotifiersImpl = VoicemailComposeNotifiersImpl;
    using Observer = VoicemailComposeObserver;
    static constexpr const char* name = "VoicemailCompose";
    static std::shared_ptr<Object> make(const Factory& factory) {
        return std::make_shared<Object>(factory, false, false, false, false, "", nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    }
    // Any number serves as an error code here, since the tests only look at who is told.
    SCALAR(SendError, static_cast<VoicemailErrorEnum::VoicemailError>(n))
    LIST(Bcc)
};

struct ComposeAttachmentRow {
    using Object = VoicemailComposeAttachmentImpl;
    using NotifiersImpl = VoicemailComposeAttachmentNotifiersImpl;
    using Observer = VoicemailComposeAttachmentObserver;
    static constexpr const char* name = "VoicemailComposeAttachment";
    static std::shared_ptr<Object> make(const Factory& factory) { return std::make_shared<Object>(factory); }
    // A flag has just two values, so n alternates them: 1 gives true, 2 false, 3 true. Consecutive
    // changes therefore differ here as well.
    SCALAR(IsFile, n % 2 == 1)
    NO_LIST
};

struct ServiceRow {
    using Object = VoicemailServiceImpl;
    using NotifiersImpl = VoicemailServiceNotifiersImpl;
    using Observer = VoicemailServiceObserver;
    static constexpr const char* name = "VoicemailService";
    static std::shared_ptr<Object> make(const Factory& factory) { return std::make_shared<Object>(factory); }
    SCALAR(UnreadVoicemailCount, static_cast<unsigned int>(n))
    LIST(Outgoing)
};

// Each test gets a new factory and a new object, so no observer or notifier carries over to the
// next one.
template <typename Row>
class GeneratedObjectTest : public testing::Test {
protected:
    using Object = typename Row::Object;
    using NotifiersImpl = typename Row::NotifiersImpl;
    using Observer = typename Row::Observer;

    // Runs before the members go, so the factory is shut down while the object still exists.
    ~GeneratedObjectTest() override { factory->shutDown(); }

    // The notifier set that the object makes for itself.
    std::shared_ptr<NotifiersImpl> ownNotifiers() {
        // Null when the object hands out a set of another type.
        return std::dynamic_pointer_cast<NotifiersImpl>(object->getUnifiedBusinessObjectNotifiers());
    }

    // A generated observer whose scalar callback notes `label`.
    std::shared_ptr<NotifiersImpl> observer(const std::string& label) {
        // The object gets only a weak pointer. The caller has to keep the result for as long as
        // the observer should hear anything, and dropping it is how a test lets an observer
        // expire.
        auto probe = std::make_shared<NotifiersImpl>();
        Row::scalarNotifier(*probe)->connect([this, label] { calls.push_back(label); });
        object->addObserver(std::weak_ptr<Observer>(probe));
        return probe;
    }

    const Factory factory = std::make_shared<UnifiedFactory>();
    // Made with the factory, so it has to stay declared after it.
    const std::shared_ptr<Object> object = Row::make(factory);
    std::vector<std::string> calls;
};

using Rows = testing::Types<VoicemailRow, AttachmentRow, AttachmentDataRow, BroadcastMessageRow, ContactRow, ComposeRow,
                            ComposeAttachmentRow, ServiceRow>;
// Repeats each typed test of this suite for every row, so a new class needs only a row and an
// entry in the list above.
TYPED_TEST_SUITE(GeneratedObjectTest, Rows);

TYPED_TEST(GeneratedObjectTest, SettersOnlyStoreAndEveryFireTellsObserversAndNotifiersAgain) {
    const auto probe = this->observer("observer");
    const auto notifiers = this->ownNotifiers();
    ASSERT_NE(notifiers, nullptr);
    TypeParam::scalarNotifier(*notifiers)->connect([this] { this->calls.push_back("notifier"); });

    // Storing must leave the list empty. The two fires that follow come with no change between
    // them, yet both are passed on, each time to the observer before the object's own notifier.
    TypeParam::store(*this->object, 1);
    EXPECT_TRUE(this->calls.empty());
    TypeParam::fire(*this->object);
    TypeParam::fire(*this->object);
    EXPECT_EQ(this->calls, (std::vector<std::string>{"observer", "notifier", "observer", "notifier"}));
}

TYPED_TEST(GeneratedObjectTest, AnExpiredObserverIsDroppedByTheNextFireAndTheLastTakesItsPlace) {
    // Not const, unlike the other two, because it is reset halfway.
    auto first = this->observer("first");
    const auto second = this->observer("second");
    const auto third = this->observer("third");
    TypeParam::change(*this->object, 1);
    // The next fire finds the first place expired and moves the last observer into it: first,
    // second, third becomes third, second. The two remaining changes are heard in that order,
    // which makes 3 + 2 + 2 = 7 calls.
    first.reset();
    TypeParam::change(*this->object, 2);
    TypeParam::change(*this->object, 3);
    EXPECT_EQ(this->calls,
              (std::vector<std::string>{"first", "second", "third", "third", "second", "third", "second"}));
}

TYPED_TEST(GeneratedObjectTest, ARemovedObserverHearsNothingMore) {
    const auto probe = this->observer("observer");
    TypeParam::change(*this->object, 1);
    // The weak pointer is a new one, so removal has to go by the object it refers to. The probe
    // itself stays alive, so the silence afterwards does not come from expiry.
    this->object->removeObserver(std::weak_ptr<typename TestFixture::Observer>(probe));
    TypeParam::change(*this->object, 2);
    EXPECT_EQ(this->calls, std::vector<std::string>{"observer"});
}

TYPED_TEST(GeneratedObjectTest, ANotifierAskedForLaterFiresFromTheNextChangeOnAndInfoChangedFiresEachMadeOne) {
    // Fired before any notifier was asked for, so it must not turn up in `seen`.
    TypeParam::change(*this->object, 1);
    const auto notifiers = this->ownNotifiers();
    std::vector<std::string> seen;
    // Info changed with no notifier made does nothing.
    std::dynamic_pointer_cast<UnifiedBusinessObjectObserver>(notifiers)->OnInfoChanged();
    TypeParam::scalarNotifier(*notifiers)->connect([&] { seen.push_back("scalar"); });
    if constexpr (TypeParam::hasList) {
        // Info changed reports a list as reset, with no added or removed items. Anything else is
        // noted as a plain change, which would make the comparison fail.
        TypeParam::listNotifier(*notifiers)->connect([&](bool reset, auto added, auto removed) {
            seen.push_back(reset && !added && !removed ? "list reset" : "list change");
        });
    }
    // Adds the first "scalar" and nothing for the list, as it fires the scalar property alone.
    TypeParam::change(*this->object, 2);
    std::dynamic_pointer_cast<UnifiedBusinessObjectObserver>(notifiers)->OnInfoChanged();
    // Info changed fires in the order of the property table; only what fired counts here.
    std::vector<std::string> expected{"scalar", "scalar"};
    if constexpr (TypeParam::hasList) expected.push_back("list reset");
    // The first entry stays where it is, as it belongs to the change; only what info changed added
    // is sorted. With a list both sides become scalar, list reset, scalar.
    std::sort(seen.begin() + 1, seen.end());
    std::sort(expected.begin() + 1, expected.end());
    EXPECT_EQ(seen, expected);
}

// Adds nothing to its base. It is a suite of its own so that its tests can use the list functions
// without asking whether the row has them.
template <typename Row>
class GeneratedListTest : public GeneratedObjectTest<Row> {};

using ListRows = testing::Types<VoicemailRow, BroadcastMessageRow, ComposeRow, ServiceRow>;
TYPED_TEST_SUITE(GeneratedListTest, ListRows);

TYPED_TEST(GeneratedListTest, AListChangeHandsTheSameTwoListsToObserversAndNotifiers) {
    using List = typename TypeParam::List;
    // Two default elements are enough, as only the identity of the list is compared and not its
    // content.
    const auto added = std::make_shared<typename List::element_type>(2);
    const auto notifiers = this->ownNotifiers();
    std::vector<std::tuple<bool, List, List>> seen;
    TypeParam::listNotifier(*notifiers)->connect([&](bool reset, List add, List remove) {
        seen.emplace_back(reset, add, remove);
    });
    // No list of removed items is given, and the callback has to receive it as null, with reset
    // false.
    TypeParam::changeList(*this->object, added, nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_tuple(false, added, List()));

    // The list is shared, never copied, and every object has its own.
    const auto list = TypeParam::getList(*this->object);
    // An object without any items still gives a list, an empty one and not null.
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->empty());
    EXPECT_EQ(TypeParam::getList(*this->object), list);
    EXPECT_NE(TypeParam::getList(*TypeParam::make(this->factory)), list);
}

TYPED_TEST(GeneratedObjectTest, ACopiedNotifierSetSharesTheNotifiersOfItsSourceAndAMovedOneTakesThemOver) {
    using NotifiersImpl = typename TypeParam::NotifiersImpl;
    NotifiersImpl source;
    // A notifier is made when it is first asked for. These have to exist before the set is copied,
    // or there would be nothing to share.
    const auto scalar = TypeParam::scalarNotifier(source);
    const auto guid = source.getGuidNotifier();
    // The bulk update notifier is asked for only where the set derives from the service base; for
    // other rows `bulkUpdate` stays null and unused.
    constexpr bool service = std::is_base_of_v<UnifiedServiceNotifiersImpl, NotifiersImpl>;
    std::shared_ptr<PropertyNotifier> bulkUpdate;
    if constexpr (service) bulkUpdate = source.getBulkUpdateInProgressNotifier();

    // Copy construction and copy assignment are separate code paths, so both are tried, as both
    // ways of moving are further down.
    NotifiersImpl copy(source);
    NotifiersImpl assigned;
    assigned = source;
    for (NotifiersImpl* set : {&copy, &assigned}) {
        EXPECT_EQ(TypeParam::scalarNotifier(*set), scalar);
        EXPECT_EQ(set->getGuidNotifier(), guid);
        if constexpr (service) {
            EXPECT_EQ(set->getBulkUpdateInProgressNotifier(), bulkUpdate);
        }
    }

    NotifiersImpl moved(std::move(source));
    EXPECT_EQ(TypeParam::scalarNotifier(moved), scalar);
    EXPECT_EQ(moved.getGuidNotifier(), guid);
    NotifiersImpl moveAssigned;
    // Moves from `copy`, since `source` was already moved from. `copy` holds the same notifiers,
    // so the expected pointers do not change.
    moveAssigned = std::move(copy);
    EXPECT_EQ(TypeParam::scalarNotifier(moveAssigned), scalar);
    EXPECT_EQ(moveAssigned.getGuidNotifier(), guid);
    // What was moved from makes its notifiers afresh.
    EXPECT_NE(TypeParam::scalarNotifier(copy), scalar);
}

TYPED_TEST(GeneratedObjectTest, AnswersItsNamesAndKeepsOneNotifierSet) {
    const std::string name = TypeParam::name;
    EXPECT_EQ(this->object->getInterfaceName(), name);
    const auto notifiers = this->ownNotifiers();
    EXPECT_EQ(notifiers->getInterfaceName(), name + "Observer");
    EXPECT_EQ(this->object->getObjectClassName(), name + "BaseImpl");
    // Asking again has to give the same set, or notifiers connected earlier would no longer be the
    // ones that fire.
    EXPECT_EQ(this->ownNotifiers(), notifiers);
    EXPECT_EQ(notifiers->shared_from_this(), notifiers);
    // Even two objects of one class from the same factory must differ in their id.
    EXPECT_NE(this->object->getGuid(), TypeParam::make(this->factory)->getGuid());
}

}  // namespace
}  // namespace ZynUnified
