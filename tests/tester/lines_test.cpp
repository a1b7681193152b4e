// The output buttons, the data direction switch and the input monitor.
#include "window_fixture.h"

#include <gmock/gmock.h>

using namespace pinlamp;
using namespace pinlamp::testing;
using ::testing::ElementsAre;

namespace {

// Drives the form by clicks and by direct calls of Timer1Timer, then compares the recorded
// register accesses, the shadow bytes, and the lamps' captions and colours. An output click reads
// a register, inverts one bit and writes it back, while a tick reads the status register and, in
// input mode, the data register before it. The shadows and OutputMode live outside the form, and
// clicks and ticks both work through them. Tests clear the access record just before the action
// they measure, because starting and earlier clicks would otherwise be counted too.
virtualpc::RegisterAccess R(std::uint16_t address, std::uint8_t value)
{
    return {false, address, value};
}

// One output line: its button and lamp as members of the form, and its register's value before and
// after the first click.
struct LineCase {
    const char *name;
    TButton TForm1::*button;
    TLabel TForm1::*indicator;
    std::uint16_t address;
    std::uint8_t before;
    std::uint8_t written;
    // Points at the global itself, so the test reads its value after each click and not a copy
    // taken when the table was built.
    std::uint8_t *shadow;
    // GoogleTest finds this by argument-dependent lookup and names the line in a failure instead
    // of dumping the struct's bytes.
    friend void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }
};

class OutputLine : public WindowTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(OutputLine, ClickInvertsItsBitAndFlipsItsLamp)
{
    const LineCase &c = GetParam();
    start();
    TButton &button = (*form).*c.button;
    TLabel &indicator = (*form).*c.indicator;
    pc.clearRecord();

    button.click();
    // The read must come first, since the other seven bits of the register are carried over from
    // it.
    EXPECT_THAT(pc.accesses(), ElementsAre(R(c.address, c.before), W(c.address, c.written)));
    EXPECT_EQ(*c.shadow, c.written);
    EXPECT_EQ(indicator.caption(), "High");
    EXPECT_EQ(indicator.fontColor(), clRed);

    button.click();
    EXPECT_EQ(*c.shadow, c.before);
    EXPECT_EQ(indicator.caption(), "Low");
    EXPECT_EQ(indicator.fontColor(), clHotLight);

    // Whatever else the caption says, a click sets "Low".
    indicator.setCaption("?");
    // The lamp goes by its own caption and not by the register: only "Low" turns into "High". The
    // first click started from the same register value and gave "High".
    button.click();
    EXPECT_EQ(indicator.caption(), "Low");
    EXPECT_EQ(indicator.fontColor(), clHotLight);
}

