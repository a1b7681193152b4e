// Generates the help documents beside the program, from the same pin table
// the program uses:
//   LPTpins.jpg   the pin-out of the 25-pin connector
//   LPThelp.mht   the help page with its pictures, as one MHTML archive (Windows)
//   LPThelp.html  the same page as one HTML file, its pictures inside as data
//                 URLs, for the browsers of a Linux desktop, which open no MHTML
//   pinlamp-N.png the program's icon
//   pinlamp.ico   the same icon for the Windows program
// Usage: make_docs TEMPLATE.html OUTPUT_FOLDER
#include "pinout/pinout.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

using namespace pinlamp::pinout;

namespace {

const QColor kOutput(0, 102, 204);
const QColor kInput(0, 140, 60);
const QColor kData(220, 110, 0);
const QColor kGround(120, 120, 120);

// Ground leaves the switch by break and shares the final return, so a value outside the
// enumeration also comes out grey. There is no default, which lets a compiler warn when a new
// direction is not handled.
QColor colourOf(Direction direction)
{
    switch (direction) {
    case Direction::Output: return kOutput;
    case Direction::Input: return kInput;
    case Direction::Bidirectional: return kData;
    case Direction::Ground: break;
    }
    return kGround;
}

QString directionText(Direction direction)
{
    switch (direction) {
    case Direction::Output: return "выход";
    case Direction::Input: return "вход";
    case Direction::Bidirectional: return "выход (вход при реверсе)";
    case Direction::Ground: break;
    }
    return "земля";
}

// Gives the register's short name and bit, such as "SR.7" for bit 7 of the status register. A pin
// without a register gets a dash, which keeps its table cell filled.
QString registerBit(const Pin &pin)
{
    switch (pin.reg) {
    case Register::Data: return QString("DR.%1").arg(pin.bit);
    case Register::Status: return QString("SR.%1").arg(pin.bit);
    case Register::Control: return QString("CR.%1").arg(pin.bit);
    case Register::None: break;
    }
    return "—";
}

// Sizes are in pixels, not points, so the text keeps its proportion to the fixed coordinates of
// the drawings whatever the screen's resolution.
QFont font(int pixels, bool bold = false)
{
    QFont f("DejaVu Sans");
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Where a pin sits in the picture: the wide row 1-13 on top, 14-25 below,
// as the cable's plug shows them from its contact side.
QPointF pinCentre(int number, double left, double top, double pitch, double rowGap)
{
    // With left 120 and pitch 80, pin 1 sits at x = 120 and pin 13 at 120 + 12 * 80 = 1080.
    if (number <= 13)
        return {left + (number - 1) * pitch, top};
    // The lower row is shifted by half a pitch to fall between the upper pins: pin 14 at x = 160,
    // pin 25 at 160 + 11 * 80 = 1040.
    return {left + pitch / 2 + (number - 14) * pitch, top + rowGap};
}

// Moves the origin to the anchor and turns the painter, so the text is laid out as if horizontal.
// The save and restore pair keeps the turned coordinates from reaching the caller's next drawing.
void drawVerticalLabel(QPainter &p, const Pin &pin, QPointF anchor, bool above)
{
    p.save();
    p.translate(anchor);
    p.rotate(-90);
    QFont name = font(19, true);
    name.setOverline(pin.inverted);
    p.setFont(name);
    p.setPen(colourOf(pin.direction));
    const QString signal = pin.signal;
    const double width = QFontMetricsF(name).horizontalAdvance(signal);
    // Rotated by -90 degrees, +x points up the picture.
    const double x = above ? 0 : -width;
    p.drawText(QPointF(x, 7), signal);
    // The register bit forms a second line to the right of the signal name, since +y points right
    // after the turn. It is measured in its own smaller font so that it meets the anchor too.
    if (pin.reg != Register::None) {
        p.setFont(font(13));
        p.setPen(QColor(90, 90, 90));
        const double small = QFontMetricsF(font(13)).horizontalAdvance(registerBit(pin));
        p.drawText(QPointF(above ? 0 : -small, 24), registerBit(pin));
    }
    p.restore();
}

// Painting order matters: the filled shell goes first, then the pins and their numbers on top of
// it. The coordinates are fixed for a 1200 by 700 image.
QImage drawPinout()
{
    QImage image(1200, 700, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    p.setFont(font(26, true));
    p.setPen(Qt::black);
    p.drawText(QRectF(0, 14, 1200, 36), Qt::AlignCenter, "Разъём LPT (DB-25): назначение контактов");
    p.setFont(font(16));
    p.setPen(QColor(70, 70, 70));
    p.drawText(QRectF(0, 50, 1200, 24), Qt::AlignCenter,
               "штекер кабеля со стороны контактов; на гнезде компьютера — зеркально");

    const double pitch = 80, left = 120, top = 330, rowGap = 90;
    // The D-shaped shell.
    QPainterPath shell;
    // The shell spans x = 60 to 1140 at the top and 100 to 1100 at the bottom, so the 40-pixel
    // inset on each side gives the D shape.
    const double shellLeft = left - 60, shellRight = left + 12 * pitch + 60;
    shell.moveTo(shellLeft, top - 55);
    shell.lineTo(shellRight, top - 55);
    shell.lineTo(shellRight - 40, top + rowGap + 55);
    shell.lineTo(shellLeft + 40, top + rowGap + 55);
    shell.closeSubpath();
    p.setPen(QPen(QColor(60, 60, 60), 4));
    p.setBrush(QColor(235, 235, 235));
    p.drawPath(shell);

    for (const Pin &pin : kPins) {
        const QPointF centre = pinCentre(pin.number, left, top, pitch, rowGap);
        p.setPen(QPen(colourOf(pin.direction).darker(130), 2));
        p.setBrush(colourOf(pin.direction));
        p.drawEllipse(centre, 25, 25);
        p.setPen(Qt::white);
        p.setFont(font(20, true));
        p.drawText(QRectF(centre.x() - 25, centre.y() - 25, 50, 50), Qt::AlignCenter,
                   QString::number(pin.number));
        const bool top_row = pin.number <= 13;
        // The 68-pixel offset puts the anchors at y = 262 and 488, just outside the shell's edges
        // at 275 and 475.
        drawVerticalLabel(p, pin, centre + QPointF(0, top_row ? -68 : 68), top_row);
    }

    // Legend.
    const std::pair<QColor, QString> legend[] = {
        {kOutput, "выход компьютера"},
        {kInput, "вход компьютера"},
        {kData, "данные: выход, вход при реверсе"},
        {kGround, "земля (GND)"}};
    double x = 60;
    p.setFont(font(17));
    for (const auto &[colour, text] : legend) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QPointF(x + 11, 616), 11, 11);
        p.setPen(Qt::black);
        p.drawText(QPointF(x + 30, 622), text);
        // Advances by the text's width plus 40: 30 for the dot and its gap before the text, 10
        // before the next entry. The font measured must be the one used for drawing, or entries
        // would drift or overlap.
        x += 40 + QFontMetricsF(font(17)).horizontalAdvance(text);
    }
    QFont inverted = font(17, true);
    inverted.setOverline(true);
    p.setFont(inverted);
    p.drawText(QPointF(60, 666), "Strobe");
    p.setFont(font(17));
    p.drawText(QPointF(130, 666),
               "— черта над именем: линия инвертирована (уровень на контакте противоположен биту "
               "регистра)");
    return image;
}

// Draws one row for each pair in kLoopback, output on the left and input on the right, looking up
// both pins by number for their colour, name and overline.
QImage drawLoopback()
{
    QImage image(900, 380, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font(20, true));
    p.setPen(Qt::black);
    p.drawText(QRectF(0, 10, 900, 30), Qt::AlignCenter, "Заглушка: выходы соединены со входами");
    int row = 0;
    for (const auto &[from, to] : kLoopback) {
        // Rows stand 60 pixels apart from y = 90. The fifth is at 330, its circle ending at 350; a
        // sixth at 390 would fall outside the 380-pixel image, so more pairs need a taller one.
        const double y = 90 + row * 60;
        const Pin &out = pin(from);
        const Pin &in = pin(to);
        p.setPen(QPen(QColor(60, 60, 60), 3));
        p.drawLine(QPointF(330, y), QPointF(570, y));
        // Both ends share one body: x is shifted by 30 towards the middle, giving circle centres
        // at 330 and 570, exactly the ends of the line. The circles are painted after the line and
        // cover its tips.
        for (const auto &[end, x, alignRight] : {std::tuple{&out, 300.0, true},
                                                  std::tuple{&in, 600.0, false}}) {
            p.setPen(QPen(colourOf(end->direction).darker(130), 2));
            p.setBrush(colourOf(end->direction));
            p.drawEllipse(QPointF(alignRight ? x + 30 : x - 30, y), 20, 20);
            p.setPen(Qt::white);
            p.setFont(font(17, true));
            p.drawText(QRectF((alignRight ? x + 30 : x - 30) - 20, y - 20, 40, 40),
                       Qt::AlignCenter, QString::number(end->number));
            QFont name = font(20, true);
            name.setOverline(end->inverted);
            p.setFont(name);
            p.setPen(colourOf(end->direction));
            // Output names are right-aligned to end at x = 280 and input names start at 640, so
            // both sit beside their circles.
            const QRectF box = alignRight ? QRectF(40, y - 16, 240, 32) : QRectF(640, y - 16, 240, 32);
            p.drawText(box, (alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                       end->signal);
        }
        ++row;
    }
    return image;
}

// The design is laid out on a 128 by 128 grid and scaled, by 0.375 for size 48. Each size is thus
// drawn afresh from shapes, not resampled from a bigger image. The alpha format is needed for the
// transparent background.
QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 128.0, size / 128.0);
    // A connector shell with one lit lamp above it.
    QPainterPath shell;
    shell.moveTo(14, 74);
    shell.lineTo(114, 74);
    shell.lineTo(104, 116);
    shell.lineTo(24, 116);
    shell.closeSubpath();
    p.setPen(QPen(QColor(50, 50, 50), 5));
    p.setBrush(QColor(200, 200, 205));
    p.drawPath(shell);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    // Five holes at x = 32 to 96 and four at 40 to 88: the second row is offset by half the
    // 16-unit spacing, like the pins of the connector.
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPointF(32 + i * 16, 88), 5, 5);
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(40 + i * 16, 104), 5, 5);
    // The focal point (56, 28) lies up and left of the centre (64, 36), which moves the bright
    // spot there and makes the lamp look round.
    QRadialGradient glow(64, 36, 34, 56, 28);
    glow.setColorAt(0, QColor(255, 180, 170));
    glow.setColorAt(1, QColor(220, 0, 0));
    p.setBrush(glow);
    p.setPen(QPen(QColor(140, 0, 0), 3));
    p.drawEllipse(QPointF(64, 36), 30, 30);
    return image;
}

