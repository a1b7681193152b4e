// What the tool does with its arguments: good ones run, wrong ones say what
// was wrong, show the usage, exit 2 and reach no port. Every command's wrong
// arguments are in the one table below.
#include "cli_fixture.h"

#include <gmock/gmock.h>

#include <regex>

using namespace pinlamp;
using namespace pinlamp::cli::clitest;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Runs the tool through the fixture on a virtual PC and checks its exit status, its two output
// texts and what reached the ports. The fixture counts the systems opened and the PC records
// register accesses, so a test can tell that a refused command line stopped before any port. Both
// add up over the runs of one test until the test resets them. The help is a source of test data
// too: the verbs and options found in it are run back through the tool, so help and parser are
// held together.
struct Case {
    std::vector<std::string> arguments;
    const char *firstErrorLine; // a part of it
    const char *usage = "\nUsage: pinlamp-cli "; // a part of the usage shown
};

// Looked for as one piece, with the line break and the 19 spaces that put the second row under
// "[--port". A new selftest option or another place for the break changes this text.
constexpr const char *kSelftestUsage =
    "Usage: pinlamp-cli [--port PORT] [--virtual[=SCENARIO]] selftest [--plug WIRING]\n"
    "                   [--json] [--realtime]\n";

// The help named on the last line of a usage error: the verb's own when the
// usage shown is the verb's.
std::string helpOffered(const std::string &usage)
{
    const std::string common = "Usage: pinlamp-cli [--port PORT] [--virtual[=SCENARIO]] ";
    const std::size_t at = usage.find(common);
    // A text without a usage gives "?", which does not match the "Try ..." line, so the caller's
    // check fails instead of passing by chance.
    if (at == std::string::npos)
        return "?";
    const std::size_t start = at + common.size();
    // The verb ends at the first space or line break: from "... selftest [--plug WIRING]" this
    // takes "selftest", and the help offered is 'pinlamp-cli selftest --help'. If neither follows,
    // the count is still huge and substr stops at the end of the text.
    const std::string verb = usage.substr(start, usage.find_first_of(" \n", start) - start);
    return verb == "COMMAND" ? "Try 'pinlamp-cli --help'.\n"
                             : "Try 'pinlamp-cli " + verb + " --help'.\n";
}

