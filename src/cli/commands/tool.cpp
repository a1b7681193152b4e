// The tool's command line on CLI11: its own options, a subcommand for each
// verb, the help written from CLI11's list of options, and every usage
// error said one way.
#include "cli/commands/common.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#ifndef PINLAMP_VERSION
#define PINLAMP_VERSION "0"
#endif

namespace pinlamp::cli {

// A usage error in the tool's own options, shown with the tool's usage.
struct Tool::ToolError : UsageError {
    using UsageError::UsageError;
};

namespace {

constexpr const char *kLicence =
    "Copyright 2026 Pinlamp developers. Licence: MIT.\n"
    "This is free software: you may use, change and share it. There is NO WARRANTY.\n";

bool looksLikeOption(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

bool isFlag(const CLI::Option &option) { return option.get_items_expected_max() == 0; }

bool takesAValue(const CLI::Option *option)
{
    return option && !option->get_positional() && !isFlag(*option);
}

std::string longName(const CLI::Option &option)
{
    if (!option.get_lnames().empty())
        return "--" + option.get_lnames().front();
    if (!option.get_snames().empty())
        return "-" + option.get_snames().front();
    return option.get_type_name();
}

// "--for DURATION", "--json", "--virtual[=SCENARIO]", "LINE=VALUE".
std::string shownName(const CLI::Option &option, const Shown &shown)
{
    if (option.get_positional())
        return option.get_type_name();
    if (isFlag(option))
        return longName(option) + (shown.valueAfterEquals ? "[=" + option.get_type_name() + "]" : "");
    return longName(option) + " " + option.get_type_name();
}

// Its row in the help: "-V, --version" with its short name first.
std::string rowName(const CLI::Option &option, const Shown &shown)
{
    std::string names;
    if (!option.get_positional() && !option.get_lnames().empty()) {
        for (const std::string &name : option.get_snames())
            names += "-" + name + ", ";
    }
    return names + shownName(option, shown);
}

// The option that the words name, in the tool's app or in one of its
// verbs, with a value to take; null for any other.
const CLI::Option *valueOption(const CLI::App &app, const std::string &name)
{
    if (const CLI::Option *option = app.get_option_no_throw(name); takesAValue(option))
        return option;
    for (const CLI::App *verb : app.get_subcommands([](const CLI::App *) { return true; })) {
        if (const CLI::Option *own = verb->get_option_no_throw(name); takesAValue(own))
            return own;
    }
    return nullptr;
}

} // namespace

Tool::Tool(Sink &out, Sink &err, SystemOpener openSystem, RealtimeEntry enterRealtime)
    : m_out(out), m_err(err), m_openSystem(std::move(openSystem)),
      m_enterRealtime(std::move(enterRealtime)), m_app(std::make_unique<CLI::App>("", kProgramName))
{
    // The help comes after the tool's options in its own help, and each
    // verb takes it from here.
    m_app->set_help_flag();
    m_port = &shown(*m_app->add_option("--port")
                         ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                         ->type_name("PORT")
                         ->description(std::string("LPT1 (0x378, the default), LPT2 (0x278), "
                                                   "LPT3 (0x3BC),\n") +
                                       systemports::kPortHelp),
                    saidWhenMissing("--port: needs a port"));
    // "--virtual read" runs read on the virtual PC: a scenario comes only
    // after '='.
    Shown scenario;
    scenario.valueAfterEquals = true;
    m_virtual = &shown(*m_app->add_flag("--virtual{}")
                            ->type_name("SCENARIO")
                            ->description("run on a simulated PC instead of the real port, set up\n"
                                          "as one of the scenarios below (demo unless given)"),
                       scenario);
    Shown helpOnly;
    helpOnly.helpOnly = true;
    shown(*m_app->set_help_flag("-h,--help",
                                "show this help; COMMAND --help shows a command's own"),
          helpOnly);
    m_version = &shown(
        *m_app->add_flag("-V,--version")->description("show the version and the licence"),
        helpOnly);
    // One verb a run; a second verb's name is a word the first does not
    // take. Such words are errors, said in the tool's words (whyTheWordsFailed).
    m_app->require_subcommand(0, 1);
    m_app->allow_extras(false);
    m_app->parse_complete_callback([this] { checkToolOptions(); });
}

Tool::~Tool() = default;

CLI::Option &Tool::shown(CLI::Option &option, Shown shown)
{
    m_shown[&option] = std::move(shown);
    return option;
}

CLI::App &Tool::addVerb(const char *name, const char *summary, const char *details)
{
    CLI::App *verb = m_app->add_subcommand(name, summary);
    // --port and --virtual may follow the verb.
    verb->fallthrough();
    m_verbs.push_back(verb);
    m_details[verb] = details;
    return *verb;
}

CLI::Option &Tool::addValue(CLI::App &verb, const char *name, const char *valueName,
                            std::string help, std::optional<std::string> &value, Shown shown)
{
    CLI::Option *option = verb.add_option(name)->type_name(valueName)->description(std::move(help));
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    option->each([&value](const std::string &given) { value = given; });
    return this->shown(*option, std::move(shown));
}

CLI::Option &Tool::addFlag(CLI::App &verb, const char *name, std::string help, bool &given)
{
    CLI::Option *option = verb.add_flag(name)->description(std::move(help));
    option->each([&given](const std::string &) { given = true; });
    return shown(*option, {});
}

CLI::Option &Tool::addOperands(CLI::App &verb, const char *valueName, std::string help,
                               std::vector<std::string> &words, Shown shown)
{
    CLI::Option *option = verb.add_option("operands", words, std::move(help))->type_name(valueName);
    return this->shown(*option, std::move(shown));
}

// Runs after the words are read and before the verb: the tool's own
// options, checked before any of the verb's.
void Tool::checkToolOptions()
{
    if (m_version->count() > 0) {
        written(std::string(kProgramName) + " " + PINLAMP_VERSION + "\n" + kLicence);
        throw CLI::Success();
    }
    if (m_port->count() > 0) {
        std::string error;
        const auto parsed = ports::parsePortId(m_port->results().back(), error);
        if (!parsed)
            throw ToolError("--port: " + error);
        m_portId = *parsed;
    }
    // A flag says it all by its name; "--json=yes" is a mistake, not a yes.
    const CLI::App &app = *m_app;
    std::vector<const CLI::Option *> options = app.get_options();
    if (const CLI::App *verb = givenVerb()) {
        const auto own = verb->get_options();
        options.insert(options.end(), own.begin(), own.end());
    }
    for (const CLI::Option *option : options) {
        const auto found = m_shown.find(option);
        if (!isFlag(*option) || option == m_version || found == m_shown.end() ||
            found->second.valueAfterEquals)
            continue;
        for (const std::string &result : option->results()) {
            if (result != "true")
                throw UsageError(longName(*option) + " takes no value, not '" + result + "'");
        }
    }
    if (!givenVerb())
        throw ToolError("no command given");
}

void Tool::runVerb(const std::function<int(Session &session)> &run)
{
    // The port the user named goes to the system as it is: the virtual PC,
    // which has no other base, says so as a real PC would.
    sys::Options system;
    system.useVirtual = m_virtual->count() > 0;
    if (system.useVirtual && m_virtual->results().back() != "{}")
        system.scenario = m_virtual->results().back();
    std::string error;
    const std::unique_ptr<sys::System> opened = m_openSystem(system, error);
    if (!opened)
        throw ToolError(error);

    Session session(*opened, system.useVirtual, m_portId, m_out, m_err, m_enterRealtime);
    m_status = run(session);
    if (!m_out.flush()) {
        session.error("cannot write the output: " + m_out.failure());
        m_status = kExitFailure;
    }
    m_err.flush();
}

const CLI::App *Tool::givenVerb() const
{
    const auto given = m_app->get_subcommands();
    return given.empty() ? nullptr : given.front();
}

// The tool's help for --help before the verb or without one, the verb's for
// --help after it; empty when none was asked for.
std::string Tool::helpAsked() const
{
    const CLI::App *verb = givenVerb();
    if (m_app->get_help_ptr()->count() > 0)
        return toolHelp();
    if (verb && verb->get_help_ptr()->count() > 0)
        return verbHelp(*verb);
    return {};
}

// What CLI11 could not read, in the tool's words. CLI11 takes the word
// after an option as its value whatever it looks like, so only the last
// word can lack one; and every word that no option or operand takes, also
// before the verb, is left over in the tool's app.
std::string Tool::whyTheWordsFailed(const std::exception &failure,
                                    const std::vector<std::string> &words) const
{
    const CLI::App *verb = givenVerb();
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&failure) && !words.empty()) {
        const CLI::Option *option = valueOption(*m_app, words.back());
        if (option) {
            const Shown &shown = m_shown.at(option);
            return shown.missing.empty() ? longName(*option) + " needs a value" : shown.missing;
        }
    }
    if (dynamic_cast<const CLI::ExtrasError *>(&failure)) {
        const std::vector<std::string> left = m_app->remaining(true);
        if (!left.empty()) {
            const std::string &word = left.front();
            if (verb)
                return verb->get_name() + " does not take '" + word + "'";
            return (looksLikeOption(word) ? "unknown option '" : "unknown command '") + word + "'";
        }
    }
    return failure.what();
}

