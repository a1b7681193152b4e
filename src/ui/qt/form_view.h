#pragma once

#include "ui/qt/qt_host.h"

#include <QMainWindow>
#include <QMap>
#include <QString>

class QTimer;
class QLabel;

namespace pinlamp {

class TForm1;
class TLabel;

// The real colour of a class-library colour: system colours as this
// desktop paints them, hot-track as its Windows default.
QColor toQColor(std::uint32_t color, const QPalette &palette);

// The tester window in Qt Widgets: builds every control from the form
// definition, mirrors the model's controls onto the widgets, turns clicks
// into handlers and runs the 10 ms timer.
class FormView : public QMainWindow {
public:
    FormView(TForm1 &form, QtHost &host);
    ~FormView() override;

    // The widget of a control or menu item (a QAction's menu is not a widget).
    QWidget *widget(const QString &name) const { return m_widgets.value(name); }
    class QAction *action(const QString &name) const { return m_actions.value(name); }
    QWidget *statusPanel(int index) const;
    QTimer *timer() const { return m_timer; }

    // Runs the form's creation and shows the window; posts the end of the
    // program afterwards when creation asked for it.
    void createAndShow();
    // Opens the trace window beside the form, or brings it forward.
    void showTrace();
    // The trace window, once it has been opened.
    class TraceView *traceView() const { return m_trace; }

protected:
    void closeEvent(QCloseEvent *event) override;
    // Enter clicks the focused button, as Space does.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls(QWidget *client);
    void buildMenu();
    void buildStatusBar(QWidget *client);
    void mirrorLabel(QLabel *widget, const TLabel &label);
    void centreOnScreen();
    void placeBeside(QWidget &trace);

    TForm1 &m_form;
    QtHost &m_host;
    QTimer *m_timer = nullptr;
    QMap<QString, QWidget *> m_widgets;
    QMap<QString, QAction *> m_actions;
    QList<QLabel *> m_panels;
    class TraceView *m_trace = nullptr;
};

} // namespace pinlamp
