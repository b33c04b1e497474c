/*
 * Checks a command's arguments against its Grammar in one pass per concern. First the arguments
 * are split into words and options, using the union of every variant's options to know which ones
 * take a value. Then the variant is chosen by its leading words, its free words are counted and
 * checked, and each option is checked against that variant. Required options and the variant's
 * Rule come last. The first problem found ends parsing with one error text. ParsedArgs keeps the
 * result, and Normal rebuilds it as words followed by "--name=value" and "--flag" entries.
 */
#include "Args.h"

#include "model/ValueText.h"
#include "shell/Text.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace cli {

// Linear search that returns the first option with this name. The pointer is into Options and is
// only good while Options is unchanged.
const std::optional<std::string>* ParsedArgs::Find(const std::string& name) const {
    for (const auto& [n, v] : Options)
        if (n == name) return &v;
    return nullptr;
}

// Returns "" both for an absent option and for a flag. Has is what tells these cases apart.
std::string ParsedArgs::Value(const std::string& name) const {
    const auto* v = Find(name);
    return v && *v ? **v : std::string();
}

// Example: Words {"channel","1","on"} with Options {("--meter","5"),("--yes",none)} gives
// {"channel","1","on","--meter=5","--yes"}.
std::vector<std::string> ParsedArgs::Normal() const {
    std::vector<std::string> out = Words;
    for (const auto& [name, value] : Options) out.push_back(value ? name + "=" + *value : name);
    return out;
}

namespace {

// Options a user may have meant for the program, not for the command.
bool IsGlobalOption(const std::string& name) {
    return name == "--home" || name == "--port" || name == "--database" || name == "--user" || name == "--password";
}

// Joins with "|": {"on","off"} gives "on|off", and no words give "".
std::string Alternatives(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : "|") + w;
    return out;
}

// Each word gets a leading space and at most `count` words are taken: {"dict","version","add"}
// with 2 gives " dict version".
std::string Joined(const std::vector<std::string>& words, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count && i < words.size(); ++i) out += " " + words[i];
    return out;
}

std::optional<std::string> Utf8Refusal(const std::string& what, const std::string& value) {
    if (text::IsValidUtf8(value)) return std::nullopt;
    return what + ": текст содержит недопустимые символы (не UTF-8)";
}

struct Token {
    std::string Option;                // empty for a word
    std::optional<std::string> Value;  // inline "=value"
    std::string Word;
};

}  // namespace