int Tool::run(int argc, char **argv)
{
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        // "--output=" is an empty value, which the verb refuses; CLI11 would
        // take the next word for it instead. After "--" it is an operand.
        const std::string word = argv[i];
        optionsEnded = optionsEnded || word == "--";
        if (!optionsEnded && word.size() > 3 && word.rfind("--", 0) == 0 && word.back() == '=' &&
            valueOption(*m_app, word.substr(0, word.size() - 1))) {
            words.push_back(word.substr(0, word.size() - 1));
            words.emplace_back();
        } else {
            words.push_back(word);
        }
    }
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        m_app->parse(reversed);
    } catch (const CLI::CallForHelp &) {
        return written(helpAsked());
    } catch (const CLI::Success &) {
        return m_status;
    } catch (const CLI::ParseError &failure) {
        // --help before a word that fails wins over it, as it would after.
        if (const std::string help = helpAsked(); !help.empty())
            return written(help);
        return usageError(whyTheWordsFailed(failure, words), givenVerb());
    } catch (const ToolError &failure) {
        return usageError(failure.what(), nullptr);
    } catch (const UsageError &failure) {
        return usageError(failure.what(), givenVerb());
    }
    return m_status;
}

int Tool::written(const std::string &text)
{
    m_out.write(text);
    m_status = m_out.flush() ? kExitOk : kExitFailure;
    return m_status;
}

