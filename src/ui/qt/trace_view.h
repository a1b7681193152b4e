#pragma once

#include "tester/trace/trace_model.h"

#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace pinlamp {

class TForm1;

// The picture of the trace: a row per line with its caption, the levels
// column by column, marks, bands, the time axis and the cursors. It paints
// what the model says and turns clicks into cursors.
class TracePicture : public QWidget {
public:
    explicit TracePicture(trace::TraceModel &model, QWidget *parent = nullptr);

    // Pixel columns the levels take, right of the captions.
    std::size_t columnCount() const;
    // Asks for the repaint of what the last refresh changed, and no more.
    void updateChanged();
    // The picture's rectangle of a column range of one row.
    QRect rowRect(std::size_t line, std::size_t first, std::size_t last) const;
    int levelsLeft() const { return m_captionWidth; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void paintRow(QPainter &painter, std::size_t line, std::size_t first, std::size_t last);
    int rowTop(std::size_t line) const;

    trace::TraceModel &m_model;
    int m_captionWidth = 0;
};

// The trace window: a live picture of the 17 lines of the port the form
// has selected, with its span, rate, pause, trigger, cursors and save. It
// samples while it is open and stops when it closes.
class TraceView : public QWidget {
public:
    // Asks where to save (an empty answer cancels) and shows what failed;
    // tests answer for the user.
    using AskPath = std::function<QString()>;
    using ShowError = std::function<void(const QString &)>;

    TraceView(TForm1 &form, QWidget *parent = nullptr);
    ~TraceView() override;

    const trace::TraceModel &model() const { return m_model; }
    TracePicture *picture() const { return m_picture; }
    QComboBox *spanChoice() const { return m_span; }
    QComboBox *rateChoice() const { return m_rate; }
    QComboBox *triggerLine() const { return m_triggerLine; }
    QComboBox *triggerEdge() const { return m_triggerEdge; }
    QComboBox *triggerPosition() const { return m_triggerPosition; }
    QPushButton *pauseButton() const { return m_pause; }
    QPushButton *triggerButton() const { return m_trigger; }
    QPushButton *saveButton() const { return m_save; }
    QLabel *statusLine() const { return m_status; }
    QLabel *cursorLine() const { return m_cursors; }
    void setSaveDialogs(AskPath askPath, ShowError showError);

    // Starts sampling (again, after a close) and shows the window.
    void open();
    // One refresh of the picture, as the window's timer runs it.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void save();
    void togglePause();
    void armTrigger();
    void showState();

    TForm1 &m_form;
    trace::TraceModel m_model;
    TracePicture *m_picture = nullptr;
    QComboBox *m_span = nullptr;
    QComboBox *m_rate = nullptr;
    QComboBox *m_triggerLine = nullptr;
    QComboBox *m_triggerEdge = nullptr;
    QComboBox *m_triggerPosition = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_trigger = nullptr;
    QPushButton *m_save = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_cursors = nullptr;
    QTimer *m_timer = nullptr;
    AskPath m_askPath;
    ShowError m_showError;
};

} // namespace pinlamp