// Each row must be refused before a system is opened: status 2, the reason on the first line, then
// a usage, then the help to try, and nothing on the normal output. run() puts --virtual in front
// of the words, so the row with no words still gives the tool that one option.
TEST_F(CliTest, WrongArgumentsSayWhatAndReachNoPort)
{
    // A row without a third member keeps the default usage from Case, which the usage of any
    // command satisfies. The selftest rows name their own, so they also show that a verb's error
    // brings that verb's usage.
    const Case cases[] = {
        {{}, "no command given"},
        {{"frob"}, "unknown command 'frob'"},
        {{"--frob"}, "unknown option '--frob'"},
        {{"--port", "LPT2"}, "no command given"},
        // Given a verb, every word that nothing takes is said the one way,
        // before the verb too.
        {{"--frob", "read"}, "read does not take '--frob'"},
        {{"read", "--xml"}, "read does not take '--xml'"},
        {{"read", "list"}, "unknown line 'list'; lines are d0..d7, strobe"},
        {{"read", "busy", "p18"}, "unknown line 'p18'"},
        {{"read", "d8", "--json"}, "unknown line 'd8'"},
        // After "--" every word is an operand, one that looks like an option too.
        {{"read", "--", "--json"}, "unknown line '--json'"},
        {{"read", "--", "busy", "--port=LPT2"}, "unknown line '--port=LPT2'"},
        {{"watch", "--", "--for", "1s"}, "watch does not take '--for'"},
        {{"list", "all"}, "list does not take 'all'"},
        {{"write"}, "write needs at least one LINE=VALUE"},
        {{"write", "d9=1"}, "unknown line 'd9'"},
        {{"write", "p18=1"}, "unknown line 'p18'"},
        {{"write", "p02=1"}, "unknown line 'p02'"},
        {{"write", "ack=1"}, "ack (pin 10) is an input"},
        {{"write", "p11=0"}, "p11 (busy) is an input"},
        {{"write", "d0=2"}, "d0 takes 1 or 0"},
        {{"write", "p3=2"}, "p3 takes 1 or 0 (high or low at the pin), not '2'"},
        {{"write", "Strobe=on"}, "Strobe takes 1 or 0"},
        {{"write", "d0"}, "'d0' is not LINE=VALUE"},
        {{"write", "=1"}, "'=1' is not LINE=VALUE"},
        {{"write", "data=0x100"}, "data takes a byte"},
        {{"write", "data=-1"}, "data takes a byte"},
        {{"write", "data="}, "data takes a byte"},
        {{"write", "dir=sideways"}, "dir takes in or out"},
        // A good assignment before a bad one is not carried out either.
        {{"write", "d0=1", "strobe=1", "bogus=1"}, "unknown line 'bogus'"},
        {{"--port"}, "--port: needs a port"},
        {{"--port", "LPT4", "read"}, "--port: 'LPT4' is not a port; use LPT1, LPT2, LPT3"},
        {{"--port", "0x10000", "read"}, "--port: '0x10000' is not a port base address"},
        {{"--port", "0x0", "read"}, "--port: '0x0' is not a port base address"},
        {{"--port", "0xZZ", "read"}, "--port: '0xZZ' is not a port base address"},
        {{"read", "--port="}, "--port: needs a port"},
        {{"watch", "--for", "soon"}, "--for takes a duration"},
        {{"watch", "--for", "-1s"}, "--for takes a duration"},
        {{"watch", "--for", "1e9s"}, "--for takes a duration such as 10s, 500ms or 250us, a year at most, not '1e9s'"},
        {{"watch", "--for", "1000000000s"}, "--for takes a year (366 days) at most, not '1000000000s'"},
        {{"watch", "--for", "8785h"}, "--for takes a year (366 days) at most"},
        {{"pulse", "strobe", "--width", "367d"}, "--width takes a duration such as 250us"},
        {{"pattern", "walk", "--step", "9000h"}, "--step takes a year (366 days) at most"},
        {{"watch", "--interval", "10 ms"}, "--interval takes a duration"},
        {{"watch", "--count", "0"}, "--count takes a number of changes"},
        {{"watch", "--count", "99999999999999999999999"}, "--count takes a number"},
        {{"watch", "--format", "wav"}, "--format takes text, csv or vcd"},
        {{"watch", "--interval"}, "--interval needs a value"},
        {{"watch", "--output="}, "--output takes a file name"},
        // An empty value is the option's own, not a reason to take the next word.
        {{"watch", "--output=", "--for", "1s"}, "--output takes a file name"},
        {{"read", "--json=yes"}, "--json takes no value, not 'yes'"},
        {{"watch", "now"}, "watch does not take 'now'"},
        {{"pulse"}, "no LINE given"},
        {{"pulse", "strobe"}, "--width is needed"},
        {{"pulse", "strobe", "--width"}, "--width needs a value"},
        {{"pulse", "ack", "--width", "1ms"}, "'ack' is not an output line"},
        {{"pulse", "p18", "--width", "1ms"}, "'p18' is not an output line"},
        {{"pulse", "1", "--width", "1ms"}, "'1' is not an output line"},
        {{"pulse", "strobe", "init", "--width", "1ms"}, "give one LINE only"},
        {{"pulse", "strobe", "--width", "1ms", "--period", "1ms"}, "the width must be shorter than the period"},
        {{"pulse", "strobe", "--width", "0"}, "--width takes a duration such as 250us"},
        {{"pulse", "strobe", "--width", "-1ms"}, "--width takes a duration such as 250us"},
        {{"pulse", "strobe", "--width", "1ms", "--count", "0"}, "--count takes a whole number from 1, not '0'"},
        {{"pulse", "strobe", "--width", "1ms", "--count", "x"}, "--count takes a whole number from 1, not 'x'"},
        {{"pulse", "strobe", "--width", "1ms", "--speed", "2"}, "pulse does not take '--speed'"},
        {{"pattern"}, "no pattern given"},
        {{"pattern", "zigzag"}, "'zigzag' is not a pattern"},
        {{"pattern", "value=0x100"}, "value takes a byte (0 to 255, or 0x00 to 0xFF), not '0x100'"},
        {{"pattern", "value="}, "value takes a byte"},
        {{"pattern", "value=0xG1"}, "value takes a byte"},
        {{"pattern", "walk", "count"}, "give one pattern only"},
        {{"pattern", "walk", "--step", "0ms"}, "--step takes a duration"},
        {{"pattern", "walk", "--count", "-3"}, "--count takes a whole number from 1, not '-3'"},
        {{"selftest", "--plug"}, "--plug needs a wiring", kSelftestUsage},
        {{"selftest", "--plug", "1-2"}, "bad --plug '1-2': pin 2 is not an input", kSelftestUsage},
        {{"selftest", "--frobnicate"}, "selftest does not take '--frobnicate'", kSelftestUsage},
        {{"selftest", "extra"}, "selftest does not take 'extra'", kSelftestUsage},
        // An option's value is the word after it, whatever it looks like.
        {{"--port", "read"}, "--port: 'read' is not a port"},
        {{"watch", "--for", "--count"}, "--for takes a duration such as 10s, 500ms or 250us, a year at most, not '--count'"},
    };
    for (const Case &c : cases) {
        const std::string shown = ::testing::PrintToString(c.arguments);
        // The PC and the counter live as long as the test; without these resets, what one row
        // reached would be blamed on the rows after it.
        pc.clearRecord();
        systemsOpened = 0;
        const CliResult result = run(c.arguments);
        EXPECT_EQ(result.status, 2) << shown;
        EXPECT_THAT(firstLine(result.err), StartsWith("pinlamp-cli: ")) << shown;
        EXPECT_THAT(firstLine(result.err), HasSubstr(c.firstErrorLine)) << shown;
        EXPECT_THAT(result.err, HasSubstr("\nUsage: pinlamp-cli ")) << shown;
        EXPECT_THAT(result.err, HasSubstr(c.usage)) << shown;
        // The expected last line is worked out from the usage in the same output, so the two must
        // agree: a usage for COMMAND goes with the tool's help, a usage for a verb with the help
        // of that verb.
        EXPECT_THAT(result.err, ::testing::EndsWith(helpOffered(result.err))) << shown;
        EXPECT_EQ(result.out, "") << shown;
        EXPECT_EQ(systemsOpened, 0) << shown;
        EXPECT_TRUE(pc.record().empty()) << shown;
    }
}