int Tool::usageError(const std::string &reason, const CLI::App *verb)
{
    // The help that answers it: the verb's own when the verb was given.
    const std::string help = std::string(kProgramName) + (verb ? " " + verb->get_name() : "");
    m_err.write(std::string(kProgramName) + ": " + reason + "\n" + usageOf(verb) + "Try '" +
                help + " --help'.\n");
    m_err.flush();
    return kExitBadArguments;
}

// The usage of a verb, or the tool's with the list of verbs, within the
// help's width.
std::string Tool::usageOf(const CLI::App *verb) const
{
    const std::string head = std::string("Usage: ") + kProgramName + " ";
    std::vector<std::string> pieces = synopsis(*m_app);
    if (verb) {
        pieces.push_back(verb->get_name());
        const std::vector<std::string> own = synopsis(*verb);
        pieces.insert(pieces.end(), own.begin(), own.end());
        return filledLines(head, pieces, head.size());
    }
    pieces.insert(pieces.end(), {"COMMAND", "[ARGUMENTS]"});
    std::vector<std::string> names;
    for (const CLI::App *each : m_verbs)
        names.push_back(each->get_name());
    const std::string commands = "Commands: ";
    return filledLines(head, pieces, head.size()) + filledLines(commands, names, commands.size());
}

// "[--for DURATION]", "[--count N]", in the order declared.
std::vector<std::string> Tool::synopsis(const CLI::App &app) const
{
    std::vector<std::string> pieces;
    for (const CLI::Option *option : app.get_options()) {
        const auto found = m_shown.find(option);
        if (found == m_shown.end() || found->second.helpOnly)
            continue;
        const Shown &shown = found->second;
        std::string piece = shownName(*option, shown) + (shown.repeated ? " ..." : "");
        pieces.push_back(shown.required ? piece : "[" + piece + "]");
    }
    return pieces;
}

