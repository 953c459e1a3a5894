// Renders the Markdown user guide to the help PDF that the Help menu opens.
// Usage: varelix-helpgen GUIDE.md OUT.pdf   (run with QT_QPA_PLATFORM=offscreen on a headless build)
#include <QColor>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cstdio>

namespace {

const QColor kHeading("#1c4e80");
const QColor kCodeBackground("#f2f4f7");
const QColor kRule("#9aa5b5");
const QColor kHeaderCell("#e3e9f2");

// The Markdown importer sets formats directly (a style sheet does not reach them), so the
// guide's look is applied to the imported document: coloured headings, shaded code blocks and
// single-ruled tables across the text width with a shaded header row.
void style_document(QTextDocument& doc) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QTextCursor cursor(b);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        const QTextBlockFormat bf = b.blockFormat();
        if (bf.headingLevel() > 0) {
            QTextCharFormat cf;
            cf.setForeground(kHeading);
            cursor.mergeCharFormat(cf);
            QTextBlockFormat spaced;
            spaced.setTopMargin(bf.headingLevel() <= 2 ? 14 : 10);
            spaced.setBottomMargin(4);
            cursor.mergeBlockFormat(spaced);
        } else if (bf.hasProperty(QTextFormat::BlockCodeFence) || bf.nonBreakableLines()) {
            QTextBlockFormat shaded;
            shaded.setBackground(kCodeBackground);
            cursor.mergeBlockFormat(shaded);
        }
    }
    QList<QTextFrame*> frames = doc.rootFrame()->childFrames();
    while (!frames.isEmpty()) {
        QTextFrame* frame = frames.takeFirst();
        frames += frame->childFrames();
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table) continue;
        QTextTableFormat tf = table->format();
        tf.setBorderCollapse(true);
        tf.setBorder(1);
        tf.setBorderBrush(kRule);
        tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        tf.setCellSpacing(0);
        tf.setCellPadding(3);
        tf.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        tf.setTopMargin(4);
        tf.setBottomMargin(8);
        table->setFormat(tf);
        for (int col = 0; col < table->columns(); ++col) {
            QTextTableCell cell = table->cellAt(0, col);
            QTextTableCellFormat cf = cell.format().toTableCellFormat();
            cf.setBackground(kHeaderCell);
            cell.setFormat(cf);
        }
    }
}

int fail(const char* what, const QString& detail) {
    std::fprintf(stderr, "varelix-helpgen: %s %s\n", what, detail.toLocal8Bit().constData());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: varelix-helpgen GUIDE.md OUT.pdf\n");
        return 2;
    }
    QFile in(args[1]);
    if (!in.open(QIODevice::ReadOnly)) return fail("cannot read", args[1] + ": " + in.errorString());
    const QString markdown = QString::fromUtf8(in.readAll());
    if (markdown.trimmed().isEmpty()) return fail("the guide is empty:", args[1]);

    QTextDocument doc;
    QFont font("DejaVu Sans", 10);
    doc.setDefaultFont(font);
    doc.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    style_document(doc);
    doc.setMetaInformation(QTextDocument::DocumentTitle, "Varelix user guide");

    // Written beside the target and renamed, so an interrupted build leaves no broken help.pdf.
    QSaveFile out(args[2]);
    if (!out.open(QIODevice::WriteOnly)) return fail("cannot write", args[2] + ": " + out.errorString());
    {
        QPdfWriter pdf(&out);
        pdf.setTitle("Varelix user guide");
        pdf.setCreator("varelix-helpgen");
        pdf.setResolution(300);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter));
        // print() paginates to the page rectangle, adds its own 2 cm margin and numbers the pages.
        doc.print(&pdf);
    }
    if (!out.commit()) return fail("cannot write", args[2] + ": " + out.errorString());
    return 0;
}
