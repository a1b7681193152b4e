/*
 * Runs the form that drives a parallel port: clicks flip single bits of the data and control
 * registers, and timer ticks show the input lines. The constructor builds the controls from the
 * definition tables and binds their events; Create then makes the connection, loads the port
 * choice and resets both ports. Handlers reach the hardware through Connection and keep the
 * register values in the shadow variables. Closing resets the ports, saves the choice and releases
 * the connection, in that order.
 */
#include "tester/lpt.h"

#include "pinout/pinout.h"
#include "tester/form_definition.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace pinlamp {

// Set by the form's constructor and cleared by its destructor. ResetPort reaches the connection
// through it, so it needs a live form whose Connection is set.
TForm1 *Form1 = nullptr;
bool OutputMode = false;
TextFile ConfigFile;
std::string PortSetting;
std::uint8_t ControlShadow = 0;
// Holds the last byte written to the data register, or, while the data lines are inputs, the last
// byte the timer read from it. The status bar shows this value.
std::uint8_t DataShadow = 0;
std::uint8_t StatusShadow = 0;

namespace {

// More than display text: toggleLine compares an indicator's caption with this to learn the line's
// state, so the captions in the form tables must use the same spelling.
constexpr const char *kLow = "Low";
constexpr const char *kHigh = "High";

// Cheap to call on each tick, because the setters notify the observer only when the caption or
// colour really changes.
void setIndicator(TLabel &indicator, bool high)
{
    indicator.setCaption(high ? kHigh : kLow);
    indicator.setFontColor(high ? clRed : clHotLight);
}

// Each control as the form defines it, registered in the form's registry.
TLabel label(ControlRegistry &controls, const char *name)
{
    const ControlDefinition &definition = controlDefinition(name);
    // The returned temporary is built directly in the member it initialises, so the address given
    // to the registry is the member's own. Naming a local here and returning it could register an
    // address that is gone after the return. The same holds for the other makers below.
    return TLabel(name, definition.caption, fontFor(definition.font).Color, &controls);
}

TButton button(ControlRegistry &controls, const char *name)
{
    return TButton(name, controlDefinition(name).caption, &controls);
}

TRadioButton radioButton(ControlRegistry &controls, const char *name)
{
    return TRadioButton(name, controlDefinition(name).caption, &controls);
}

TMenuItem menuItem(ControlRegistry &controls, const char *name)
{
    return TMenuItem(name, menuDefinition(name).caption, &controls);
}

TStatusBar statusBar(ControlRegistry &controls, const char *name)
{
    std::vector<TStatusPanel> panels;
    for (const PanelDefinition &panel : panelDefinitions())
        panels.push_back({panel.text, panel.width});
    return TStatusBar(name, std::move(panels), &controls);
}

using Handler = void (TForm1::*)();
// Links the event names in the form tables to methods. An event named there but absent here makes
// the form's constructor throw.
constexpr std::pair<const char *, Handler> kHandlers[] = {
    {"Button1Click", &TForm1::Button1Click},
    {"Button2Click", &TForm1::Button2Click},
    {"Button3Click", &TForm1::Button3Click},
    {"Button4Click", &TForm1::Button4Click},
    {"Button5Click", &TForm1::Button5Click},
    {"Button6Click", &TForm1::Button6Click},
    {"Button7Click", &TForm1::Button7Click},
    {"Button8Click", &TForm1::Button8Click},
    {"RadioButton2Click", &TForm1::RadioButton2Click},
    {"RadioButton1Click", &TForm1::RadioButton1Click},
    {"ButtonStrobeClick", &TForm1::ButtonStrobeClick},
    {"ButtonAutoLFClick", &TForm1::ButtonAutoLFClick},
    {"ButtonInitClick", &TForm1::ButtonInitClick},
    {"ButtonSelectInClick", &TForm1::ButtonSelectInClick},
    {"Timer1Timer", &TForm1::Timer1Timer},
    {"LPT11Click", &TForm1::LPT11Click},
    {"LPT21Click", &TForm1::LPT21Click},
    {"LPT1Click", &TForm1::LPT1Click},
    {"DB25S1Click", &TForm1::DB25S1Click},
    {"Trace1Click", &TForm1::Trace1Click},
};

Handler handlerNamed(std::string_view name)
{
    for (const auto &[handlerName, handler] : kHandlers) {
        if (name == handlerName)
            return handler;
    }
    return nullptr;
}

} // namespace

