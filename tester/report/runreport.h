#pragma once

#include "testresult.h"

#include <QCoreApplication>
#include <QRectF>
#include <QString>

class QPagedPaintDevice;
class QPainter;

// The one-page report of a finished run, to put in the box with the part:
// fixture, serial number, verdict, leak rates, the template's values, the
// curve with its reference lines, operator, bench, port, start and end, and
// the program's version. Painted as text and lines, so the PDF's words can
// be searched and copied. The same page goes to a PDF file or a printer.
class RunReport
{
    Q_DECLARE_TR_FUNCTIONS(RunReport)
public:
    explicit RunReport(const TestResult &result);

    // Paints the page on a device a painter is open on (a PDF, a printer):
    // one page, scaled to the device's page.
    void paint(QPainter &painter, QPagedPaintDevice &device) const;
    // Writes an A4 PDF; false with the reason when it could not be written.
    // An existing file is replaced only once the new one is whole.
    bool writePdf(const QString &fileName, QString *error = nullptr) const;

    // The verdict as the report states it: a run without one says why.
    QString verdictText() const;
    // "<serial>_<yyyyMMdd-hhmmss>.pdf" by the run's local start time; a run
    // without a serial is named by its fixture.
    static QString fileNameFor(const TestResult &result);

private:
    // Draws in points on an A4-sized page of the given size.
    void paintPage(QPainter &painter, const QSizeF &page) const;
    void paintCurve(QPainter &painter, const QRectF &area) const;

    TestResult run;
};