// A row for each option: its names and its description.
std::vector<HelpRow> Tool::optionRows(const CLI::App &app) const
{
    std::vector<HelpRow> named;
    for (const CLI::Option *option : app.get_options()) {
        if (const auto found = m_shown.find(option); found != m_shown.end())
            named.push_back({rowName(*option, found->second), option->get_description()});
    }
    return named;
}

std::string Tool::toolHelp() const
{
    std::vector<HelpRow> verbs;
    std::size_t widest = 0;
    for (const CLI::App *verb : m_verbs) {
        verbs.push_back({verb->get_name(), verb->get_description()});
        widest = std::max(widest, verb->get_name().size());
    }
    std::vector<HelpRow> options = optionRows(*m_app);
    options.push_back({"--", "ends the options: every word after it is an operand"});
    std::vector<HelpRow> scenarios;
    for (const sys::HelpRow &row : sys::scenarioRows())
        scenarios.push_back({row.name, row.text});
    std::vector<HelpRow> faults;
    for (const sys::HelpRow &row : sys::faultRows())
        faults.push_back({row.name, row.text});
    const std::string usage = usageOf(nullptr);
    return usage.substr(0, usage.find("\nCommands: ") + 1) +
           "Read, drive and record the signal lines of a PC parallel port.\n"
           "\n"
           "Commands:\n" +
           helpTable(verbs, widest) +
           "\n"
           "Options:\n" +
           helpTable(options, 14) +
           "\n"
           "Scenarios, for --virtual=SCENARIO:\n" +
           helpTable(scenarios, 14) +
           "\n" + fittedLine(sys::faultsHeading(), 0) + helpTable(faults, 14) +
           "\n"
           "Levels are levels at the pin of the 25-pin connector: the lines the port\n"
           "inverts (Strobe, AutoLF, SelectIn, Busy) are shown as they are at the pin.\n"
           "\n"
           "Exit status: 0 done; 1 the port cannot be used or did not do what was asked;\n"
           "2 the arguments are wrong, or a file they name is not what it must be (then\n"
           "nothing is written to a port).\n";
}

std::string Tool::verbHelp(const CLI::App &verb) const
{
    const std::string details = m_details.at(&verb);
    const std::string options = helpTable(optionRows(verb), 24) + fittedText(verb.get_footer());
    return usageOf(&verb) + fittedLine(verb.get_description() + ".", 0) +
           (details.empty() ? std::string() : "\n" + fittedText(details)) +
           (options.empty() ? std::string() : "\n" + options);
}

int runCli(int argc, char **argv, Sink &out, Sink &err, const SystemOpener &openSystem,
           const RealtimeEntry &enterRealtime)
{
    Tool tool(out, err, openSystem, enterRealtime);
    addListVerb(tool);
    addReadVerb(tool);
    addWriteVerb(tool);
    addWatchVerb(tool);
    addCountVerb(tool);
    addSelftestVerb(tool);
    addPulseVerb(tool);
    addPatternVerb(tool);
    addLatencyVerb(tool);
    addSendVerb(tool);
    addTriggersVerb(tool);
    return tool.run(argc, argv);
}

} // namespace pinlamp::cli