// Number 1 means the adapter LPT_378 and any other number LPT_278. Both shadows are shared by the
// two ports, so a reset of either one overwrites them.
void ResetPort(int PortNumber)
{
    DataShadow = 0;
    ControlShadow = IDLE_CONTROL;
    const std::uint8_t adapter = PortNumber == 1 ? LPT_378 : LPT_278;
    Form1->Connection->WritePort(adapter, REG_DATA, DataShadow);
    Form1->Connection->WritePort(adapter, REG_CONTROL, ControlShadow);
}

std::uint8_t selectedAdapter()
{
    // Any setting other than the exact LPT1 text selects the second adapter.
    return PortSetting == kPortLpt1 ? LPT_378 : LPT_278;
}

// Shows the value in decimal and hexadecimal: 165 gives "165d  A5h" after the label, and 10 gives
// "10d  Ah". The longest hexadecimal part, two spaces and two digits, takes 5 of the 8 bytes with
// its terminator.
std::string registerText(std::uint8_t value)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "  %X", static_cast<unsigned>(value));
    return "Регистр DR: " + std::to_string(value) + "d" + hex + "h";
}

// The controls register themselves in m_controls while they are initialised, so the registry has
// to be constructed before them. The connection is not made here; the maker is only stored until
// FormCreate calls it.
TForm1::TForm1(ConnectionMaker makeConnection, Shell &shell, FormHost &host)
    : Button1(button(m_controls, "Button1")), Button2(button(m_controls, "Button2")),
      Button3(button(m_controls, "Button3")), Button4(button(m_controls, "Button4")),
      Button5(button(m_controls, "Button5")), Button6(button(m_controls, "Button6")),
      Button7(button(m_controls, "Button7")), Button8(button(m_controls, "Button8")),
      Label1(label(m_controls, "Label1")), Label2(label(m_controls, "Label2")),
      Label3(label(m_controls, "Label3")), Label4(label(m_controls, "Label4")),
      Label5(label(m_controls, "Label5")), Label6(label(m_controls, "Label6")),
      Label7(label(m_controls, "Label7")), Label8(label(m_controls, "Label8")),
      Bevel1("Bevel1", &m_controls), Label9(label(m_controls, "Label9")),
      Label10(label(m_controls, "Label10")), Bevel2("Bevel2", &m_controls),
      RadioButton1(radioButton(m_controls, "RadioButton1")),
      RadioButton2(radioButton(m_controls, "RadioButton2")),
      ButtonStrobe(button(m_controls, "ButtonStrobe")),
      ButtonAutoLF(button(m_controls, "ButtonAutoLF")),
      ButtonInit(button(m_controls, "ButtonInit")),
      ButtonSelectIn(button(m_controls, "ButtonSelectIn")),
      LabelStrobe(label(m_controls, "LabelStrobe")), LabelAutoLF(label(m_controls, "LabelAutoLF")),
      LabelInit(label(m_controls, "LabelInit")), LabelSelectIn(label(m_controls, "LabelSelectIn")),
      Bevel3("Bevel3", &m_controls), Label11(label(m_controls, "Label11")),
      Timer1("Timer1", kWindow.timerInterval, &m_controls),
      LabelAck_name(label(m_controls, "LabelAck_name")),
      LabelBusy_name(label(m_controls, "LabelBusy_name")),
      LabelPaperEnd_name(label(m_controls, "LabelPaperEnd_name")),
      LabelSelect_name(label(m_controls, "LabelSelect_name")),
      LabelError_name(label(m_controls, "LabelError_name")), Bevel4("Bevel4", &m_controls),
      LabelAck(label(m_controls, "LabelAck")), LabelBusy(label(m_controls, "LabelBusy")),
      LabelPaperEnd(label(m_controls, "LabelPaperEnd")),
      LabelSelect(label(m_controls, "LabelSelect")), LabelError(label(m_controls, "LabelError")),
      Bevel5("Bevel5", &m_controls), MainMenu1("MainMenu1", &m_controls),
      N1(menuItem(m_controls, "N1")), LPT11(menuItem(m_controls, "LPT11")),
      LPT21(menuItem(m_controls, "LPT21")), N2(menuItem(m_controls, "N2")),
      LPT1(menuItem(m_controls, "LPT1")), DB25S1(menuItem(m_controls, "DB25S1")),
      Trace1(menuItem(m_controls, "Trace1")),
      StatusBar1(statusBar(m_controls, "StatusBar1")), Bevel7("Bevel7", &m_controls),
      m_makeConnection(std::move(makeConnection)), m_shell(shell), m_host(host)
{
    Form1 = this;
    // The link works one way, so each button has to be told of the other.
    RadioButton1.setSiblings({&RadioButton2});
    RadioButton2.setSiblings({&RadioButton1});
    for (const ControlDefinition &definition : controlDefinitions()) {
        // Tests the first character: an empty event name means that there is nothing to bind.
        if (*definition.event)
            bindEvent(definition.name, definition.event);
    }
    for (const MenuDefinition &definition : menuDefinitions()) {
        if (*definition.event)
            bindEvent(definition.name, definition.event);
    }
}

