// SPDX-License-Identifier: GPL-3.0-or-later
// Paints the program's icons into a folder: the program icon as SVG and as PNG at the sizes
// the desktop asks for, the tray icon, and the 16 x 16 toolbar pictures. The program icon is
// described once, as path data on a 256-unit canvas, and both the SVG and the PNGs come from
// that description, so they cannot drift apart. Straight edges lie on multiples of 16 units,
// which keeps them on whole pixels at every size from 16 to 256. The toolbar pictures are
// pixel art: drawn pixel by pixel with a 5 x 7 letter font of our own, so they stay crisp and
// do not depend on the fonts installed.
//
// Run once after changing a picture and commit the results:
//   cmake --build build --target dustra_paint_icons
//   build/bin/dustra_paint_icons ui/resources/icons
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QString>
#include <QTextStream>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---- The program icon -------------------------------------------------------------------

constexpr int kCanvas = 256;

// One filled area of the icon. Shapes are painted in list order, so a later one covers an earlier
// one in both the SVG and the PNGs. The path data must have a space between each command letter
// and number, because PainterPathOf splits at spaces only; "M16,48" would not be understood.
struct Shape {
    std::string pathData; // SVG path data with absolute M, L, Q and Z only
    // A colour as "#rrggbb", which both an SVG attribute and QColor read. The struct only points
    // at the text, so it has to outlive the shape, as a string literal does.
    const char* fill;
};

// Writes a coordinate with one decimal and drops a trailing ".0": 200 gives "200", 191.6 stays
// "191.6". The decimal separator follows the C locale, which the program leaves at its default, so
// it is the point that SVG requires.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string result = text;
    if (result.ends_with(".0")) {
        result.resize(result.size() - 2);
    }
    return result;
}

// A four-pointed sparkle: long points along the axes, a narrow waist between them.
std::string SparklePath(double x, double y, double radius) {
    // With radius 30 the waist is 8.4, so the sparkle at (200, 36) starts at (200, 6), turns
    // inwards at (208.4, 27.6) and comes out again to its right tip at (230, 36).
    const double waist = radius * 0.28;
    std::string data = "M " + Number(x) + " " + Number(y - radius);
    // The remaining seven corners, clockwise from the top tip, with y growing downwards. Waist and
    // tip must alternate; the closing Z draws the eighth edge back to the start.
    const std::array<std::array<double, 2>, 7> points = {{{x + waist, y - waist},
                                                          {x + radius, y},
                                                          {x + waist, y + waist},
                                                          {x, y + radius},
                                                          {x - waist, y + waist},
                                                          {x - radius, y},
                                                          {x - waist, y - waist}}};
    for (const auto& point : points) {
        data += " L " + Number(point[0]) + " " + Number(point[1]);
    }
    return data + " Z";
}

// A folder seen from the front, with a sweeping stroke across it and the sparkle it leaves.
std::vector<Shape> ProgramIcon() {
    // Order matters: the folder's back, then its front, then the stroke, then the sparkles. The
    // large sparkle reaches down to y 66, just over the folder's upper edge at 64, and has to be
    // painted after it to stay whole.
    return {
        {"M 16 48 Q 16 32 32 32 L 96 32 L 112 64 L 224 64 Q 240 64 240 80 L 240 208 "
         "Q 240 224 224 224 L 32 224 Q 16 224 16 208 Z",
         "#c9821f"},
        {"M 16 112 Q 16 96 32 96 L 224 96 Q 240 96 240 112 L 240 208 Q 240 224 224 224 "
         "L 32 224 Q 16 224 16 208 Z",
         "#f4b942"},
        {"M 36 204 Q 108 118 244 100 Q 128 186 36 204 Z", "#16739a"},
        {SparklePath(200, 36, 30), "#16739a"},
        {SparklePath(148, 20, 14), "#16739a"},
    };
}

