// The Qt window mirrors the form model, forwards clicks and places the
// controls where the form says.
#include "homes/virtual/virtual_pc.h"
#include "tester/form_definition.h"
#include "tester/lpt.h"
#include "ui/qt/form_view.h"

#include "../tester/window_globals.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace pinlamp;

// Drives the real Qt window with simulated mouse clicks, key presses and menu actions, and
// compares the widgets with the form model and with the port latches of a virtual PC. Before a
// test, init() makes a fresh working folder and PC; the test may still alter that PC, and show()
// then builds the form on it and the view on the form. A click travels from widget to form to
// port, while captions, colours and panel texts come back from form to widget, some of them only
// with a timer tick. Afterwards cleanup() drops view, form and PC, users before what they use.
class FormViewTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(m_dir->path()));
        m_pc = std::make_unique<virtualpc::VirtualPc>();
        virtualpc::VirtualPc::configureDemo(*m_pc);
        resetWindowGlobals();
    }

    void placesEveryControlAsTheFormSays()
    {
        show();
        for (const ControlDefinition &definition : controlDefinitions()) {
            QWidget *widget = m_view->widget(definition.name);
            // A timer and the menu bar are in the form's definitions but have no widget to place,
            // so the view must answer null for their names.
            if (definition.kind == ControlKind::Timer || definition.kind == ControlKind::MainMenu) {
                QVERIFY(!widget);
                continue;
            }
            QVERIFY2(widget, definition.name);
            QCOMPARE(widget->pos(), QPoint(definition.left, definition.top));
            // Labels are checked for position only, since their width follows their caption, as
            // mirrorsTheModel() shows.
            if (definition.kind != ControlKind::Label)
                QCOMPARE(widget->size(), QSize(definition.width, definition.height));
            QCOMPARE(widget->toolTip(), QString::fromUtf8(definition.hint));
        }
        QCOMPARE(m_view->centralWidget()->size(), QSize(kWindow.clientWidth, kWindow.clientHeight));
        // Equal minimum and maximum sizes mean that the user cannot resize the window, so the
        // fixed positions checked above stay right.
        QCOMPARE(m_view->minimumSize(), m_view->maximumSize());
        QVERIFY(!(m_view->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(m_view->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(m_view->windowTitle(), QString("Pinlamp"));
        // The second panel reaches from 150 pixels to the right edge.
        QCOMPARE(m_view->statusPanel(0)->geometry().left(), 0);
        QCOMPARE(m_view->statusPanel(1)->geometry().left(), 150);
        // QRect::right() is the last pixel inside the rectangle, left + width - 1, hence the 1
        // taken off the client width.
        QCOMPARE(m_view->statusPanel(1)->geometry().right(), kWindow.clientWidth - 1);
    }

    void tabVisitsTheButtonsThenTheCheckedRadioButton()
    {
        show();
        m_view->activateWindow();
        // Without an active window QApplication::focusWidget() stays null, and the key presses
        // below would have no target.
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        m_view->widget("Button1")->setFocus();
        QTRY_VERIFY(QApplication::focusWidget());
        QStringList visited{QApplication::focusWidget()->objectName()};
        // Eight buttons, one radio button and four line buttons make 13 stops, so the 13th Tab
        // must come back to Button1. The unchecked radio button is no stop of its own.
        for (int i = 0; i < 13; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(QApplication::focusWidget());
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, QStringList({"Button1", "Button2", "Button3", "Button4", "Button5",
                                       "Button6", "Button7", "Button8", "RadioButton1",
                                       "ButtonStrobe", "ButtonAutoLF", "ButtonInit",
                                       "ButtonSelectIn", "Button1"}));
    }

    void mirrorsTheModel()
    {
        show();
        auto *label = qobject_cast<QLabel *>(m_view->widget("LabelStrobe"));
        // Taken before the caption changes, to show further down that the label grows with its
        // text.
        const int lowWidth = label->width();
        QCOMPARE(label->text(), QString("Low"));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 102, 204));

        m_form->LabelStrobe.setCaption("High");
        m_form->LabelStrobe.setFontColor(clRed);
        QCOMPARE(label->text(), QString("High"));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QVERIFY(label->width() > lowWidth);

        m_form->Button3.setEnabled(false);
        QVERIFY(!m_view->widget("Button3")->isEnabled());
        m_form->RadioButton2.setChecked(true);
        QVERIFY(qobject_cast<QRadioButton *>(m_view->widget("RadioButton2"))->isChecked());
        QVERIFY(!qobject_cast<QRadioButton *>(m_view->widget("RadioButton1"))->isChecked());
        // Read back at once, with no event loop in between: the view has to pass the text on
        // directly, and no timer tick can overwrite it first.
        m_form->StatusBar1.setPanelText(0, "Регистр DR: 203d  CBh");
        QCOMPARE(qobject_cast<QLabel *>(m_view->statusPanel(0))->text(),
                 QString("Регистр DR: 203d  CBh"));
    }

    void forwardsClicks()
    {
        show();
        QTest::mouseClick(m_view->widget("ButtonStrobe"), Qt::LeftButton);
        QCOMPARE(m_form->LabelStrobe.caption(), std::string("High"));
        // 0xCA has bit 0 clear. The parallel port inverts Strobe, so a clear bit 0 is a high pin,
        // which agrees with the caption.
        QCOMPARE(m_pc->adapter(0x378).controlLatch(), std::uint8_t(0xCA));

        m_view->action("LPT21")->trigger();
        QCOMPARE(m_view->action("LPT21")->text(), QString("LPT2 Yes!"));
        // The mark moves with the choice: the item chosen before must lose its "Yes!".
        QCOMPARE(m_view->action("LPT11")->text(), QString("LPT1"));
        QCOMPARE(qobject_cast<QLabel *>(m_view->statusPanel(1))->text(), QString("Порт: LPT2"));

        // A radio button is clicked inside the part of it that the style makes clickable.
        auto *radio = qobject_cast<QRadioButton *>(m_view->widget("RadioButton2"));
        QStyleOptionButton option;
        option.initFrom(radio);
        const QRect clickable = radio->style()->subElementRect(QStyle::SE_RadioButtonClickRect,
                                                               &option, radio);
        QTest::mouseClick(radio, Qt::LeftButton, {}, clickable.center());
        QVERIFY(m_form->RadioButton2.checked());
        QVERIFY(!m_view->widget("Button1")->isEnabled());
        QVERIFY(m_view->widget("ButtonStrobe")->isEnabled());
        // Clicking the checked button again runs nothing.
        m_pc->clearRecord();
        QTest::mouseClick(radio, Qt::LeftButton, {}, clickable.center());
        QVERIFY(radio->isChecked());
        // Timer ticks access the ports too, so the record is cleared just before the click and
        // nothing may run the event loop between there and here.
        QVERIFY(m_pc->accesses().empty());
    }

    void keyClicksTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        // Outside a dialog a QPushButton is not auto-default and by itself ignores Return and
        // Enter, so these two rows hold only if the window sees to those keys.
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter);
    }

    void keyClicksTheFocusedButton()
    {
        QFETCH(int, key);
        show();
        m_view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        QWidget *button = m_view->widget("ButtonInit");
        button->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key(key));
        // A key that clicked twice, say on press and again on release, would toggle the line back
        // and leave "Low" here.
        QCOMPARE(m_form->LabelInit.caption(), std::string("High"));
        QTest::keyClick(button, Qt::Key(key));
        QCOMPARE(m_form->LabelInit.caption(), std::string("Low"));
    }

    void clickOnData7ReachesThePortAndTheLamp()
    {
        show();
        QTest::mouseClick(m_view->widget("Button8"), Qt::LeftButton);
        // Button8 drives the highest data bit: 0x80 is 128, the number that the panel shows below.
        QCOMPARE(m_pc->adapter(0x378).dataLatch(), std::uint8_t(0x80));
        auto *lamp = qobject_cast<QLabel *>(m_view->widget("Label8"));
        QCOMPARE(lamp->text(), QString("High"));
        QCOMPARE(lamp->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        // The lamp changes with the click itself, but the panel is written by a timer tick, so
        // this check has to wait for one.
        QTRY_COMPARE(qobject_cast<QLabel *>(m_view->statusPanel(0))->text(),
                     QString("Регистр DR: 128d  80h"));
    }

    void timerTicksEveryTenMillisecondsUntilTheWindowCloses()
    {
        show();
        QCOMPARE(m_view->timer()->interval(), 10);
        QCOMPARE(m_view->timer()->timerType(), Qt::PreciseTimer);
        QTRY_COMPARE(qobject_cast<QLabel *>(m_view->statusPanel(0))->text(),
                     QString("Регистр DR: 0d  0h"));

        QVERIFY(m_view->close());
        QVERIFY(m_form->Closed());
        QVERIFY(!m_form->Connection);
        QVERIFY(!m_view->timer()->isActive());
        // Closing accesses the ports itself, so the record is cleared only after it. The 50 ms
        // that follow would hold about five ticks of a timer still running.
        m_pc->clearRecord();
        QTest::qWait(50);
        QVERIFY(m_pc->record().empty());
    }

    void startUpErrorBoxKeepsTheTimerTickingAndEndsTheProgram()
    {
        m_pc->setDriverFileBesideProgram(false);
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::Question;
        int buttons = 0;
        QString panelDuringBox;
        // Has to be set before show(), which stays in the box's own event loop until the box is
        // accepted. The delay leaves time for ticks while the box is open. If no box is up by
        // then, the strings stay empty and the comparisons below fail.
        QTimer::singleShot(200, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = int(box->buttons().size());
            panelDuringBox = qobject_cast<QLabel *>(m_view->statusPanel(0))->text();
            box->accept();
        });
        show();
        QCOMPARE(title, QString("ERROR"));
        QCOMPARE(text, QString("Ошибка при создании объекта Lpt, код = 2"));
        QCOMPARE(icon, QMessageBox::NoIcon);
        QCOMPARE(buttons, 1);
        // The ticks inside the box replaced the form's text of the panel.
        QCOMPARE(panelDuringBox, QString("Регистр DR: 0d  0h"));
        QVERIFY(m_host.terminateRequested());
        // Ending the program closes the window without the close handler:
        // nothing is saved and the connection stays until the end.
        m_view->close();
        QVERIFY(!m_form->Closed());
        QVERIFY(m_form->Connection);
    }

    void cleanup()
    {
        // The view refers to the form and the form to the PC, so they go in this order. The
        // working folder is left before it is deleted, as some systems refuse to remove the
        // current one.
        m_view.reset();
        m_form.reset();
        m_pc.reset();
        QDir::setCurrent(QDir::tempPath());
        m_dir.reset();
    }

private:
    // Creates and shows the window on the PC as the test has set it up.
    void show()
    {
        m_form = std::make_unique<TForm1>(*m_pc, *m_pc, m_host);
        m_view = std::make_unique<FormView>(*m_form, m_host);
        m_view->createAndShow();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<virtualpc::VirtualPc> m_pc;
    // Not rebuilt by init(), unlike the rest, so init() does not clear a request to terminate left
    // in it. The test that causes one stands last.
    QtHost m_host;
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<FormView> m_view;
};

QTEST_MAIN(FormViewTest)
#include "form_view_test.moc"
