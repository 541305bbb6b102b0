// Quoting of outside values for one-line messages: escaped, and cut short when long.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The longest quoted value a message shows, in characters between the quotes.
constexpr size_t QUOTE_MAX_CHARS = 80;

// `value` in double quotes, with quotes, backslashes, control characters and bytes that are
// not UTF-8 escaped (\" \\ \n \r \t \xNN), so that it can never break or forge a line of
// output. Past `maxChars` characters it is cut and "..." follows the closing quote.
std::string quoteValue(std::string_view value, size_t maxChars = QUOTE_MAX_CHARS);

// `text` with its control characters and non-UTF-8 bytes escaped, but no quotes, no cut and
// backslashes as they are: for a path, or a message that may already hold quoted values, so
// that it stays on one line.
std::string oneLine(std::string_view text);

}  // namespace platform