TEST_F(CliTest, GoodArgumentsRun)
{
    // Only the exit status is checked here, so the rows are about spelling: names and levels in
    // either case, values after a space or after '='. In the long write row data=0x55 and data=85
    // are the same byte, which shows that a line may be assigned twice in one command.
    const std::vector<std::string> cases[] = {
        {"list"},
        {"read"},
        {"read", "--json"},
        {"read", "busy", "P1", "d0", "--json"},
        {"read", "--", "busy"},
        {"--port", "LPT2", "read"},
        {"read", "--port=lpt2"},
        {"--port", "0x278", "read"},
        {"--virtual", "read"},
        {"--virtual=demo", "--port", "0x378", "read"},
        {"write", "d0=1"},
        {"write", "P2=High", "strobe=low", "data=0x55", "data=85", "dir=out", "D7=h"},
        {"write", "dir=in", "d3=1"},
        {"watch", "--for", "5ms"},
        {"watch", "--for=1ms", "--interval=100us", "--format=vcd"},
        {"watch", "--count", "3", "--for", "2ms", "--format", "csv"},
    };
    for (const auto &arguments : cases) {
        const CliResult result = run(arguments);
        EXPECT_EQ(result.status, 0) << ::testing::PrintToString(arguments) << result.err;
        // What a row wrote, such as dir=in, would stay on the PC, so it is set up anew before the
        // next row.
        virtualpc::VirtualPc::configureDemo(pc);
    }
}

