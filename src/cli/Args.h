#pragma once
// The one argument parser of olmar-cli. Each command describes what it takes, per
// variant (the words that choose it: "dict version add", "channel 1 on"): its options
// with the form of their values, which of them are required, and how many free words
// follow. Everything is checked before the program opens anything (database, port):
// an unknown option, a stray word, an option without its value, a value of the wrong
// form, an option the chosen variant does not take, text that is not UTF-8. A command
// then finds its arguments in a normal form: the words, the free words, then
// "--name=value" and "--flag", so its TakeOption/TakeFlag calls never misread a value.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// Nullopt when `value` has the form `option` needs, else the Russian message.
using ValueCheck = std::function<std::optional<std::string>(const std::string& option, const std::string& value)>;

struct Opt {
    std::string Name;        // "--meter"
    ValueCheck Check = {};   // the form of the value; empty: UTF-8 text
    bool Flag = false;       // takes no value
    bool Required = false;
    bool Repeat = false;     // may be given more than once
    bool AnyBytes = false;   // a file path: not required to be UTF-8
};

struct ParsedArgs;

struct Variant {
    // The words that choose the variant, one set of alternatives per position.
    std::vector<std::vector<std::string>> Words;
    std::vector<Opt> Options;
    int MinFree = 0;            // free words after the chosen words
    int MaxFree = 0;
    std::string FreeName;       // what a free word is, for "Не указан ..."
    ValueCheck FreeCheck = {};
    // A rule between options ("--date" or "--from/--to", by --report); nullopt when kept.
    std::function<std::optional<std::string>(const ParsedArgs&)> Rule = {};
};

struct Grammar {
    std::vector<Variant> Variants;
    // How a word that chooses no variant is named: "Неизвестная команда", ...
    std::string UnknownWord = "Неизвестная команда";
};

struct ParsedArgs {
    std::vector<std::string> Words;  // the chosen words and the free words
    std::vector<std::pair<std::string, std::optional<std::string>>> Options;  // in the order given
    const std::optional<std::string>* Find(const std::string& name) const;
    bool Has(const std::string& name) const { return Find(name) != nullptr; }
    std::string Value(const std::string& name) const;
    std::vector<std::string> Normal() const;
};

// Checks `args` of command `command` against `grammar`. Nullopt with `error` (Russian)
// for a usage error.
std::optional<ParsedArgs> ParseArgs(const std::string& command, const Grammar& grammar,
                                    const std::vector<std::string>& args, std::string& error);

// Stock forms of values.
namespace form {
// An integer from `min` to `max`; `message` replaces the standard one when given.
ValueCheck Integer(long long min, long long max, std::string message = {});
ValueCheck Date();                                       // ДД.ММ.ГГГГ
ValueCheck OneOf(std::vector<std::string> values, std::string message = {});
ValueCheck OnOff();
// A name (of a user, a meter, a device, a version...): UTF-8 without control characters.
ValueCheck Name();
ValueCheck Path();                                       // not empty
ValueCheck NotEmpty();
}  // namespace form

}  // namespace cli
