// The real dialogs where they can run offscreen: the system's document opener, which must
// tell when no viewer starts, message boxes with details, and the window that shows the user
// guide's Markdown.
#include <filesystem>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTextBrowser>

#include "core/base/files.h"
#include "gui/dialogs.h"
#include "support/core/test_support.h"
#include "support/gui/scripted_dialogs.h"

using namespace varelix;
using namespace varelix::test;

namespace {

QList<QTextBrowser*> markdown_windows() {
    QList<QTextBrowser*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QTextBrowser*>(w); b && b->objectName() == "markdown_window") out << b;
    return out;
}

}  // namespace

class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    // A stand-in for the desktop's opener on PATH: what it does decides what open_document says.
    void document_opener_reports_a_viewer_that_does_not_start() {
        TempDir bin;
        const QByteArray old_path = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(path_to_utf8(bin.path())));
        const auto opener = [&](const std::string& script) {
            write_bytes(bin / "xdg-open", "#!/bin/sh\n" + script);
            std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        };
        QtDialogs real;
        const QString pdf = QString::fromStdString(path_to_utf8(bin / "help.pdf"));

        QVERIFY(!real.open_document(pdf));  // no opener at all
        opener("exit 3\n");                  // no viewer for the file
        QVERIFY(!real.open_document(pdf));
        opener("printf '%s' \"$1\" > \"${0%/*}/opened\"\n");
        QVERIFY(real.open_document(pdf));
        QVERIFY(std::filesystem::exists(bin / "opened"));
        QCOMPARE(QString::fromStdString(read_bytes(bin / "opened")), pdf);
        opener("PATH=/usr/bin:/bin exec sleep 30\n");  // an opener that runs the viewer itself and stays
        QVERIFY(real.open_document(pdf));
        qputenv("PATH", old_path);
    }

    // A box with details shows them as its expandable part; one without has none.
    void message_boxes_carry_their_details() {
        QtDialogs real;
        for (const QString& details : {QStringLiteral("Skipped 1 of 2 files:\nb.txt: no point"), QString()}) {
            QString title, text, shown;
            bool seen = false;
            when_modal_opens([&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box) return;
                seen = true;
                title = box->windowTitle();
                text = box->text();
                shown = box->detailedText();
                box->accept();
            });
            real.warning("Batch Done", "Processed spectra saved to:\n/out", details);
            QVERIFY(seen);
            QCOMPARE(title, QStringLiteral("Batch Done"));
            QCOMPARE(text, QStringLiteral("Processed spectra saved to:\n/out"));
            QCOMPARE(shown, details);
        }
    }

    void markdown_window_renders_and_is_reused() {
        QtDialogs real;
        real.show_markdown("Varelix user guide", "# Fitting\n\nThe fit is *bounded*.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");
        QCOMPARE(markdown_windows().size(), 1);
        QTextBrowser* w = markdown_windows().front();
        QVERIFY(w->isVisible() && w->isWindow() && !w->isModal());
        QCOMPARE(w->windowTitle(), QStringLiteral("Varelix user guide"));
        QVERIFY(w->toPlainText().startsWith("Fitting\nThe fit is bounded."));  // rendered, not the source
        QVERIFY(w->toPlainText().contains('1'));

        real.show_markdown("Again", "Other text");
        QCOMPARE(markdown_windows().size(), 1);
        QCOMPARE(markdown_windows().front(), w);
        QCOMPARE(w->toPlainText(), QStringLiteral("Other text"));
        w->close();
        QTRY_COMPARE(markdown_windows().size(), 0);
    }
};

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