std::optional<ParsedArgs> ParseArgs(const std::string& command, const Grammar& grammar,
                                    const std::vector<std::string>& args, std::string& error) {
    error.clear();
    // A command that describes nothing gets its arguments as they are.
    if (grammar.Variants.empty()) {
        ParsedArgs raw;
        raw.Words = args;
        return raw;
    }
    const std::string help = " (olmar-cli " + command + " --help)";
    // What every option of the command is, over all its variants: whether it takes a value.
    std::map<std::string, const Opt*> known;
    // emplace keeps the first Opt of each name, so if variants disagree on Flag, the first
    // variant's Opt decides how the arguments are split.
    for (const auto& v : grammar.Variants)
        for (const auto& o : v.Options) known.emplace(o.Name, &o);

    // Options and their values, words; "--" ends the options.
    ParsedArgs parsed;
    std::vector<std::pair<std::string, std::optional<std::string>>> options;
    bool onlyWords = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Only arguments of three or more characters starting with "--" are options. "-x", "-" and
        // "--" are not. After a bare "--", everything is a word, even "--meter".
        if (onlyWords || a.size() < 3 || a.compare(0, 2, "--") != 0) {
            if (!onlyWords && a == "--") {
                onlyWords = true;
                continue;
            }
            parsed.Words.push_back(a);
            continue;
        }
        // The name ends at the first '=': "--name=a=b" gives the value "a=b", and "--name=" gives
        // a present empty value.
        const auto eq = a.find('=');
        const std::string name = a.substr(0, eq);
        const auto it = known.find(name);
        if (it == known.end()) {
            // A name that is not UTF-8 gets the UTF-8 message, which does not repeat the name. A
            // known global option gets a hint on where to place it instead of the plain refusal.
            if (auto bad = Utf8Refusal("Неизвестный параметр", name)) {
                error = *bad;
                return std::nullopt;
            }
            error = "Неизвестный параметр: " + name + help;
            if (IsGlobalOption(name))
                error = "Параметр " + name + " указывается перед командой: olmar-cli " + name + " ... " + command + " ...";
            return std::nullopt;
        }
        std::optional<std::string> value;
        if (eq != std::string::npos) value = a.substr(eq + 1);
        if (it->second->Flag) {
            if (value) {
                error = "Параметр " + name + " не принимает значения";
                return std::nullopt;
            }
        } else if (!value) {
            // The next argument is the value unless it is itself an option: "--name" at
            // the end or before "--group" has none (a value like that goes as --name=...).
            if (i + 1 >= args.size() || (args[i + 1].size() > 2 && args[i + 1].compare(0, 2, "--") == 0)) {
                error = "Не указано значение параметра " + name + help;
                return std::nullopt;
            }
            value = args[++i];
        }
        options.emplace_back(name, value);
    }
    // Words after "--" are checked for UTF-8 too, since they were collected into the same list.
    for (const auto& w : parsed.Words)
        if (auto bad = Utf8Refusal("«" + command + "»", w)) {
            error = *bad;
            return std::nullopt;
        }

    // The variant: the one whose words match the most leading words.
    const Variant* chosen = nullptr;
    std::size_t depth = 0;  // words matched by the best candidate so far
    // k counts the leading positions whose word is among that position's alternatives. A variant
    // is chosen only when all its positions match, and a longer full match replaces a shorter one.
    // depth records the best partial match for the error text. Example: variants "dict version"
    // and "dict version add" with input "dict version add x" choose the second (3 > 2).
    for (const auto& v : grammar.Variants) {
        std::size_t k = 0;
        while (k < v.Words.size() && k < parsed.Words.size() &&
               std::find(v.Words[k].begin(), v.Words[k].end(), parsed.Words[k]) != v.Words[k].end())
            ++k;
        if (k == v.Words.size() && (!chosen || k > chosen->Words.size())) chosen = &v;
        depth = std::max(depth, k);
    }
    if (!chosen) {
        // The alternatives at the first position no variant accepts.
        std::vector<std::string> expected;
        // Only variants that matched exactly depth words and still have a position at depth add
        // their alternatives there, deduplicated in order of appearance.
        for (const auto& v : grammar.Variants) {
            std::size_t k = 0;
            while (k < v.Words.size() && k < depth && parsed.Words.size() > k &&
                   std::find(v.Words[k].begin(), v.Words[k].end(), parsed.Words[k]) != v.Words[k].end())
                ++k;
            if (k == depth && k < v.Words.size())
                for (const auto& w : v.Words[k])
                    if (std::find(expected.begin(), expected.end(), w) == expected.end()) expected.push_back(w);
        }
        const std::string prefix = command + Joined(parsed.Words, depth);
        // If the input ran out, a word is missing; otherwise the word at depth is the one no
        // variant accepts.
        if (depth >= parsed.Words.size())
            error = "Не хватает параметра: нужно " + prefix + " " + Alternatives(expected) + help;
        else
            error = grammar.UnknownWord + ": " + prefix + " " + parsed.Words[depth] + " (нужно " + prefix + " " +
                    Alternatives(expected) + ")";
        return std::nullopt;
    }
    const std::string variantName = command + Joined(parsed.Words, chosen->Words.size());

    // Free words.
    const int free = static_cast<int>(parsed.Words.size() - chosen->Words.size());
    if (free > chosen->MaxFree) {
        // The index is the first word past the limit: two chosen words, MaxFree 1 and four words
        // name the word at index 3.
        error = "Лишний параметр: " + parsed.Words[chosen->Words.size() + static_cast<std::size_t>(chosen->MaxFree)] +
                help;
        return std::nullopt;
    }
    if (free < chosen->MinFree) {
        error = "Не указан " + (chosen->FreeName.empty() ? std::string("параметр") : chosen->FreeName) + ": " +
                variantName + help;
        return std::nullopt;
    }
    if (chosen->FreeCheck)
        for (std::size_t i = chosen->Words.size(); i < parsed.Words.size(); ++i)
            if (auto bad = chosen->FreeCheck(chosen->FreeName, parsed.Words[i])) {
                error = *bad;
                return std::nullopt;
            }

    // Options of this variant, each once unless it repeats, each value of its form.
    for (const auto& [name, value] : options) {
        const auto option = std::find_if(chosen->Options.begin(), chosen->Options.end(),
                                         [&](const Opt& o) { return o.Name == name; });
        if (option == chosen->Options.end()) {
            error = "Параметр " + name + " не применяется в команде «" + variantName + "»" + help;
            return std::nullopt;
        }
        if (!option->Repeat && parsed.Has(name)) {
            error = "Параметр " + name + " указан дважды";
            return std::nullopt;
        }
        // Flags carry no value and skip both checks. AnyBytes skips only the UTF-8 check, so Check
        // still runs on a path.
        if (value) {
            if (!option->AnyBytes)
                if (auto bad = Utf8Refusal(name, *value)) {
                    error = *bad;
                    return std::nullopt;
                }
            if (option->Check)
                if (auto bad = option->Check(name, *value)) {
                    error = *bad;
                    return std::nullopt;
                }
        }
        parsed.Options.emplace_back(name, value);
    }
    // Required options are checked only after every given option has passed. Rule then sees the
    // complete ParsedArgs.
    for (const auto& o : chosen->Options)
        if (o.Required && !parsed.Has(o.Name)) {
            error = "Не указан параметр " + o.Name + " команды «" + variantName + "»" + help;
            return std::nullopt;
        }
    if (chosen->Rule)
        if (auto bad = chosen->Rule(parsed)) {
            error = *bad;
            return std::nullopt;
        }
    return parsed;
}

