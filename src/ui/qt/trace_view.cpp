#include "ui/qt/trace_view.h"

#include "tester/form_definition.h"
#include "tester/lpt.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace pinlamp {

namespace {

constexpr int kRowHeight = 22;
constexpr int kTopMargin = 4;
constexpr int kAxisHeight = 20;
constexpr int kRightMargin = 8;
// At most 30 pictures a second.
constexpr int kRefreshMs = 33;

QString text(const std::string &utf8) { return QString::fromStdString(utf8); }

// A line of text as much as fits in the label, ended by an ellipsis when
// it is cut, with the whole text as the label's tooltip.
void showElided(QLabel &label, const QString &whole)
{
    const QString shown =
        label.fontMetrics().elidedText(whole, Qt::ElideRight, label.contentsRect().width());
    if (label.text() != shown)
        label.setText(shown);
    const QString tip = shown == whole ? QString() : whole;
    if (label.toolTip() != tip)
        label.setToolTip(tip);
}

const QColor kTraceColour(0, 110, 40);
const QColor kBandColour(170, 220, 180);
const QColor kGridColour(225, 225, 225);
const QColor kCursorColours[] = {QColor(200, 30, 30), QColor(30, 60, 200)};

} // namespace

TracePicture::TracePicture(trace::TraceModel &model, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    int widest = 0;
    for (std::size_t line = 0; line < trace::kLineCount; ++line)
        widest = std::max(widest, fontMetrics().horizontalAdvance(text(trace::lineCaption(line))));
    m_captionWidth = widest + 12;
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(m_captionWidth + 200,
                   kTopMargin + int(trace::kLineCount) * kRowHeight + kAxisHeight);
}

QSize TracePicture::sizeHint() const
{
    return {m_captionWidth + 800, kTopMargin + int(trace::kLineCount) * kRowHeight + kAxisHeight};
}

std::size_t TracePicture::columnCount() const
{
    return std::size_t(std::max(1, width() - m_captionWidth - kRightMargin));
}

int TracePicture::rowTop(std::size_t line) const { return kTopMargin + int(line) * kRowHeight; }

QRect TracePicture::rowRect(std::size_t line, std::size_t first, std::size_t last) const
{
    return {m_captionWidth + int(first), rowTop(line), int(last - first + 1), kRowHeight};
}

void TracePicture::updateChanged()
{
    for (std::size_t line = 0; line < trace::kLineCount; ++line) {
        const trace::Dirty dirty = m_model.dirty(line);
        if (!dirty.any())
            continue;
        // A band's count is written across it: a row with bands is drawn
        // whole, so that no count is left half painted.
        const auto &columns = m_model.columns(line);
        const bool bands = std::any_of(columns.begin(), columns.end(),
                                       [](const trace::Column &c) { return c.edges >= 2; });
        if (bands)
            update(rowRect(line, 0, columns.size() - 1));
        else
            update(rowRect(line, dirty.first, dirty.last));
    }
}

void TracePicture::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    painter.fillRect(area, palette().color(QPalette::Base));
    const std::size_t width = m_model.width();
    // The time axis's marks as a grid behind the levels.
    const auto ticks = m_model.ticks();
    painter.setPen(kGridColour);
    for (const trace::Tick &tick : ticks) {
        const int x = m_captionWidth + int(tick.column);
        painter.drawLine(x, kTopMargin, x, rowTop(trace::kLineCount));
    }
    for (std::size_t line = 0; line < trace::kLineCount; ++line) {
        const QRect row(0, rowTop(line), this->width(), kRowHeight);
        if (!row.intersects(area) || width == 0)
            continue;
        const int left = std::max(0, area.left() - m_captionWidth);
        const int right = area.right() - m_captionWidth;
        if (right >= 0 && left < int(width))
            paintRow(painter, line, std::size_t(left), std::min(width - 1, std::size_t(right)));
        if (area.left() < m_captionWidth) {
            painter.setPen(palette().color(QPalette::Text));
            painter.drawText(QRect(4, row.top(), m_captionWidth - 8, kRowHeight),
                             Qt::AlignVCenter | Qt::AlignLeft, text(trace::lineCaption(line)));
        }
    }
    const int axisTop = rowTop(trace::kLineCount);
    if (area.bottom() >= axisTop) {
        painter.setPen(palette().color(QPalette::Text));
        const QFontMetrics metrics = fontMetrics();
        for (const trace::Tick &tick : ticks) {
            const QString label = text(tick.text);
            const int labelWidth = metrics.horizontalAdvance(label);
            int x = m_captionWidth + int(tick.column) - labelWidth / 2;
            x = std::clamp(x, m_captionWidth, this->width() - labelWidth - 2);
            painter.drawText(QRect(x, axisTop, labelWidth + 2, kAxisHeight),
                             Qt::AlignVCenter | Qt::AlignLeft, label);
        }
    }
    for (int which = 0; which < 2; ++which) {
        if (const auto column = m_model.cursorColumn(which)) {
            painter.setPen(QPen(kCursorColours[which], 1, Qt::DashLine));
            const int x = m_captionWidth + int(*column);
            painter.drawLine(x, kTopMargin, x, axisTop);
        }
    }
}

