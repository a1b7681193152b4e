/*
 * Shows the form's model as a Qt window and keeps the two in step. The constructor turns the
 * definitions into widgets and menu actions and starts the timer that drives Tick(); user actions
 * reach the model through click(), and the model's observers write captions and states back. The
 * destructor still calls the form and the host to take its callbacks out, so both must outlive the
 * view. createAndShow() runs the form's own start-up before the window appears, and the trace
 * window is made on the first request that finds a connection.
 */
#include "ui/qt/form_view.h"

#include "tester/form_definition.h"
#include "tester/lpt.h"
#include "ui/qt/trace_view.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace pinlamp {

namespace {

QString text(const std::string &utf8) { return QString::fromStdString(utf8); }

// A font without a name gives Qt's default font; its height and weight are then ignored too.
QFont toQFont(const TFont &font)
{
    QFont result;
    if (!font.Name.empty()) {
        result.setFamily(text(font.Name));
        // A negative height measures the characters without internal leading.
        result.setPixelSize(std::abs(font.Height));
        result.setBold(font.Bold);
    }
    return result;
}

void setTextColour(QWidget *widget, std::uint32_t color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, toQColor(color, palette));
    widget->setPalette(palette);
}

} // namespace

// A zero top byte means a plain colour with red lowest: 0x000080FF gives red 255, green 128, blue
// 0. With a bit set in the top byte the value names a system colour, and one not listed here falls
// back to the window's text colour.
QColor toQColor(std::uint32_t color, const QPalette &palette)
{
    if ((color & 0xFF000000u) == 0)
        return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
    switch (color) {
    case clHotLight: return QColor(0, 102, 204);
    case clBtnFace: return palette.color(QPalette::Active, QPalette::Window);
    case clWindowText:
    default: return palette.color(QPalette::Active, QPalette::WindowText);
    }
}

FormView::FormView(TForm1 &form, QtHost &host) : m_form(form), m_host(host)
{
    m_host.setWindow(this);
    m_host.setShowTrace([this] { showTrace(); });
    // Faces with the metrics of the form's fonts, where the system has them,
    // so that captions fit the places the form gives them.
    QFont::insertSubstitutions("MS Sans Serif", {"Microsoft Sans Serif", "Liberation Sans"});
    QFont::insertSubstitutions("Times New Roman", {"Liberation Serif"});
    setWindowTitle(kWindow.caption);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    auto *client = new QWidget(this);
    client->setFixedSize(kWindow.clientWidth, kWindow.clientHeight);
    setCentralWidget(client);
    buildControls(client);
    buildStatusBar(client);
    buildMenu();
    // Taken after buildMenu(), since the size hint counts the menu bar above the fixed client
    // area; fixed earlier, the window would be too short for both.
    setFixedSize(sizeHint());

    // The timer runs from the moment the form is read.
    m_timer = new QTimer(this);
    // Qt's default coarse timer may stray by 5 % from its interval. The interval is read from the
    // model once, so a later change there does not reach this timer.
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(m_form.Timer1.interval());
    connect(m_timer, &QTimer::timeout, this, [this] { m_form.Tick(); });
    m_timer->start();
}

FormView::~FormView()
{
    m_host.setShowTrace(nullptr);
    // The trace samples through the form's connection: it ends first.
    delete m_trace;
    // The observers capture raw pointers to this view and its widgets, so one left in the form
    // would write into freed memory at the model's next change.
    for (const ControlDefinition &definition : controlDefinitions())
        m_form.control<TControl>(definition.name).setObserver(nullptr);
    for (const MenuDefinition &definition : menuDefinitions())
        m_form.control<TControl>(definition.name).setObserver(nullptr);
}

