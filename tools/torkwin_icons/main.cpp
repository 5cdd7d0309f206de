// Rasterises the program's icons at build time: icons of the Breeze theme
// (a free icon theme packaged by Debian, chosen by meaning in
// app/resources/icons.map) into the file names the program loads, plus the
// program's own drawings (status dots and rings, the tile background, the
// application icon and the word-mark logo). On request it also draws a
// sheet of every icon with its name.
//
//   torkwin_icons <theme folder> <icons.map> <stage folder> [<sheet.png>]
//
// Exit code 0 on success; 1 with a message naming what is missing.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <cstdio>

namespace {

// One line of the icon map, its four fields separated by "|". The source is either an own drawing
// such as "@status:#5ebe37" or a list of theme icon names separated by blanks, in order of
// preference.
struct Entry {
    QString prefix;
    QString path;
    // Edge length in pixels. Text that is not a number becomes 0, which yields a null image and
    // the "no drawing" failure in main, except for the word mark, which ignores the size.
    int size = 0;
    QString source;
};

// Returns the exit code, so that main can report and leave in one statement.
int fail(const QString &text)
{
    std::fprintf(stderr, "torkwin_icons: %s\n", qPrintable(text));
    return 1;
}

// Icon name -> the theme's largest drawing of it (symbolic and scaled
// variants left out).
QHash<QString, QString> indexTheme(const QString &theme)
{
    QHash<QString, QString> best;
    QHash<QString, int> bestSize;
    QDirIterator it(theme, {QStringLiteral("*.svg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The folder directly above the file gives the size: ".../22/name.svg" counts as 22, while
        // a folder named "symbolic" or "22@2x" is not a number and its files are skipped.
        const QString sizeFolder = QFileInfo(QFileInfo(path).absolutePath()).fileName();
        bool ok = false;
        const int size = sizeFolder.toInt(&ok);
        if (!ok)
            continue;
        const QString name = QFileInfo(path).completeBaseName();
        // At equal size the path that sorts first wins. The directory iterator promises no order,
        // so without this rule two builds could pick different drawings.
        if (size > bestSize.value(name, -1) || (size == bestSize.value(name) && path < best.value(name))) {
            best.insert(name, path);
            bestSize.insert(name, size);
        }
    }
    return best;
}

QImage blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents; without the fill, leftover memory would show around the
    // drawing.
    image.fill(Qt::transparent);
    return image;
}

QImage drawSvg(const QString &file, int size)
{
    QSvgRenderer renderer(file);
    // The null image tells main that the file could not be drawn.
    if (!renderer.isValid())
        return QImage();
    QImage image = blank(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Small drawings keep their proportions and get a margin, so that a
    // 22-pixel action icon does not fill a 64-pixel tile edge to edge.
    const QSizeF natural = renderer.defaultSize();
    // A drawing 22 wide at size 64 gets a side of 44.8 and starts 9.6 from each edge. One at least
    // 32 wide, or a target below 48, fills the whole square.
    const qreal scale = natural.width() < 32 && size >= 48 ? 0.7 : 1.0;
    const qreal side = size * scale;
    renderer.render(&p, QRectF((size - side) / 2, (size - side) / 2, side, side));
    return image;
}

QImage drawOwn(const QString &what, int size)
{
    const QString kind = what.section(QLatin1Char(':'), 0, 0);
    // Everything after the first colon is the colour, used by "@status" and "@overlay"; the other
    // kinds have fixed colours and need none.
    const QColor colour(what.section(QLatin1Char(':'), 1));
    if (kind == QLatin1String("@wordmark")) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        font.setPixelSize(26);
        font.setLetterSpacing(QFont::PercentageSpacing, 96);
        const QFontMetrics fm(font);
        const QString tork = QStringLiteral("Tork"), win = QStringLiteral("win");
        // The width follows the measured text plus a margin of 6 on each side, so it depends on
        // the installed font; the height is fixed at 40.
        const int w = fm.horizontalAdvance(tork + win) + 12;
        QImage image = blank(w, 40);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font);
        // Places the text around the middle of the 40 rows. With an ascent of 24 the baseline is
        // at 30 and the underline covers rows 35 to 37, still inside the image.
        const int base = 20 + fm.ascent() / 2 - 2;
        p.setPen(QColor(0x23, 0x26, 0x29));
        p.drawText(6, base, tork);
        p.setPen(QColor(0x2e, 0x6d, 0xb4));
        p.drawText(6 + fm.horizontalAdvance(tork), base, win);
        // An underline in the three status colours.
        const int y = base + 5, x0 = 6, len = w - 12;
        const QColor bands[] = {QColor(0x5e, 0xbe, 0x37), QColor(0xfe, 0xe6, 0x00), QColor(0xff, 0x60, 0x52)};
        // Dividing by 3.0 keeps the fractions, so that the three bands together span the full
        // length; integer division could leave a gap at the end.
        for (int i = 0; i < 3; ++i)
            p.fillRect(QRectF(x0 + i * len / 3.0, y, len / 3.0, 3), bands[i]);
        return image;
    }
    QImage image = blank(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes below are fractions of the edge length, so one drawing serves each size.
    const qreal s = size;
    if (kind == QLatin1String("@status")) {
        p.setPen(QPen(colour.darker(130), s * 0.08));
        p.setBrush(colour);
        p.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
    } else if (kind == QLatin1String("@overlay")) {
        // Half the pen lies outside the rectangle: 0.035 against a margin of 0.04, so the ring is
        // not clipped. The rectangle and corner radius equal those of "@background", which puts
        // the ring on the tile's border.
        p.setPen(QPen(colour, s * 0.07));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.18, s * 0.18);
    } else if (kind == QLatin1String("@background")) {
        p.setPen(QPen(QColor(0xc8, 0xcf, 0xd8), 1));
        p.setBrush(QColor(0xf3, 0xf5, 0xf8));
        p.drawRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.18, s * 0.18);
    } else if (kind == QLatin1String("@shadow")) {
        // Centre 0.55 and radius 0.45 reach from 0.1 to 1.0 vertically, just the height of the
        // ellipse below, so the shadow fades out at its edge without a visible rim.
        QRadialGradient g(QPointF(s / 2, s * 0.55), s * 0.45);
        g.setColorAt(0, QColor(0, 0, 0, 120));
        g.setColorAt(1, QColor(0, 0, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(QRectF(s * 0.05, s * 0.1, s * 0.9, s * 0.9));
    } else if (kind == QLatin1String("@appicon")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2e, 0x6d, 0xb4));
        p.drawRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.2, s * 0.2);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        font.setPixelSize(int(s * 0.62));
        p.setFont(font);
        p.setPen(Qt::white);
        // Shifted up by 0.04 to leave room for the bar beneath the letter.
        p.drawText(QRectF(0, -s * 0.04, s, s), Qt::AlignCenter, QStringLiteral("T"));
        p.fillRect(QRectF(s * 0.24, s * 0.76, s * 0.52, s * 0.06), QColor(0x5e, 0xbe, 0x37));
    } else {
        return QImage();
    }
    return image;
}