TEST_F(CliTest, SharedOptionsReachTheSystem)
{
    // run() has already put a bare --virtual before the verb, so this is the second one given, and
    // its scenario is the one that must reach the system.
    run({"read", "--virtual=counter"});
    EXPECT_TRUE(lastOptions.useVirtual);
    EXPECT_EQ(lastOptions.scenario, "counter");
    // A scenario comes after '=' only: the word after --virtual is the verb.
    EXPECT_EQ(run({"read"}).status, 0);
    // The opener overwrites lastOptions each time, so this is the scenario of the second run; the
    // status checked above shows that the run went through.
    EXPECT_EQ(lastOptions.scenario, "");
}

// --port before or after the verb; given more than once, the last counts.
TEST_F(CliTest, ThePortNamedLastBeforeOrAfterTheVerbIsRead)
{
    // The first line that read prints names the port it used, which tells which --port won. In the
    // last row 0x378 is followed by 0x278, so LPT2 is read, and a base given as a number is shown
    // under its standard name.
    const std::pair<std::vector<std::string>, const char *> cases[] = {
        {{"read"}, "port LPT1 (0x378)\n"},
        {{"--port", "LPT2", "read"}, "port LPT2 (0x278)\n"},
        {{"read", "--port", "LPT2"}, "port LPT2 (0x278)\n"},
        {{"read", "--port=lpt2"}, "port LPT2 (0x278)\n"},
        {{"--port", "LPT2", "read", "--port", "LPT1"}, "port LPT1 (0x378)\n"},
        {{"--port=0x378", "--port", "0x278", "read"}, "port LPT2 (0x278)\n"},
    };
    for (const auto &[arguments, port] : cases) {
        const CliResult result = run(arguments);
        EXPECT_EQ(result.status, 0) << ::testing::PrintToString(arguments) << result.err;
        EXPECT_THAT(result.out, StartsWith(port)) << ::testing::PrintToString(arguments);
    }
}