// The control rows each invert one bit of 0xCB: Strobe 0x01 gives 0xCA, AutoLF 0x02 gives 0xC9,
// Init 0x04 gives 0xCF and SelectIn 0x08 gives 0xC3. Init sets its bit while the other three clear
// theirs, yet all four lamps turn "High", because the port inverts those three lines at the
// connector.
INSTANTIATE_TEST_SUITE_P(
    Family, OutputLine,
    ::testing::Values(
        LineCase{"Data0", &TForm1::Button1, &TForm1::Label1, 0x378, 0x00, 0x01, &DataShadow},
        LineCase{"Data1", &TForm1::Button2, &TForm1::Label2, 0x378, 0x00, 0x02, &DataShadow},
        LineCase{"Data2", &TForm1::Button3, &TForm1::Label3, 0x378, 0x00, 0x04, &DataShadow},
        LineCase{"Data3", &TForm1::Button4, &TForm1::Label4, 0x378, 0x00, 0x08, &DataShadow},
        LineCase{"Data4", &TForm1::Button5, &TForm1::Label5, 0x378, 0x00, 0x10, &DataShadow},
        LineCase{"Data5", &TForm1::Button6, &TForm1::Label6, 0x378, 0x00, 0x20, &DataShadow},
        LineCase{"Data6", &TForm1::Button7, &TForm1::Label7, 0x378, 0x00, 0x40, &DataShadow},
        LineCase{"Data7", &TForm1::Button8, &TForm1::Label8, 0x378, 0x00, 0x80, &DataShadow},
        LineCase{"Strobe", &TForm1::ButtonStrobe, &TForm1::LabelStrobe, 0x37A, 0xCB, 0xCA,
                 &ControlShadow},
        LineCase{"AutoLF", &TForm1::ButtonAutoLF, &TForm1::LabelAutoLF, 0x37A, 0xCB, 0xC9,
                 &ControlShadow},
        LineCase{"Init", &TForm1::ButtonInit, &TForm1::LabelInit, 0x37A, 0xCB, 0xCF,
                 &ControlShadow},
        LineCase{"SelectIn", &TForm1::ButtonSelectIn, &TForm1::LabelSelectIn, 0x37A, 0xCB, 0xC3,
                 &ControlShadow}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(WindowTest, ClicksReachTheSelectedPortOnly)
{
    writeConfig("Port: LPT2\r\n");
    start();
    pc.clearRecord();
    form->Button2.click();
    form->ButtonInit.click();
    // The control register lies two above the base, so LPT2 at 0x278 has it at 0x27A. Nothing at
    // 0x378 or 0x37A may appear.
    EXPECT_THAT(pc.accesses(), ElementsAre(R(0x278, 0x00), W(0x278, 0x02), R(0x27A, 0xCB),
                                           W(0x27A, 0xCF)));
}

TEST_F(WindowTest, DirectionSwitchBothWays)
{
    start();
    // Leaves bit 0 of the data register set, so that the zero written on the way back to output is
    // a real change.
    form->Button1.click();
    // Gives Label2 a caption that its bit does not support, to show later that the return to
    // output resets every data lamp.
    form->Label2.setCaption("High");
    pc.clearRecord();

    form->RadioButton2.click();
    // Bit 5 of the control register turns the data lines around: 0xCB with 0x20 set is 0xEB. The
    // data register is not touched.
    EXPECT_THAT(pc.accesses(), ElementsAre(R(0x37A, 0xCB), W(0x37A, 0xEB)));
    EXPECT_EQ(ControlShadow, 0xEB);
    EXPECT_FALSE(OutputMode);
    EXPECT_FALSE(form->RadioButton1.checked());
    for (TButton *b : {&form->Button1, &form->Button5, &form->Button8})
        EXPECT_FALSE(b->enabled());
    EXPECT_TRUE(form->ButtonStrobe.enabled());
    EXPECT_EQ(form->Label1.caption(), "High"); // left for the next tick
    EXPECT_EQ(form->Label2.caption(), "High");

    // A control click keeps the data lines turned around.
    pc.clearRecord();
    form->ButtonStrobe.click();
    // 0xEB with bit 0 inverted is 0xEA, and bit 5 stays set.
    EXPECT_THAT(pc.writes(), ElementsAre(W(0x37A, 0xEA)));
    // Puts Strobe back, because the switch to output below expects to read 0xEB.
    form->ButtonStrobe.click();

    // Selecting the checked button runs nothing.
    pc.clearRecord();
    form->RadioButton2.click();
    EXPECT_TRUE(pc.accesses().empty());

    form->RadioButton1.click();
    // Bit 5 is cleared first, 0xEB becoming 0xCB, and only then is zero written to the data lines.
    // That zero is what lets all eight lamps be set to "Low" without reading anything back.
    EXPECT_THAT(pc.accesses(), ElementsAre(R(0x37A, 0xEB), W(0x37A, 0xCB), W(0x378, 0x00)));
    EXPECT_EQ(DataShadow, 0);
    EXPECT_TRUE(OutputMode);
    EXPECT_FALSE(form->RadioButton2.checked());
    for (int i = 0; i < 8; ++i) {
        TLabel &lamp = *indicators()[i];
        EXPECT_EQ(lamp.caption(), "Low");
        EXPECT_EQ(lamp.fontColor(), clHotLight);
    }
    EXPECT_TRUE(form->Button8.enabled());
}

// What the five status lamps show for a status register value.
struct StatusCase {
    // Bits 3 to 7 carry Error, Select, PaperEnd, Ack and Busy in that order. Bits 0 to 2 belong to
    // no lamp.
    std::uint8_t status;
    const char *ack, *busy, *paperEnd, *select, *error;
    friend void PrintTo(const StatusCase &c, std::ostream *os) { *os << int(c.status); }
};

class StatusLines : public WindowTest, public ::testing::WithParamInterface<StatusCase> {};

// Drives the status pins of an adapter without a plug so that its status
// register reads `status`.
void setStatus(virtualpc::Adapter &adapter, std::uint8_t status)
{
    // A loopback plug would tie these pins to the outputs, and the requested value could not be
    // set freely.
    adapter.setPlug(virtualpc::Plug::None);
    adapter.setUnusedStatusBits(status & 0x07);
    adapter.drivePin(15, (status & 0x08) != 0);
    adapter.drivePin(13, (status & 0x10) != 0);
    adapter.drivePin(12, (status & 0x20) != 0);
    adapter.drivePin(10, (status & 0x40) != 0);
    // The port inverts Busy, so bit 7 reads 1 when pin 11 is low. For 0x80 the pin is driven low,
    // for 0x00 high.
    adapter.drivePin(11, (status & 0x80) == 0);
}

TEST_P(StatusLines, TickShowsEachPinWithBusyInverted)
{
    const StatusCase &c = GetParam();
    start();
    // Comes after start(), so the tick below is what has to pick up the new value.
    setStatus(pc.adapter(0x378), c.status);
    form->Timer1Timer();

    // The shadow keeps the register's raw value; the inversion of Busy is applied only for the
    // lamp.
    EXPECT_EQ(StatusShadow, c.status);
    const std::pair<TLabel *, const char *> lamps[] = {{&form->LabelAck, c.ack},
                                                       {&form->LabelBusy, c.busy},
                                                       {&form->LabelPaperEnd, c.paperEnd},
                                                       {&form->LabelSelect, c.select},
                                                       {&form->LabelError, c.error}};
    for (const auto &[lamp, caption] : lamps) {
        EXPECT_EQ(lamp->caption(), caption) << lamp->name();
        EXPECT_EQ(lamp->fontColor(), std::string(caption) == "High" ? clRed : clHotLight);
    }
}

// 0x78 has bits 3 to 6 set and bit 7 clear, so all five lamps are "High". In 0xA8 bits 7, 5 and 3
// are set: Busy is "Low", PaperEnd and Error "High". The pairs 0x80 with 0x87 and 0x00 with 0x07
// show that the low three bits change no lamp.
INSTANTIATE_TEST_SUITE_P(
    Values, StatusLines,
    ::testing::Values(StatusCase{0x78, "High", "High", "High", "High", "High"},
                      StatusCase{0x87, "Low", "Low", "Low", "Low", "Low"},
                      StatusCase{0x80, "Low", "Low", "Low", "Low", "Low"},
                      StatusCase{0x00, "Low", "High", "Low", "Low", "Low"},
                      StatusCase{0x07, "Low", "High", "Low", "Low", "Low"},
                      StatusCase{0x40, "High", "High", "Low", "Low", "Low"},
                      StatusCase{0xA8, "Low", "Low", "High", "Low", "High"},
                      StatusCase{0x10, "Low", "High", "Low", "High", "Low"}));

TEST(RegisterText, DecimalAndHexadecimalWithoutLeadingZeros)
{
    // 10 must come out as "Ah" without a padding zero, while 0 still keeps its one digit.
    const std::pair<std::uint8_t, const char *> rows[] = {
        {0, "Регистр DR: 0d  0h"},       {10, "Регистр DR: 10d  Ah"},
        {128, "Регистр DR: 128d  80h"},  {165, "Регистр DR: 165d  A5h"},
        {203, "Регистр DR: 203d  CBh"},  {255, "Регистр DR: 255d  FFh"}};
    for (const auto &[value, text] : rows)
        EXPECT_EQ(registerText(value), text);
}

TEST_F(WindowTest, InputModeTickShowsTheDataPins)
{
    start();
    form->RadioButton2.click();
    const std::uint8_t pins = 0xA5;
    // Data bits 0 to 7 sit on pins 2 to 9, so bit 7 of 0xA5 drives pin 9 high.
    for (int bit = 0; bit < 8; ++bit)
        pc.adapter(0x378).drivePin(2 + bit, (pins >> bit) & 1);
    pc.clearRecord();

    form->Timer1Timer();
    // The data register is read before the status register, whose access is matched by the
    // wildcard because its value does not matter here.
    EXPECT_THAT(pc.accesses(), ElementsAre(R(0x378, 0xA5), ::testing::_));
    EXPECT_EQ(DataShadow, 0xA5);
    // Listed from bit 0 upwards: 0xA5 is 10100101 in binary, with bits 0, 2, 5 and 7 set.
    const char *expected[] = {"High", "Low", "High", "Low", "Low", "High", "Low", "High"};
    for (int bit = 0; bit < 8; ++bit) {
        EXPECT_EQ(indicators()[bit]->caption(), expected[bit]) << bit;
        EXPECT_EQ(indicators()[bit]->fontColor(),
                  std::string(expected[bit]) == "High" ? clRed : clHotLight);
    }
    EXPECT_EQ(form->StatusBar1.panel(0).Text, "Регистр DR: 165d  A5h");
}

// The status bar's text is built only when the value changes: through a
// run of ticks it follows every change, back to a value it showed before.
TEST_F(WindowTest, TheRegisterTextFollowsTheDataPinsTickByTick)
{
    start();
    form->RadioButton2.click();
    // Repeated values make ticks without a change, and 0xA5 returns after 0x00, so a text left
    // over from the previous value would show.
    for (const std::uint8_t pins : std::initializer_list<std::uint8_t>{0xA5, 0xA5, 0x00, 0xA5,
                                                                        0xFF, 0xFF, 0x00}) {
        for (int bit = 0; bit < 8; ++bit)
            pc.adapter(0x378).drivePin(2 + bit, (pins >> bit) & 1);
        form->Timer1Timer();
        // The expected text comes from registerText, whose wording has its own test; only its
        // being up to date is checked here.
        EXPECT_EQ(form->StatusBar1.panel(0).Text, registerText(pins)) << int(pins);
    }
}

TEST_F(WindowTest, OutputModeTickShowsWhatWasWrittenWithoutReadingData)
{
    start();
    form->Button8.click();
    // A marker that the form would not write itself, so a tick that redraws the data lamps in
    // output mode would be caught.
    form->Label8.setCaption("untouched");
    pc.clearRecord();

    form->Timer1Timer();
    // The status read is the only access, so the 128 in the status bar must come from DataShadow,
    // where the click left 0x80.
    EXPECT_THAT(pc.accesses(), ElementsAre(::testing::Field(&virtualpc::RegisterAccess::address,
                                                            0x379)));
    EXPECT_EQ(form->StatusBar1.panel(0).Text, "Регистр DR: 128d  80h");
    EXPECT_EQ(form->Label8.caption(), "untouched");
}

TEST_F(WindowTest, LoopbackPlugLightsTheInputOfEachOutput)
{
    // Each pair is one wire of the plug: the output's button and the lamp of the input it feeds.
    const std::pair<TButton TForm1::*, TLabel TForm1::*> wiring[] = {
        {&TForm1::ButtonStrobe, &TForm1::LabelSelect},
        {&TForm1::Button1, &TForm1::LabelError},
        {&TForm1::ButtonInit, &TForm1::LabelAck},
        {&TForm1::ButtonSelectIn, &TForm1::LabelBusy},
        {&TForm1::ButtonAutoLF, &TForm1::LabelPaperEnd}};
    start();
    // The second click at the end of each round returns the output to its old level, so the next
    // pair starts from an undisturbed port.
    for (const auto &[button, lamp] : wiring) {
        form->Timer1Timer();
        ASSERT_EQ(((*form).*lamp).caption(), "Low");
        ((*form).*button).click();
        // The input lamp is refreshed by a tick, so the click has to be followed by one before the
        // lamp is checked.
        form->Timer1Timer();
        EXPECT_EQ(((*form).*lamp).caption(), "High") << ((*form).*lamp).name();
        ((*form).*button).click();
    }
}

TEST_F(WindowTest, SteadyTickChangesNoControl)
{
    start();
    // This first tick may still bring the display in line with the pins, so it runs before the
    // observers are attached.
    form->Timer1Timer();
    int changes = 0;
    for (TLabel *lamp : indicators())
        lamp->setObserver([&] { ++changes; });
    form->StatusBar1.setObserver([&] { ++changes; });
    for (int i = 0; i < 100; ++i)
        form->Timer1Timer();
    EXPECT_EQ(changes, 0);
}

TEST_F(WindowTest, WithoutPortAccessEverythingButThePortStillResponds)
{
    // Without the driver file the connection cannot become ready, which is confirmed below before
    // anything is clicked.
    pc.setDriverFileBesideProgram(false);
    start();
    ASSERT_FALSE(form->Connection->Ready());
    pc.clearRecord();

    form->Button3.click();
    // With no port to read, the click works from 0: inverting bit 2 gives 0x04, and the lamp still
    // flips.
    EXPECT_EQ(DataShadow, 0x04);
    EXPECT_EQ(form->Label3.caption(), "High");

    form->RadioButton2.click();
    // Only the direction bit is set, since the 0xCB that a connected port returns is absent.
    EXPECT_EQ(ControlShadow, 0x20);
    EXPECT_FALSE(OutputMode);
    EXPECT_FALSE(form->Button1.enabled());

    form->Timer1Timer();
    // In input mode the tick takes the data as 0, so the lamp lit by the click goes out. The
    // status counts as 0 too, which shows Busy as "High" because of its inversion, and Ack as
    // "Low".
    EXPECT_EQ(form->Label3.caption(), "Low");
    EXPECT_EQ(form->LabelBusy.caption(), "High");
    EXPECT_EQ(form->LabelAck.caption(), "Low");
    EXPECT_EQ(form->StatusBar1.panel(0).Text, "Регистр DR: 0d  0h");

    form->RadioButton1.click();
    EXPECT_EQ(ControlShadow, 0x00);
    EXPECT_TRUE(form->Button1.enabled());
    // Covers everything since the record was cleared: two switches, a click and a tick without a
    // single register access.
    EXPECT_TRUE(pc.accesses().empty());
}

} // namespace