// Writes to a neighbouring temporary file first and replaces the target only if the bytes differ.
// An unchanged icon keeps its modification time, so build steps that depend on it need not run
// again.
bool writeIfChanged(const QString &path, const QImage &image)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString temp = path + QStringLiteral(".part");
    // The format must be named, since the ".part" suffix does not tell it.
    if (!image.save(temp, "PNG"))
        return false;
    QFile old(path), fresh(temp);
    if (old.open(QIODevice::ReadOnly) && fresh.open(QIODevice::ReadOnly) && old.readAll() == fresh.readAll()) {
        fresh.close();
        return QFile::remove(temp);
    }
    old.close();
    fresh.close();
    // QFile::rename does not overwrite an existing file, so the old one has to go first. If there
    // was none, the failed removal does not matter.
    QFile::remove(path);
    return QFile::rename(temp, path);
}

// The three lists run in parallel: index i must mean the same icon in each.
QImage sheetOf(const QList<Entry> &entries, const QList<QImage> &images, const QStringList &sources)
{
    const int cols = 4, cellW = 300, cellH = 76;
    // Rounds up, so 5 entries take 2 rows.
    const int rows = (entries.size() + cols - 1) / cols;
    QImage sheet(cols * cellW + 20, rows * cellH + 60, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(18);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(10, 10, sheet.width() - 20, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Torkwin icons (Breeze icon theme, LGPL-3; own drawings marked @)"));
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(11);
    for (int i = 0; i < entries.size(); ++i) {
        // Filled row by row: index 5 is column 1 of row 1, at x 310 and y 126.
        const int x = 10 + (i % cols) * cellW, y = 50 + (i / cols) * cellH;
        const QImage &img = images.at(i);
        // Icons at their own size (at most 64 high); the word mark as it is.
        const QSize shown = img.height() > 64 ? img.size().scaled(QSize(140, 64), Qt::KeepAspectRatio) : img.size();
        p.drawImage(QRect(x, y + (64 - shown.height()) / 2, shown.width(), shown.height()), img);
        p.setFont(small);
        p.setPen(Qt::black);
        // Names line up 72 pixels into the cell; a wider picture pushes its text right, for
        // example to 108 for a width of 100.
        const int textX = x + qMax(72, shown.width() + 8);
        p.drawText(QRect(textX, y + 8, cellW - (textX - x) - 4, 28), Qt::AlignLeft | Qt::TextWordWrap,
                   QFileInfo(entries.at(i).path).fileName());
        p.setPen(QColor(0x60, 0x6a, 0x78));
        p.drawText(QRect(textX, y + 36, cellW - (textX - x) - 4, 20), Qt::AlignLeft, sources.at(i));
    }
    return sheet;
}

} // namespace

int main(int argc, char **argv)
{
    // Fonts and text drawing need a QGuiApplication; a QCoreApplication would not do.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The count includes the program name, so 4 means the three required arguments and the sheet
    // path is index 4.
    if (args.size() < 4)
        return fail(QStringLiteral("usage: torkwin_icons <theme folder> <icons.map> <stage folder> [<sheet.png>]"));
    const QHash<QString, QString> theme = indexTheme(args.at(1));
    if (theme.isEmpty())
        return fail(QStringLiteral("no icons in %1; install the package breeze-icon-theme").arg(args.at(1)));

    QFile map(args.at(2));
    if (!map.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(QStringLiteral("cannot read %1").arg(args.at(2)));
    QList<Entry> entries;
    for (const QString &raw : QString::fromUtf8(map.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char('|'));
        if (f.size() != 4)
            return fail(QStringLiteral("bad line in the icon map: %1").arg(line));
        entries.append({f.at(0).trimmed(), f.at(1).trimmed(), f.at(2).trimmed().toInt(), f.at(3).trimmed()});
    }

    QList<QImage> images;
    QStringList sources;
    // Stops at the first icon that fails; those written before it stay in the stage folder.
    for (const Entry &e : entries) {
        QImage image;
        QString used;
        if (e.source.startsWith(QLatin1Char('@'))) {
            image = drawOwn(e.source, e.size);
            used = e.source.section(QLatin1Char(':'), 0, 0);
        } else {
            for (const QString &name : e.source.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                // The first name found in the theme decides. If its file cannot be drawn, later
                // names are not tried and the run fails below.
                if (theme.contains(name)) {
                    image = drawSvg(theme.value(name), e.size);
                    used = name;
                    break;
                }
            }
        }
        if (image.isNull())
            return fail(QStringLiteral("no drawing for %1 (%2)").arg(e.path, e.source));
        // The map's prefixes begin with a slash, which is cut off here: "/tiles" with "a.png" goes
        // to art/tiles/a.png, and "/" alone to art/a.png.
        const QString prefix = e.prefix == QLatin1String("/") ? QString() : e.prefix.mid(1) + QLatin1Char('/');
        const QString out = args.at(3) + QStringLiteral("/art/") + prefix + e.path;
        if (!writeIfChanged(out, image))
            return fail(QStringLiteral("cannot write %1").arg(out));
        // Added together, once per entry, to keep both lists in step with entries for the sheet.
        images.append(image);
        sources.append(used);
    }
    if (args.size() > 4 && !sheetOf(entries, images, sources).save(args.at(4), "PNG"))
        return fail(QStringLiteral("cannot write %1").arg(args.at(4)));
    return 0;
}
