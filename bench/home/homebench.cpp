// Times the home page's template list on a folder of 1,000 templates, each
// with its own 180 x 250 picture, and prints medians. The baseline, timed in
// the same run, is the bare work any list must do: read every template file
// and decode every picture once.
//
// usage: home_bench [runs] [templates]      (default 5 runs, 1000 templates)

#include "benchtiming.h"
#include "homepage.h"
#include "homepaths.h"
#include "records/cprojectreader.h"
#include "testpagehost.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

// Shapes in random colours, so each picture compresses like a drawing, not a flat fill.
QImage drawPicture(QRandomGenerator &random)
{
    // Shapes may be placed near the right or bottom edge and run past it; the painter clips them
    // to the 180 x 250 image.
    QImage image(180, 250, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv(random.bounded(360), 40, 245));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int shape = 0; shape < 12; ++shape) {
        painter.setPen(QPen(QColor::fromHsv(random.bounded(360), 200, 120), 1 + random.bounded(4)));
        painter.setBrush(QColor::fromHsv(random.bounded(360), 120 + random.bounded(100), 200, 180));
        const QRect r(
            random.bounded(150), random.bounded(220), 20 + random.bounded(90), 20 + random.bounded(90));
        // Odd-numbered shapes are ellipses and even-numbered ones are rounded rectangles, six of
        // each.
        if (shape % 2)
            painter.drawEllipse(r);
        else
            painter.drawRoundedRect(r, 6, 6);
    }
    return image;
}

void makeTemplates(const QString &dir, int count)
{
    QDir().mkpath(dir);
    // A fixed seed gives the same pictures on every run of the benchmark.
    QRandomGenerator random(7);
    for (int i = 0; i < count; ++i) {
        // Names are zero-padded to four digits, so i = 42 gives "Fixture 0042.tp" with picture
        // "fixture-0042.png".
        const QString name = QStringLiteral("Fixture %1").arg(i, 4, 10, QLatin1Char('0'));
        const QString picture = QStringLiteral("fixture-%1.png").arg(i, 4, 10, QLatin1Char('0'));
        drawPicture(random).save(dir + QLatin1Char('/') + picture);
        QFile file(dir + QLatin1Char('/') + name + QStringLiteral(".tp"));
        file.open(QIODevice::WriteOnly);
        // The template names its picture by file name only, so a reader has to resolve it against
        // the template folder.
        file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Kelvane version=\"1.0\">\n"
                                  "    <Information>\n"
                                  "        <Member property=\"fixtureName\">%1</Member>\n"
                                  "        <Member property=\"Image\">%2</Member>\n"
                                  "    </Information>\n    <Parameter>\n"
                                  "        <Item property=\"airPressure\">30</Item>\n"
                                  "        <Item property=\"pressureHoldTime\">5</Item>\n"
                                  "        <Item property=\"pressureReference\">27</Item>\n"
                                  "        <Item property=\"airVacuum\">-30</Item>\n"
                                  "        <Item property=\"vacuumHoldTime\">5</Item>\n"
                                  "        <Item property=\"vacuumReference\">-27</Item>\n"
                                  "    </Parameter>\n</Kelvane>\n")
                       .arg(name, picture)
                       .toUtf8());
    }
    // One more picture is written after the templates; no template refers to it.
    drawPicture(random).save(dir + QStringLiteral("/blank.png"));
}

// Reads every template and decodes every picture, as plainly as possible.
void baseline(const QString &dir)
{
    // Only *.tp files are listed, so the PNG files do not count as templates here.
    const QFileInfoList files = QDir(dir).entryInfoList({ QStringLiteral("*.tp") }, QDir::Files);
    for (const QFileInfo &info : files) {
        QFile file(info.filePath());
        file.open(QIODevice::ReadOnly);
        CProjectReader reader(&file);
        reader.parse();
        // The picture path is joined to the folder and decoded in full; a missing picture is
        // reported, and the loop still goes on to the next file.
        const QImage picture(dir + QLatin1Char('/') + reader.value(QStringLiteral("image")).toString());
        if (picture.isNull())
            std::fprintf(stderr, "picture missing for %s\n", qPrintable(info.fileName()));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Turning off debug output of the default category keeps logging out of the timed code and the
    // printed figures.
    qputenv("QT_LOGGING_RULES", "default.debug=false");
    QApplication app(argc, argv);
    // A missing, zero or non-numeric argument becomes 1, so at least one run and one template are
    // always used.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;

    QTemporaryDir base;
    // The base folder must be set before templateDir() is asked, so that the templates are written
    // inside the temporary folder.
    HomePaths::setBaseDir(base.path());
    makeTemplates(HomePaths::templateDir(), count);

    TestPageHost host;
    HomePage page(&host);
    page.resize(1152, 676);
    page.show();
    // The first layout and paint happen here, before any timing starts.
    QApplication::processEvents();
    auto *list = page.findChild<QListWidget *>(QStringLiteral("listWidget"));

    const double plain = timeRuns(runs, [&] { baseline(HomePaths::templateDir()); });
    const double refresh = timeRuns(runs, [&] { page.refreshTemplates(QStringLiteral("*")); });
    // Until the operator sees it: the list laid out and its first screen painted.
    const double shown = timeRuns(runs, [&] {
        page.refreshTemplates(QStringLiteral("*"));
        // grab() makes the viewport paint now, so this figure includes layout and the first
        // visible screen.
        list->viewport()->grab();
    });
    // The list should hold one entry more than there are template files; a different count is only
    // reported and does not stop the program.
    if (list->count() != count + 1)
        std::fprintf(stderr, "list holds %d entries, expected %d\n", list->count(), count + 1);

    std::printf("templates: %d, runs: %d (medians)\n", count, runs);
    std::printf("refreshTemplates until the list is filled: %.3f s\n", refresh);
    std::printf("... and laid out with its first screen painted: %.3f s\n", shown);
    std::printf("baseline, read every template and decode every picture: %.3f s (ratio %.2f)\n", plain,
        plain > 0 ? refresh / plain : 0.0);
    return 0;
}
