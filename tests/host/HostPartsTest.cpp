/*
 * Tests the host's helpers by direct calls, without starting the program: splitting a command
 * line, making text safe to print, parsing options and laying out a table. The first two run
 * through lists of inputs with their expected results, and name the input when one fails.
 * Non-ASCII text is written as UTF-8 bytes, because the results depend on where characters begin
 * and end.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "CommandLine.h"
#include "Json.h"
#include "Options.h"
#include "Table.h"
#include "support/TempDir.h"

// The host's own parts, in this process: command lines, safe text, options and tables.
namespace host {
namespace {

TEST(CommandLine, SplitsWordsAsAShellQuotesThem) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    // Within double quotes a backslash escapes a quote, a backslash or a dollar sign and otherwise
    // stays, as in "\n stays"; within single quotes it is plain text. Quoted and bare parts that
    // touch form one word, so glued'one 'two is "gluedone two", and a pair of empty quotes is an
    // empty word. A # begins a comment only at the start of a word.
    const std::vector<Case> cases{
        {"", {}},
        {"   \t ", {}},
        {"# a comment", {}},
        {"list", {"list"}},
        {"  read   3  ", {"read", "3"}},
        {"send --subject 'Call me back' a.wav", {"send", "--subject", "Call me back", "a.wav"}},
        {R"(send --subject "it's \"here\" \\ \$HOME" a.wav)", {"send", "--subject", R"(it's "here" \ $HOME)", "a.wav"}},
        {R"(say "\n stays" 'back\slash')", {"say", R"(\n stays)", R"(back\slash)"}},
        {R"(a\ b c\'d)", {"a b", "c'd"}},
        {"empty '' \"\" words", {"empty", "", "", "words"}},
        {"glued'one 'two", {"gluedone two"}},
        {"audio 1 out.wav # the newest", {"audio", "1", "out.wav"}},
        {"not#comment", {"not#comment"}},
    };
    for (const auto& [line, words] : cases) {
        std::string error;
        const auto split = splitCommandLine(line, error);
        ASSERT_TRUE(split) << line << ": " << error;
        EXPECT_EQ(*split, words) << line;
    }
    // In the third line the last quote is escaped, so it does not close the string; the fourth
    // ends in a backslash with nothing to escape.
    for (const char* broken : {"send 'open", "send \"open", "send \"open\\\"", "ends in \\"}) {
        std::string error;
        EXPECT_FALSE(splitCommandLine(broken, error)) << broken;
        EXPECT_FALSE(error.empty()) << broken;
    }
}

TEST(SafeText, LeavesValidUtf8WithoutControlCharacters) {
    struct Case {
        std::string text;
        std::string safe;
    };
    // A control character or line separator becomes one space, however many bytes encode it: C2 9B
    // gives one, E2 80 A8 gives one. Bytes that are not valid UTF-8 become one U+FFFD each, so the
    // encoded surrogate ED A0 80 gives three. The "31m" stands in a literal of its own because the
    // escape \x9B would otherwise take in its digits. The last case passes a length, as a C string
    // would end at the NUL.
    const std::vector<Case> cases{
        {"plain", "plain"},
        {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x9E", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x9E"},
        {"a\tb\nc\rd\x1b[2Je\x7f", "a b c d [2Je "},
        {"c1 \xC2\x9B"
         "31m \xC2\x85",
         "c1  31m  "},
        {"sep \xE2\x80\xA8 \xE2\x80\xA9", "sep    "},
        {"cut \xC3", "cut \xEF\xBF\xBD"},
        {"bad \xFF\xFE", "bad \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::string("nul\0byte", 8), "nul byte"},
    };
    for (const auto& [text, safe] : cases) EXPECT_EQ(safeText(text), safe) << text;

    // A JSON line is printable ASCII whatever it holds.
    const Json object = jsonObject();
    put(object, "Subject", jsonText("\x1b]0;t\x07 \xC3\xA9 \xFF"));
    EXPECT_EQ(jsonLine(object.get()), R"({"Subject":" ]0;t  \u00E9 \uFFFD"})");
}

TEST(Options, TakesRepeatedOptionsInOrderWithTheConfigurationFileFirst) {
    test::TempDir directory;
    const std::string config = directory / "voicemail.conf";
    // Holds a comment, a blank line, spaces around an equals sign and a CRLF line end.
    test::writeFile(config, "# servers\n\nVVM_Mailstore_Server_0 = vm1.example\r\nVVM_Use_Broadcast=TRUE\n");
    const std::vector<const char*> argv{"voicemail-host",
                                        "--user",
                                        "alice",
                                        "--config",
                                        config.c_str(),
                                        "--set",
                                        "VVM_Mailstore_Server_0=vm2.example",
                                        "--set",
                                        "Empty=",
                                        "--resolve",
                                        "vm.test=127.0.0.1",
                                        "--port",
                                        "443=8443",
                                        "--port",
                                        "7443=9443",
                                        "--no-prefetch",
                                        "--json"};
    std::ostringstream out;
    std::ostringstream err;
    const auto parsed = parseOptions(static_cast<int>(argv.size()), argv.data(), out, err);
    // Stops here on any other outcome, since std::get would throw.
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << err.str();
    const auto& options = std::get<Options>(parsed);
    EXPECT_EQ(options.user, "alice");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Spaces before the equals sign are cut from the name, but the one after it stays in the
    // value, hence " vm1.example"; the carriage return is gone. Both values of the repeated name
    // are kept, the file's first, and "Empty=" gives an empty value instead of an error.
    EXPECT_EQ(options.config, (Pairs{{"VVM_Mailstore_Server_0", " vm1.example"},
                                     {"VVM_Use_Broadcast", "TRUE"},
                                     {"VVM_Mailstore_Server_0", "vm2.example"},
                                     {"Empty", ""}}));
    EXPECT_EQ(options.resolve, (Pairs{{"vm.test", "127.0.0.1"}}));
    EXPECT_EQ(options.ports, (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{443, 8443}, {7443, 9443}}));
    EXPECT_FALSE(options.prefetch);
    EXPECT_TRUE(options.json);
    EXPECT_FALSE(options.debug);
}

TEST(Table, AlignsColumnsByCharactersAndCutsLongCells) {
    // The first column aligns right, and the second holds at most 6 characters.
    Table table({{"#", 0, true}, {"from", 6}, {"subject"}});
    table.addRow({"1", "J\xC3\xBCrgen M\xC3\xBCller",
                  "Gr\xC3\xBC\xC3\x9F"
                  "e"});
    table.addRow({"12", "Bo", "line\nfeed"});
    // The 13 characters of the long name are cut to 5 and an ellipsis, which fills the width of 6.
    // Counting bytes would cut earlier, as each u-umlaut takes two. "Bo" gets 4 spaces of padding
    // and 2 between columns, the line feed in a cell becomes a space, and the last column is not
    // padded.
    EXPECT_EQ(table.render(),
              " #  from    subject\n"
              " 1  J\xC3\xBCrge\xE2\x80\xA6  Gr\xC3\xBC\xC3\x9F"
              "e\n"
              "12  Bo      line feed\n");
}

}  // namespace
}  // namespace host
