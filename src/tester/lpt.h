#pragma once

#include "lptio/lptio.h"
#include "lptio/shared_connection.h"
#include "win32api/platform.h"
#include "tester/controls.h"
#include "tester/form_host.h"
#include "tester/text_file.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pinlamp {

class TForm1;

inline constexpr std::uint8_t IDLE_CONTROL = 0xCB;
inline constexpr const char *kConfigFileName = "Config.txt";
inline constexpr const char *kPortLpt1 = "Port: LPT1";
inline constexpr const char *kPortLpt2 = "Port: LPT2";
inline constexpr std::size_t kPortSettingLength = 10;

// The window-wide variables, one set for the whole program, shared by the
// handlers of the window and by ResetPort.
extern TForm1 *Form1;
extern bool OutputMode;
extern TextFile ConfigFile;
extern std::string PortSetting; // at most kPortSettingLength characters
extern std::uint8_t ControlShadow;
extern std::uint8_t DataShadow;
extern std::uint8_t StatusShadow;

// Puts a port into its idle state: data 0, control IDLE_CONTROL, so that
// all twelve output lines are low. 1 means LPT1, anything else LPT2.
void ResetPort(int PortNumber);

// The adapter that PortSetting selects: LPT1 only for exactly "Port: LPT1".
std::uint8_t selectedAdapter();

// The text of the first status panel for a data register value.
std::string registerText(std::uint8_t value);

// The tester window's logic: its controls as plain objects named as in the
// form, its handlers, and the port connection it owns.
//
// Every view follows three rules, which these calls carry out so that no
// view repeats them:
// - the timer does not tick once FormClose has run (Tick);
// - after the start-up error the program ends without FormClose, and
//   nothing is saved (Close, CloseOnRequest);
// - a close whose FormClose fails shows the error, and once it is
//   dismissed the window closes all the same, without the setting: asking
//   again would only fail again (Close, CloseFailure).
class TForm1 {
    // First of all members: every control registers itself here.
    ControlRegistry m_controls;

public:
    // Makes the connection that FormCreate opens.
    using ConnectionMaker = std::function<std::unique_ptr<LptConnection>()>;

    TForm1(ConnectionMaker makeConnection, Shell &shell, FormHost &host);
    // The port driver's connection on `platform`, as on Windows.
    TForm1(Platform &platform, Shell &shell, FormHost &host);
    ~TForm1();
    TForm1(const TForm1 &) = delete;
    TForm1 &operator=(const TForm1 &) = delete;

    // Creation as the application runs it: FormCreate, with an error that
    // escapes it shown in the standard error box.
    void Create();
    // FormCreate found no usable port and asked the program to end.
    bool TerminateRequested() const { return m_terminateRequested; }
    // The view's timer, every Timer1.interval() ms: Timer1's handler, until
    // FormClose has run.
    void Tick();
    // A close asked for by the user: whether the window may close now.
    // Runs FormClose, unless the window has closed already or the start-up
    // error has ended the program. When FormClose fails, its error is shown
    // in the standard error box, the connection is let go as FormClose
    // would have, and CloseFailure says what was not kept.
    bool Close();
    // After a Close whose FormClose failed: one line for standard error,
    // "the port choice was not kept: ..."; "" otherwise. The program then
    // ends with status 1.
    const std::string &CloseFailure() const { return m_closeFailure; }
    // A close that the system asks for (a signal, the session ending): no
    // one is there to answer a box and the program ends either way, so
    // FormClose runs once and a failure comes back as one line saying what
    // failed, why and the file's full path. "" when closed.
    std::string CloseOnRequest();
    // FormClose has run to its end.
    bool Closed() const { return m_closed; }

    // The control or menu item of that name, for views and tests; throws
    // std::logic_error when the form has none of that name or type.
    TControl *control(std::string_view name) { return &m_controls.find(name); }
    template <typename T> T &control(std::string_view name) { return m_controls.find<T>(name); }

    // Connects the control to the handler that the event names; throws
    // std::logic_error when there is no such control or handler, or the
    // control has no such event. The form's definition is bound this way
    // when the form is built.
    void bindEvent(std::string_view controlName, std::string_view event);

    TButton Button1, Button2, Button3, Button4, Button5, Button6, Button7, Button8;
    TLabel Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8;
    TBevel Bevel1;
    TLabel Label9, Label10;
    TBevel Bevel2;
    TRadioButton RadioButton1, RadioButton2;
    TButton ButtonStrobe, ButtonAutoLF, ButtonInit, ButtonSelectIn;
    TLabel LabelStrobe, LabelAutoLF, LabelInit, LabelSelectIn;
    TBevel Bevel3;
    TLabel Label11;
    TTimer Timer1;
    TLabel LabelAck_name, LabelBusy_name, LabelPaperEnd_name, LabelSelect_name, LabelError_name;
    TBevel Bevel4;
    TLabel LabelAck, LabelBusy, LabelPaperEnd, LabelSelect, LabelError;
    TBevel Bevel5;
    TMainMenu MainMenu1;
    TMenuItem N1, LPT11, LPT21, N2, LPT1, DB25S1, Trace1;
    TStatusBar StatusBar1;
    TBevel Bevel7;

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void RadioButton2Click();
    void RadioButton1Click();
    void FormCreate();
    void FormClose();
    void ButtonStrobeClick();
    void ButtonAutoLFClick();
    void ButtonInitClick();
    void ButtonSelectInClick();
    void Timer1Timer();
    void LPT11Click();
    void LPT21Click();
    void LPT1Click();
    void DB25S1Click();
    // Opens the live trace of the lines beside the window.
    void Trace1Click();

    std::unique_ptr<LptConnection> Connection;

    // The way to the connection for another thread (the trace's sampling);
    // null before FormCreate. It outlives the connection and then reaches
    // nothing.
    const std::shared_ptr<PortGate> &portGate() const { return m_portGate; }

private:
    void toggleLine(std::uint8_t reg, std::uint8_t mask, std::uint8_t &shadow, TLabel &indicator);
    void selectPort(int port);
    void showSelectedPort(bool lpt1);
    void openDocument(const char *file);
    std::array<TButton *, 8> dataButtons();
    std::array<TLabel *, 8> dataIndicators(); // bit 0 to bit 7

    ConnectionMaker m_makeConnection;
    Shell &m_shell;
    FormHost &m_host;
    bool m_closed = false;
    bool m_closing = false; // FormClose has begun, by whichever close
    std::string m_closeFailure;
    bool m_terminateRequested = false;
    // The data value the status bar's text was built for: a steady port
    // then costs a tick no formatting.
    std::optional<std::uint8_t> m_registerShown;
    std::shared_ptr<PortGate> m_portGate;
};

} // namespace pinlamp