namespace form {

// from_chars accepts a leading '-' but no '+' or spaces. p == e demands that the whole text is a
// number, and a value that overflows long long fails through ec. Example with 1..255: "12a" stops
// at 'a', and "300" is parsed but out of range, so both are refused.
ValueCheck Integer(long long min, long long max, std::string message) {
    return [=](const std::string& option, const std::string& value) -> std::optional<std::string> {
        long long v = 0;
        const char* b = value.data();
        const char* e = b + value.size();
        const auto [p, ec] = std::from_chars(b, e, v);
        if (!value.empty() && ec == std::errc() && p == e && v >= min && v <= max) return std::nullopt;
        if (!message.empty()) return message + " (" + option + " «" + value + "»)";
        return option + ": нужно целое число от " + std::to_string(min) + " до " + std::to_string(max) + ", а не «" +
               value + "»";
    };
}

ValueCheck Date() {
    return [](const std::string& option, const std::string& value) -> std::optional<std::string> {
        if (codec::ParseDateText(value)) return std::nullopt;
        return "Неверная дата в параметре " + option + ": «" + value + "» (нужно ДД.ММ.ГГГГ)";
    };
}

// The match is exact and case-sensitive.
ValueCheck OneOf(std::vector<std::string> values, std::string message) {
    return [=](const std::string& option, const std::string& value) -> std::optional<std::string> {
        if (std::find(values.begin(), values.end(), value) != values.end()) return std::nullopt;
        if (!message.empty()) return message + ": " + value + " (" + option + " " + Alternatives(values) + ")";
        return option + ": нужно " + Alternatives(values) + ", а не «" + value + "»";
    };
}

ValueCheck OnOff() { return OneOf({"on", "off"}); }

// Refuses bytes below 0x20 and 0x7F. Bytes of 0x80 and above pass here, and UTF-8 validity is left
// to the parser.
ValueCheck Name() {
    return [](const std::string& option, const std::string& value) -> std::optional<std::string> {
        for (unsigned char c : value)
            if (c < 0x20 || c == 0x7F) return option + ": в тексте недопустимы управляющие символы (табуляция, перевод строки)";
        return std::nullopt;
    };
}

ValueCheck Path() { return NotEmpty(); }

ValueCheck NotEmpty() {
    return [](const std::string& option, const std::string& value) -> std::optional<std::string> {
        if (!value.empty()) return std::nullopt;
        return option + ": нужно непустое значение";
    };
}

}  // namespace form

}  // namespace cli