// Makes the widgets in the order of the definitions and ties each control to its model in both
// directions. The common steps after the switch need a widget, so a new kind must either set one
// or skip the rest of the turn.
void FormView::buildControls(QWidget *client)
{
    std::vector<std::pair<int, QWidget *>> tabStops;
    for (const ControlDefinition &definition : controlDefinitions()) {
        const QString name = definition.name;
        QWidget *widget = nullptr;
        switch (definition.kind) {
        case ControlKind::Label: {
            auto *label = new QLabel(client);
            auto &model = m_form.control<TLabel>(definition.name);
            mirrorLabel(label, model);
            model.setObserver([this, label, &model] { mirrorLabel(label, model); });
            widget = label;
            break;
        }
        case ControlKind::Bevel: {
            auto *frame = new QFrame(client);
            frame->setFrameShape(QFrame::Box);
            frame->setFrameShadow(QFrame::Raised);
            // Siblings made later lie on top, so a frame would cover controls defined before it if
            // it were not sent to the bottom.
            frame->lower();
            widget = frame;
            break;
        }
        case ControlKind::Button: {
            auto *button = new QPushButton(text(definition.caption), client);
            auto &model = m_form.control<TButton>(definition.name);
            button->setAutoDefault(false);
            button->installEventFilter(this);
            connect(button, &QPushButton::clicked, this, [&model] { model.click(); });
            model.setObserver([button, &model] {
                button->setText(text(model.caption()));
                button->setEnabled(model.enabled());
            });
            button->setEnabled(model.enabled());
            widget = button;
            break;
        }
        case ControlKind::RadioButton: {
            auto *radio = new QRadioButton(text(definition.caption), client);
            auto &model = m_form.control<TRadioButton>(definition.name);
            // Qt emits clicked() for the user's click but not for setChecked(), so the observer
            // can copy the model's state without calling click() again.
            connect(radio, &QRadioButton::clicked, this, [radio, &model] {
                model.click();
                radio->setChecked(model.checked());
            });
            model.setObserver([radio, &model] {
                radio->setText(text(model.caption()));
                radio->setChecked(model.checked());
            });
            widget = radio;
            break;
        }
        // These kinds get no widget here: the status bar and the menu have builders of their own,
        // and the timer is a QTimer. The continue belongs to the loop, so the null widget is not
        // touched below.
        case ControlKind::StatusBar:
        case ControlKind::Timer:
        case ControlKind::MainMenu:
            continue;
        }
        widget->setObjectName(name);
        widget->setFont(toQFont(fontFor(definition.font)));
        if (*definition.hint)
            widget->setToolTip(text(definition.hint));
        widget->move(definition.left, definition.top);
        // mirrorLabel() has already sized the label, but in the default font; now that its own
        // font is set it must be measured again.
        if (definition.kind == ControlKind::Label)
            widget->adjustSize();
        else
            widget->resize(definition.width, definition.height);
        if (definition.tabOrder >= 0)
            tabStops.emplace_back(definition.tabOrder, widget);
        else
            widget->setFocusPolicy(Qt::NoFocus);
        m_widgets.insert(name, widget);
    }
    // Qt chains focus by pairs, so the widgets are sorted first: orders 4, 0, 2 become 0, 2, 4 and
    // are linked 0 to 2, then 2 to 4. With fewer than two stops the loop does nothing.
    std::sort(tabStops.begin(), tabStops.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    for (std::size_t i = 1; i < tabStops.size(); ++i)
        QWidget::setTabOrder(tabStops[i - 1].second, tabStops[i].second);
}

void FormView::mirrorLabel(QLabel *widget, const TLabel &label)
{
    widget->setText(text(label.caption()));
    setTextColour(widget, label.fontColor());
    // Labels size themselves to their caption, growing to the right.
    widget->adjustSize();
}

// The bar is a plain child of the client at the form's coordinates, not QMainWindow's own status
// bar, which would add its height below the client.
void FormView::buildStatusBar(QWidget *client)
{
    const ControlDefinition &definition = controlDefinition("StatusBar1");
    auto *bar = new QWidget(client);
    bar->setObjectName("StatusBar1");
    bar->setGeometry(definition.left, definition.top, definition.width, definition.height);
    m_widgets.insert("StatusBar1", bar);

    auto &model = m_form.control<TStatusBar>("StatusBar1");
    int left = 0;
    // Panels are laid left to right, `left` being the sum of the widths so far. In a bar 400 wide
    // with panels of 100 and 50, the first covers 0 to 99 and the last starts at 100 and gets 300,
    // not its own 50.
    for (int index = 0; index < model.panelCount(); ++index) {
        auto *panel = new QLabel(text(model.panel(index).Text), bar);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setIndent(2);
        const bool last = index == model.panelCount() - 1;
        // The last panel reaches to the right edge of the bar.
        const int width = last ? definition.width - left : model.panel(index).Width;
        panel->setGeometry(left, 2, width, definition.height - 2);
        left += width;
        m_panels.append(panel);
    }
    // Labels are matched to panels by index, so the model must not grow more panels than it had
    // when the bar was built.
    model.setObserver([this, &model] {
        for (int index = 0; index < model.panelCount(); ++index)
            m_panels[index]->setText(text(model.panel(index).Text));
    });
}

QWidget *FormView::statusPanel(int index) const
{
    // value() gives null for an index out of range, where operator[] would not be allowed.
    return m_panels.value(index);
}

void FormView::buildMenu()
{
    QMap<QString, QMenu *> menus;
    for (const MenuDefinition &definition : menuDefinitions()) {
        const QString name = definition.name;
        auto &model = m_form.control<TMenuItem>(definition.name);
        if (!*definition.parent && *definition.event) {
            // An item of the bar with a command of its own, no menu.
            QAction *action = menuBar()->addAction(text(definition.caption));
            action->setObjectName(name);
            connect(action, &QAction::triggered, this, [&model] { model.click(); });
            model.setObserver([action, &model] { action->setText(text(model.caption())); });
            m_actions.insert(name, action);
            continue;
        }
        // A bar entry without a command opens a menu. Its menuAction() goes into m_actions, so a
        // name finds an action whichever kind of entry it has.
        if (!*definition.parent) {
            QMenu *menu = menuBar()->addMenu(text(definition.caption));
            menu->setObjectName(name);
            menus.insert(name, menu);
            m_actions.insert(name, menu->menuAction());
            model.setObserver([menu, &model] { menu->setTitle(text(model.caption())); });
            continue;
        }
        // A menu must be defined before its items: the lookup gives null for a parent not met yet,
        // and the result is used at once.
        QAction *action = menus.value(definition.parent)->addAction(text(definition.caption));
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [&model] { model.click(); });
        model.setObserver([action, &model] { action->setText(text(model.caption())); });
        m_actions.insert(name, action);
    }
}

