/*
 * Declares options and operands on a CLI11 parser and, beside it, in a list of items from which
 * the usage line and the help are written. Each declaration appends an item with a pointer to the
 * caller's variable, and the modifiers change the newest item. parse() rewrites the words, hands
 * them to CLI11 and copies the results through those pointers only after everything was read. The
 * caller's variables must therefore still exist at each parse.
 */
#include "cli/commands/syntax.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace pinlamp::cli {

namespace {

// Splits at commas: "-o,--output" gives "-o" and "--output", and an empty string gives no names,
// as for operands. Both min() calls clamp to the end, so the last piece empties the rest and ends
// the loop.
std::vector<std::string> spellings(const char *names)
{
    std::vector<std::string> result;
    std::string_view rest = names;
    while (!rest.empty()) {
        const std::size_t comma = std::min(rest.find(','), rest.size());
        result.emplace_back(rest.substr(0, comma));
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return result;
}

// The first name with two dashes wins, so "-o,--output" is shown as --output; with short names
// only, the first of them is used.
std::string longName(const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        if (name.rfind("--", 0) == 0)
            return name;
    }
    return names.empty() ? std::string() : names.front();
}

// A lone "-" is no option word and can serve as an operand; "-3" is one.
bool isOptionWord(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

} // namespace

Syntax::Syntax() : m_app(std::make_unique<CLI::App>())
{
    // The tool says what a word it does not know is, in its own words, and
    // shows its own help.
    m_app->allow_extras();
    m_app->set_help_flag();
}

Syntax::~Syntax() = default;

// The reference points into a vector and holds only until the next item is added, so each caller
// finishes with it before returning.
Syntax::Item &Syntax::add(Kind kind, const char *names, std::string shown,
                                      std::string help)
{
    Item item;
    item.kind = kind;
    item.names = spellings(names);
    item.shown = std::move(shown);
    item.help = std::move(help);
    item.missing = longName(item.names) + " needs a value";
    m_items.push_back(std::move(item));
    return m_items.back();
}

Syntax &Syntax::option(const char *names, const char *valueName, std::string help,
                                   std::optional<std::string> &value)
{
    Item &item = add(Kind::Option, names, longName(spellings(names)) + " " + valueName,
                     std::move(help));
    item.value = &value;
    // Given twice, the last one counts, as a later word overrides an earlier.
    item.option = m_app->add_option(names)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    return *this;
}

Syntax &Syntax::optionalValue(const char *names, const char *valueName,
                                          std::string help, std::optional<std::string> &value)
{
    Item &item = add(Kind::OptionalValue, names,
                     longName(spellings(names)) + "[=" + valueName + "]", std::move(help));
    item.value = &value;
    // A flag that may carry a value after '=', empty without one.
    item.option = m_app->add_flag(std::string(names) + "{}")
                      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    return *this;
}

Syntax &Syntax::flag(const char *names, std::string help, bool &given)
{
    Item &item = add(Kind::Flag, names, longName(spellings(names)), std::move(help));
    item.given = &given;
    item.option = m_app->add_flag(names);
    return *this;
}

Syntax &Syntax::operands(const char *name, std::string help,
                                     std::vector<std::string> &words)
{
    Item &item = add(Kind::Operands, "", name, std::move(help));
    item.words = &words;
    item.option = m_app->add_option("operands")
                      ->expected(0, CLI::detail::expected_max_vector_size)
                      ->allow_extra_args();
    return *this;
}

Syntax &Syntax::required()
{
    // Like the other modifiers, this needs an item declared before it.
    m_items.back().required = true;
    return *this;
}

Syntax &Syntax::repeated()
{
    m_items.back().repeated = true;
    return *this;
}

Syntax &Syntax::inHelpOnly()
{
    m_items.back().inUsage = false;
    return *this;
}

Syntax &Syntax::hidden()
{
    m_items.back().inUsage = false;
    m_items.back().inHelp = false;
    return *this;
}

Syntax &Syntax::whenMissing(std::string reason)
{
    m_items.back().missing = std::move(reason);
    return *this;
}

Syntax &Syntax::followedBy(std::string text)
{
    m_items.back().after = std::move(text);
    return *this;
}

Syntax &Syntax::epilogue(std::string text)
{
    m_epilogue = std::move(text);
    return *this;
}

Syntax &Syntax::stopAtFirstOperand()
{
    m_stopAtFirstOperand = true;
    return *this;
}

std::string Syntax::synopsis() const
{
    std::string text;
    for (const Item &item : m_items) {
        if (!item.inUsage)
            continue;
        std::string piece = item.shown + (item.repeated ? " ..." : "");
        if (!item.required)
            piece = "[" + piece + "]";
        text += (text.empty() ? "" : " ") + piece;
    }
    return text;
}

std::string Syntax::help(std::size_t widest) const
{
    std::size_t width = 0;
    for (const Item &item : m_items) {
        if (item.inHelp && item.shown.size() <= widest)
            width = std::max(width, item.shown.size());
    }
    // Names over the limit do not widen the column. If "--for DURATION" (14) is the longest that
    // fits, the help starts at column 2 + 14 + 2 = 18.
    const std::size_t column = 2 + width + 2;
    std::string text;
    for (const Item &item : m_items) {
        if (!item.inHelp)
            continue;
        std::string row = "  " + item.shown;
        // With column 18, a name of 30 characters makes a row of 32, so it gets a line to itself
        // and its help starts below.
        if (row.size() + 2 > column) {
            text += row + "\n";
            row.clear();
        }
        std::string_view help = item.help;
        while (!help.empty()) {
            const std::size_t end = std::min(help.find('\n'), help.size());
            std::string_view line = help.substr(0, end);
            // Indentation in the help text is dropped; the resize sets it instead, padding after
            // the name on the first line and filling an empty row on later ones.
            line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
            row.resize(column, ' ');
            text += row.append(line) + "\n";
            row.clear();
            help.remove_prefix(std::min(end + 1, help.size()));
        }
        // Still filled only when the item has no help text and its name fitted the column.
        if (!row.empty())
            text += row + "\n";
        text += item.after;
    }
    return text + m_epilogue;
}

const Syntax::Item *Syntax::find(const std::string &name, Kind kind) const
{
    for (const Item &item : m_items) {
        if (item.kind == kind &&
            std::find(item.names.begin(), item.names.end(), name) != item.names.end())
            return &item;
    }
    return nullptr;
}

bool Syntax::parse(const Arguments &arguments, std::string &error)
{
    // Cleared first, so that a failed parse leaves no words of an earlier one.
    m_leftOver.clear();
    // An option's value is the next word whatever it looks like ("--count -3"),
    // and "--name=" gives an empty value for the command to refuse: both are
    // said to the parser as two words.
    std::vector<std::string> words;
    std::vector<std::string> tail;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string word(arguments[i]);
        // Values are consumed further down, so with an option --port, "--port LPT1 read" does not
        // take LPT1 for the first operand: the tail begins at read.
        if (m_stopAtFirstOperand && !isOptionWord(word)) {
            tail.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
            break;
        }
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        // Only options that must have a value are split in two; an optional value stays in one
        // word, since it may come only after '='.
        if (const Item *item = isOptionWord(name) ? find(name, Kind::Option) : nullptr) {
            words.push_back(name);
            if (equals != std::string::npos) {
                words.push_back(word.substr(equals + 1));
            } else if (i + 1 < arguments.size()) {
                words.emplace_back(arguments[++i]);
            } else {
                error = item->missing;
                return false;
            }
            continue;
        }
        if (equals != std::string::npos && isOptionWord(name) && find(name, Kind::Flag)) {
            error = name + " takes no value, not '" + word.substr(equals + 1) + "'";
            return false;
        }
        words.push_back(word);
    }

    // CLI11 reads this vector from the back, so the first word has to be last.
    std::reverse(words.begin(), words.end());
    try {
        m_app->parse(words);
    } catch (const CLI::ParseError &failure) {
        error = failure.what();
        return false;
    }
    for (Item &item : m_items) {
        switch (item.kind) {
        case Kind::Option:
        case Kind::OptionalValue:
            // An option not given leaves its variable untouched, so the command can tell absence
            // from an empty value.
            if (item.option->count() > 0) {
                const auto &results = item.option->results();
                *item.value = results.empty() ? std::string() : results.back();
            }
            break;
        // Or-ed, so that a variable that is already true is not reset.
        case Kind::Flag:
            *item.given = *item.given || item.option->count() > 0;
            break;
        case Kind::Operands:
            *item.words = item.option->results();
            break;
        }
    }
    m_leftOver = m_app->remaining();
    // The tail stood after every word given to the parser, so appending it keeps the typed order.
    m_leftOver.insert(m_leftOver.end(), tail.begin(), tail.end());
    return true;
}

} // namespace pinlamp::cli
