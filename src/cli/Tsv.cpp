/*
 * Escapes one output field byte by byte: tab, CR, LF and backslash become two-character escapes,
 * other control bytes become \xHH, and every byte from 0x80 up, such as UTF-8 text, is copied
 * unchanged.
 */
#include "Tsv.h"

namespace cli {

std::string TsvField(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\x";
                    // For example, 0x1B gives high nibble 1 and low nibble B, so the output is
                    // \x1B.
                    out += digits[c >> 4];
                    out += digits[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

}  // namespace cli