// Turns path data into a QPainterPath in two passes: split into words, then read each command with
// its numbers. It covers just the commands named at Shape. A word that is no known command is
// skipped silently, so the SVG shorthand "L 1 2 3 4" would lose its second point here while an SVG
// viewer draws it.
QPainterPath PainterPathOf(const std::string& data) {
    QPainterPath path;
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, usually the closing Z, which would otherwise never be
    // pushed.
    for (const char c : data + " ") {
        if (c == ' ') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    // Both steps throw: words.at when a command has too few numbers, std::stod when a word is no
    // number. Nothing catches it, so malformed path data stops the program instead of giving a
    // wrong picture.
    auto at = [&words](std::size_t index) { return std::stod(words.at(index)); };
    for (std::size_t i = 0; i < words.size();) {
        const std::string command = words[i++];
        if (command == "M") {
            path.moveTo(at(i), at(i + 1));
            i += 2;
        } else if (command == "L") {
            path.lineTo(at(i), at(i + 1));
            i += 2;
        } else if (command == "Q") {
            // The control point comes first and the end point second, the same order as in SVG, so
            // the four numbers pass straight through.
            path.quadTo(at(i), at(i + 1), at(i + 2), at(i + 3));
            i += 4;
        } else if (command == "Z") {
            path.closeSubpath();
        }
    }
    return path;
}

QString SvgOf(const std::vector<Shape>& shapes) {
    QString svg;
    QTextStream out(&svg);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kCanvas << "\" height=\""
        << kCanvas << "\" viewBox=\"0 0 " << kCanvas << " " << kCanvas << "\">\n"
        << "  <title>Dustra</title>\n";
    for (const Shape& shape : shapes) {
        // Colour and path go into the attributes without escaping, so neither may contain a quote,
        // an ampersand or a less-than sign.
        out << "  <path fill=\"" << shape.fill << "\" d=\"" << shape.pathData.c_str() << "\"/>\n";
    }
    out << "</svg>\n";
    return svg;
}

// Draws the shapes at the wanted size directly from the path data rather than shrinking a larger
// picture, so edges are computed afresh for each size.
QImage Render(const std::vector<Shape>& shapes, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without this the area around the folder would show
    // leftovers from memory.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The paths keep their 256-unit coordinates and the painter converts them. At size 48 the
    // factor is 0.1875, so an edge at 16 units lands on pixel 3.
    painter.scale(double(size) / kCanvas, double(size) / kCanvas);
    // The default pen would draw a black outline around each shape, which the SVG does not have.
    painter.setPen(Qt::NoPen);
    for (const Shape& shape : shapes) {
        painter.setBrush(QColor(QString::fromLatin1(shape.fill)));
        painter.drawPath(PainterPathOf(shape.pathData));
    }
    return image;
}

// ---- Toolbar pictures -------------------------------------------------------------------

constexpr int kToolbar = 16;

using Glyph = std::array<std::string_view, 7>;

// Holds just the letters that the command codes use. A code with another letter needs its glyph
// added first, since Pixels::code throws on a missing one. Each glyph has seven rows of exactly
// five characters, '#' for a set pixel; code() reads five columns without checking the length.
const std::map<char, Glyph>& Letters() {
    static const std::map<char, Glyph> letters = {
        {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
        {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
        {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
        {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
        {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
        {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
        {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
        {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
        {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
        {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
        {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
        {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
        {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    };
    return letters;
}

// A 16 x 16 picture, transparent at first, that the functions below build up in layers: later
// calls replace what earlier ones put there. Pixel writes go through dot(), which does the
// clipping; paint() hands the image to QPainter instead.
class Pixels {
public:
    Pixels() : image_(kToolbar, kToolbar, QImage::Format_ARGB32) { image_.fill(Qt::transparent); }

    // Pixels outside the picture are ignored. The colour replaces the old one, alpha included,
    // with no blending; that is why clear() can erase by setting a transparent colour.
    void dot(int x, int y, QColor color) {
        if (x >= 0 && y >= 0 && x < kToolbar && y < kToolbar) {
            image_.setPixelColor(x, y, color);
        }
    }
    // A width or height of zero draws nothing, which Page relies on for the first row of its fold.
    void fill(int x, int y, int width, int height, QColor color) {
        for (int row = y; row < y + height; ++row) {
            for (int column = x; column < x + width; ++column) {
                dot(column, row, color);
            }
        }
    }
    // The one-pixel line lies inside the given rectangle: frame(1, 1, 14, 14) touches columns and
    // rows 1 to 14.
    void frame(int x, int y, int width, int height, QColor color) {
        fill(x, y, width, 1, color);
        fill(x, y + height - 1, width, 1, color);
        fill(x, y, 1, height, color);
        fill(x + width - 1, y, 1, height, color);
    }
    void clear(int x, int y) { dot(x, y, Qt::transparent); }
    // Two letters of the 5 x 7 font, the first at x, the second two pixels after it.
    void code(std::string_view letters, int x, int y, QColor color) {
        for (const char letter : letters) {
            // Throws std::out_of_range for a letter that the font lacks.
            const Glyph& glyph = Letters().at(letter);
            for (int row = 0; row < 7; ++row) {
                for (int column = 0; column < 5; ++column) {
                    if (glyph[row][column] == '#') {
                        dot(x + column, y + row, color);
                    }
                }
            }
            // Five columns of letter and two of gap. Starting at x 2, the letters take columns 2-6
            // and 9-13; a third would start at 16 and be clipped away entirely.
            x += 7;
        }
    }
    // Draws with QPainter, for the few round shapes; antialiased.
    void paint(const std::function<void(QPainter&)>& draw) {
        // The painter lives only for this call, so it has let go of the image before the next
        // pixel is set. The callback must set a brush, as neither pen nor brush is active at the
        // start, and it may override the pen and the antialiasing.
        QPainter painter(&image_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        draw(painter);
    }
    const QImage& image() const { return image_; }

private:
    QImage image_;
};

// A factor of 145 divides the brightness by 1.45, leaving about 69 percent of it.
QColor Darker(QColor color) { return color.darker(145); }

// The common ground of the command buttons and the keyword buttons: a square tile with
// rounded corners and a darker rim.
Pixels Tile(QColor color) {
    Pixels pixels;
    // Layers from the outside in: the dark square leaves a one-pixel rim once the lighter one
    // covers its middle, and row 1 gets a highlight.
    pixels.fill(0, 0, kToolbar, kToolbar, Darker(color));
    pixels.fill(1, 1, kToolbar - 2, kToolbar - 2, color);
    pixels.fill(1, 1, kToolbar - 2, 1, color.lighter(125));
    // Rounds the tile by erasing its four corner pixels; this has to follow the fills, which
    // painted them.
    for (const int x : {0, kToolbar - 1}) {
        for (const int y : {0, kToolbar - 1}) {
            pixels.clear(x, y);
        }
    }
    return pixels;
}

Pixels CommandTile(std::string_view letters, QColor color) {
    Pixels pixels = Tile(color);
    // The letters fill columns 2-13 and rows 5-11, which leaves two columns free on either side.
    pixels.code(letters, 2, 5, Qt::white);
    return pixels;
}

const QColor kInk(0x4a, 0x4a, 0x4a);
const QColor kPaper(Qt::white);

// A sheet of paper with its top right corner folded, covering x from left to right.
Pixels Page(int left, int right) {
    Pixels pixels;
    const int fold = 4;
    // Both edges belong to the sheet, hence the + 1 in the width.
    pixels.fill(left, 0, right - left + 1, kToolbar, kPaper);
    pixels.frame(left, 0, right - left + 1, kToolbar, kInk);
    // Cuts the corner along a diagonal, after the frame because it removes part of it. With right
    // = 13, row 0 loses columns 10-13 and gets ink at 10, row 1 loses 11-13 and gets ink at 11,
    // and so on to column 13 in row 3.
    for (int step = 0; step < fold; ++step) {
        for (int x = right - fold + 1 + step; x <= right; ++x) {
            pixels.clear(x, step);
        }
        pixels.dot(right - fold + 1 + step, step, kInk);
    }
    pixels.fill(right - fold + 1, 1, 1, fold - 1, kInk);
    pixels.fill(right - fold + 1, fold, fold, 1, kInk);
    // Shades the flap between its upright edge and the diagonal: nothing in row 1, one pixel in
    // row 2, two in row 3.
    for (int step = 1; step < fold; ++step) {
        pixels.fill(right - fold + 2, step, step - 1, 1, QColor(0xd8, 0xd8, 0xd8));
    }
    return pixels;
}

Pixels NewFile() { return Page(2, 13); }

Pixels OpenFolder() {
    Pixels pixels;
    const QColor back(0xc9, 0x82, 0x1f);
    const QColor front(0xf4, 0xb9, 0x42);
    // The folder's tab. The back covers its lower row, so only row 2 stays visible above it.
    pixels.fill(0, 2, 6, 2, Darker(back));
    pixels.fill(0, 3, 14, 11, back);
    pixels.frame(0, 3, 14, 11, Darker(back));
    pixels.paint([&](QPainter& painter) {
        // Antialiasing would spread the one-pixel outline over two rows of pixels, as whole
        // coordinates lie between pixels there.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(front);
        painter.setPen(Darker(back));
        painter.drawPolygon(QPolygon({QPoint(4, 7), QPoint(15, 7), QPoint(12, 13), QPoint(0, 13)}));
    });
    return pixels;
}

Pixels SaveDisk() {
    Pixels pixels;
    const QColor body(0x2f, 0x5f, 0xa8);
    pixels.fill(1, 1, 14, 14, body);
    pixels.frame(1, 1, 14, 14, Darker(body));
    // Bevels the top right corner: the corner pixel goes, and the dark one at (13, 2) thickens the
    // rim behind the cut.
    pixels.clear(14, 1);
    pixels.dot(13, 2, Darker(body));
    pixels.fill(4, 2, 8, 4, QColor(0xd0, 0xd6, 0xde));
    pixels.fill(9, 3, 2, 2, Darker(body));
    pixels.fill(3, 8, 10, 6, kPaper);
    pixels.fill(4, 10, 8, 1, QColor(0xb0, 0xb8, 0xc4));
    pixels.fill(4, 12, 8, 1, QColor(0xb0, 0xb8, 0xc4));
    return pixels;
}

Pixels About() {
    Pixels pixels;
    const QColor blue(0x2f, 0x6f, 0xbf);
    pixels.paint([&](QPainter& painter) {
        painter.setBrush(Darker(blue));
        painter.drawEllipse(QRectF(0, 0, 16, 16));
        painter.setBrush(blue);
        painter.drawEllipse(QRectF(1, 1, 14, 14));
    });
    // The letter i, set pixel by pixel after the circles, so it stays sharp on their smooth
    // ground. Row 5 stays blue to part the dot from the stem.
    pixels.fill(7, 3, 2, 2, Qt::white);
    pixels.fill(6, 6, 3, 1, Qt::white);
    pixels.fill(7, 6, 2, 6, Qt::white);
    pixels.fill(6, 11, 4, 1, Qt::white);
    return pixels;
}

// The settings list of a command: the text file it reads, marked with the command's code.
Pixels ListFile(std::string_view letters, QColor color) {
    // The sheet takes the full width because the two letters need columns 2-13. The grey lines end
    // at column 10 at the latest, short of the fold that begins at 12.
    Pixels pixels = Page(0, 15);
    pixels.fill(2, 2, 7, 1, QColor(0xa0, 0xa0, 0xa0));
    pixels.fill(2, 4, 9, 1, QColor(0xa0, 0xa0, 0xa0));
    pixels.code(letters, 2, 7, color);
    return pixels;
}

Pixels MusicKeywords() {
    Pixels pixels = Tile(QColor(0xc2, 0x41, 0x7a));
    pixels.fill(4, 10, 4, 3, Qt::white);
    pixels.clear(4, 10);
    pixels.clear(4, 12);
    // The stem, then the flag, which steps down to the right from (9, 4) to (11, 8).
    pixels.fill(8, 3, 1, 9, Qt::white);
    pixels.fill(9, 4, 1, 1, Qt::white);
    pixels.fill(10, 5, 1, 2, Qt::white);
    pixels.fill(11, 7, 1, 2, Qt::white);
    pixels.dot(4, 11, Qt::white);
    return pixels;
}

Pixels ImageKeywords() {
    Pixels pixels = Tile(QColor(0x4a, 0x90, 0xd9));
    pixels.fill(10, 3, 3, 3, QColor(0xff, 0xd8, 0x4a));
    pixels.paint([](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(QColor(0x3f, 0xa3, 0x4d));
        painter.drawPolygon(QPolygon({QPoint(1, 14), QPoint(1, 13), QPoint(5, 7), QPoint(8, 11),
                                      QPoint(10, 9), QPoint(14, 13), QPoint(14, 14)}));
    });
    return pixels;
}

Pixels VideoKeywords() {
    Pixels pixels = Tile(QColor(0x44, 0x44, 0x50));
    for (int x = 2; x < 14; x += 3) {
        pixels.fill(x, 2, 2, 1, Qt::white);
        pixels.fill(x, 13, 2, 1, Qt::white);
    }
    // The play triangle: columns 6 to 9 with heights 8, 6, 4 and 2, each starting one row lower,
    // so it stays centred between rows 7 and 8.
    for (int column = 0; column < 4; ++column) {
        pixels.fill(6 + column, 4 + column, 1, 8 - 2 * column, Qt::white);
    }
    return pixels;
}

Pixels OtherKeywords() {
    Pixels pixels = Tile(QColor(0x7f, 0x8c, 0x8d));
    for (const int x : {3, 7, 11}) {
        pixels.fill(x, 7, 2, 2, Qt::white);
    }
    return pixels;
}

// Only deleted items go into the log: a filter funnel.
Pixels WriteLog() {
    Pixels pixels;
    const QColor funnel(0x3d, 0x6f, 0x9e);
    // Each row is two pixels shorter than the one above, from 14 down to 4, the width at which the
    // neck carries on at row 8. The two dots darken the slanted edges and must follow the fill.
    for (int row = 0; row < 6; ++row) {
        pixels.fill(1 + row, 2 + row, 14 - 2 * row, 1, row == 0 ? Darker(funnel) : funnel);
        pixels.dot(1 + row, 2 + row, Darker(funnel));
        pixels.dot(14 - row, 2 + row, Darker(funnel));
    }
    pixels.fill(6, 8, 4, 4, funnel);
    pixels.fill(7, 12, 2, 2, funnel);
    pixels.fill(6, 8, 1, 4, Darker(funnel));
    pixels.fill(9, 8, 1, 4, Darker(funnel));
    pixels.fill(7, 14, 2, 1, Darker(funnel));
    return pixels;
}

// A log saved every day: a calendar leaf.
Pixels DateLog() {
    Pixels pixels;
    const QColor header(0xc6, 0x3a, 0x32);
    pixels.fill(1, 2, 14, 13, kPaper);
    pixels.frame(1, 2, 14, 13, kInk);
    // Covers the upper part of the ink frame, so it comes after it; the two rings then go on top
    // and stand out two rows above the leaf.
    pixels.fill(1, 2, 14, 4, header);
    pixels.fill(1, 2, 14, 1, Darker(header));
    pixels.fill(4, 0, 1, 4, kInk);
    pixels.fill(11, 0, 1, 4, kInk);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            // The marked day is the third in the middle row, drawn at (9, 9).
            const bool today = row == 1 && column == 2;
            pixels.fill(3 + column * 3, 7 + row * 2, 2, 1,
                        today ? header : QColor(0x90, 0x90, 0x90));
        }
    }
    return pixels;
}

// Log rows coloured by their command.
Pixels ColorLog() {
    Pixels pixels;
    const QColor rows[] = {QColor(0x3a, 0x7b, 0xd5), QColor(0x27, 0xae, 0x60),
                           QColor(0xd9, 0x82, 0x2b), QColor(0xc0, 0x39, 0x2b)};
    int y = 1;
    for (const QColor& color : rows) {
        pixels.fill(1, y, 14, 3, color);
        pixels.fill(1, y + 2, 14, 1, Darker(color));
        // Three rows of colour and one of gap: the bars start at 1, 5, 9 and 13, and the last ends
        // on the bottom row. A fifth would fall outside the picture.
        y += 4;
    }
    return pixels;
}

// ---- Output -----------------------------------------------------------------------------

bool Save(const QImage& image, const QString& path) {
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Replaces an existing file. The text is stored as UTF-8, the encoding that SvgOf declares in the
// XML header.
bool WriteText(const QString& text, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QString Name(const char* text) { return QString::fromLatin1(text); }

// A toolbar picture and the function that draws it, called only when main saves it. The name has
// no folder or extension and must be unique, since a second entry with the same name would
// overwrite the first file.
struct ToolbarPicture {
    const char* file;
    std::function<Pixels()> paint;
};

std::vector<ToolbarPicture> ToolbarPictures() {
    const auto command = [](const char* letters, QColor color) {
        // Captured by value, because the tile is painted long after this call has returned and its
        // parameters are gone.
        return [letters, color] { return CommandTile(letters, color); };
    };
    return {
        {"new", NewFile},
        {"open", OpenFolder},
        {"save", SaveDisk},
        {"about", About},
        {"wf", command("WF", QColor(0x3a, 0x7b, 0xd5))},
        {"ff", command("FF", QColor(0x2e, 0x9e, 0x8f))},
        {"em", command("EM", QColor(0x8e, 0x6c, 0xc4))},
        {"ex", command("EX", QColor(0xd9, 0x82, 0x2b))},
        {"bl", command("BL", QColor(0x3c, 0x3c, 0x3c))},
        {"sz", command("SZ", QColor(0xc0, 0x39, 0x2b))},
        {"tr", command("TR", QColor(0x27, 0xae, 0x60))},
        {"pk", command("PK", QColor(0xa8, 0x86, 0x0a))},
        {"sw", command("SW", QColor(0x1f, 0x5f, 0xa8))},
        {"exs", [] { return ListFile("EX", QColor(0xc0, 0x6a, 0x14)); }},
        {"bls", [] { return ListFile("BL", QColor(0x3c, 0x3c, 0x3c)); }},
        {"keyword-music", MusicKeywords},
        {"keyword-image", ImageKeywords},
        {"keyword-video", VideoKeywords},
        {"keyword-other", OtherKeywords},
        {"write-log", WriteLog},
        {"date-log", DateLog},
        {"color", ColorLog},
    };
}

} // namespace

// Exits with 0 when all files were written, 1 when at least one failed, and 2 on wrong usage. No
// Qt application object is created: drawing shapes on a QImage needs none, but QPainter text or a
// QPixmap would.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ICON_FOLDER\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (const char* sub : {"app", "tray", "toolbar"}) {
        // Creates the icon folder too if it is missing, and leaves existing ones alone. This must
        // precede the saving, which creates no folders; if it fails, the writes below report it.
        folder.mkpath(Name(sub));
    }
    const std::vector<Shape> icon = ProgramIcon();
    bool ok = WriteText(SvgOf(icon), folder.filePath(Name("dustra.svg")));
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        // The &= still calls Save after a failure, so one run reports each file that could not be
        // written; && would stop at the first.
        ok &= Save(Render(icon, size),
                   folder.filePath(QStringLiteral("app/dustra-%1.png").arg(size)));
    }
    // At 22 and 24 pixels, 16 units come to 1.375 and 1.5 pixels, so many straight edges fall
    // between pixels and are softened by the antialiasing.
    for (const int size : {16, 22, 24}) {
        ok &= Save(Render(icon, size),
                   folder.filePath(QStringLiteral("tray/dustra-%1.png").arg(size)));
    }
    for (const ToolbarPicture& picture : ToolbarPictures()) {
        // image() returns a reference into the temporary Pixels, which lives until the end of this
        // statement; keeping the reference longer would leave it dangling.
        ok &= Save(picture.paint().image(),
                   folder.filePath(QStringLiteral("toolbar/%1.png").arg(Name(picture.file))));
    }
    return ok ? 0 : 1;
}