// As on a real PC, a base where no adapter sits is a port that cannot be
// used, not a wrong argument; and the windows' --lpt1/--lpt2 are not the
// tool's.
TEST_F(CliTest, AnotherBaseOnTheVirtualPcIsAPortThatCannotBeUsed)
{
    // 0x3BD lies among the registers of the adapter at 0x3BC but is not its base, so it is refused
    // just as 0xD010 is, where nothing sits at all.
    for (const char *port : {"0xD010", "0x3BD"}) {
        pc.clearRecord();
        const CliResult result = run({"--port", port, "write", "d0=1"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(firstLine(result.err),
                  std::string("pinlamp-cli: no port at ") + port +
                      ": the virtual PC has its adapters at 0x3BC, 0x378 and 0x278 only");
        // The command was a write, so an empty list shows that the base was refused before d0=1
        // was carried out.
        EXPECT_TRUE(pc.writes().empty());
    }
    for (const char *option : {"--lpt1", "--lpt2=0xD010"}) {
        // The word named is the first one that nothing takes, together with its '=' part if it has
        // one; the loose 0xD010 behind it is not reported in its place. The verb comes last here,
        // yet the message already speaks for it.
        const CliResult result = run({option, "0xD010", "read"});
        EXPECT_EQ(result.status, 2) << option;
        EXPECT_THAT(firstLine(result.err), HasSubstr("read does not take '" + std::string(option) + "'"));
    }
}

// A machine may be wired to the port: what only looks writes nothing, not
// even a test pattern, and touches no port but the one named.
TEST_F(CliTest, CommandsThatOnlyLookWriteNoRegister)
{
    struct Row {
        std::vector<std::string> command;
        int status;
    };
    const Row rows[] = {{{"read"}, 0},
                        {{"read", "--json"}, 0},
                        {{"read", "ack", "d0", "strobe"}, 0},
                        {{"--port", "LPT2", "read"}, 0},
                        {{"list"}, 0},
                        {{"watch", "--for", "20ms"}, 0},
                        {{"--port", "LPT3", "read"}, 1}}; // no adapter there
    for (const Row &row : rows) {
        pc.clearRecord();
        const CliResult result = run(row.command);
        EXPECT_EQ(result.status, row.status) << row.command.front() << ": " << result.err;
        // Reads are allowed, writes are not. The LPT3 row holds the failing case to the same rule:
        // finding that no adapter answers must not involve writing a test value.
        EXPECT_TRUE(pc.writes().empty()) << row.command.front() << " " << row.command.back();
    }
}

// The verbs the tool's help lists, as a user finds them.
std::vector<std::string> verbsInTheHelp(const std::string &help)
{
    std::vector<std::string> verbs;
    // A verb's row has exactly two spaces, the verb in small letters, then at least two spaces.
    // Rows indented deeper and option rows, which begin with '-', do not match.
    const std::regex row("\n  ([a-z]+)  +");
    // Only the part before the options is searched. If that heading is missing, find gives npos
    // and min turns it into the length of the help, so the end iterator below stays valid.
    const std::size_t end = std::min(help.find("\nOptions:"), help.size());
    for (auto it = std::sregex_iterator(help.begin(), help.begin() + end, row);
         it != std::sregex_iterator(); ++it)
        verbs.push_back((*it)[1]);
    return verbs;
}

// Every option that a verb's help names is one that the verb takes: given
// with an unknown word after it, the unknown word is what is refused.
TEST_F(CliTest, EveryOptionInAVerbsHelpIsTakenByIt)
{
    const std::vector<std::string> verbs = verbsInTheHelp(run({"--help"}).out);
    // The full list is compared first because the loop below runs over whatever was found: with no
    // verbs it would check nothing and pass. A new verb has to be added here, in the order of the
    // help.
    EXPECT_EQ(verbs, (std::vector<std::string>{"list", "read", "write", "watch", "count",
                                               "selftest", "pulse", "pattern", "latency", "send",
                                               "triggers"}));
    for (const std::string &verb : verbs) {
        // Kept in a named string, since the iterators below and their matches point into it.
        const std::string help = run({verb, "--help"}).out;
        const std::regex option("--[a-z]+(-[a-z]+)*");
        for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
             it != std::sregex_iterator(); ++it) {
            const std::string name = it->str();
            // --help shows the help and ends with status 0, so the unknown word would never be
            // refused. The other two belong to the tool and stand in the usage before the verb.
            if (name == "--help" || name == "--port" || name == "--virtual")
                continue;
            systemsOpened = 0;
            // The 1 is there for an option that needs a value, and it need not be a good one:
            // "watch --format 1 --frob" has a wrong format too, yet the word that nothing takes
            // must be reported first.
            const CliResult result = run({verb, name, "1", "--frob"});
            EXPECT_EQ(result.status, 2) << verb << " " << name;
            // The refused word itself is left open: it is '--frob' after an option that used up
            // the 1, but after a flag the 1 may be the word refused.
            EXPECT_THAT(firstLine(result.err), HasSubstr(verb + " does not take '"))
                << verb << " " << name;
            // A verb that did not know the option would name it here, as read does with '--xml',
            // so this is the check that ties the help to the parser.
            EXPECT_THAT(firstLine(result.err), Not(HasSubstr("'" + name + "'"))) << verb << " " << name;
            EXPECT_EQ(systemsOpened, 0) << verb << " " << name;
        }
    }
}

// The fixture's opener gives back openError and no system, so this covers how the tool passes the
// text on, not how a scenario is parsed. It counts as a wrong argument, status 2, where a port
// that cannot be used gives 1.
TEST_F(CliTest, AScenarioThatDoesNotParseIsAnArgumentError)
{
    openError = "unknown scenario 'bogus'; valid scenarios: demo";
    const CliResult result = run({"--virtual=bogus", "write", "d0=1"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(firstLine(result.err), "pinlamp-cli: " + openError);
    EXPECT_TRUE(pc.record().empty());
}

TEST_F(CliTest, HelpForTheToolAndEachCommand)
{
    const CliResult tool = run({"--help"});
    EXPECT_EQ(tool.status, 0);
    EXPECT_THAT(tool.out, StartsWith("Usage: pinlamp-cli [--port PORT] [--virtual[=SCENARIO]]"));
    for (const char *command : {"list", "read", "write", "watch"}) {
        // The space after the name keeps a longer verb with the same beginning from passing for
        // this one.
        EXPECT_THAT(tool.out, HasSubstr(std::string("\n  ") + command + " ")) << command;
        const CliResult help = run({command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_THAT(help.out, StartsWith(std::string("Usage: pinlamp-cli [--port PORT] [--virtual[=SCENARIO]] ") +
                                         command))
            << command;
        // The counter is not reset in this test, so zero here covers the tool's help and the help
        // of each command so far.
        EXPECT_EQ(systemsOpened, 0) << command;
    }
}

// --version and -V, before or after the verb, say the version and the
// licence, and run nothing.
TEST_F(CliTest, TheVersionComesWithTheLicence)
{
    const CliResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    // regex_match must cover the whole output, so nothing may come before, between or after the
    // three lines; [^\n]* keeps each part on its own line.
    const std::regex said("pinlamp-cli [0-9]+\\.[0-9]+[^\n]*\n"
                          "Copyright [^\n]*Licence: MIT\\.\n[^\n]*NO WARRANTY[^\n]*\n");
    EXPECT_TRUE(std::regex_match(version.out, said)) << version.out;
    // "-V write d0=1" holds a complete command, which must not be carried out. The first list
    // spells out its type because the loop deduces the type of the other two from it.
    for (const std::vector<std::string> &words :
         {std::vector<std::string>{"-V"}, {"read", "-V"}, {"-V", "write", "d0=1"}}) {
        const CliResult result = run(words);
        EXPECT_EQ(result.status, 0) << words.front();
        EXPECT_EQ(result.out, version.out) << words.front();
    }
    EXPECT_EQ(systemsOpened, 0);
}

// Every row of the tool's help and of each command's, the usage lines too,
// fits a terminal of 80 columns; a usage broken over lines keeps every word
// in order; and the help's sections come in their order, the tool's own
// options under Options.
TEST_F(CliTest, HelpFitsEightyColumnsInItsSections)
{
    const std::string tool = run({"--help"}).out;
    const std::vector<std::string> verbs = verbsInTheHelp(tool);
    // With no verbs found, the loops below would look at little more than the tool's own help and
    // still pass.
    ASSERT_FALSE(verbs.empty());
    std::vector<std::pair<std::string, std::string>> helps{{"--help", tool}};
    for (const std::string &verb : verbs)
        helps.emplace_back(verb + " --help", run({verb, "--help"}).out);
    // A usage error shows the usage as the help does.
    helps.emplace_back("watch error", run({"watch", "--frob"}).err);
    helps.emplace_back("tool error", run({"frob"}).err);
    // The first member only labels a failure; the second is the text that is measured.
    for (const auto &[shown, help] : helps) {
        std::size_t start = 0;
        while (start < help.size()) {
            // min covers a last row without a line break: for "ab\ncd" the rows are 0 to 2 and 3
            // to 5, and start then becomes 6 and ends the loop. The length is counted in bytes, so
            // a character outside ASCII counts more than once; exactly 80 passes.
            const std::size_t end = std::min(help.find('\n', start), help.size());
            EXPECT_LE(end - start, 80u) << shown << ": " << help.substr(start, end - start);
            start = end + 1;
        }
    }
    // "watch"'s usage is the longest: broken over lines, and nothing lost.
    const std::string watch = run({"watch", "--help"}).out;
    // The usage has no full stop, so cutting at the first one keeps it whole. Each line break
    // followed by spaces then becomes one space, which joins the broken rows; a break without an
    // indent stays, and the comparison below stops there.
    const std::string usage = std::regex_replace(watch.substr(0, watch.find('.')), std::regex("\n +"), " ");
    EXPECT_EQ(usage.substr(0, usage.find('\n')),
              "Usage: pinlamp-cli [--port PORT] [--virtual[=SCENARIO]] watch [--for DURATION] "
              "[--count N] [--interval DURATION] [--format text|csv|vcd] [--output FILE] [--realtime]");

    std::vector<std::size_t> order;
    // The line break in front of each heading ties the match to the start of a row, so the same
    // word inside a sentence is not taken for the section.
    for (const char *section : {"\nCommands:\n", "\nOptions:\n", "\nScenarios, for --virtual=SCENARIO:\n",
                                "\nFaults, ", "\nExit status: "}) {
        order.push_back(tool.find(section));
        // Checked one by one because npos is the largest value: a missing last section would still
        // leave the positions sorted.
        EXPECT_NE(order.back(), std::string::npos) << section;
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << tool;
    for (const char *row : {"\n  --port PORT ", "\n  --virtual[=SCENARIO]\n", "\n  -h, --help ",
                            "\n  -V, --version ", "\n  -- "}) {
        const std::size_t at = tool.find(row);
        // order[1] is where Options starts and order[2] where Scenarios starts, so the row must
        // lie between them. A row that is missing gives npos, which is not below order[2], and
        // fails as well.
        EXPECT_TRUE(at > order[1] && at < order[2]) << row;
    }
}

// Two ways for a port to be out of reach, both with status 1 because the arguments themselves are
// good: no adapter at the named port, and a driver that cannot be opened. Each message must also
// say what to do next.
TEST_F(CliTest, APortThatCannotBeUsedExitsOneWithTheReasonAndTheFix)
{
    struct PortCase {
        std::vector<std::string> arguments;
        const char *reason;
    };
    const PortCase cases[] = {
        {{"--port", "LPT3", "read"}, "no port answers at LPT3 (0x3BC); 'pinlamp-cli list' shows"},
    };
    for (const PortCase &c : cases) {
        pc.clearRecord();
        const CliResult result = run(c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_THAT(result.err, HasSubstr(c.reason));
        // Looked at, not written, and only the port that was named.
        EXPECT_TRUE(pc.writes().empty());
        // Without this the loop below would pass on an empty record. 0x3BC to 0x3BE are the
        // registers of the named port, so a look at LPT1 from 0x378 or at LPT2 from 0x278 would
        // fail there.
        EXPECT_FALSE(pc.accesses().empty());
        for (const auto &access : pc.accesses())
            EXPECT_TRUE(access.address >= 0x3BC && access.address <= 0x3BE) << access.address;
    }

    virtualpc::VirtualPc::configureDemo(pc);
    // The driver is started from this file, so without it even LPT1, which has its adapter, cannot
    // be reached.
    pc.setDriverFileBesideProgram(false);
    const CliResult noDriver = run({"read"});
    EXPECT_EQ(noDriver.status, 1);
    EXPECT_THAT(noDriver.err, HasSubstr("pinlamp-cli: the port driver cannot be opened (error 2: "
                                        "not found); install it, or put VANTORIS.SYS beside"));
    // Where read stops with the error alone, list still prints its row for LPT1. The row keeps to
    // "see above" and the reason itself is on the error output, so both texts are checked.
    const CliResult list = run({"list"});
    EXPECT_EQ(list.status, 1);
    EXPECT_THAT(list.out, HasSubstr("LPT1  0x378   -      not usable: no port access (see above)\n"));
    EXPECT_THAT(list.err, HasSubstr("pinlamp-cli: the port driver cannot be opened (error 2: "));
}

} // namespace