// An empty array means that the image could not be written in this format, for instance because Qt
// has no plugin for it. A quality of -1 leaves the choice to the format's writer.
QByteArray encode(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        return {};
    return bytes;
}

QString pinTable()
{
    QString html = "<table>\n<tr><th>Контакт</th><th>Сигнал</th><th>Направление</th>"
                   "<th>Бит регистра</th><th>Инверсия</th></tr>\n";
    for (const Pin &pin : kPins) {
        // Each arg() fills the lowest-numbered marker left, so the calls must follow the order of
        // the columns. Marker %2 stands inside the opening tag: it becomes a class attribute for
        // an inverted line and nothing for the others.
        html += QString("<tr><td class=\"num\">%1</td><td%2>%3</td><td>%4</td><td>%5</td>"
                        "<td>%6</td></tr>\n")
                    .arg(pin.number)
                    .arg(pin.inverted ? " class=\"inv\"" : "")
                    .arg(pin.signal)
                    .arg(directionText(pin.direction))
                    .arg(registerBit(pin))
                    .arg(pin.inverted ? "да" : "");
    }
    return html + "</table>\n";
}

// Builds one table per register with bits from 7 down to 0, the usual way to write a byte. Each
// cell is found by searching the pin table, so a change there shows up here without further edits.
QString registerTables()
{
    QString html;
    const std::pair<Register, QString> registers[] = {
        {Register::Data, "Регистр данных DR"},
        {Register::Status, "Регистр состояния SR"},
        {Register::Control, "Регистр управления CR"}};
    for (const auto &[reg, title] : registers) {
        html += "<p><b>" + title + "</b></p>\n<table>\n<tr><th>Бит</th>";
        for (int bit = 7; bit >= 0; --bit)
            html += QString("<th>%1</th>").arg(bit);
        html += "</tr>\n<tr><td>Линия</td>";
        for (int bit = 7; bit >= 0; --bit) {
            // The dash stays in place for a bit that no pin carries.
            QString cell = "—";
            for (const Pin &pin : kPins) {
                if (pin.reg == reg && pin.bit == bit)
                    cell = QString("<span%1>%2</span><br><small>конт. %3</small>")
                               .arg(pin.inverted ? " class=\"inv\"" : "")
                               .arg(pin.signal)
                               .arg(pin.number);
            }
            // The two control bits named here are set after the search, so their text replaces
            // whatever it left in the cell.
            if (reg == Register::Control && bit == kDirectionBit)
                cell = "направление<br><small>1 — входы</small>";
            if (reg == Register::Control && bit == 4)
                cell = "прерывание";
            html += "<td>" + cell + "</td>";
        }
        html += "</tr>\n</table>\n";
    }
    return html;
}

