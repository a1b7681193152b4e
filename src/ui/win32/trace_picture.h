#pragma once

// Before <windows.h>, which defines the names of its constants as macros.
#include "tester/trace/trace_model.h"
#include "win32api/platform.h"

#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace pinlamp::win32view {

// The trace's picture as pixels: a row per line with its caption, the
// time axis and the cursors, kept in a bitmap of its own. Each picture of
// the model is drawn into the bitmap only where it changed, and the window
// copies the bitmap to the screen: what the screen shows is always a whole
// picture, never one half drawn.
class TracePicture {
public:
    TracePicture() = default;
    ~TracePicture();
    TracePicture(const TracePicture &) = delete;
    TracePicture &operator=(const TracePicture &) = delete;

    // A new size or density: everything is laid out and drawn afresh by
    // the next update().
    void resize(int width, int height, int dpi);
    // Columns the model is to build: the width of the plot.
    std::size_t plotWidth() const;
    // The column under a point of the picture, if it lies on the plot.
    std::optional<std::size_t> columnAt(int x, int y) const;
    // The left edge of a column, in the picture's pixels.
    int columnX(std::size_t column) const { return m_plotLeft + int(column); }

    // Draws what changed since the previous update (everything after a
    // resize) and returns where, for the window to invalidate.
    std::vector<RECT> update(const trace::TraceModel &model);
    // Copies the drawn picture to `target`, `area` of it.
    void copyTo(HDC target, const RECT &area) const;

private:
    struct Band {
        std::size_t first;
        std::size_t last;
        std::uint64_t edges;
    };

    void release();
    void layOut();
    void draw(const trace::TraceModel &model, const RECT &area);
    void drawRow(const trace::TraceModel &model, std::size_t line, const RECT &area);
    void drawAxis(const RECT &area);
    int rowTop(std::size_t line) const { return int(line) * m_rowHeight; }
    RECT rowRect(std::size_t line, std::size_t first, std::size_t last) const;
    RECT columnRect(std::size_t column) const;
    static std::vector<Band> bandsOf(const std::vector<trace::Column> &columns);

    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    HFONT m_font = nullptr;
    HGDIOBJ m_oldFont = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_dpi = 96;
    int m_plotLeft = 0;
    int m_rowHeight = 0;
    int m_axisTop = 0;
    int m_textHeight = 0;
    bool m_whole = true;
    // What the bitmap shows now, to find what the next picture changes.
    std::array<std::vector<Band>, trace::kLineCount> m_bands;
    std::array<std::optional<std::size_t>, 2> m_cursors;
    std::vector<trace::Tick> m_ticks;
};

} // namespace pinlamp::win32view
