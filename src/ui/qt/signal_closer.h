#pragma once

#include <QObject>

namespace pinlamp {

class FormView;
class TForm1;

// SIGTERM, SIGINT and SIGHUP end the program as a close asked for by the
// system: the settings are saved once and the program ends, with status 1
// and one line on stderr when they could not be saved. No box stops it,
// neither the close-error box nor any other. A signal that arrives while
// the window is still being created closes any box that start-up shows and
// waits for creation to end; after the start-up error the program is
// ending already, without saving.
//
// The handler only writes a byte to a non-blocking socket: a flood of
// signals can fill it, and a full socket already says "close requested".
// The handler stays for the rest of the program, so that a signal during
// its last steps changes nothing.
class SignalCloser : public QObject {
public:
    SignalCloser(FormView &window, TForm1 &form);

    void creationDone();

private:
    void requestClose();

    TForm1 &m_form;
    bool m_created = false;
    bool m_pending = false;
    bool m_ending = false;
};

} // namespace pinlamp