void TracePicture::paintRow(QPainter &painter, std::size_t line, std::size_t first,
                            std::size_t last)
{
    const auto &columns = m_model.columns(line);
    if (columns.empty())
        return;
    last = std::min(last, columns.size() - 1);
    const int top = rowTop(line);
    const int high = top + 4;
    const int low = top + kRowHeight - 5;
    const auto y = [&](bool level) { return level ? high : low; };
    painter.setPen(QPen(kTraceColour, 1));
    std::size_t x = first;
    // A band starts where it starts, even when the repaint begins inside it.
    while (x > 0 && columns[x].edges >= 2 && columns[x - 1].edges >= 2)
        --x;
    while (x <= last) {
        const trace::Column &column = columns[x];
        const int px = m_captionWidth + int(x);
        if (column.edges >= 2) {
            std::size_t end = x;
            std::uint64_t edges = 0;
            while (end < columns.size() && columns[end].edges >= 2)
                edges += columns[end++].edges;
            if (end - x == 1) {
                // A pulse narrower than a column: a mark a pixel wide.
                painter.drawLine(px, high, px, low);
            } else {
                const QRect band(px, high, int(end - x), low - high + 1);
                painter.fillRect(band, kBandColour);
                painter.drawRect(band.adjusted(0, 0, -1, -1));
                // The count where it fits: with its word, else the number alone.
                for (const QString &count :
                     {text(trace::edgeCountCaption(edges)), QString::number(edges)}) {
                    if (fontMetrics().horizontalAdvance(count) + 4 < band.width()) {
                        painter.drawText(band, Qt::AlignCenter, count);
                        break;
                    }
                }
            }
            x = end;
            continue;
        }
        if (!column.known) {
            // Before the oldest sample: nothing to draw.
        } else if (column.edges == 1)
            painter.drawLine(px, y(column.startHigh), px, y(column.endHigh));
        else {
            // A steady run is one line.
            std::size_t end = x;
            while (end + 1 <= last && columns[end + 1].edges == 0 && columns[end + 1].known &&
                   columns[end + 1].endHigh == column.endHigh)
                ++end;
            painter.drawLine(px, y(column.endHigh), m_captionWidth + int(end), y(column.endHigh));
            x = end;
        }
        ++x;
    }
}

void TracePicture::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The whole picture is painted next, its axis with it, while the
    // refreshes after that repaint only the rows they change: the model
    // takes the new width now, or the axis stays written for the old one.
    m_model.refresh(columnCount());
}