void FormView::centreOnScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Works on the frame, since move() places the frame's corner and not the client's.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

// Beside the form where the screen has room, on the side with more of it,
// and inside the screen whatever its size. Where neither side has room as
// the form stands but the screen holds both, the form moves to the screen's
// left edge and the trace takes what is left, rather than hide the form's
// lamps behind it.
void FormView::placeBeside(QWidget &trace)
{
    constexpr int kGap = 8;
    constexpr int kNarrowest = 480;
    const QScreen *screen = this->screen();
    QRect form = frameGeometry();
    // The trace's frame, not shown yet, is taken to be as wide as the form's.
    const QSize frame = form.size() - size();
    // QRect::right() is left + width - 1, hence the + 1: a form at 100 and 600 wide ends at 699,
    // and the trace starts at 708.
    QRect place(QPoint(form.right() + 1 + kGap, form.top()), trace.size() + frame);
    if (screen) {
        const QRect room = screen->availableGeometry();
        // The size is cut to the screen before the sides are compared; the clamping at the end
        // relies on it.
        place.setWidth(std::min(place.width(), room.width()));
        place.setHeight(std::min(place.height(), room.height()));
        int roomRight = room.right() - form.right() - kGap;
        int roomLeft = form.left() - room.left() - kGap;
        const int rest = room.width() - form.width() - kGap;
        // Take a screen 1280 wide, a form of 600 at 340 and a trace of 640. Each side has 332, too
        // little, but 672 would be left beside the form, so the form goes to 0 and the trace to
        // 608. On a screen 1024 wide only 416 would be left, below kNarrowest, so the form stays
        // and the trace overlaps it.
        if (std::max(roomRight, roomLeft) < place.width() && rest >= kNarrowest) {
            move(pos() + QPoint(room.left() - form.left(), 0));
            // `form` is a copy that move() does not update, and the trace's place is reckoned from
            // it below.
            form.moveLeft(room.left());
            roomRight = rest;
            roomLeft = 0;
            place.setWidth(std::min(place.width(), rest));
        }
        place.moveLeft(roomRight >= roomLeft ? form.right() + 1 + kGap
                                             : form.left() - kGap - place.width());
        // The size fits the room, so pulling in the left or top edge cannot push the opposite one
        // out again.
        place.moveRight(std::min(place.right(), room.right()));
        place.moveLeft(std::max(place.left(), room.left()));
        place.moveBottom(std::min(place.bottom(), room.bottom()));
        place.moveTop(std::max(place.top(), room.top()));
    }
    // resize() takes the size without the frame, move() the corner with it, so the frame is taken
    // off only here.
    trace.resize(place.size() - frame);
    trace.move(place.topLeft());
}

void FormView::showTrace()
{
    // Before the form has a connection there is nothing to trace.
    if (!m_form.portGate())
        return;
    // The view is kept after the first request, so it is placed beside the form once and later
    // requests only call open().
    if (!m_trace) {
        m_trace = new TraceView(m_form, this);
        placeBeside(*m_trace);
    }
    m_trace->open();
}

// The quit is queued because quit() does nothing while no event loop runs; posted, it is delivered
// when the application's loop starts.
void FormView::createAndShow()
{
    m_form.Create();
    centreOnScreen();
    show();
    // Posted only now: a nested box's loop would have swallowed it.
    if (m_form.TerminateRequested())
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// Lets Return and the keypad's Enter press the focused button. Returning true ends the event
// there, so the button's own key handling cannot click a second time.
bool FormView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        auto *button = qobject_cast<QPushButton *>(watched);
        if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            button->click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void FormView::closeEvent(QCloseEvent *event)
{
    // Quitting closes every window; the form knows when that may skip the
    // close handler.
    if (m_form.Close()) {
        // Only an agreed close gets here; after a refusal the timer must go on, as the form stays
        // in use. Stopping it keeps Tick() from running on a closed form.
        m_timer->stop();
        if (m_trace)
            m_trace->close();
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace pinlamp
