// Start-up, the settings file, port selection and shutdown of the window.
#include "window_fixture.h"

#include <gmock/gmock.h>

#include <cerrno>
#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace pinlamp;
using namespace pinlamp::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Runs the window through start-up, port choice and shutdown against a simulated machine and
// checks three outcomes: the port writes in order, the text on screen and the contents of
// Config.txt. Each test arranges the settings file or the driver first, because start() reads
// both, then clicks or closes the form and compares. The machine's record is cleared just before
// the step under test, so that start-up's own writes do not count. The expected screen for each
// port is held in one value, which ties the two menu captions to the status bar panel.
struct Shown {
    std::string lpt11, lpt21, panel;
};
const Shown kLpt1Shown{"LPT1 Yes!", "LPT2", "Порт: LPT1"};
const Shown kLpt2Shown{"LPT1", "LPT2 Yes!", "Порт: LPT2"};

// Uses EXPECT rather than ASSERT, so one run reports all three texts even when the first differs.
void expectShown(TForm1 &form, const Shown &shown)
{
    EXPECT_EQ(form.LPT11.caption(), shown.lpt11);
    EXPECT_EQ(form.LPT21.caption(), shown.lpt21);
    EXPECT_EQ(form.StatusBar1.panel(1).Text, shown.panel);
}

TEST_F(WindowTest, StartsWithBothPortsIdleAndEveryLampLow)
{
    start();

    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(host.terminateRequests, 0);
    // RadioButton1Click on LPT1, then LPT1 and LPT2 put into their idle state.
    EXPECT_THAT(writesAfterProbe(), ElementsAre(W(0x37A, 0x00), W(0x378, 0x00), W(0x378, 0x00),
                                                W(0x37A, 0xCB), W(0x278, 0x00), W(0x27A, 0xCB)));
    expectShown(*form, kLpt1Shown);
    EXPECT_EQ(config(), "Port: LPT1\r\n");
    EXPECT_EQ(PortSetting, "Port: LPT1");
    // 0xCB is 1100 1011 in binary. The port inverts Strobe, AutoLF and SelectIn (bits 0, 1 and 3),
    // so a set bit pulls those pins low; Init (bit 2) is not inverted and is low when clear. That
    // is why the lamps below read Low although the register is not zero.
    EXPECT_EQ(ControlShadow, 0xCB);
    EXPECT_EQ(DataShadow, 0);
    EXPECT_TRUE(OutputMode);
    EXPECT_TRUE(form->RadioButton1.checked());
    EXPECT_FALSE(form->RadioButton2.checked());
    for (TLabel *indicator : indicators()) {
        EXPECT_EQ(indicator->caption(), "Low") << indicator->name();
        EXPECT_EQ(indicator->fontColor(), clHotLight) << indicator->name();
    }
    // The driver's service was registered and started to get there.
    EXPECT_TRUE(pc.service("vantoris"));
}

struct ConfigCase {
    const char *name;
    std::string before;  // empty optional: no file
    // Keeps a missing file apart from an empty one, which before alone cannot do, as it is "" in
    // both. A missing file selects LPT1 and is created; an empty one selects LPT2 and stays empty.
    bool exists;
    bool lpt1;
    std::string afterStart;
    friend void PrintTo(const ConfigCase &c, std::ostream *os) { *os << c.name; }
};

class SettingsFile : public WindowTest, public ::testing::WithParamInterface<ConfigCase> {};

// Start-up leaves an existing file byte for byte as it was, while closing replaces all of it with
// the one standard line. "Port: LPT1 please\r\nmore" thus survives the start and becomes "Port:
// LPT1\r\n" at close.
TEST_P(SettingsFile, SelectsThePortItNamesAndIsRewrittenAtClose)
{
    const ConfigCase &c = GetParam();
    if (c.exists)
        writeConfig(c.before);

    start();
    EXPECT_TRUE(host.boxes.empty());
    expectShown(*form, c.lpt1 ? kLpt1Shown : kLpt2Shown);
    EXPECT_EQ(config(), c.afterStart);

    ASSERT_TRUE(form->Close());
    EXPECT_EQ(config(), c.lpt1 ? "Port: LPT1\r\n" : "Port: LPT2\r\n");
}