void TracePicture::mousePressEvent(QMouseEvent *event)
{
    const int x = int(event->position().x()) - m_captionWidth;
    if (x < 0 || m_model.width() == 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int which = event->button() == Qt::RightButton ? 1 : 0;
    m_model.setCursor(which, std::size_t(x));
    update();
    event->accept();
    // The reading below the picture follows at once.
    if (auto *trace = dynamic_cast<TraceView *>(window()))
        trace->refresh();
}

TraceView::TraceView(TForm1 &form, QWidget *parent) : QWidget(parent, Qt::Window), m_form(form)
{
    using namespace trace::words;
    setWindowTitle(text(form.Trace1.caption() + " — " + std::string(kApplicationTitle)));
    setAttribute(Qt::WA_DeleteOnClose, false);

    // Two rows, the sampling's and the trigger's, so that the window fits
    // beside the form on a small screen.
    auto *sampling = new QHBoxLayout;
    auto *triggering = new QHBoxLayout;
    QHBoxLayout *controls = sampling;
    const auto addLabelled = [&](const char *caption, QComboBox *&combo) {
        controls->addWidget(new QLabel(caption, this));
        combo = new QComboBox(this);
        controls->addWidget(combo);
    };
    addLabelled(kSpan, m_span);
    for (const int seconds : trace::kSpanSeconds)
        m_span->addItem(text(trace::spanCaption(seconds)), seconds);
    m_span->setCurrentIndex(int(trace::kDefaultSpan));
    addLabelled(kRate, m_rate);
    for (const trace::Rate rate : trace::kRates)
        m_rate->addItem(text(trace::rateCaption(rate)), int(rate));
    m_rate->setCurrentIndex(int(trace::kDefaultRate));
    m_pause = new QPushButton(kPause, this);
    m_pause->setToolTip("Остановить картину (Пробел); выборка продолжается");
    controls->addWidget(m_pause);
    controls->addStretch(1);
    m_save = new QPushButton(kSave, this);
    controls->addWidget(m_save);
    controls = triggering;
    addLabelled(kTriggerLine, m_triggerLine);
    for (std::size_t line = 0; line < trace::kLineCount; ++line)
        m_triggerLine->addItem(text(trace::lineCaption(line)));
    m_triggerEdge = new QComboBox(this);
    m_triggerEdge->addItem(kRising);
    m_triggerEdge->addItem(kFalling);
    controls->addWidget(m_triggerEdge);
    m_triggerPosition = new QComboBox(this);
    for (const double position : trace::kTriggerPositions)
        m_triggerPosition->addItem(text(trace::positionCaption(position)), position);
    m_triggerPosition->setCurrentIndex(int(trace::kDefaultTriggerPosition));
    m_triggerPosition->setToolTip("Где в интервале встанет фронт");
    controls->addWidget(m_triggerPosition);
    m_trigger = new QPushButton(kArm, this);
    m_trigger->setToolTip("Остановить картину на выбранном фронте");
    controls->addWidget(m_trigger);
    controls->addStretch(1);

    m_picture = new TracePicture(m_model, this);
    m_status = new QLabel(this);
    m_cursors = new QLabel(this);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Neither line asks the window for the width of its text, which can be
    // wider than the screen: what does not fit is elided (showElided).
    for (QLabel *line : {m_status, m_cursors})
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(sampling);
    layout->addLayout(triggering);
    layout->addWidget(m_picture, 1);
    layout->addWidget(m_cursors);
    layout->addWidget(m_status);

    // Space pauses whichever control has the focus.
    for (QWidget *control : std::initializer_list<QWidget *>{
             m_span, m_rate, m_pause, m_triggerLine, m_triggerEdge, m_triggerPosition, m_trigger,
             m_save})
        control->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::StrongFocus);
    auto *space = new QShortcut(Qt::Key_Space, this);
    connect(space, &QShortcut::activated, this, &TraceView::togglePause);

    connect(m_span, &QComboBox::currentIndexChanged, this, [this] {
        m_model.setSpanSeconds(m_span->currentData().toInt());
        refresh();
    });
    connect(m_rate, &QComboBox::currentIndexChanged, this,
            [this] { m_model.setRate(trace::Rate(m_rate->currentData().toInt())); });
    connect(m_pause, &QPushButton::clicked, this, &TraceView::togglePause);
    connect(m_trigger, &QPushButton::clicked, this, &TraceView::armTrigger);
    connect(m_save, &QPushButton::clicked, this, &TraceView::save);

    m_askPath = [this] {
        return QFileDialog::getSaveFileName(this, trace::words::kSaveTitle, "trace.vcd",
                                            "VCD (*.vcd);;Все файлы (*)");
    };
    m_showError = [this](const QString &error) {
        QMessageBox::warning(this, windowTitle(), error);
    };

    m_timer = new QTimer(this);
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, &TraceView::refresh);
    m_model.setSpanSeconds(m_span->currentData().toInt());
    resize(sizeHint());
}

TraceView::~TraceView() { m_model.stop(); }

void TraceView::setSaveDialogs(AskPath askPath, ShowError showError)
{
    m_askPath = std::move(askPath);
    m_showError = std::move(showError);
}

void TraceView::open()
{
    show();
    raise();
    activateWindow();
}

void TraceView::showEvent(QShowEvent *event)
{
    if (!m_model.sampling() && m_form.portGate())
        m_model.start(m_form.portGate(), selectedAdapter(),
                      trace::Rate(m_rate->currentData().toInt()));
    m_timer->start();
    refresh();
    QWidget::showEvent(event);
}

void TraceView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The lines are laid out by now: their texts are cut to the new width.
    showState();
}

void TraceView::hideEvent(QHideEvent *event)
{
    // Minimised, the window stays hidden but keeps its picture going.
    if (!isMinimized()) {
        m_timer->stop();
        m_model.stop();
    }
    QWidget::hideEvent(event);
}

void TraceView::closeEvent(QCloseEvent *event)
{
    m_timer->stop();
    m_model.stop();
    QWidget::closeEvent(event);
}

void TraceView::refresh()
{
    m_model.collect();
    m_model.setAdapter(selectedAdapter());
    m_model.refresh(m_picture->columnCount());
    m_picture->updateChanged();
    showState();
}

void TraceView::showState()
{
    showElided(*m_status, text(m_model.statusText()));
    showElided(*m_cursors, text(m_model.cursorText()));
    const QString pause = m_model.frozen() || m_model.waitingForTrigger()
                              ? trace::words::kResume
                              : trace::words::kPause;
    if (m_pause->text() != pause)
        m_pause->setText(pause);
}

void TraceView::togglePause()
{
    m_model.togglePause();
    refresh();
    m_picture->update();
}

void TraceView::armTrigger()
{
    m_model.armTrigger({std::size_t(m_triggerLine->currentIndex()),
                        m_triggerEdge->currentIndex() == 0,
                        m_triggerPosition->currentData().toDouble()});
    refresh();
}

void TraceView::save()
{
    const QString path = m_askPath();
    if (path.isEmpty())
        return;
    const std::string error = m_model.saveVcd(path.toStdString());
    if (!error.empty())
        m_showError(text(trace::words::kSaveFailed + error));
}

} // namespace pinlamp