QString loopbackTable()
{
    QString html = "<table>\n<tr><th>Выход</th><th>Контакт</th><th>Вход</th><th>Контакт</th></tr>\n";
    for (const auto &[from, to] : kLoopback) {
        html += QString("<tr><td>%1</td><td class=\"num\">%2</td><td>%3</td>"
                        "<td class=\"num\">%4</td></tr>\n")
                    .arg(pin(from).signal)
                    .arg(from)
                    .arg(pin(to).signal)
                    .arg(to);
    }
    return html + "</table>\n";
}

// Base64 bodies in MIME may have at most 76 characters a line. For example, 100 bytes become 136
// characters, written as lines of 76 and 60; empty input gives no lines.
QByteArray base64Lines(const QByteArray &bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray lines;
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        lines += encoded.mid(i, 76) + "\r\n";
    return lines;
}

// A MIME multipart/related archive: the page first, then its pictures, each
// found by its Content-ID (the page refers to them as cid: URLs).
QByteArray mhtml(const QByteArray &html, const QList<std::tuple<QByteArray, QByteArray, QByteArray>> &parts)
{
    // Standard base64 has neither "-" nor "_", so no line of an encoded body can be mistaken for
    // this boundary.
    const QByteArray boundary = "----=_Pinlamp_Help_Boundary";
    QByteArray out;
    out += "From: <Pinlamp>\r\n";
    // Mail headers are ASCII, so the Russian title goes in as an encoded word: charset, B for
    // base64, then the encoded text.
    out += "Subject: =?utf-8?B?" + QString("Интерфейс LPT").toUtf8().toBase64() + "?=\r\n";
    out += "MIME-Version: 1.0\r\n";
    // The doubled line break matters: the empty line ends the headers, here and in each part
    // below.
    out += "Content-Type: multipart/related; type=\"text/html\"; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n";
    out += "Content-Type: text/html; charset=\"utf-8\"\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "Content-Location: file:///pinlamp/LPThelp.html\r\n\r\n";
    out += base64Lines(html);
    for (const auto &[location, type, bytes] : parts) {
        out += "\r\n--" + boundary + "\r\n";
        out += "Content-Type: " + type + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        // Drops the four characters "cid:", because the header holds the bare identifier:
        // "cid:LPTpins.jpg@pinlamp" becomes <LPTpins.jpg@pinlamp>. A location must therefore start
        // with that prefix, or the page would not find its picture.
        out += "Content-ID: <" + location.mid(4) + ">\r\n\r\n";
        out += base64Lines(bytes);
    }
    // The two trailing dashes mark the end of the whole archive, not the start of another part.
    out += "\r\n--" + boundary + "--\r\n";
    return out;
}

