// Quoting of outside values for one-line messages.
#include "platform/core/Quote.h"

namespace platform {

namespace {

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when there is none.
size_t utf8Length(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t n;
    unsigned min;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) n = 2, min = 0x80, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, min = 0x800, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, min = 0x10000, cp = c & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    // C1 controls (U+0080..U+009F) move terminals as much as the C0 ones do.
    if (cp >= 0x80 && cp <= 0x9F) return 0;
    return n;
}

std::string escape(std::string_view value, size_t maxChars, bool inQuotes, size_t& consumed) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    size_t shown = 0;
    size_t i = 0;
    while (i < value.size()) {
        std::string piece;
        size_t used = 1;
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == '"' && inQuotes) piece = "\\\"";
        else if (c == '\\' && inQuotes) piece = "\\\\";
        else if (c == '\n') piece = "\\n";
        else if (c == '\r') piece = "\\r";
        else if (c == '\t') piece = "\\t";
        else if (c >= 0x20 && c < 0x7F) piece.assign(1, static_cast<char>(c));
        else if (size_t n = c >= 0x80 ? utf8Length(value, i) : 0; n > 0) {
            piece.assign(value.substr(i, n));
            used = n;
        } else {
            piece = {'\\', 'x', hex[c >> 4], hex[c & 0xF]};
        }
        // An escape counts as one character of the value: it is shown whole or not at all.
        if (shown + 1 > maxChars) break;
        out += piece;
        ++shown;
        i += used;
    }
    consumed = i;
    return out;
}

}  // namespace

std::string quoteValue(std::string_view value, size_t maxChars) {
    size_t consumed = 0;
    std::string out(1, '"');
    out += escape(value, maxChars, true, consumed);
    out += '"';
    if (consumed < value.size()) out += "...";
    return out;
}

std::string oneLine(std::string_view text) {
    size_t consumed = 0;
    return escape(text, text.size(), false, consumed);
}

}  // namespace platform