// The maker keeps a reference to the platform and runs only in FormCreate, so the platform must
// live beyond this constructor.
TForm1::TForm1(Platform &platform, Shell &shell, FormHost &host)
    : TForm1([&platform] { return std::make_unique<TLptPortConnection>(platform); }, shell, host)
{
}

TForm1::~TForm1()
{
    // A connection that FormClose did not release (the program ended from
    // the start-up error) is released here, so that a driver service it
    // registered does not outlive the program.
    Connection.reset();
    // Another form may have taken the global since, and its pointer must stay.
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::bindEvent(std::string_view controlName, std::string_view event)
{
    const Handler handler = handlerNamed(event);
    if (!handler)
        throw std::logic_error("the form has no handler " + std::string(event) + " for " +
                               std::string(controlName));
    // Holds a bare pointer to the form. That works because the form owns the controls that store
    // the call, and so outlives them.
    auto call = [this, handler] { (this->*handler)(); };
    TControl &target = m_controls.find(controlName);
    // The control's type decides the event: anything clickable gets OnClick, a timer gets OnTimer,
    // and other kinds are a mistake in the tables.
    if (auto *clickable = dynamic_cast<TClickable *>(&target))
        clickable->setOnClick(call);
    else if (auto *timer = dynamic_cast<TTimer *>(&target))
        timer->setOnTimer(call);
    else
        throw std::logic_error(std::string(controlName) + " has no event for " +
                               std::string(event));
}

void TForm1::Create()
{
    try {
        FormCreate();
    } catch (const std::exception &error) {
        m_host.ShowException(error.what());
    }
}

void TForm1::Tick()
{
    // After a close the connection has been released, and the timer handler would use it.
    if (!m_closed)
        Timer1.tick();
}

namespace {

// What failed, why, and the file's full path.
std::string saveFailure(const std::exception &error)
{
    // Only file errors carry an operation, a path and a code; any other exception gives just its
    // own message.
    if (const auto *file = dynamic_cast<const EInOutError *>(&error))
        return "cannot " + file->operation() + " " + file->path() + ": " +
               std::strerror(file->code());
    return error.what();
}

} // namespace

bool TForm1::Close()
{
    // After the start-up error nothing is saved, and the connection stays
    // until the program ends.
    if (m_closed || m_closing || m_terminateRequested)
        return true;
    // Stays set while the error box is open, so a second request to close arriving then does not
    // run FormClose again.
    m_closing = true;
    try {
        FormClose();
    } catch (const std::exception &error) {
        // Said before the box, which a request to close may cut short.
        m_closeFailure = "the port choice was not kept: " + saveFailure(error);
        m_host.ShowException(error.what());
        // Released only after the box is dismissed, because the box keeps serving the timer, whose
        // handler reads through the connection.
        Connection.reset();
    }
    m_closed = true;
    return true;
}

// Works like Close but opens no box: the failure comes back as text, and an empty string means
// that there is nothing to report.
std::string TForm1::CloseOnRequest()
{
    // A close already under way (its error box open) saves nothing twice:
    // what it failed to keep is said once, by CloseFailure.
    if (m_closed || m_closing || m_terminateRequested)
        return {};
    m_closing = true;
    try {
        FormClose();
    } catch (const std::exception &error) {
        return "the port choice was not saved: " + saveFailure(error);
    }
    m_closed = true;
    return {};
}

void TForm1::FormCreate()
{
    auto shared = std::make_unique<SharedConnection>(m_makeConnection());
    // Taken before the move below, which leaves shared empty.
    m_portGate = shared->gate();
    Connection = std::move(shared);
    if (!Connection->Ready()) {
        // Where the code alone does not say what failed (errno on Linux), a
        // second line says it with the fix: a desktop has no standard error.
        const std::string problem = Connection->CreateProblem();
        m_host.MessageBox("Ошибка при создании объекта Lpt, код = " +
                              std::to_string(Connection->CreateError()) +
                              (problem.empty() ? "" : "\n" + problem),
                          "ERROR");
        // Terminate returns at once, so the rest of this method still runs. The flag makes a later
        // Close or CloseOnRequest return without saving anything.
        m_terminateRequested = true;
        m_host.Terminate();
    }

    ConfigFile.assign(kConfigFileName);
    try {
        ConfigFile.reset();
        PortSetting = ConfigFile.readLine(kPortSettingLength);
        ConfigFile.close();
    } catch (const EInOutError &) {
        // When the file cannot be opened or read, it is written anew with LPT1 as the choice. An
        // error thrown from here is not caught by this same handler; it leaves FormCreate and is
        // shown by Create.
        ConfigFile.rewrite();
        ConfigFile.writeLine(kPortLpt1);
        ConfigFile.close();
        PortSetting = kPortLpt1;
    }

    const bool lpt1 = PortSetting == kPortLpt1;
    showSelectedPort(lpt1);
    // Any text other than the LPT1 setting becomes LPT2, so later code meets just two values.
    PortSetting = lpt1 ? kPortLpt1 : kPortLpt2;

    OutputMode = true;
    // The button starts unchecked, so this fires RadioButton1Click, which accesses the selected
    // port. PortSetting and Connection must be set by now.
    RadioButton1.setChecked(true);
    ResetPort(1);
    ResetPort(2);
}

void TForm1::FormClose()
{
    // The ports are reset before the file is touched, so a failed save still leaves the lines
    // idle. The connection goes last; when an earlier step throws, it is still held and is left to
    // the caller or the destructor.
    ResetPort(1);
    ResetPort(2);
    ConfigFile.assign(kConfigFileName);
    ConfigFile.rewrite();
    ConfigFile.writeLine(PortSetting == kPortLpt1 ? kPortLpt1 : kPortLpt2);
    ConfigFile.close();
    Connection.reset();
}

// The menu item that loses the selection is relabelled before the one
// that gains it, then the status panel names the port.
void TForm1::showSelectedPort(bool lpt1)
{
    if (lpt1) {
        LPT21.setCaption("LPT2");
        LPT11.setCaption("LPT1 Yes!");
    } else {
        LPT11.setCaption("LPT1");
        LPT21.setCaption("LPT2 Yes!");
    }
    StatusBar1.setPanelText(1, lpt1 ? "Порт: LPT1" : "Порт: LPT2");
}

void TForm1::selectPort(int port)
{
    const bool lpt1 = port == 1;
    // Changed before the resets, so that a timer tick or click from here on uses the new port.
    PortSetting = lpt1 ? kPortLpt1 : kPortLpt2;
    ResetPort(lpt1 ? 1 : 2);
    ResetPort(lpt1 ? 2 : 1);
    showSelectedPort(lpt1);
    // Both ports have just been reset, so the indicators start again from "Low", the state from
    // which toggleLine counts.
    for (TLabel *indicator : dataIndicators())
        setIndicator(*indicator, false);
    for (TLabel *indicator : {&LabelSelectIn, &LabelStrobe, &LabelAutoLF, &LabelInit})
        setIndicator(*indicator, false);
}

void TForm1::LPT11Click() { selectPort(1); }
void TForm1::LPT21Click() { selectPort(2); }

void TForm1::toggleLine(std::uint8_t reg, std::uint8_t mask, std::uint8_t &shadow,
                        TLabel &indicator)
{
    const std::uint8_t adapter = selectedAdapter();
    // The current value is read back, so the other bits are kept as the register reports them.
    // With 0x05 in the register and mask 0x04, 0x01 is written; a second click restores 0x05.
    const std::uint8_t value = Connection->ReadPort(adapter, reg);
    shadow = static_cast<std::uint8_t>(value ^ mask);
    Connection->WritePort(adapter, reg, shadow);
    // The caption is the only record of the line's level.
    setIndicator(indicator, indicator.caption() == kLow);
}

void TForm1::Button1Click() { toggleLine(REG_DATA, 0x01, DataShadow, Label1); }
void TForm1::Button2Click() { toggleLine(REG_DATA, 0x02, DataShadow, Label2); }
void TForm1::Button3Click() { toggleLine(REG_DATA, 0x04, DataShadow, Label3); }
void TForm1::Button4Click() { toggleLine(REG_DATA, 0x08, DataShadow, Label4); }
void TForm1::Button5Click() { toggleLine(REG_DATA, 0x10, DataShadow, Label5); }
void TForm1::Button6Click() { toggleLine(REG_DATA, 0x20, DataShadow, Label6); }
void TForm1::Button7Click() { toggleLine(REG_DATA, 0x40, DataShadow, Label7); }
void TForm1::Button8Click() { toggleLine(REG_DATA, 0x80, DataShadow, Label8); }
void TForm1::ButtonStrobeClick() { toggleLine(REG_CONTROL, 0x01, ControlShadow, LabelStrobe); }
void TForm1::ButtonAutoLFClick() { toggleLine(REG_CONTROL, 0x02, ControlShadow, LabelAutoLF); }
void TForm1::ButtonInitClick() { toggleLine(REG_CONTROL, 0x04, ControlShadow, LabelInit); }
void TForm1::ButtonSelectInClick() { toggleLine(REG_CONTROL, 0x08, ControlShadow, LabelSelectIn); }

std::array<TButton *, 8> TForm1::dataButtons()
{
    return {&Button1, &Button2, &Button3, &Button4, &Button5, &Button6, &Button7, &Button8};
}

// An indicator's index is its bit number in the data register, which the timer handler relies on.
std::array<TLabel *, 8> TForm1::dataIndicators()
{
    return {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6, &Label7, &Label8};
}

void TForm1::RadioButton2Click()
{
    const std::uint8_t adapter = selectedAdapter();
    const std::uint8_t value = Connection->ReadPort(adapter, REG_CONTROL);
    // Sets bit 0x20, which turns the data lines into inputs, and keeps the rest: 0x0C becomes
    // 0x2C.
    ControlShadow = static_cast<std::uint8_t>(value | 0x20);
    Connection->WritePort(adapter, REG_CONTROL, ControlShadow);
    // From now on the timer reads the data register. The data buttons are disabled below because a
    // click would write to lines that are being read.
    OutputMode = false;
    for (TButton *data : dataButtons())
        data->setEnabled(false);
}

void TForm1::RadioButton1Click()
{
    const std::uint8_t adapter = selectedAdapter();
    const std::uint8_t value = Connection->ReadPort(adapter, REG_CONTROL);
    // 0xDF is every bit but 0x20, so 0x2C becomes 0x0C and the data lines drive again.
    ControlShadow = static_cast<std::uint8_t>(value & 0xDF);
    Connection->WritePort(adapter, REG_CONTROL, ControlShadow);
    // Zero is written so that the lines agree with the indicators, which are all set to "Low"
    // below.
    Connection->WritePort(adapter, REG_DATA, 0);
    DataShadow = 0;
    OutputMode = true;
    for (TButton *data : dataButtons())
        data->setEnabled(true);
    for (TLabel *indicator : dataIndicators())
        setIndicator(*indicator, false);
}

namespace {

// The status bits behind the five input lamps; Busy's pin arrives inverted.
constexpr std::uint8_t kAckBit = 0x40;
constexpr std::uint8_t kBusyBit = 0x80;
constexpr std::uint8_t kPaperEndBit = 0x20;
constexpr std::uint8_t kSelectBit = 0x10;
constexpr std::uint8_t kErrorBit = 0x08;

// Compares a mask used here with the pin table at compile time: register, bit and inversion must
// all agree. A change on one side alone stops the build instead of lighting the wrong lamp.
constexpr bool statusBitIs(const char *signal, std::uint8_t bit, bool inverted)
{
    const pinout::Pin &line = pinout::pin(*pinout::pinOf(signal));
    return line.reg == pinout::Register::Status && pinout::bitMask(line) == bit &&
           line.inverted == inverted;
}
static_assert(statusBitIs("Ack", kAckBit, false));
static_assert(statusBitIs("Busy", kBusyBit, true));
static_assert(statusBitIs("PaperEnd", kPaperEndBit, false));
static_assert(statusBitIs("Select", kSelectBit, false));
static_assert(statusBitIs("Error", kErrorBit, false));

} // namespace

void TForm1::Timer1Timer()
{
    // While the lines are outputs, the shadow and the indicators already follow the clicks, so
    // nothing is read. As inputs, a value of 0x05 shows Label1 and Label3 as "High" and the others
    // as "Low".
    if (!OutputMode) {
        DataShadow = Connection->ReadPort(selectedAdapter(), REG_DATA);
        const auto indicators = dataIndicators();
        for (std::size_t bit = 0; bit < indicators.size(); ++bit)
            setIndicator(*indicators[bit], (DataShadow >> bit) & 1);
    }
    StatusShadow = Connection->ReadPort(selectedAdapter(), REG_STATUS);
    setIndicator(LabelAck, StatusShadow & kAckBit);
    // Inverted, so the lamp shows the level at the pin: a clear bit gives "High".
    setIndicator(LabelBusy, !(StatusShadow & kBusyBit));
    setIndicator(LabelPaperEnd, StatusShadow & kPaperEndBit);
    setIndicator(LabelSelect, StatusShadow & kSelectBit);
    setIndicator(LabelError, StatusShadow & kErrorBit);
    // The text is rebuilt only when the value differs from the one last shown.
    if (m_registerShown != DataShadow) {
        StatusBar1.setPanelText(0, registerText(DataShadow));
        m_registerShown = DataShadow;
    }
}

void TForm1::openDocument(const char *file)
{
    const std::intptr_t result =
        m_shell.ShellExecuteA(m_host.Handle(), nullptr, file, nullptr, nullptr, win32::SW_RESTORE);
    // Only a missing file brings up a message; other results are passed over.
    if (result == win32::ERROR_FILE_NOT_FOUND)
        m_host.ShowMessage(std::string("Файл \"") + file + "\" не найден!");
}

void TForm1::LPT1Click() { openDocument("LPThelp.mht"); }
void TForm1::DB25S1Click() { openDocument("LPTpins.jpg"); }

void TForm1::Trace1Click() { m_host.ShowTrace(); }

} // namespace pinlamp
