// Saved figures cannot half-fail: a disk that fills up while an image is written (simulated
// by a file size limit; the tests run as root, so folder permissions would not stop them)
// leaves the previous image as it was, no temporary file behind, and a message saying why.
#include <QtTest>
#include <QDir>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <csignal>

#include "core/base/error.h"
#include "plot/figure.h"
#include "plot/plotting.h"

using varelix::Figure;

class TestHostileWrites : public QObject {
    Q_OBJECT
private slots:
    void full_disk_keeps_the_old_image_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("png") << "plot.png";
        QTest::newRow("pdf") << "plot.pdf";
        QTest::newRow("svg") << "plot.svg";
    }

    void full_disk_keeps_the_old_image()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(name);

        Figure small;
        small.set_size_inches(1, 1);
        small.save(path, 20);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray old = f.readAll();
        f.close();
        QVERIFY(!old.isEmpty());

        Figure big;
        varelix::Spectrum s;
        for (int i = 0; i < 200; ++i) {
            s.x.values.push_back(i);
            s.y.values.push_back((i * 7919) % 113);
        }
        varelix::Plotting::plot_spectrum_plain(&big, s, "run1.txt", nullptr, "");

        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old_limit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        rlimit tiny = old_limit;
        tiny.rlim_cur = 64;  // smaller than any image
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        QString message;
        try {
            big.save(path, 100);
        } catch (const varelix::Error& e) {
            message = QString::fromStdString(e.what());
        }
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, SIG_DFL);

        QVERIFY2(!message.isEmpty(), "the save reported no failure");
        QCOMPARE(message, QStringLiteral("Could not save the figure to %1: File too large").arg(QDir::toNativeSeparators(path)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }
};

QTEST_MAIN(TestHostileWrites)
#include "test_hostile_writes.moc"
