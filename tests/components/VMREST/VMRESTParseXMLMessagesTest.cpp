/*
 * Feeds small XML answers to the VMREST parser and checks the objects, the error and in places the
 * log lines that come out. Each parser call fills a caller's list or pointer and a separate error,
 * so the tests look at both: a failure can leave earlier results in place. Helpers build a valid
 * element with one part left out or added, which lets a table row differ from a good answer in a
 * single point. Message lists, single messages, attachments and broadcast messages are covered in
 * that order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "ParseXMLSupport.h"
#include "VMREST/VMRESTParseXML.h"

namespace {

using test::body;
using test::expectBadAnswer;
using test::expectOutcome;
using zyn::VMRESTFolder;

// One constant parser serves all tests in this file, so the calls have to work on a const object
// and take their output variables by reference.
const zyn::VMRESTParseXML parser;

// Holds the required and the optional elements together, plus an escaped ampersand, an upper-case
// TRUE and an unknown element that the parser must pass over. Other tests use it as the good
// message in front of a bad one and recognise it by its id 0:a1.
const std::string kFullMessage =
    "<Message>"
    "<Subject>Budget &amp; plans</Subject><Read>true</Read><Dispatch>false</Dispatch><Secure>TRUE</Secure>"
    "<Priority>Urgent</Priority><Sensitivity>Confidential</Sensitivity><URI>/vmrest/messages/0:a1</URI>"
    "<MsgId>0:a1</MsgId>"
    "<From><DisplayName>Ann Lee</DisplayName><SmtpAddress>ann@example.test</SmtpAddress></From>"
    "<CallerId><CallerNumber>+1 555 0100</CallerNumber><CallerName>Lee, Ann</CallerName></CallerId>"
    "<ArrivalTime>1700000000123</ArrivalTime><Size>42113</Size><Duration>7340</Duration><IMAPUid>17</IMAPUid>"
    "<FromSub>true</FromSub><MsgType>voice</MsgType><Unknown>skipped</Unknown>"
    "</Message>";

// A <Message> with every required element but `omitted`, followed by `extra`.
std::string message(const std::string& omitted = "", const std::string& extra = "") {
    // The id differs from that of the full message, so a test can tell which of the two it got.
    static const std::vector<std::pair<std::string, std::string>> required{{"Read", "true"},
                                                                           {"Secure", "false"},
                                                                           {"Priority", "Normal"},
                                                                           {"Sensitivity", "Normal"},
                                                                           {"URI", "/vmrest/messages/0:b2"},
                                                                           {"MsgId", "0:b2"}};
    std::string xml = "<Message>";
    for (const auto& [name, text] : required) {
        // The default empty name matches no entry, so all six elements are written. Naming one in
        // `omitted` and supplying it again through `extra` replaces its value.
        if (name != omitted) xml += "<" + name + ">" + text + "</" + name + ">";
    }
    return xml + extra + "</Message>";
}

TEST(VMRESTParseXMLMessageList, ReadsEveryFieldOfEachMessageInOrder) {
    std::vector<zyn::VMRESTMessagePtr> messages;
    zyn::ErrorPtr error;
    parser.getMessageList(body("<Messages>" + kFullMessage + message() + "</Messages>"), VMRESTFolder::Deleted,
                          messages, error);

    // Streaming the description is fine here, because the message is evaluated only when the
    // assertion fails and an error therefore exists.
    ASSERT_FALSE(error) << error->getDescription();
    ASSERT_EQ(messages.size(), 2u);
    const zyn::VMRESTMessage& full = *messages[0];
    // The folder comes from the argument of the call: the XML has no element for it.
    EXPECT_EQ(full.getFolder(), "Deleted");
    EXPECT_TRUE(full.isDeleted());
    // The entity &amp; in the XML must arrive decoded.
    EXPECT_EQ(full.getSubject(), "Budget & plans");
    EXPECT_TRUE(full.getRead());
    EXPECT_FALSE(full.getDispatch());
    EXPECT_TRUE(full.getSecure());
    EXPECT_EQ(full.getPriority(), zyn::VMRESTPriority::Urgent);
    EXPECT_EQ(full.getSensitivity(), zyn::VMRESTSensitivity::Confidential);
    EXPECT_EQ(full.getURI(), "/vmrest/messages/0:a1");
    EXPECT_EQ(full.getMsgId(), "0:a1");
    EXPECT_EQ(full.getFromDisplayName(), "Ann Lee");
    EXPECT_EQ(full.getFromSmtpAddress(), "ann@example.test");
    EXPECT_EQ(full.getCallerNumber(), "+1 555 0100");
    EXPECT_EQ(full.getCallerName(), "Lee, Ann");
    EXPECT_EQ(full.getArrivalTime(), "1700000000123");
    EXPECT_EQ(full.getSize(), 42113);
    EXPECT_EQ(full.getDuration(), 7340);
    // The IMAP id stays text, unlike size and duration, which become numbers.
    EXPECT_EQ(full.getIMAPUid(), "17");
    EXPECT_TRUE(full.getFromSub());
    EXPECT_EQ(full.getMsgType(), "voice");
    EXPECT_TRUE(full.getRecipients().empty());

    // The second message has required elements only; the optional ones it lacks leave empty text,
    // zero and false, with no error.
    const zyn::VMRESTMessage& bare = *messages[1];
    EXPECT_EQ(bare.getMsgId(), "0:b2");
    EXPECT_EQ(bare.getSubject(), "");
    EXPECT_EQ(bare.getSize(), 0);
    EXPECT_FALSE(bare.getFromSub());
}

TEST(VMRESTParseXMLMessageList, EndsAtTheFirstMessageThatLacksARequiredElement) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Read", "There is no <Message><Read> element!"},
        {"Secure", "There is no <Message><Secure> element!"},
        {"Priority", "There is no <Message><Priority> element!"},
        {"Sensitivity", "There is no <Message><Sensitivity> element!"},
        {"URI", "There is no <Message><URI> element!"},
        {"MsgId", "There is no <Message><MSGID> element!"},
    };
    // The message with the gap stands between two good ones. A count of one shows both that the
    // first was kept and that parsing didn't go on to the third.
    for (const auto& [omitted, description] : cases) {
        SCOPED_TRACE(omitted);
        // A new log for each case, so that the comparison at the end sees the lines of this case
        // alone and proves that the error was logged exactly once.
        test::ErrorLog log;
        std::vector<zyn::VMRESTMessagePtr> messages;
        zyn::ErrorPtr error;
        parser.getMessageList(body("<Messages>" + kFullMessage + message(omitted) + message() + "</Messages>"),
                              VMRESTFolder::Inbox, messages, error);

        expectBadAnswer(error, description);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0]->getMsgId(), "0:a1");
        EXPECT_EQ(log.lines(), std::vector<std::string>{description});
    }
}

TEST(VMRESTParseXMLMessageList, RequiresEveryNodeOfTheListToBeAMessage) {
    // An empty description stands for success: a list without children is valid and simply yields
    // nothing. Whitespace and comments count as nodes, so an indented list fails on the line break
    // before its first message. Root names are case-sensitive.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"<Messages/>", ""},
        {"<Messages></Messages>", ""},
        {"<Message>" + message() + "</Message>", "Root element name != <Messages>"},
        {"<messages>" + message() + "</messages>", "Root element name != <Messages>"},
        {"<Messages>\n  " + message() + "\n</Messages>", "Message element name  != <Message>"},
        {"<Messages><!-- one -->" + message() + "</Messages>", "Message element name  != <Message>"},
        {"<Messages><Voicemail><MsgId>1</MsgId></Voicemail></Messages>", "Message element name  != <Message>"},
        {"<Messages><Message/></Messages>", "<Message> element name has no child elements"},
    };
    for (const auto& [xml, description] : cases) {
        SCOPED_TRACE(xml);
        std::vector<zyn::VMRESTMessagePtr> messages;
        zyn::ErrorPtr error;
        parser.getMessageList(body(xml), VMRESTFolder::Inbox, messages, error);
        expectOutcome(error, description);
        EXPECT_TRUE(messages.empty());
    }
}

// Each row leaves out a required element where needed and appends its own version of it. Flags,
// enum values, numbers and text lengths are all widened to long long so that one table can compare
// them.
TEST(VMRESTParseXMLMessageList, ReadsFlagsPrioritiesAndNumbersAsTheServerWritesThem) {
    using Get = std::function<long long(const zyn::VMRESTMessage&)>;
    const Get read = [](const auto& m) { return m.getRead(); };
    const Get priority = [](const auto& m) { return static_cast<long long>(m.getPriority()); };
    const Get sensitivity = [](const auto& m) { return static_cast<long long>(m.getSensitivity()); };
    const Get size = [](const auto& m) { return m.getSize(); };
    const Get duration = [](const auto& m) { return m.getDuration(); };
    // Compares the length only, which is enough to show whether surrounding spaces were kept.
    const Get subject = [](const auto& m) { return static_cast<long long>(m.getSubject().size()); };
    struct Case {
        std::string omitted;
        std::string element;
        Get get;
        long long expected;
    };
    // Flags follow the rule that only false is false, so "0" and "false " give 1, but an empty
    // Read gives 0. Of two Read elements the last wins. Numbers stop at the first character that
    // doesn't fit: "12kB" is 12, "long" is 0, and values out of range end at the 32-bit limits.
    // Text keeps its spaces: "  two  " has 2 + 3 + 2 = 7 characters.
    const std::vector<Case> cases{
        {"Read", "<Read>False</Read>", read, 0},
        {"Read", "<Read>0</Read>", read, 1},
        {"Read", "<Read>false </Read>", read, 1},
        {"Read", "<Read>yes</Read>", read, 1},
        {"Read", "<Read/>", read, 0},
        {"Read", "<Read>true</Read><Read>FALSE</Read>", read, 0},
        {"Priority", "<Priority>urgent</Priority>", priority, 2},
        {"Priority", "<Priority>LOW</Priority>", priority, 0},
        {"Priority", "<Priority>Important</Priority>", priority, 1},
        {"Priority", "<Priority/>", priority, 1},
        {"Sensitivity", "<Sensitivity>PRIVATE</Sensitivity>", sensitivity, 2},
        {"Sensitivity", "<Sensitivity>personal</Sensitivity>", sensitivity, 1},
        {"Sensitivity", "<Sensitivity>Secret</Sensitivity>", sensitivity, 0},
        {"", "<Size>12kB</Size>", size, 12},
        {"", "<Size> -5</Size>", size, -5},
        {"", "<Size>99999999999</Size>", size, INT32_MAX},
        {"", "<Size>-99999999999</Size>", size, INT32_MIN},
        {"", "<Duration>long</Duration>", duration, 0},
        {"", "<Subject>  two  </Subject>", subject, 7},
        {"", "<Subject><![CDATA[a<b]]></Subject>", subject, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        std::vector<zyn::VMRESTMessagePtr> messages;
        zyn::ErrorPtr error;
        parser.getMessageList(body("<Messages>" + message(c.omitted, c.element) + "</Messages>"), VMRESTFolder::Inbox,
                              messages, error);
        ASSERT_FALSE(error) << error->getDescription();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(c.get(*messages[0]), c.expected);
    }
}

TEST(VMRESTParseXMLMessageList, GivesTheFolderItWasAskedFor) {
    // The value 7 belongs to no folder; the message must still be read, with an empty folder name.
    for (const auto& [folder, name] : {std::pair{VMRESTFolder::Inbox, "Inbox"}, std::pair{VMRESTFolder::Sent, "Sent"},
                                       std::pair{static_cast<VMRESTFolder>(7), ""}}) {
        std::vector<zyn::VMRESTMessagePtr> messages;
        zyn::ErrorPtr error;
        parser.getMessageList(body("<Messages>" + message() + "</Messages>"), folder, messages, error);
        // Guards the index below, which would otherwise reach into an empty vector.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0]->getFolder(), name);
        EXPECT_FALSE(messages[0]->isDeleted());
    }
}

// The opening tag must stay first and unchanged: a later case cuts off its 12 characters with
// substr(12) to put a line break after it. The second recipient has no display name or access id,
// to show that both may be missing.
const std::string kRecipients =
    "<Recipients>"
    "<Recipient><Type>TO</Type><Address><DisplayName>Bo</DisplayName><SmtpAddress>bo@example.test</SmtpAddress>"
    "<DtmfAccessId>2001</DtmfAccessId></Address></Recipient>"
    "<Recipient><Type>cc</Type><Address><SmtpAddress>cy@example.test</SmtpAddress></Address></Recipient>"
    "</Recipients>";

TEST(VMRESTParseXMLMessage, ReadsTheHeaderAndItsRecipientsInOrder) {
    zyn::VMRESTMessagePtr message;
    zyn::ErrorPtr error;
    // The id comes first here and the optional elements are absent, so the parser can't rely on
    // the order used in the list tests.
    parser.getMessage(body("<Message><MsgId>0:c3</MsgId><Read>false</Read><Secure>false</Secure>"
                           "<Priority>Low</Priority><Sensitivity>Private</Sensitivity><URI>/u</URI>" +
                           kRecipients + "</Message>"),
                      VMRESTFolder::Inbox, message, error);

    ASSERT_FALSE(error) << error->getDescription();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->getFolder(), "Inbox");
    EXPECT_EQ(message->getMsgId(), "0:c3");
    EXPECT_EQ(message->getPriority(), zyn::VMRESTPriority::Low);
    const zyn::VMRESTRecipientList recipients = message->getRecipients();
    ASSERT_EQ(recipients.size(), 2u);
    EXPECT_EQ(recipients[0]->getType(), "TO");
    EXPECT_EQ(recipients[0]->getDisplayName(), "Bo");
    EXPECT_EQ(recipients[0]->getSmtpAddress(), "bo@example.test");
    EXPECT_EQ(recipients[0]->getDtmfAccessId(), "2001");
    // The type is passed on as written; "cc" isn't changed to upper case.
    EXPECT_EQ(recipients[1]->getType(), "cc");
    EXPECT_EQ(recipients[1]->getDisplayName(), "");
    EXPECT_EQ(recipients[1]->getSmtpAddress(), "cy@example.test");
}

TEST(VMRESTParseXMLMessage, FailsWithoutRecipientsAndIgnoresAnotherRoot) {
    const std::string noRecipients = "There is no <Message><Recipients> or <Message><Recipients><Recipient> element!";
    // The message and the error are separate results, so a row states both.
    struct Case {
        std::string xml;
        std::string description;
        bool gotMessage;
    };
    // A message object is handed out as soon as the root is <Message>, even when an error follows,
    // so a pointer alone doesn't mean success. Another root gives neither message nor error, and
    // malformed XML gives an error without a message. A line break before the first recipient is
    // reported just like missing recipients.
    const std::vector<Case> cases{
        {message("", kRecipients), "", true},
        {message(), noRecipients, true},
        {message("", "<Recipients/>"), noRecipients, true},
        {message("", "<Recipients>\n" + kRecipients.substr(12)), noRecipients, true},
        {message("", "<Recipients><To/></Recipients>"), noRecipients, true},
        {message("URI", kRecipients), "There is no <Message><URI> element!", true},
        {"<Message/>", "<Message> has no child elements", true},
        {"<Messages>" + message("", kRecipients) + "</Messages>", "", false},
        {"<Message>", "Error int XML from VMREST", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // Starts as null in each round, so a message left from the previous case can't satisfy the
        // check.
        zyn::VMRESTMessagePtr message;
        zyn::ErrorPtr error;
        parser.getMessage(body(c.xml), VMRESTFolder::Inbox, message, error);
        expectOutcome(error, c.description);
        EXPECT_EQ(message != nullptr, c.gotMessage);
    }
}

TEST(VMRESTParseXMLAttachments, ReadsTheAttachmentsOfEveryAttachmentsElement) {
    std::vector<zyn::VMRESTAttachmentPtr> attachments;
    zyn::ErrorPtr error;
    // Two filled <Attachments> elements with an empty one between them: the result is a single
    // flat list in document order, 2 + 0 + 1 = 3 entries, and the empty element is no error.
    parser.getMessageAttachments(
        body("<Message><MsgId>1</MsgId>"
             "<Attachments><Attachment><URI>/a/0</URI><contentType>audio/wav</contentType>"
             "<contentTransferEncoding>base64</contentTransferEncoding>"
             "<contentDisposition>inline</contentDisposition></Attachment>"
             "<Attachment><URI>/a/1</URI></Attachment></Attachments>"
             "<Attachments/>"
             "<Attachments><Attachment><URI>/a/2</URI><contentType>text/plain</contentType></Attachment>"
             "</Attachments></Message>"),
        attachments, error);

    ASSERT_FALSE(error) << error->getDescription();
    ASSERT_EQ(attachments.size(), 3u);
    EXPECT_EQ(attachments[0]->getURI(), "/a/0");
    EXPECT_EQ(attachments[0]->getContentType(), "audio/wav");
    EXPECT_EQ(attachments[0]->getContentTransferEncoding(), "base64");
    EXPECT_EQ(attachments[0]->getContentDisposition(), "inline");
    EXPECT_EQ(attachments[1]->getURI(), "/a/1");
    // Only the URI is given for this attachment; the missing content type reads as empty text.
    EXPECT_EQ(attachments[1]->getContentType(), "");
    EXPECT_EQ(attachments[2]->getURI(), "/a/2");
    EXPECT_EQ(attachments[2]->getContentType(), "text/plain");
}

TEST(VMRESTParseXMLAttachments, KeepsTheAttachmentsBeforeTheOneThatFails) {
    const std::string good = "<Attachment><URI>/a/0</URI></Attachment>";
    // Keeps the error description and the log line apart because they can differ in wording, as
    // they do for a wrong child of <Attachments>.
    struct Case {
        std::string xml;
        std::string description;
        std::string logged;
        std::size_t kept;
    };
    // A message without attachments is a success with nothing kept, but a root without children is
    // an error. Position matters for a stray line break: before the first attachment it is a wrong
    // child and nothing is kept, while after a good one it is reported as an attachment without
    // children and one is kept. An attachment with an empty or missing URI ends the reading, so
    // the good one behind it isn't added.
    const std::vector<Case> cases{
        {"<Message><Subject>no audio</Subject></Message>", "", "", 0},
        {"<Messages/>", "Root element name != <Message>", "Root element name != <Message>", 0},
        {"<Message/>", "Root element name has no child elements", "Root element name has no child elements", 0},
        {"<Message><Attachments><File/></Attachments></Message>", "<Attachments>'s child element isn't <Attachment>",
         "<Attachments> child element != <Attachment>", 0},
        {"<Message><Attachments>\n" + good + "</Attachments></Message>",
         "<Attachments>'s child element isn't <Attachment>", "<Attachments> child element != <Attachment>", 0},
        {"<Message><Attachments>" + good + "<Attachment><URI/></Attachment></Attachments></Message>",
         "<Attachment><URI> is empty", "<Attachment><URI> is empty", 1},
        {"<Message><Attachments>" + good + "<Attachment><contentType>x</contentType></Attachment>" + good +
             "</Attachments></Message>",
         "<Attachment><URI> doesn't exist", "<Attachment><URI> doesn't exist", 1},
        {"<Message><Attachments>" + good + "\n</Attachments></Message>", "<Attachment> has no child elements",
         "<Attachment> has no child elements", 1},
        {"<Message><Attachments>" + good + "<Attachment/></Attachments></Message>",
         "<Attachment> has no child elements", "<Attachment> has no child elements", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        test::ErrorLog log;
        std::vector<zyn::VMRESTAttachmentPtr> attachments;
        zyn::ErrorPtr error;
        parser.getMessageAttachments(body(c.xml), attachments, error);
        expectOutcome(error, c.description);
        EXPECT_EQ(attachments.size(), c.kept);
        // An empty expected line means that nothing at all may be logged, not that an empty line
        // is.
        EXPECT_EQ(log.lines(), c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged});
    }
}

// The three dates are written differently on purpose of coverage: with milliseconds, with a single
// zero as fraction, and with a one-digit month and no fraction at all.
const std::vector<std::pair<std::string, std::string>> kBroadcastElements{
    {"ObjectId", "b-1"},
    {"StreamFileObjectId", "s-1"},
    {"VoiceFileURI", "/vmrest/mailbox/broadcastmessages/b-1/audio"},
    {"SubscriberObjectId", "u-1"},
    {"CreationDate", "2024-12-23 14:30:45.120"},
    {"StartDate", "2024-12-24 00:00:00.0"},
    {"EndDate", "2025-1-31 23:59:59"},
    {"StreamFile", "b-1.wav"},
};

std::string broadcastMessage(const std::string& omitted = "") {
    std::string xml = "<BroadcastMessage>";
    for (const auto& [name, text] : kBroadcastElements) {
        // With the default empty name nothing matches and the element is complete.
        if (name != omitted) xml += "<" + name + ">" + text + "</" + name + ">";
    }
    return xml + "</BroadcastMessage>";
}

TEST(VMRESTParseXMLBroadcast, ReadsEveryFieldAndTheThreeDates) {
    std::vector<zyn::BroadcastMessageImplPtr> messages;
    zyn::ErrorPtr error;
    parser.getBroadcastMessageList(
        body("<BroadcastMessages>" + broadcastMessage() + broadcastMessage() + "</BroadcastMessages>"), messages,
        error);

    ASSERT_FALSE(error) << error->getDescription();
    ASSERT_EQ(messages.size(), 2u);
    const zyn::BroadcastMessageImpl& message = *messages[0];
    EXPECT_EQ(message.getObjectId(), "b-1");
    EXPECT_EQ(message.getStreamFileObjectId(), "s-1");
    EXPECT_EQ(message.getVoiceFileURI(), "/vmrest/mailbox/broadcastmessages/b-1/audio");
    EXPECT_EQ(message.getSubscriberObjectId(), "u-1");
    EXPECT_EQ(message.getStreamFile(), "b-1.wav");
    // The digits after the point are milliseconds, so .120 becomes 120; the end date below has
    // none and gets 0.
    EXPECT_EQ(*message.getCreationDate(), zyn::VoicemailDate(2024, 12, 23, 14, 30, 45, 120));
    EXPECT_EQ(*message.getStartDate(), zyn::VoicemailDate(2024, 12, 24, 0, 0, 0, 0));
    EXPECT_EQ(*message.getEndDate(), zyn::VoicemailDate(2025, 1, 31, 23, 59, 59, 0));
    // A weak pointer taken from the object itself must lead back to the list entry. That works
    // only if the object is owned by a shared pointer; otherwise lock() would return null.
    EXPECT_EQ(messages[1]->weak_from_this().lock(), messages[1]);
}

TEST(VMRESTParseXMLBroadcast, EndsAtTheFirstMessageThatLacksAnElement) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"ObjectId", "There is no <BroadcastMessage><ObjecId> element!"},
        {"StreamFileObjectId", "There is no <BroadcastMessage><StreamFileObjectId> element!"},
        {"VoiceFileURI", "There is no <BroadcastMessage><VoiceFileURI> element!"},
        {"SubscriberObjectId", "There is no <BroadcastMessage><SubscriberObjectId> element!"},
        {"CreationDate", "There is no <BroadcastMessage><CreationDate> element!"},
        {"StartDate", "There is no <BroadcastMessage><StartDate> element!"},
        {"EndDate", "There is no <BroadcastMessage><EndDate> element!"},
        {"StreamFile", "There is no <BroadcastMessage><StreamFile> element!"},
    };
    for (const auto& [omitted, description] : cases) {
        SCOPED_TRACE(omitted);
        std::vector<zyn::BroadcastMessageImplPtr> messages;
        zyn::ErrorPtr error;
        // The incomplete message is the second of three, so exactly one may be left: the one
        // before it is kept and the one after it is never reached.
        parser.getBroadcastMessageList(body("<BroadcastMessages>" + broadcastMessage() + broadcastMessage(omitted) +
                                            broadcastMessage() + "</BroadcastMessages>"),
                                       messages, error);
        expectBadAnswer(error, description);
        EXPECT_EQ(messages.size(), 1u);
    }
}

TEST(VMRESTParseXMLBroadcast, RequiresEveryNodeOfTheListToBeABroadcastMessage) {
    // The same rules as for message lists: an empty list is valid, and a single space before the
    // first element already counts as a wrong node.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"<BroadcastMessages/>", ""},
        {"<Messages/>", "Root element name != <BroadcastMessages>"},
        {"<BroadcastMessages> " + broadcastMessage() + "</BroadcastMessages>",
         "BroadcastMessage element name  != <BroadcastMessage>"},
        {"<BroadcastMessages><BroadcastMessage/></BroadcastMessages>",
         "<BroadcastMessage> element name has no child elements"},
    };
    for (const auto& [xml, description] : cases) {
        SCOPED_TRACE(xml);
        std::vector<zyn::BroadcastMessageImplPtr> messages;
        zyn::ErrorPtr error;
        parser.getBroadcastMessageList(body(xml), messages, error);
        expectOutcome(error, description);
        EXPECT_TRUE(messages.empty());
    }
}

TEST(VMRESTParseXMLBroadcast, GivesAnEmptyDateElementTheZeroDate) {
    // Takes the filled element out and puts an empty one where it stood. An absent StartDate would
    // be an error, whereas an empty one is accepted.
    std::string xml = broadcastMessage("StartDate");
    xml.insert(xml.find("<EndDate>"), "<StartDate/>");
    std::vector<zyn::BroadcastMessageImplPtr> messages;
    zyn::ErrorPtr error;
    parser.getBroadcastMessageList(body("<BroadcastMessages>" + xml + "</BroadcastMessages>"), messages, error);
    ASSERT_FALSE(error) << error->getDescription();
    ASSERT_EQ(messages.size(), 1u);
    // The date object must exist even though its element was empty, since the next line
    // dereferences it.
    ASSERT_TRUE(messages[0]->getStartDate());
    // Year, month and day are all 0, which is no calendar date, so the result can be told apart
    // from a date that was really sent.
    EXPECT_EQ(*messages[0]->getStartDate(), zyn::VoicemailDate(0, 0, 0, 0, 0, 0, 0));
}

}  // namespace
