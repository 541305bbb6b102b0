// Quoting outside values for one-line messages.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/Quote.h"

using platform::oneLine;
using platform::quoteValue;

// Runs quoteValue over a table of inputs and expected texts: control characters and broken UTF-8
// become escapes, valid UTF-8 passes through, and long values are cut with dots after the closing
// quote. The second test checks that oneLine can take a message holding such quoted text.
TEST(Quote, EscapesWhatCouldBreakOrForgeALineAndCutsLongValues) {
    struct Case {
        std::string value, quoted;
    };
    // The explicit length 5 keeps the text after the NUL, and the split literal stops the hex
    // escape from swallowing the c that follows.
    const Case cases[] = {
        {"android", "\"android\""},
        {"", "\"\""},
        {"two\nlines", "\"two\\nlines\""},
        {"cr\r\ttab", "\"cr\\r\\ttab\""},
        {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
        {"\x1b[31mred", "\"\\x1b[31mred\""},
        {std::string("nul\0x", 5), "\"nul\\x00x\""},
        {"del\x7f", "\"del\\x7f\""},
        {"caf\xc3\xa9 \xe2\x86\x92", "\"caf\xc3\xa9 \xe2\x86\x92\""},  // UTF-8 stays readable
        {"bad \xff\xc3", "\"bad \\xff\\xc3\""},                          // stray and cut-off bytes
        {"\xc2\x9b" "c1", "\"\\xc2\\x9bc1\""},                            // a C1 control
        {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},                          // an encoded surrogate
        {std::string(80, 'a'), "\"" + std::string(80, 'a') + "\""},
        {std::string(81, 'a'), "\"" + std::string(80, 'a') + "\"..."},
        {std::string(120000, 'b'), "\"" + std::string(80, 'b') + "\"..."},
        // An escape counts as one character and is never split.
        {std::string(79, 'a') + "\n\n", "\"" + std::string(79, 'a') + "\\n\"..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quoted);
        EXPECT_EQ(quoteValue(c.value), c.quoted);
    }
    EXPECT_EQ(quoteValue("abcdef", 3), "\"abc\"...");
}

TEST(Quote, OneLineKeepsQuotedValuesAsTheyAre) {
    const std::string message = "--device takes android or ios, not " + quoteValue("x\"\n");
    // The quoted part already holds backslashes and quotes; escaping them again would change the
    // message.
    EXPECT_EQ(oneLine(message), message);
    EXPECT_EQ(oneLine("/tmp/a\nb.script"), "/tmp/a\\nb.script");
    // Unlike quoteValue, oneLine does not shorten its input.
    EXPECT_EQ(oneLine(std::string(5000, 'p')), std::string(5000, 'p'));
}
