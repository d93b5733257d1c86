/*
 * Pins down how VMREST text becomes typed values: priorities, sensitivities, flags, event types,
 * folder names and arrival times, and how a message object compares, classifies and logs itself.
 * Most tests walk a table of input and expected result and print the input on a mismatch, so one
 * run reports each bad row. The arrival time tests depend on process-wide time zone state, which
 * their fixture sets before the test body and puts back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "VMREST/VMRESTConversions.h"
#include "support/LogCapture.h"

namespace {

using zyn::VMRESTPriority;
using zyn::VMRESTSensitivity;
using zyn::ZynVMRESTEventType;

TEST(VMRESTConversions, ReadPriorityAndSensitivityInAnyLetterCase) {
    // Text that matches no known name falls back to Normal instead of failing. Nothing is trimmed,
    // so "urgent " with its trailing space is Normal while "uRGENT" is still Urgent.
    const std::vector<std::pair<std::string, VMRESTPriority>> priorities{
        {"Low", VMRESTPriority::Low},       {"LOW", VMRESTPriority::Low},       {"normal", VMRESTPriority::Normal},
        {"Urgent", VMRESTPriority::Urgent}, {"uRGENT", VMRESTPriority::Urgent}, {"urgent ", VMRESTPriority::Normal},
        {"High", VMRESTPriority::Normal},   {"", VMRESTPriority::Normal},
    };
    for (const auto& [text, priority] : priorities) EXPECT_EQ(zyn::stringToPriority(text), priority) << text;

    const std::vector<std::pair<std::string, VMRESTSensitivity>> sensitivities{
        {"Normal", VMRESTSensitivity::Normal},   {"PERSONAL", VMRESTSensitivity::Personal},
        {"private", VMRESTSensitivity::Private}, {"Confidential", VMRESTSensitivity::Confidential},
        {"Secret", VMRESTSensitivity::Normal},   {"", VMRESTSensitivity::Normal},
    };
    for (const auto& [text, sensitivity] : sensitivities)
        EXPECT_EQ(zyn::stringToSensitivity(text), sensitivity) << text;
}

TEST(VMRESTConversions, ReadOnlyTheWordFalseAsFalse) {
    // Each row holds the text, the default passed in and the expected result. The default counts
    // only for empty text: "" gives back true or false as passed, while "no" with default false
    // still gives true because it isn't the word false.
    const std::vector<std::tuple<std::string, bool, bool>> cases{
        {"", true, true},       {"", false, false},     {"false", true, false},
        {"FALSE", true, false}, {"fAlSe", true, false}, {"false ", true, true},
        {"0", true, true},      {"true", false, true},  {"no", false, true},
    };
    for (const auto& [text, otherwise, expected] : cases) {
        EXPECT_EQ(zyn::stringToBool(text, otherwise), expected) << "'" << text << "' " << otherwise;
    }
}

TEST(VMRESTConversions, ReadEventTypesExactly) {
    // Unlike priorities, event types are case-sensitive: "new_message" and "NEW_MESSAGE " both end
    // as the unknown event.
    const std::vector<std::pair<std::string, ZynVMRESTEventType>> cases{
        {"NEW_MESSAGE", ZynVMRESTEventType::ZynVMRESTNewMessage},
        {"OPENED_MESSAGE", ZynVMRESTEventType::ZynVMRESTOpenedMessage},
        {"SAVED_MESSAGE", ZynVMRESTEventType::ZynVMRESTSavedMessage},
        {"UNREAD_MESSAGE", ZynVMRESTEventType::ZynVMRESTUnreadMessage},
        {"DELETED_MESSAGE", ZynVMRESTEventType::ZynVMRESTDeletedMessage},
        {"DELETED_MESSAGE_CREATE", ZynVMRESTEventType::ZynVMRESTDeletedMessageCreate},
        {"DELETED_MESSAGE_READ", ZynVMRESTEventType::ZynVMRESTDeletedMessageRead},
        {"DELETED_MESSAGE_UNREAD", ZynVMRESTEventType::ZynVMRESTDeletedMessageUnRead},
        {"DELETED_MESSAGE_DELETE", ZynVMRESTEventType::ZynVMRESTDeletedMessageDelete},
        {"DELETED_MESSAGE_UNDELETE", ZynVMRESTEventType::ZynVMRESTDeletedMessageUnDelete},
        {"new_message", ZynVMRESTEventType::ZynVMRESTUnknownEvent},
        {"NEW_MESSAGE ", ZynVMRESTEventType::ZynVMRESTUnknownEvent},
        {"", ZynVMRESTEventType::ZynVMRESTUnknownEvent},
    };
    for (const auto& [text, type] : cases) EXPECT_EQ(zyn::stringToEventType(text), type) << text;
    // The number itself is pinned, so a change to the enumerators that shifts this value fails
    // here even though the names still match.
    EXPECT_EQ(static_cast<int>(ZynVMRESTEventType::ZynVMRESTDeletedMessageUnDelete), 10);
}

TEST(VMRESTConversions, NameTheThreeFoldersAndNothingElse) {
    EXPECT_EQ(zyn::folderToString(zyn::VMRESTFolder::Inbox), "Inbox");
    EXPECT_EQ(zyn::folderToString(zyn::VMRESTFolder::Deleted), "Deleted");
    EXPECT_EQ(zyn::folderToString(zyn::VMRESTFolder::Sent), "Sent");
    // Casting forces values that no enumerator has; the conversion must answer them with an empty
    // name.
    EXPECT_EQ(zyn::folderToString(static_cast<zyn::VMRESTFolder>(3)), "");
    EXPECT_EQ(zyn::folderToString(static_cast<zyn::VMRESTFolder>(-1)), "");
}

// A zone without summer time that needs no zone files: UTC+05:30.
class ArrivalTime : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied into a string before setenv runs, because the pointer from getenv
        // may no longer be valid once the environment changes.
        if (const char* zone = std::getenv("TZ")) saved_ = zone;
        // POSIX zone strings count hours west of Greenwich as positive, so the minus sign here
        // means 5:30 ahead of UTC.
        setenv("TZ", "IST-5:30", 1);
        // The C library reads TZ into its own state here; without this call, a conversion such as
        // localtime_r might keep using the earlier zone.
        tzset();
    }
    void TearDown() override {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            // A variable that was unset must be removed again, since an empty TZ isn't the same as
            // none.
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(ArrivalTime, IsTheLocalTimeToTheSecondAlsoAfter2038) {
    const zyn::VoicemailDate epoch(1970, 1, 1, 5, 30, 0, 0);
    // Milliseconds are dropped: 1700000000123 is 1700000000 s, or 22:13:20 UTC on 14 November,
    // which is 03:43:20 the next day in this zone. Two digits count as whole seconds, so "12"
    // gives second 12, but "123" gives the epoch. Empty, non-numeric and overflowing text gives
    // the epoch as well.
    const std::vector<std::pair<std::string, zyn::VoicemailDate>> cases{
        {"1700000000123", {2023, 11, 15, 3, 43, 20, 0}},
        {"4102444800999", {2100, 1, 1, 5, 30, 0, 0}},
        {"-86400000", {1969, 12, 31, 5, 30, 0, 0}},
        {"12", {1970, 1, 1, 5, 30, 12, 0}},
        {"123", epoch},
        {"", epoch},
        {"soon", epoch},
        {"99999999999999999999999999", epoch},
    };
    for (const auto& [text, date] : cases) {
        const zyn::VoicemailDatePtr converted = zyn::epochMillisToVoicemailDate(text);
        // Stops the test before the dereference below if no date came back.
        ASSERT_TRUE(converted);
        EXPECT_EQ(*converted, date) << text << " gave " << zyn::formatVoicemailDate(converted);
    }
}

TEST(VMRESTMessage, IsDeletedOnlyInTheFolderDeletedAndEqualByIdAlone) {
    zyn::VMRESTMessage message;
    EXPECT_EQ(message.getPriority(), VMRESTPriority::Normal);
    EXPECT_EQ(message.getSensitivity(), VMRESTSensitivity::Normal);
    // The folder name is compared exactly, so another letter case or a trailing space means not
    // deleted.
    for (const auto& [folder, deleted] : {std::pair{"Deleted", true}, std::pair{"deleted", false},
                                          std::pair{"Deleted ", false}, std::pair{"", false}}) {
        message.setFolder(folder);
        EXPECT_EQ(message.isDeleted(), deleted) << folder;
    }

    message.setMsgId("0:a1");
    message.setSubject("one");
    // Same id but a different subject, which must still count as equal; the next message differs
    // only in the case of one letter of the id and must not.
    auto same = std::make_shared<zyn::VMRESTMessage>();
    same->setMsgId("0:a1");
    same->setSubject("other");
    auto differentCase = std::make_shared<zyn::VMRESTMessage>();
    differentCase->setMsgId("0:A1");
    EXPECT_TRUE(message.isEqual(same));
    EXPECT_FALSE(message.isEqual(differentCase));
    EXPECT_FALSE(message.isEqual(nullptr));
}

TEST(VMRESTMessage, LogsIdAndFlagsButNoPersonalText) {
    zyn::VMRESTMessage message;
    message.setMsgId("0:a1");
    message.setFolder("Deleted");
    message.setSecure(true);
    message.setMsgType("voice");
    message.setSubject("Private matter");
    message.setFromDisplayName("Ann Lee");
    test::LogCapture log;
    message.secureLogging();
    // Comparing the whole captured text, not searching for parts of it, makes the test fail if the
    // subject or the sender's name ever gets into the line.
    EXPECT_EQ(log.text(), "Message id: 0:a1, Secure = 1, Deleted = 1, Read = 0, Type = voice\n");
}

}  // namespace
