/*
 * Draws logic traces, one row per line above a time axis, into an off-screen bitmap and copies
 * parts of it out. resize() builds the bitmap and its measurements and marks the whole picture
 * stale; update() works out which rectangles differ from the last drawing, redraws those and
 * returns them, so that a caller can hand them to copyTo(). The bands, cursors and ticks of an
 * update are kept both as input for drawing and as the state the next update is compared with.
 * Until the model is as wide as plotWidth(), update() draws nothing.
 */
#include "ui/win32/trace_picture.h"

#include "ui/win32/dpi.h"
#include "ui/win32/wide_text.h"

#include <algorithm>

namespace pinlamp::win32view {

namespace {

constexpr COLORREF kBackground = RGB(255, 255, 255);
constexpr COLORREF kShade = RGB(242, 245, 250);
constexpr COLORREF kGrid = RGB(214, 219, 228);
constexpr COLORREF kGroupLine = RGB(140, 146, 158);
constexpr COLORREF kLevel = RGB(0, 78, 160);
constexpr COLORREF kBand = RGB(165, 198, 236);
constexpr COLORREF kBandText = RGB(0, 36, 84);
constexpr COLORREF kAxisText = RGB(50, 50, 50);
constexpr std::array<COLORREF, 2> kCursor{RGB(214, 0, 0), RGB(0, 150, 60)};

// A run of at least this many columns, each with two edges or more, is a
// signal faster than the picture can draw: it becomes one band with its
// count, where single marks would only blur into each other.
constexpr std::size_t kBandColumns = 3;

// The rows where a new group of lines (control outputs, status inputs) begins.
constexpr std::size_t kGroupStarts[] = {8, 12};

// Leaves the DC's background colour changed; text doesn't show it, because resize() sets the
// transparent background mode.
void fill(HDC dc, const RECT &rect, COLORREF colour)
{
    // ExtTextOut with an opaque background fills without making a brush.
    SetBkColor(dc, colour);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
}

// Right and bottom edges are exclusive, so rectangles that merely touch don't count as
// intersecting.
bool intersects(const RECT &a, const RECT &b)
{
    RECT both;
    return IntersectRect(&both, &a, &b) != FALSE;
}

} // namespace

TracePicture::~TracePicture() { release(); }

// The old bitmap and font go back into the DC first, since GDI objects should not be deleted while
// selected. Clearing the handles makes a second call harmless and lets resize() and the destructor
// share this.
void TracePicture::release()
{
    if (m_dc) {
        SelectObject(m_dc, m_oldBitmap);
        SelectObject(m_dc, m_oldFont);
        DeleteDC(m_dc);
    }
    if (m_bitmap)
        DeleteObject(m_bitmap);
    if (m_font)
        DeleteObject(m_font);
    m_dc = nullptr;
    m_bitmap = nullptr;
    m_font = nullptr;
}

void TracePicture::resize(int width, int height, int dpi)
{
    // Same size and dpi keep the bitmap and its contents, so the next update can still draw just
    // the changes.
    if (width == m_width && height == m_height && dpi == m_dpi && m_dc)
        return;
    release();
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    m_dpi = dpi;
    m_whole = true;
    const HDC screen = GetDC(nullptr);
    m_dc = CreateCompatibleDC(screen);
    // Made from the screen's DC: a new memory DC holds a monochrome bitmap, and one compatible
    // with it would have no colours. An empty size still gets a 1 by 1 bitmap.
    m_bitmap = CreateCompatibleBitmap(screen, std::max(m_width, 1), std::max(m_height, 1));
    ReleaseDC(nullptr, screen);
    m_oldBitmap = SelectObject(m_dc, m_bitmap);
    m_font = createStatusFont(dpi);
    m_oldFont = SelectObject(m_dc, m_font);
    SetBkMode(m_dc, TRANSPARENT);
    // Measures with the font selected above, so it has to come last.
    layOut();
}

// Derives the geometry from the font: the widest caption sets where the plot begins, and the text
// height sets what the axis needs.
void TracePicture::layOut()
{
    TEXTMETRICW metrics{};
    GetTextMetricsW(m_dc, &metrics);
    m_textHeight = metrics.tmHeight;
    int captionWidth = 0;
    for (std::size_t line = 0; line < trace::kLineCount; ++line) {
        const std::wstring caption = widen(trace::lineCaption(line));
        SIZE extent{};
        GetTextExtentPoint32W(m_dc, caption.c_str(), int(caption.size()), &extent);
        captionWidth = std::max(captionWidth, int(extent.cx));
    }
    m_plotLeft = captionWidth + 2 * scaled(6, m_dpi);
    const int axisHeight = m_textHeight + scaled(8, m_dpi);
    m_rowHeight = std::max(1, (m_height - axisHeight) / int(trace::kLineCount));
    // Taken from the rounded row height, not from the bottom edge, so the pixels left over by the
    // division go to the axis.
    m_axisTop = m_rowHeight * int(trace::kLineCount);
}

std::size_t TracePicture::plotWidth() const
{
    // Room on the right for the last mark's text.
    const int width = m_width - m_plotLeft - scaled(10, m_dpi);
    return width > 0 ? std::size_t(width) : 0;
}

// Maps a point to a plot column; captions, axis and the right margin give none. Testing x against
// m_plotLeft first keeps the unsigned subtraction from wrapping.
std::optional<std::size_t> TracePicture::columnAt(int x, int y) const
{
    if (x < m_plotLeft || y < 0 || y >= m_axisTop || std::size_t(x - m_plotLeft) >= plotWidth())
        return std::nullopt;
    return std::size_t(x - m_plotLeft);
}

RECT TracePicture::rowRect(std::size_t line, std::size_t first, std::size_t last) const
{
    return {columnX(first), rowTop(line), columnX(last) + 1, rowTop(line) + m_rowHeight};
}

RECT TracePicture::columnRect(std::size_t column) const
{
    return {columnX(column), 0, columnX(column) + 1, m_axisTop};
}

// Collects runs of columns with two edges or more and drops the short ones. Edge counts 0, 2, 3,
// 2, 1 give one band over columns 1 to 3 with 7 edges; without the last 2 the run would be two
// columns wide and stay single marks.
std::vector<TracePicture::Band> TracePicture::bandsOf(const std::vector<trace::Column> &columns)
{
    std::vector<Band> bands;
    std::size_t x = 0;
    while (x < columns.size()) {
        if (columns[x].edges < 2) {
            ++x;
            continue;
        }
        Band band{x, x, 0};
        for (; x < columns.size() && columns[x].edges >= 2; ++x) {
            band.last = x;
            band.edges += columns[x].edges;
        }
        if (band.last - band.first + 1 >= kBandColumns)
            bands.push_back(band);
    }
    return bands;
}

std::vector<RECT> TracePicture::update(const trace::TraceModel &model)
{
    // m_whole stays set on this way out, so a pending full redraw isn't lost.
    if (!m_dc || m_width == 0 || m_height == 0 || model.width() != plotWidth())
        return {};
    std::array<std::vector<Band>, trace::kLineCount> bands;
    for (std::size_t line = 0; line < trace::kLineCount; ++line)
        bands[line] = bandsOf(model.columns(line));
    const std::array<std::optional<std::size_t>, 2> cursors{model.cursorColumn(0),
                                                            model.cursorColumn(1)};
    std::vector<trace::Tick> ticks = model.ticks();

    std::vector<RECT> changed;
    if (m_whole) {
        changed.push_back({0, 0, m_width, m_height});
    } else {
        for (std::size_t line = 0; line < trace::kLineCount; ++line) {
            const trace::Dirty dirty = model.dirty(line);
            if (!dirty.any())
                continue;
            // A band's count stands in its middle: a band that the change
            // touches is drawn whole, as it was and as it is.
            std::size_t first = dirty.first, last = dirty.last;
            // Repeats until nothing grows, because taking in one band can bring the range up to
            // another, in the old list or the new. A change in columns 10 to 12 touches a band
            // over 13 to 20, as neighbours count too, and becomes 10 to 20.
            for (bool grew = true; grew;) {
                grew = false;
                for (const auto *list : {&m_bands[line], &bands[line]}) {
                    for (const Band &band : *list) {
                        if (band.last + 1 < first || band.first > last + 1)
                            continue;
                        if (band.first < first || band.last > last) {
                            first = std::min(first, band.first);
                            last = std::max(last, band.last);
                            grew = true;
                        }
                    }
                }
            }
            changed.push_back(rowRect(line, first, last));
        }
        for (std::size_t which = 0; which < 2; ++which) {
            if (cursors[which] == m_cursors[which])
                continue;
            // The old column is redrawn to remove the cursor, the new one to show it; a cursor
            // that is absent on either side adds nothing there.
            for (const auto &column : {m_cursors[which], cursors[which]})
                if (column)
                    changed.push_back(columnRect(*column));
        }
        const bool sameTicks =
            ticks.size() == m_ticks.size() &&
            std::equal(ticks.begin(), ticks.end(), m_ticks.begin(), [](const auto &a, const auto &b) {
                return a.column == b.column && a.text == b.text;
            });
        if (!sameTicks)
            changed.push_back({0, m_axisTop, m_width, m_height});
    }
    // Stored before drawing, because drawRow() and drawAxis() read the bands, cursors and ticks
    // from the members.
    m_bands = std::move(bands);
    m_cursors = cursors;
    m_ticks = std::move(ticks);
    m_whole = false;
    for (const RECT &area : changed)
        draw(model, area);
    return changed;
}

void TracePicture::draw(const trace::TraceModel &model, const RECT &area)
{
    const int saved = SaveDC(m_dc);
    // The row and axis code fills its full extent and relies on this clip to leave the rest of the
    // picture alone; RestoreDC() lifts it again.
    IntersectClipRect(m_dc, area.left, area.top, area.right, area.bottom);
    for (std::size_t line = 0; line < trace::kLineCount; ++line) {
        const RECT row{0, rowTop(line), m_width, rowTop(line) + m_rowHeight};
        if (intersects(row, area))
            drawRow(model, line, area);
    }
    const RECT axis{0, m_axisTop, m_width, m_height};
    if (intersects(axis, area))
        drawAxis(area);
    RestoreDC(m_dc, saved);
}

// Paints in layers, each over the one before: background, caption, grid, group line, bands, levels
// and last the cursors. The order decides what stays visible where they cross.
void TracePicture::drawRow(const trace::TraceModel &model, std::size_t line, const RECT &area)
{
    const int top = rowTop(line);
    const int bottom = top + m_rowHeight;
    const std::size_t width = plotWidth();
    fill(m_dc, {0, top, m_plotLeft, bottom}, GetSysColor(COLOR_BTNFACE));
    fill(m_dc, {m_plotLeft, top, m_width, bottom}, line % 2 ? kShade : kBackground);
    if (area.left < m_plotLeft) {
        const std::wstring caption = widen(trace::lineCaption(line));
        RECT place{scaled(6, m_dpi), top, m_plotLeft, bottom};
        SetTextColor(m_dc, GetSysColor(COLOR_BTNTEXT));
        DrawTextW(m_dc, caption.c_str(), int(caption.size()), &place,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    for (const trace::Tick &tick : m_ticks)
        fill(m_dc, {columnX(tick.column), top, columnX(tick.column) + 1, bottom}, kGrid);
    for (std::size_t start : kGroupStarts)
        if (line == start)
            fill(m_dc, {0, top, m_width, top + 1}, kGroupLine);
    // The clamps below need at least one column, or their upper bound would fall under the lower.
    if (width == 0)
        return;

    // A row 20 pixels high gets a margin of 4, so high is top + 4 and low is top + 15, the last
    // pixel row used by the signal.
    const int margin = std::max(2, m_rowHeight / 5);
    const int high = top + margin;
    const int low = bottom - margin - 1;
    const int thickness = std::max(1, m_dpi / kFormDpi);
    const auto level = [&](bool isHigh) { return isHigh ? high : low - thickness + 1; };
    const std::size_t from = std::size_t(std::clamp(int(area.left) - m_plotLeft, 0, int(width) - 1));
    // The area's right edge is exclusive, hence the - 1 to reach the last column inside it.
    const std::size_t to = std::size_t(std::clamp(int(area.right) - 1 - m_plotLeft, 0, int(width) - 1));
    const auto &columns = model.columns(line);

    // Indexed from the first column drawn, not from the start of the plot.
    std::vector<bool> banded(to - from + 1, false);
    for (const Band &band : m_bands[line]) {
        if (band.last < from || band.first > to)
            continue;
        // Spans the whole band even when the area covers part of it, so the centred count lands in
        // the same spot on a partial redraw.
        const RECT place{columnX(band.first), high, columnX(band.last) + 1, low + 1};
        fill(m_dc, place, kBand);
        for (std::size_t x = std::max(band.first, from); x <= std::min(band.last, to); ++x)
            banded[x - from] = true;
        // The count where it fits: with its word, else the number alone.
        RECT text = place;
        const int room = place.right - place.left - scaled(4, m_dpi);
        for (std::wstring words : {widen(trace::edgeCountCaption(band.edges)), std::to_wstring(band.edges)}) {
            SIZE extent{};
            GetTextExtentPoint32W(m_dc, words.c_str(), int(words.size()), &extent);
            // The text may be slightly taller than the band, which is why it's drawn with
            // DT_NOCLIP. If neither form fits, the band stays without a count.
            if (extent.cx > room || extent.cy > place.bottom - place.top + scaled(4, m_dpi))
                continue;
            SetTextColor(m_dc, kBandText);
            DrawTextW(m_dc, words.c_str(), int(words.size()), &text,
                      DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
            break;
        }
    }

    // Steady stretches as one line each; an edge as a step; two edges or
    // more in a column (a pulse narrower than a pixel) as a full mark.
    // The run's first column, or none (a plain index: the compiler cannot
    // see through an optional here and warns of a use before it is set).
    constexpr std::size_t kNoRun = static_cast<std::size_t>(-1);
    std::size_t runStart = kNoRun;
    bool runHigh = false;
    const auto endRun = [&](std::size_t end) {
        if (runStart != kNoRun)
            fill(m_dc, {columnX(runStart), level(runHigh), columnX(end), level(runHigh) + thickness},
                 kLevel);
        runStart = kNoRun;
    };
    // Example: four columns, low, low, one edge to high, high. The low run is drawn over columns 0
    // and 1, the step stands in column 2, and a high run from column 2 is drawn after the loop.
    for (std::size_t x = from; x <= to && x < columns.size(); ++x) {
        const trace::Column &column = columns[x];
        // Bands are already painted and unknown columns stay empty, so both just interrupt the
        // line.
        if (banded[x - from] || !column.known) {
            endRun(x);
            continue;
        }
        if (column.edges == 0) {
            // A level that differs without a counted edge begins a new run, with no step drawn
            // between the two.
            if (runStart != kNoRun && runHigh != column.endHigh)
                endRun(x);
            if (runStart == kNoRun) {
                runStart = x;
                runHigh = column.endHigh;
            }
            continue;
        }
        endRun(x);
        if (column.edges == 1) {
            fill(m_dc, {columnX(x), high, columnX(x) + thickness, low + 1}, kLevel);
            // The new level starts in this column already.
            runStart = x;
            runHigh = column.endHigh;
        } else {
            // No run starts here; the next steady column begins one with its own level.
            fill(m_dc, {columnX(x), high, columnX(x) + 1, low + 1}, kLevel);
        }
    }
    // Draws the run still open at the end of the area or of the data, whichever comes first.
    endRun(std::min(to + 1, columns.size()));

    for (std::size_t which = 0; which < 2; ++which)
        if (const auto &column = m_cursors[which])
            fill(m_dc, {columnX(*column), top, columnX(*column) + 1, bottom}, kCursor[which]);
}

// The area goes unused: the whole axis is laid out each time, since which texts are left out
// depends on all the others, and the clip set by draw() limits what changes.
void TracePicture::drawAxis(const RECT &)
{
    fill(m_dc, {0, m_axisTop, m_width, m_height}, GetSysColor(COLOR_BTNFACE));
    fill(m_dc, {m_plotLeft, m_axisTop, m_plotLeft + int(plotWidth()), m_axisTop + 1}, kGroupLine);
    const int markLength = scaled(4, m_dpi);
    const int spacing = scaled(8, m_dpi);
    SetTextColor(m_dc, kAxisText);
    // Each text centred on its mark but inside the picture; where the
    // marks stand closer than their texts, a text that would run into one
    // already written is left out: "0" at the right end first, then from
    // the left.
    std::vector<RECT> written;
    std::vector<std::size_t> order;
    if (!m_ticks.empty())
        order.push_back(m_ticks.size() - 1);
    // Stops before the last tick, which is already at the front of the order.
    for (std::size_t i = 0; i + 1 < m_ticks.size(); ++i)
        order.push_back(i);
    for (const trace::Tick &tick : m_ticks) {
        const int x = columnX(tick.column);
        fill(m_dc, {x, m_axisTop, x + 1, m_axisTop + markLength}, kGroupLine);
    }
    for (std::size_t i : order) {
        const int x = columnX(m_ticks[i].column);
        const std::wstring text = widen(m_ticks[i].text);
        SIZE extent{};
        GetTextExtentPoint32W(m_dc, text.c_str(), int(text.size()), &extent);
        // The inner max keeps the upper bound from going below 0 when a text is wider than the
        // picture; such a text starts at the left edge.
        const int left = std::clamp(x - int(extent.cx) / 2, 0, std::max(0, m_width - int(extent.cx)));
        const RECT place{left, m_axisTop + markLength, left + int(extent.cx),
                         m_axisTop + markLength + int(extent.cy)};
        const bool crowded = std::any_of(written.begin(), written.end(), [&](const RECT &other) {
            // With a spacing of 8, a text over 125 to 140 is crowded by one over 100 to 120,
            // because 125 is less than 128; starting at 128 it would fit.
            return place.left < other.right + spacing && other.left < place.right + spacing;
        });
        if (crowded)
            continue;
        written.push_back(place);
        TextOutW(m_dc, left, place.top, text.c_str(), int(text.size()));
    }
}

// Source and target use the same coordinates, so the rectangles returned by update() can be passed
// unchanged when the picture sits at the target's origin.
void TracePicture::copyTo(HDC target, const RECT &area) const
{
    if (!m_dc)
        return;
    BitBlt(target, area.left, area.top, area.right - area.left, area.bottom - area.top, m_dc,
           area.left, area.top, SRCCOPY);
}

} // namespace pinlamp::win32view