// LPT1 needs the first line to begin with exactly "Port: LPT1"; other contents select LPT2. A lone
// CR is dropped before the comparison, so "Port:\r LPT1" still matches, while Ctrl-Z ends the text
// and leaves only "Port: LP". The Binary case passes its length, 3 + 10 = 13, because its leading
// NUL would otherwise end the string at once.
INSTANTIATE_TEST_SUITE_P(
    Contents, SettingsFile,
    ::testing::Values(
        ConfigCase{"Missing", "", false, true, "Port: LPT1\r\n"},
        ConfigCase{"Lpt2", "Port: LPT2\r\n", true, false, "Port: LPT2\r\n"},
        ConfigCase{"Empty", "", true, false, ""},
        ConfigCase{"OtherCase", "port: lpt1\r\n", true, false, "port: lpt1\r\n"},
        ConfigCase{"NoBlank", "Port:LPT1\r\n", true, false, "Port:LPT1\r\n"},
        ConfigCase{"LeadingBlank", " Port: LPT1\r\n", true, false, " Port: LPT1\r\n"},
        ConfigCase{"LongerLine", "Port: LPT1 please\r\nmore", true, true,
                   "Port: LPT1 please\r\nmore"},
        ConfigCase{"LfOnly", "Port: LPT1\n", true, true, "Port: LPT1\n"},
        ConfigCase{"NoLineEnd", "Port: LPT1", true, true, "Port: LPT1"},
        ConfigCase{"FurtherLines", "Port: LPT1\r\nPort: LPT2\r\n", true, true,
                   "Port: LPT1\r\nPort: LPT2\r\n"},
        ConfigCase{"LoneCrSkipped", "Port:\r LPT1\r\n", true, true, "Port:\r LPT1\r\n"},
        ConfigCase{"CtrlZEndsText", "Port: LP\x1AT1\r\n", true, false, "Port: LP\x1AT1\r\n"},
        ConfigCase{"SecondLineIgnored", "\r\nPort: LPT1\r\n", true, false, "\r\nPort: LPT1\r\n"},
        ConfigCase{"Binary", std::string("\0\xFF\x80Port: LPT1", 13), true, false,
                   std::string("\0\xFF\x80Port: LPT1", 13)}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(WindowTest, HugeSettingsFileWithoutLineEndSelectsLpt2)
{
    // 8 << 20 is 8,388,608 characters, all on one line. The unchanged size checked below shows
    // that start-up did not rewrite the file.
    writeConfig(std::string(8 << 20, 'P'));
    start();
    expectShown(*form, kLpt2Shown);
    EXPECT_EQ(std::filesystem::file_size(kConfigFileName), 8u << 20);
}

TEST_F(WindowTest, SettingsThatCanNeitherBeReadNorCreatedStopStartUpWithAnErrorBox)
{
    // A folder of that name can neither be opened as a settings file nor replaced by creating one,
    // so both ways of getting the settings fail.
    std::filesystem::create_directory(kConfigFileName);
    start();

    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_THAT(host.boxes[0], HasSubstr("ShowException"));
    EXPECT_THAT(host.boxes[0], HasSubstr("\"Config.txt\""));
    // The rest of FormCreate did not run.
    expectShown(*form, kLpt1Shown);
    EXPECT_EQ(PortSetting, "");
    EXPECT_FALSE(OutputMode);
    EXPECT_FALSE(form->RadioButton1.checked());
    EXPECT_FALSE(form->RadioButton2.checked());
    EXPECT_TRUE(writesAfterProbe().empty());
}

#ifndef _WIN32
TEST_F(WindowTest, PipeInPlaceOfTheSettingsFileFailsWithoutWaiting)
{
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so a
    // plain blocking open would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(kConfigFileName, 0600), 0);
    start();
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_THAT(host.boxes[0], HasSubstr("ShowException"));
    EXPECT_FALSE(OutputMode);
}
#endif

TEST_F(WindowTest, ChoosingAPortResetsItFirstThenTheOther)
{
    start();
    form->Button3.click();
    ASSERT_EQ(form->Label3.caption(), "High");
    // Set by hand, so that a reset which wrongly touched the input lamps would show.
    form->LabelAck.setCaption("High");
    pc.clearRecord();

    form->LPT21.click();
    EXPECT_THAT(pc.writes(), ElementsAre(W(0x278, 0x00), W(0x27A, 0xCB), W(0x378, 0x00),
                                         W(0x37A, 0xCB)));
    expectShown(*form, kLpt2Shown);
    EXPECT_EQ(PortSetting, "Port: LPT2");
    EXPECT_EQ(form->Label3.caption(), "Low");
    EXPECT_EQ(form->Label3.fontColor(), clHotLight);
    EXPECT_EQ(form->LabelAck.caption(), "High"); // until the next tick

    pc.clearRecord();
    form->LPT11.click();
    form->LPT11.click(); // the selected port again: a reset of both
    // Two clicks give two full rounds of four writes: data then control for LPT1, then the same
    // for LPT2. Choosing the port already selected is therefore not skipped.
    EXPECT_THAT(pc.writes(), ElementsAre(W(0x378, 0x00), W(0x37A, 0xCB), W(0x278, 0x00),
                                         W(0x27A, 0xCB), W(0x378, 0x00), W(0x37A, 0xCB),
                                         W(0x278, 0x00), W(0x27A, 0xCB)));
    expectShown(*form, kLpt1Shown);
}

TEST_F(WindowTest, ChoosingAPortKeepsTheInputsMode)
{
    start();
    form->RadioButton2.click();
    form->LPT21.click();
    EXPECT_TRUE(form->RadioButton2.checked());
    EXPECT_FALSE(OutputMode);
    EXPECT_FALSE(form->Button1.enabled());
    EXPECT_FALSE(form->Button8.enabled());
}

TEST_F(WindowTest, CloseResetsThePortsSavesTheChoiceAndReleasesTheDriver)
{
    start();
    form->LPT21.click();
    form->Button1.click();
    pc.clearRecord();

    ASSERT_TRUE(form->Close());
    // LPT1 is reset first even though LPT2 is selected; closing does not put the selected port
    // first as a click on a port does.
    EXPECT_THAT(pc.writes(), ElementsAre(W(0x378, 0x00), W(0x37A, 0xCB), W(0x278, 0x00),
                                         W(0x27A, 0xCB)));
    EXPECT_EQ(config(), "Port: LPT2\r\n");
    EXPECT_FALSE(form->Connection);
    EXPECT_FALSE(pc.service("vantoris"));
    EXPECT_EQ(pc.openHandles(), 0);
}

TEST_F(WindowTest, CloseThatCannotWriteTheSettingsStillIdlesThePortsAndLetsTheDriverGo)
{
    start();
    form->LPT21.click();
    // start() created the file, as none was there, so it has to go before a folder can take its
    // name.
    std::filesystem::remove(kConfigFileName);
    std::filesystem::create_directory(kConfigFileName);
    pc.clearRecord();

    EXPECT_TRUE(form->Close());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_THAT(host.boxes[0], HasSubstr("\"Config.txt\""));
    EXPECT_EQ(pc.writes().size(), 4u); // both ports were reset before the failure
    EXPECT_FALSE(form->Connection);
    EXPECT_FALSE(pc.service("vantoris"));
    EXPECT_TRUE(form->Closed());
}

TEST_F(WindowTest, UnusablePortShowsTheErrorCodeAndTheProgramEndsWithoutSaving)
{
    pc.setDriverFileBesideProgram(false); // the service cannot start the driver
    // LPT2 differs from the captions a form starts with, so seeing it later proves that the
    // settings were read after the box. The missing line end matters too: a save would add "\r\n",
    // so the unchanged text at the end shows that none took place.
    writeConfig("Port: LPT2");
    int ticksInBox = 0;
    // Stands in for the timer firing while the box is open, when the form has no usable port; the
    // tick must not touch one.
    host.whileModal = [&] {
        form->Timer1Timer();
        ++ticksInBox;
    };

    start();
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0], "MessageBox[ERROR] Ошибка при создании объекта Lpt, код = 2");
    EXPECT_EQ(host.terminateRequests, 1);
    // A tick inside the box sees the state before the settings were read.
    EXPECT_EQ(ticksInBox, 1);
    // The rest of start-up ran, with no port to write to.
    expectShown(*form, kLpt2Shown);
    EXPECT_TRUE(form->RadioButton1.checked());
    EXPECT_TRUE(pc.accesses().empty());
    EXPECT_TRUE(pc.service("vantoris"));

    // The program ends without FormClose: nothing saved, no port reset, but
    // the connection goes and with it the service it registered.
    form.reset();
    EXPECT_EQ(config(), "Port: LPT2");
    EXPECT_TRUE(pc.accesses().empty());
    EXPECT_FALSE(pc.service("vantoris"));
}