// An icon file holding one PNG image per size (read by Windows Vista on).
QByteArray iconFile(const QList<int> &sizes)
{
    QByteArray header;
    QByteArray images;
    // Icon files are little-endian, so the low byte goes first: 0x1234 is stored as 34 12. put32
    // below keeps the same order by writing the low half first.
    auto put16 = [](QByteArray &to, int value) {
        to.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
    };
    auto put32 = [&](QByteArray &to, qsizetype value) {
        put16(to, int(value & 0xFFFF));
        put16(to, int((value >> 16) & 0xFFFF));
    };
    put16(header, 0);
    put16(header, 1); // an icon
    put16(header, int(sizes.size()));
    // The directory takes 6 bytes plus 16 for each entry, so five sizes put the first image at
    // offset 86. The fields appended in the loop must add up to exactly 16 bytes, or every offset
    // would be wrong.
    const qsizetype firstImage = 6 + 16 * sizes.size();
    for (const int size : sizes) {
        const QByteArray png = encode(drawIcon(size), "PNG");
        // Width and height have one byte each, and the format uses 0 for 256.
        header.append(char(size >= 256 ? 0 : size)).append(char(size >= 256 ? 0 : size));
        header.append(char(0)).append(char(0)); // no palette
        put16(header, 1);                        // planes
        put16(header, 32);                       // bits per pixel
        put32(header, png.size());
        // Must be computed before the image is appended, while images.size() is still the start of
        // this one. After a first image of 700 bytes, the second begins at 86 + 700 = 786.
        put32(header, firstImage + images.size());
        images.append(png);
    }
    return header + images;
}

