/*
 * Feeds small XML bodies straight to one shared parser and checks the records, flags and texts it
 * hands back. Nearly all calls share one shape: a body, an output passed by reference, and an
 * ErrorPtr that stays empty when nothing went wrong, so a check has to look at both outputs.
 * operations() reduces the calls that report errors to one function from body to error, and
 * unusableAnswers() supplies bodies that each of them must refuse. getErrorDetails has no
 * ErrorPtr, so its failures are read from the log instead. The last test runs one body through the
 * parser on four threads at once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <ctime>
#include <functional>
#include <thread>

#include "ParseXMLSupport.h"
#include "VMREST/VMRESTParseXML.h"
#include "runtime/Clock.h"
#include "support/TempDir.h"

namespace {

using test::body;
using test::expectBadAnswer;
using test::expectOutcome;

// Lives at namespace scope, so the lambdas in operations() and the threads of the last test reach
// it without a capture. Being const, it offers only const calls, and what a call finds comes back
// through its output arguments.
const zyn::VMRESTParseXML parser;

TEST(VMRESTParseXMLContacts, MakesOneContactPerAddressAndSkipsOtherChildren) {
    std::vector<zyn::VoicemailContactPtr> contacts;
    zyn::ErrorPtr error;
    // Count sits beside the Address elements and Phone inside one; neither may add a contact or
    // disturb the four texts that are read. The second Address holds none of those four children
    // and still has to produce an entry.
    parser.getContacts(body("<Addresses><Count>2</Count>"
                            "<Address><DtmfAccessId>2001</DtmfAccessId><SmtpAddress>bo@example.test</SmtpAddress>"
                            "<DisplayName>Bo</DisplayName><ObjectId>o-1</ObjectId><Phone>9</Phone></Address>"
                            "<Address><Alias>nobody</Alias></Address></Addresses>"),
                       contacts, error);

    ASSERT_FALSE(error) << error->getDescription();
    // Fatal on a mismatch, because the lines below index the vector and contacts[1] on a shorter
    // one would be undefined behaviour.
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[0]->getDisplayName(), "Bo");
    EXPECT_EQ(contacts[0]->getSmtpAddress(), "bo@example.test");
    EXPECT_EQ(contacts[0]->getDtmfAccessId(), "2001");
    EXPECT_EQ(contacts[0]->getObjectId(), "o-1");
    // The joined text is empty only if each of the four parts is, so one comparison covers them
    // all.
    EXPECT_EQ(contacts[1]->getDisplayName() + contacts[1]->getSmtpAddress() + contacts[1]->getDtmfAccessId() +
                  contacts[1]->getObjectId(),
              "");
}

TEST(VMRESTParseXMLUser, ReadsTheUserWithoutAnObjectId) {
    zyn::VoicemailContactPtr user;
    zyn::ErrorPtr error;
    parser.getUserInfo(body("<User><ObjectId>o-9</ObjectId><DisplayName>Ann Lee</DisplayName>"
                            "<SmtpAddress>ann@example.test</SmtpAddress><DtmfAccessId>1001</DtmfAccessId></User>"),
                       user, error);
    ASSERT_FALSE(error);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->getDisplayName(), "Ann Lee");
    EXPECT_EQ(user->getSmtpAddress(), "ann@example.test");
    EXPECT_EQ(user->getDtmfAccessId(), "1001");
    // The body does carry o-9, so the empty text shows that getUserInfo drops the id, while
    // getContacts keeps the one it reads.
    EXPECT_EQ(user->getObjectId(), "");
}

TEST(VMRESTParseXMLUser, ReadsListInDirectoryOnlyAsTheExactTextTrue) {
    // The comparison is case-sensitive, so True counts as false. In the last row the element comes
    // twice and the later, empty one wins over the earlier true.
    const std::vector<std::pair<std::string, bool>> cases{
        {"<User><ListInDirectory>true</ListInDirectory></User>", true},
        {"<User><ListInDirectory>True</ListInDirectory></User>", false},
        {"<User><DisplayName>Ann</DisplayName></User>", false},
        {"<User><ListInDirectory>true</ListInDirectory><ListInDirectory/></User>", false},
    };
    for (const auto& [xml, listed] : cases) {
        SCOPED_TRACE(xml);
        zyn::VoicemailConfigurationPtr configuration;
        zyn::ErrorPtr error;
        parser.getUserSettings(body(xml), configuration, error);
        ASSERT_FALSE(error);
        ASSERT_TRUE(configuration);
        EXPECT_EQ(configuration->getType(), zyn::ConfigType::User);
        // Starts as the opposite of what is expected, so the row passes only if getBool really
        // writes the flag.
        bool value = !listed;
        // Holds for the row without the element too: the key is then stored as false rather than
        // left out.
        EXPECT_TRUE(configuration->getBool(zyn::ConfigKey::ListInDirectory, value));
        EXPECT_EQ(value, listed);
        std::string text;
        // The flag is kept as a bool and not as text as well, so asking for the same key as a
        // string finds nothing.
        EXPECT_FALSE(configuration->getString(zyn::ConfigKey::ListInDirectory, text));
    }
}

TEST(VMRESTParseXMLMailbox, ReadsSizesQuotasAndExactFlags) {
    zyn::VoicemailMailboxInfoPtr info;
    zyn::ErrorPtr error;
    parser.getMailboxInfo(body("<Mailbox><CurrentSizeInBytes>1048576</CurrentSizeInBytes>"
                               "<WarningQuota>2000</WarningQuota><ReceiveQuota>3000</ReceiveQuota>"
                               "<SendQuota>99999999999</SendQuota><IsWarningQuotaExceeded>true</IsWarningQuotaExceeded>"
                               "<IsReceiveQuotaExceeded>1</IsReceiveQuotaExceeded>"
                               "<IsSendQuotaExceeded>True</IsSendQuotaExceeded></Mailbox>"),
                          info, error);
    ASSERT_FALSE(error);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->getCurrentSizeInBytes(), 1048576);
    EXPECT_EQ(info->getWarningQuota(), 2000);
    EXPECT_EQ(info->getReceiveQuota(), 3000);
    // 99999999999 is above the 32-bit maximum of 2147483647, so the value is held at that maximum
    // instead of wrapping to an unrelated number.
    EXPECT_EQ(info->getSendQuota(), INT32_MAX);
    EXPECT_TRUE(info->getIsWarningQuotaExceeded());
    // The body says 1 here and True for the send quota; only the exact text true sets a flag.
    EXPECT_FALSE(info->getIsReceiveQuotaExceeded());
    EXPECT_FALSE(info->getIsSendQuotaExceeded());
}

TEST(VMRESTParseXMLVersion, ReadsNameAndVersionWhenPresent) {
    // Version in the second row differs from version only in case and is therefore not read. The
    // root is the right one, so a record still comes back, with both texts empty.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"<VersionInformation><name>Connection</name><version>14.0.1.10000-12</version></VersionInformation>",
         "Connection", "14.0.1.10000-12"},
        {"<VersionInformation><Version>1</Version></VersionInformation>", "", ""},
    };
    for (const auto& [xml, name, version] : cases) {
        zyn::VMRESTVersionPtr answer;
        zyn::ErrorPtr error;
        parser.getVersion(body(xml), answer, error);
        ASSERT_FALSE(error);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->getName(), name);
        EXPECT_EQ(answer->getVersion(), version);
    }
}

// The answers whose other roots give neither a record nor an error, and those whose other roots fail.
TEST(VMRESTParseXML, ReportsAnotherRootOnlyWhereTheAnswerRequiresItsOwn) {
    // The name child is one that getVersion does read, so only the root can be what makes that
    // call fail.
    const auto other = body("<Other><name>x</name></Other>");
    // Shared by the first four calls and checked once after them. It has to be empty before
    // getVersion receives it, or the error at the end could not be put down to that call.
    zyn::ErrorPtr error;
    std::vector<zyn::VoicemailContactPtr> contacts;
    parser.getContacts(other, contacts, error);
    EXPECT_TRUE(contacts.empty());
    zyn::VoicemailContactPtr user;
    parser.getUserInfo(other, user, error);
    EXPECT_FALSE(user);
    zyn::VoicemailConfigurationPtr configuration;
    parser.getUserSettings(other, configuration, error);
    EXPECT_FALSE(configuration);
    zyn::VoicemailMailboxInfoPtr info;
    parser.getMailboxInfo(other, info, error);
    EXPECT_FALSE(info);
    EXPECT_FALSE(error);

    zyn::VMRESTVersionPtr version;
    parser.getVersion(other, version, error);
    expectBadAnswer(error, "Root element != <VersionInformation>");
    EXPECT_FALSE(version);
}

TEST(VMRESTParseXMLSsl, IsAvailableOnlyWhenTheFirstChildResponseSaysTrue) {
    struct Case {
        std::string xml;
        bool available;
        // Empty in the rows where the answer has the expected shape, whether or not the flag comes
        // out true.
        std::string description;
    };
    // TRUE and an empty Response are valid answers that mean no, while a wrong structure is an
    // error. In the row with a space after the root tag, that space is a text node and thus the
    // first child, so the Response behind it is not accepted.
    const std::vector<Case> cases{
        {"<SslConnectionCheck><Response>true</Response></SslConnectionCheck>", true, ""},
        {"<SslConnectionCheck><Response>TRUE</Response></SslConnectionCheck>", false, ""},
        {"<SslConnectionCheck><Response/></SslConnectionCheck>", false, ""},
        {"<SslConnectionCheck/>", false, "Child element is NULL"},
        {"<SslConnectionCheck> <Response>true</Response></SslConnectionCheck>", false, "Child element != <Response>"},
        {"<SslConnectionCheck><Result>true</Result></SslConnectionCheck>", false, "Child element != <Response>"},
        {"<SSLConnectionCheck><Response>true</Response></SSLConnectionCheck>", false,
         "Root element != <SslConnectionCheck>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // Starts false, so the true of the first row can only have come from the parser.
        bool available = false;
        zyn::ErrorPtr error;
        parser.getSSLAvailable(body(c.xml), available, error);
        expectOutcome(error, c.description);
        EXPECT_EQ(available, c.available);
    }
}

// Formats a time as TimeExpires text to whole seconds; the callers append a fraction where they
// want one. The text must be in the zone the parser reads it in: UTC text on a host five hours
// behind UTC would move the row of one minute ago almost five hours ahead.
std::string localText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The format gives 19 characters for a four-digit year, plus the terminating null, so 64
    // leaves ample room.
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

TEST(VMRESTParseXMLGreeting, IsEnabledWhileTheExpiryLiesAhead) {
    // Taken once, so the rows share one reference point. The margins of a day ahead and a minute
    // back outlast the loop: time spent in it cannot turn either result round.
    const auto now = zyn::Clock::now();
    struct Case {
        std::string xml;
        bool enabled;
    };
    // The fraction is optional, and .999 does not lift a time a minute old into the future. A date
    // alone, a bare number, month 13 and an empty element all count as expired, as do a missing
    // TimeExpires and another root.
    const std::vector<Case> cases{
        {"<Greeting><TimeExpires>1972-01-01 00:00:00.0</TimeExpires></Greeting>", false},
        {"<Greeting><TimeExpires>" + localText(now + std::chrono::hours(24)) + ".0</TimeExpires></Greeting>", true},
        {"<Greeting><TimeExpires>" + localText(now + std::chrono::hours(24)) + "</TimeExpires></Greeting>", true},
        {"<Greeting><TimeExpires>" + localText(now - std::chrono::minutes(1)) + ".999</TimeExpires></Greeting>", false},
        {"<Greeting><TimeExpires>2999-01-01 00:00:00.0</TimeExpires></Greeting>", true},
        {"<Greeting><TimeExpires>2999-01-01</TimeExpires></Greeting>", false},
        {"<Greeting><TimeExpires>9999</TimeExpires></Greeting>", false},
        {"<Greeting><TimeExpires>2999-13-01 00:00:00</TimeExpires></Greeting>", false},
        {"<Greeting><TimeExpires/></Greeting>", false},
        {"<Greeting><Enabled>true</Enabled></Greeting>", false},
        {"<Alternate><TimeExpires>2999-01-01 00:00:00.0</TimeExpires></Alternate>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // Inverted at the start, so each row needs the parser to write the flag. The Alternate
        // row, for instance, begins with true and must come back false.
        bool enabled = !c.enabled;
        zyn::ErrorPtr error;
        parser.getAlternateGreetingEnabledSetting(body(c.xml), enabled, error);
        // A time that cannot be read is no error here; it only means that the greeting is off.
        EXPECT_FALSE(error);
        EXPECT_EQ(enabled, c.enabled);
    }
}

TEST(VMRESTParseXMLErrorDetails, ReadsTheFirstErrorsChildAndLeavesTheTextsOtherwise) {
    struct Case {
        std::string xml;
        std::string code;
        std::string detailCode;
        std::string message;
    };
    // With two message elements the later one wins, so the first row ends with last. The other
    // rows miss by one detail each: a child named error, a newline that becomes the first child
    // before errors, and a foreign root.
    const std::vector<Case> cases{
        {"<ErrorDetails><errors><code>DATA_EXCEPTION</code><DetailCode>29</DetailCode>"
         "<message>Invalid &lt;id&gt;</message><message>last</message></errors></ErrorDetails>",
         "DATA_EXCEPTION", "29", "last"},
        {"<ErrorDetails><error><code>X</code></error></ErrorDetails>", "", "", ""},
        {"<ErrorDetails>\n<errors><code>X</code></errors></ErrorDetails>", "", "", ""},
        {"<Errors><errors><code>X</code></errors></Errors>", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        std::string code, detailCode, message;
        parser.getErrorDetails(body(c.xml), code, detailCode, message);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(detailCode, c.detailCode);
        EXPECT_EQ(message, c.message);
    }
}

// Each operation that reports errors, reduced to the error it gives for a body.
struct Operation {
    const char* name;
    // Gives null whenever the call produced a record, even if it set an error as well. A body that
    // yields both therefore fails a check that expects the error.
    std::function<zyn::ErrorPtr(const zyn::DataPtr&)> run;
    // The text expected when the body cannot be parsed. Rows that leave it out get this default;
    // getMessage reports its own wording and overrides it.
    const char* notXml = "Error in XML from VMREST";
};

// Output and error are locals of each lambda, so no run sees what an earlier one left behind.
std::vector<Operation> operations() {
    using E = zyn::ErrorPtr;
    return {
        {"getMessageList",
         [](const auto& b) {
             std::vector<zyn::VMRESTMessagePtr> out;
             E e;
             parser.getMessageList(b, zyn::VMRESTFolder::Inbox, out, e);
             return out.empty() ? e : nullptr;
         }},
        {"getMessage",
         [](const auto& b) {
             zyn::VMRESTMessagePtr out;
             E e;
             parser.getMessage(b, zyn::VMRESTFolder::Inbox, out, e);
             return out ? nullptr : e;
         },
         "Error int XML from VMREST"},
        {"getMessageAttachments",
         [](const auto& b) {
             std::vector<zyn::VMRESTAttachmentPtr> out;
             E e;
             parser.getMessageAttachments(b, out, e);
             return out.empty() ? e : nullptr;
         }},
        {"getBroadcastMessageList",
         [](const auto& b) {
             std::vector<zyn::BroadcastMessageImplPtr> out;
             E e;
             parser.getBroadcastMessageList(b, out, e);
             return out.empty() ? e : nullptr;
         }},
        {"getContacts",
         [](const auto& b) {
             std::vector<zyn::VoicemailContactPtr> out;
             E e;
             parser.getContacts(b, out, e);
             return out.empty() ? e : nullptr;
         }},
        {"getUserInfo",
         [](const auto& b) {
             zyn::VoicemailContactPtr out;
             E e;
             parser.getUserInfo(b, out, e);
             return out ? nullptr : e;
         }},
        {"getUserSettings",
         [](const auto& b) {
             zyn::VoicemailConfigurationPtr out;
             E e;
             parser.getUserSettings(b, out, e);
             return out ? nullptr : e;
         }},
        {"getMailboxInfo",
         [](const auto& b) {
             zyn::VoicemailMailboxInfoPtr out;
             E e;
             parser.getMailboxInfo(b, out, e);
             return out ? nullptr : e;
         }},
        {"getVersion",
         [](const auto& b) {
             zyn::VMRESTVersionPtr out;
             E e;
             parser.getVersion(b, out, e);
             return out ? nullptr : e;
         }},
        {"getSSLAvailable",
         [](const auto& b) {
             bool out = false;
             E e;
             parser.getSSLAvailable(b, out, e);
             return out ? nullptr : e;
         }},
        {"getAlternateGreetingEnabledSetting",
         [](const auto& b) {
             // Begins true, and the error is passed on only if the flag is still true. A body that
             // cannot be parsed must leave the flag alone: were it set to false, the result would
             // be null and the check would fail.
             bool out = true;
             E e;
             parser.getAlternateGreetingEnabledSetting(b, out, e);
             return out ? e : nullptr;
         }},
    };
}

// Answers that must never give a record: not XML, cut off, too large, or hostile.
std::vector<std::pair<std::string, zyn::DataPtr>> unusableAnswers(const test::TempDir& directory) {
    // The external rows point at this real file. If the entity were resolved, SECRET would land in
    // DisplayName and getUserInfo would return a record, which the checks reject.
    const std::string secretFile = directory / "secret";
    test::writeFile(secretFile, "SECRET");
    // Each entity from b to i holds ten references to the one before it, so i stands for 10^8
    // copies of ha, or 200 MB of text, from a body of less than a kilobyte.
    const std::string laughs =
        "<!DOCTYPE Messages [<!ENTITY a \"ha\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
        "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>";
    // The single reference to i is what would set off the expansion. One root serves all
    // operations because the parse has to fail before any root is compared; a call such as
    // getUserInfo gives no error for a root that is merely foreign.
    const std::string everyRoot = "<Messages><Message><Read>&i;</Read></Message></Messages>";
    // One byte over 64 MiB: 64 << 20 is 67108864, so the body has 67108865 bytes.
    std::string oversized((64u << 20) + 1, ' ');
    // Overwrites 11 spaces with 11 characters, so the length stays the same. Spaces after the root
    // are legal in XML, which leaves the size as the only ground for refusal.
    oversized.replace(0, 11, "<Messages/>");
    // The cut and unclosed rows hold readable values before the break, so a parser that kept what
    // it had read so far would wrongly give a record. The document type row is well formed and
    // declares no entity: a DOCTYPE alone is enough to be refused.
    return {
        {"nothing", nullptr},
        {"empty", body("")},
        {"text", body("Service Unavailable")},
        {"cut", body("<Mailbox><CurrentSizeInBytes>12</Current")},
        {"unclosed", body("<User><DisplayName>Ann</DisplayName>")},
        {"two roots", body("<User/><User/>")},
        {"undeclared entity", body("<User><DisplayName>&ann;</DisplayName></User>")},
        {"billion laughs", body(laughs + everyRoot)},
        {"external entity", body("<!DOCTYPE User [<!ENTITY x SYSTEM \"file://" + secretFile +
                                 "\">]><User><DisplayName>&x;</DisplayName>"
                                 "<Response>&x;</Response></User>")},
        {"external DTD", body("<!DOCTYPE User SYSTEM \"file://" + secretFile + "\"><User/>")},
        {"document type", body("<!DOCTYPE User><User/>")},
        {"oversized", body(std::move(oversized))},
    };
}

TEST(VMRESTParseXML, RefusesUnusableAndHostileAnswersWithTheParseError) {
    // The file in it has to exist while the calls run. With the file gone, an attempt to load it
    // would fail anyway and the external rows would prove nothing.
    const test::TempDir directory;
    const auto answers = unusableAnswers(directory);
    for (const Operation& operation : operations()) {
        for (const auto& [kind, answer] : answers) {
            SCOPED_TRACE(std::string(operation.name) + " on " + kind);
            // Made anew for each pair, so the lines compared below belong to this one call.
            test::ErrorLog log;
            const auto started = std::chrono::steady_clock::now();
            expectBadAnswer(operation.run(answer), operation.notXml);
            // Bounds the cost of a refusal: expanding the entities first and failing afterwards
            // could give the same error, but would show up as time.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
            EXPECT_EQ(log.lines(), std::vector<std::string>{"Error in parsing XML"});
        }
    }
}

TEST(VMRESTParseXMLErrorDetails, OnlyLogsAnAnswerItCannotParse) {
    const test::TempDir directory;
    for (const auto& [kind, answer] : unusableAnswers(directory)) {
        SCOPED_TRACE(kind);
        test::ErrorLog log;
        // Filled beforehand, so the joined cdm below proves that the three texts were left as they
        // were and not cleared.
        std::string code = "c", detailCode = "d", message = "m";
        parser.getErrorDetails(answer, code, detailCode, message);
        EXPECT_EQ(code + detailCode + message, "cdm");
        EXPECT_EQ(log.lines(), std::vector<std::string>{"Error in parsing XML"});
    }
}

TEST(VMRESTParseXML, ParsesOnSeveralThreadsAtOnce) {
    std::string list = "<Messages>";
    for (int i = 0; i < 50; ++i) {
        list +=
            "<Message><Read>true</Read><Secure>false</Secure><Priority>Low</Priority>"
            "<Sensitivity>Normal</Sensitivity><URI>/m/" +
            std::to_string(i) + "</URI><MsgId>" + std::to_string(i) + "</MsgId></Message>";
    }
    const zyn::DataPtr answer = body(list + "</Messages>");
    std::vector<std::thread> threads;
    // Sized before the first thread starts and never resized, and each thread adds only to its own
    // slot, so the counts need no lock.
    std::vector<std::size_t> counts(4);
    for (std::size_t t = 0; t < counts.size(); ++t) {
        // The index is captured by value because the loop changes t while threads are already
        // running. The other locals are captured by reference, which holds only because all
        // threads are joined before the test returns.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                std::vector<zyn::VMRESTMessagePtr> messages;
                zyn::ErrorPtr error;
                parser.getMessageList(answer, zyn::VMRESTFolder::Sent, messages, error);
                // A failed parse adds nothing, so it shows up as a shortfall in the total.
                if (!error) counts[t] += messages.size();
            }
        });
    }
    // Must come before the counts are read: the join makes each thread's writes visible here.
    for (std::thread& thread : threads) thread.join();
    // 20 rounds of 50 messages make 1000 for each thread.
    EXPECT_EQ(counts, std::vector<std::size_t>(counts.size(), 20 * 50));
}

}  // namespace
