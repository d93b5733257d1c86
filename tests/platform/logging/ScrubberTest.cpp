/*
 * Pins down which parts of a text ZynLog_scrub leaves readable and which it turns into ***, for
 * JSON messages, XML, request bodies and plain lines. Every test hands a table of inputs and
 * expected outputs to expectScrubbed. The comparison is on exact strings, so spacing, quotes and
 * punctuation count as much as the masks.
 */
#include <gtest/gtest.h>

#include "logging/Log.h"

namespace {

struct Case {
    const char* what;
    std::string text;
    std::string scrubbed;
};

// EXPECT rather than ASSERT, so that one wrong row does not hide the rows after it. A failure is
// reported at this line, and only the streamed text tells which row it was.
void expectScrubbed(const std::vector<Case>& cases) {
    for (const auto& [what, text, scrubbed] : cases) EXPECT_EQ(ZynLog_scrub(text), scrubbed) << what;
}

}  // namespace

// Masking works on runs of characters, not on whole values: the id 0:a1b2 becomes ***:*** and
// keeps its colon. NEW_MESSAGE, the fixed channel segments and a bare true come through unchanged.
TEST(Scrubber, MasksEveryValueOfACometdMessageButKeepsItsShape) {
    expectScrubbed({
        {"event",
         R"([{"channel":"/vmrest/mailbox/abc123","clientId":"1x2y3z4","data":{"eventType":"NEW_MESSAGE","messageId":"0:a1b2"},"id":"7"}])",
         R"([{"channel":"/vmrest/mailbox/***","clientId":"***","data":{"eventType":"NEW_MESSAGE","messageId":"***:***"},"id":"***"}])"},
        {"handshake answer, spaced out",
         "[ {\n  \"channel\" : \"/meta/handshake\",\n  \"successful\" : true,\n  \"supportedConnectionTypes\" : "
         "[\"long-polling\"] } ]",
         "[ {\n  \"channel\" : \"/meta/handshake\",\n  \"successful\" : true,\n  \"supportedConnectionTypes\" : "
         "[\"long-polling\"] } ]"},
    });
}

// A mask has the same length whatever it covers, and a letter of several bytes, as in Zoë, must
// not split a word in two. Text that is cut off is masked up to its end, although no closing tag
// follows.
TEST(Scrubber, MasksSubjectsNamesAndNumbersInAMessageHeader) {
    expectScrubbed({
        {"header",
         "<Message><Subject>Call me back</Subject><From>John Smith</From><CallerId><CallerNumber>+1 555 "
         "0100</CallerNumber>"
         "<CallerName>John</CallerName></CallerId></Message>",
         "<Message><Subject>*** *** ***</Subject><From>*** ***</From><CallerId><CallerNumber>*** *** ***</CallerNumber>"
         "<CallerName>***</CallerName></CallerId></Message>"},
        {"after other text, with attributes and an empty element",
         R"(answer: <Message id="4" xmlns="http://x"><Subject>Hi</Subject><Read/></Message>)",
         R"(***: <Message ***="***" ***="http://***"><Subject>***</Subject><Read/></Message>)"},
        {"address in brackets", "<From>John Smith <john.smith@example.com></From>", "<From>*** *** <***></From>"},
        {"escaped address", "<From>John &lt;john@example.com&gt;</From>", "<From>*** &***;***&***;</From>"},
        {"bracketed name", "<Sender><Jane Doe></Sender>", "<Sender><*** ***></Sender>"},
        {"letters beyond ASCII", "<CallerName>Zoë Müller</CallerName>", "<CallerName>*** ***</CallerName>"},
        {"cut short", "<Subject>Call me ba", "<Subject>*** *** ***"},
    });
}

// Keys that hold an address or a number are masked too. An escaped quote does not end the string:
// \"Bob\": inside the subject looks like a key but is still masked as part of the value.
TEST(Scrubber, MasksSubjectAndRecipientsOfARequestBody) {
    expectScrubbed({
        {"body",
         R"({"Subject":"Call me back","Priority":"Urgent","Recipients":[{"Type":"TO","Address":"jane@example.com"},)"
         R"({"Type":"CC","DisplayName":"Jane Doe"}],"Read":false})",
         R"({"Subject":"*** *** ***","Priority":"Urgent","Recipients":[{"Type":"TO","Address":"***"},)"
         R"({"Type":"CC","DisplayName":"*** ***"}],"Read":false})"},
        {"addresses and numbers as keys", R"({ "jane@example.com" : 1, "+15550100":{"x":"y"} })",
         R"({ "***" : ***, "***":{"x":"***"} })"},
        {"list of names", R"({"to":["Alice","Bob Jones"]})", R"({"to":["***","*** ***"]})"},
        {"escaped quote in a subject", R"({"Subject":"say \"hi\", \"Bob\": now"})",
         R"({"Subject":"*** \"***\", \"***\": ***"})"},
        {"cut short", R"({"Subject":"Call me)", R"({"Subject":"*** ***)"},
    });
}

// Without quotes or tags around it, From is masked like any other word. In the query both names
// and values go, and Call%20me counts as one run.
TEST(Scrubber, MasksAddressesInPlainText) {
    expectScrubbed({
        {"header line", "From: John Smith <john.smith@example.com>", "***: *** *** <***>"},
        {"sentence", "sending to jane@example.com failed", "*** *** *** ***"},
        {"query", "https://vm.example.com/vmrest/messages?subject=Call%20me&from=john",
         "https://***/vmrest/***?***=***&***=***"},
    });
}