// Replaces an existing file, but does not create the folder, which must be there already. A short
// write counts as a failure, and the message names the path so that the caller need only keep the
// result.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "make_docs: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_docs TEMPLATE.html OUTPUT_FOLDER\n");
        return 2;
    }
    // Must exist before the first drawing, since Qt's fonts need a running QGuiApplication.
    QGuiApplication app(argc, argv);
    const QString output = QString::fromLocal8Bit(argv[2]);

    QFile templateFile(QString::fromLocal8Bit(argv[1]));
    if (!templateFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "make_docs: cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray pins = encode(drawPinout(), "JPG", 92);
    const QByteArray loopback = encode(drawLoopback(), "PNG");
    // Checked before any file is written, so a missing image writer leaves the output folder
    // untouched.
    if (pins.isEmpty() || loopback.isEmpty()) {
        std::fprintf(stderr, "make_docs: no JPEG or PNG writer in this Qt\n");
        return 1;
    }
    // The tables are the same in both help pages and are filled in once; the picture URLs stay as
    // markers for now.
    const QString page = QString::fromUtf8(templateFile.readAll())
                             .replace("@PIN_TABLE@", pinTable())
                             .replace("@REGISTER_TABLES@", registerTables())
                             .replace("@LOOPBACK_TABLE@", loopbackTable());
    // replace() changes the string it is called on, so each call works on a copy and leaves the
    // markers in page for the next variant.
    auto withPictures = [&](const QByteArray &pinsUrl, const QByteArray &loopbackUrl) {
        return QString(page)
            .replace("@PINS_URL@", pinsUrl)
            .replace("@LOOPBACK_URL@", loopbackUrl)
            .toUtf8();
    };
    const QByteArray pinsId = "cid:LPTpins.jpg@pinlamp";
    const QByteArray loopbackId = "cid:loopback.png@pinlamp";

    bool ok = writeFile(output + "/LPTpins.jpg", pins);
    // The write stands before "&& ok" so that it runs even after an earlier failure; the other way
    // round, the first error would skip the remaining files. The exit status still reports any
    // failure.
    ok = writeFile(output + "/LPThelp.mht",
                   mhtml(withPictures(pinsId, loopbackId),
                         {{pinsId, "image/jpeg", pins}, {loopbackId, "image/png", loopback}})) &&
         ok;
    // The pictures travel inside the page itself, so here the base64 is one unbroken string
    // without the line breaks of the archive.
    ok = writeFile(output + "/LPThelp.html",
                   withPictures("data:image/jpeg;base64," + pins.toBase64(),
                                "data:image/png;base64," + loopback.toBase64())) &&
         ok;
    for (const int size : {48, 128})
        ok = writeFile(output + QString("/pinlamp-%1.png").arg(size),
                       encode(drawIcon(size), "PNG")) && ok;
    ok = writeFile(output + "/pinlamp.ico", iconFile({16, 24, 32, 48, 256})) && ok;
    return ok ? 0 : 1;
}
