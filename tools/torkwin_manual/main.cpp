// Renders the user manual (Markdown, docs/manual/TorkwinManual.md) to the
// PDF file of the program folder with Qt's own text layout and PDF writer,
// and on request one page (the first by default) as a PNG picture laid out
// the same way.
//
//   torkwin_manual <manual.md> <out.pdf> [<page.png> [<page number, 1 first>]]
//
// Exit code 0 on success; 1 with a message on standard error otherwise.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QTextImageFormat>
#include <QUrl>

#include <cstdio>

namespace {

// A4 at 96 dots per inch; the text keeps 2 cm from every edge and the page
// number sits in the bottom margin.
constexpr int kDpi = 96;
const QSizeF kPage(793.7, 1122.5);
constexpr qreal kMargin = 75.6;

int fail(const QString &text)
{
    std::fprintf(stderr, "torkwin_manual: %s\n", qPrintable(text));
    return 1;
}

// A picture wider than the text is scaled down to the text's width.
void fitImage(QTextDocument &doc, const QTextFragment &fragment, const QString &folder)
{
    QTextImageFormat image = fragment.charFormat().toImageFormat();
    const QImage picture(QDir(folder).absoluteFilePath(image.name()));
    if (picture.isNull())
        return;
    const qreal width = doc.pageSize().width();
    if (picture.width() <= width)
        return;
    image.setWidth(width);
    image.setHeight(picture.height() * width / picture.width());
    QTextCursor c(&doc);
    c.setPosition(fragment.position());
    c.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
    c.setCharFormat(image);
}

void setUpDocument(QTextDocument &doc, const QString &markdown, const QString &folder)
{
    // Pictures are named relative to the manual's own folder.
    doc.setMetaInformation(QTextDocument::DocumentUrl, QUrl::fromLocalFile(folder + QLatin1Char('/')).toString());
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    doc.setDefaultFont(font);
    doc.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    doc.setDocumentMargin(0);
    doc.setPageSize(QSizeF(kPage.width() - 2 * kMargin, kPage.height() - 2 * kMargin));
    // Code in a fixed-pitch face; every chapter after the first begins a
    // page of its own.
    // The Markdown reader marks code with the platform's fixed font, which
    // the offscreen platform does not have: such text gets a real one.
    const QString platformFixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    bool firstChapter = true;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        if (block.blockFormat().headingLevel() == 2) {
            if (!firstChapter) {
                QTextBlockFormat f = block.blockFormat();
                f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
                cursor.setBlockFormat(f);
            }
            firstChapter = false;
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                fitImage(doc, fragment, folder);
                continue;
            }
            const bool code =
                format.fontFixedPitch() || (!format.fontFamily().isEmpty() && format.fontFamily() == platformFixed);
            if (!code)
                continue;
            QTextCursor c(&doc);
            c.setPosition(fragment.position());
            c.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            QTextCharFormat f;
            f.setFontFamily(QStringLiteral("DejaVu Sans Mono"));
            f.setFontPointSize(9);
            c.mergeCharFormat(f);
        }
    }
    // Tables get their cell borders, which Markdown does not say.
    for (QTextFrame *frame : doc.rootFrame()->childFrames()) {
        QTextFrameFormat f = frame->frameFormat();
        if (f.isTableFormat()) {
            QTextTableFormat t = f.toTableFormat();
            t.setBorder(0.5);
            t.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            t.setCellPadding(3);
            t.setCellSpacing(0);
            frame->setFrameFormat(t);
        }
    }
}

void paintPage(QPainter &p, QTextDocument &doc, int page, int pageCount)
{
    const QSizeF body = doc.pageSize();
    p.save();
    p.translate(kMargin, kMargin);
    const QRectF clip(0, page * body.height(), body.width(), body.height());
    p.translate(0, -clip.top());
    doc.drawContents(&p, clip);
    p.restore();
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPointSizeF(8);
    p.setFont(small);
    p.setPen(QColor(0x60, 0x6a, 0x78));
    const QRectF footer(kMargin, kPage.height() - kMargin + 20, kPage.width() - 2 * kMargin, 20);
    p.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Torkwin User Manual"));
    p.drawText(footer, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1 / %2").arg(page + 1).arg(pageCount));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return fail(QStringLiteral("usage: torkwin_manual <manual.md> <out.pdf> [<page.png> [<page number>]]"));

    QFile in(args.at(1));
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(args.at(1)));
    const QString markdown = QString::fromUtf8(in.readAll());

    QTextDocument doc;
    setUpDocument(doc, markdown, QFileInfo(args.at(1)).absolutePath());
    const int pages = doc.pageCount();

    QDir().mkpath(QFileInfo(args.at(2)).absolutePath());
    const QString temp = args.at(2) + QStringLiteral(".part");
    {
        QPdfWriter pdf(temp);
        pdf.setResolution(kDpi);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        pdf.setTitle(QStringLiteral("Torkwin User Manual"));
        pdf.setCreator(QStringLiteral("Torkwin"));
        QPainter p;
        if (!p.begin(&pdf))
            return fail(QStringLiteral("cannot write %1").arg(temp));
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                pdf.newPage();
            paintPage(p, doc, page, pages);
        }
        p.end();
    }
    QFile::remove(args.at(2));
    if (!QFile::rename(temp, args.at(2)))
        return fail(QStringLiteral("cannot write %1").arg(args.at(2)));

    if (args.size() > 3) {
        QImage image(kPage.toSize(), QImage::Format_RGB32);
        image.setDotsPerMeterX(int(kDpi / 0.0254));
        image.setDotsPerMeterY(int(kDpi / 0.0254));
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const int page = args.size() > 4 ? qBound(1, args.at(4).toInt(), pages) : 1;
        paintPage(p, doc, page - 1, pages);
        p.end();
        if (!image.save(args.at(3)))
            return fail(QStringLiteral("cannot write %1").arg(args.at(3)));
    }
    return 0;
}