// Where the system's code alone does not say what failed (errno on Linux),
// the box says it on a second line, with the fix: a desktop user sees no
// standard error. The first line stays as on Windows.
TEST_F(WindowTest, AConnectionThatSaysWhyGetsASecondLineInTheBox)
{
    // A connection that is never ready and reports a fixed code, 13, so that only the explanation
    // varies between the two rounds.
    struct Refused : LptConnection {
        explicit Refused(std::string problem) : m_problem(std::move(problem)) {}
        bool Ready() const override { return false; }
        std::uint8_t ReadPort(std::uint8_t, std::uint8_t) override { return 0; }
        bool WritePort(std::uint8_t, std::uint8_t, std::uint8_t) override { return false; }
        std::uint32_t CreateError() const override { return 13; }
        std::string CreateProblem() const override { return m_problem; }
        std::string m_problem;
    };
    for (const std::string problem : {std::string("parport0 (0x378): permission denied on "
                                                  "/dev/parport0; join group lp"),
                                      std::string()}) {
        host.boxes.clear();
        // Destroys the old form first; the assignment alone would build the new one while the old
        // still existed.
        form.reset();
        form = std::make_unique<TForm1>([&] { return std::make_unique<Refused>(problem); }, pc,
                                        host);
        form->Create();
        ASSERT_EQ(host.boxes.size(), 1u);
        // With no explanation the text ends at the code, without a trailing line break.
        EXPECT_EQ(host.boxes[0], "MessageBox[ERROR] Ошибка при создании объекта Lpt, код = 13" +
                                     (problem.empty() ? "" : "\n" + problem));
        // The boxes are cleared in each round but this counter is not: it is 1 after the round
        // with an explanation and 2 after the one without.
        EXPECT_EQ(host.terminateRequests, problem.empty() ? 2 : 1);
    }
}

} // namespace
