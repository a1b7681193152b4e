#pragma once

#include "cli/commands/command.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace pinlamp::cli {

// The options and operands of the tool or of one command, declared once with
// their help: the words are read and the usage text is written from these
// declarations. The values are kept as the user typed them; the command
// checks them, so that every reason names the option the way it was given.
class Syntax {
public:
    Syntax();
    ~Syntax();
    Syntax(const Syntax &) = delete;
    Syntax &operator=(const Syntax &) = delete;

    // A place for the values of what is declared, which lives as long as
    // the declarations and as long as the reader that holds it.
    template <typename Values>
    std::shared_ptr<Values> values()
    {
        auto made = std::make_shared<Values>();
        m_values.push_back(made);
        return made;
    }

    // "--name VALUE" or "--name=VALUE". `names` may add a short name after a
    // comma ("-o,--output"); the usage shows the long one.
    Syntax &option(const char *names, const char *valueName, std::string help,
                         std::optional<std::string> &value);
    // "--name", or "--name=VALUE" (the value after '=' only, so that the word
    // after the option stays a word of its own). An empty value when given
    // without one.
    Syntax &optionalValue(const char *names, const char *valueName, std::string help,
                                std::optional<std::string> &value);
    // "--name" alone.
    Syntax &flag(const char *names, std::string help, bool &given);
    // The words that are no option, in order; `name` is how the usage shows
    // them.
    Syntax &operands(const char *name, std::string help, std::vector<std::string> &words);

    // What is said of the item declared last.
    Syntax &required();                       // shown without brackets; the command checks it
    Syntax &repeated();                       // shown with " ..." after it
    Syntax &inHelpOnly();                     // a row in the help, not in the usage line
    Syntax &hidden();                         // read, shown nowhere
    Syntax &whenMissing(std::string reason);  // for "--name" with no value after it
    Syntax &followedBy(std::string text);     // lines under its row, as they stand

    // Text after the rows of the help.
    Syntax &epilogue(std::string text);

    // The first word that is no option and every word after it are left as
    // they stand: the tool's own options come before the command's name.
    Syntax &stopAtFirstOperand();

    // "[--for DURATION] [--count N]", in the order declared.
    std::string synopsis() const;
    // One row for each item, the help from two columns after the widest
    // name of at most `widest` characters (a longer name has its help on
    // the lines below); then the epilogue. Empty when nothing is shown.
    std::string help(std::size_t widest = 24) const;

    // Reads the words. False, with a one-line reason, when an option lacks
    // its value or a flag is given one. Words that are neither an option nor
    // an operand (and, with stopAtFirstOperand, the words from the first
    // operand on) are left over, in order.
    bool parse(const Arguments &arguments, std::string &error);
    const std::vector<std::string> &leftOver() const { return m_leftOver; }

private:
    enum class Kind { Option, OptionalValue, Flag, Operands };
    struct Item {
        Kind kind;
        CLI::Option *option = nullptr;
        std::vector<std::string> names; // every spelling: "--output", "-o"
        std::string shown;              // "--for DURATION", "LINE=VALUE"
        std::string help;
        std::string missing;
        std::string after;
        bool required = false;
        bool repeated = false;
        bool inUsage = true;
        bool inHelp = true;
        std::optional<std::string> *value = nullptr;
        bool *given = nullptr;
        std::vector<std::string> *words = nullptr;
    };

    Item &add(Kind kind, const char *names, std::string shown, std::string help);
    const Item *find(const std::string &name, Kind kind) const;

    std::vector<std::shared_ptr<const void>> m_values;
    std::unique_ptr<CLI::App> m_app;
    std::vector<Item> m_items;
    std::string m_epilogue;
    bool m_stopAtFirstOperand = false;
    std::vector<std::string> m_leftOver;
};

} // namespace pinlamp::cli
