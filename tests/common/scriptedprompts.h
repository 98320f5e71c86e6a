#pragma once

#include "prompts.h"

#include <QList>
#include <QPrinter>
#include <QString>
#include <QStringList>

#include <functional>

// Answers the pages' dialogs from a script and records every box shown.
class ScriptedPrompts : public Prompts
{
public:
    struct Box {
        QString kind; // "information", "warning", "critical" or "question"
        QString title;
        QString text;
    };

    QList<Box> boxes;
    // File dialogs take their answers from the front of these lists; an empty
    // list answers as a cancelled dialog.
    QStringList saveAnswers;
    QStringList saveFilters; // the filter "chosen" with each save answer
    QStringList openAnswers;
    QStringList dialogCaptions;
    QStringList dialogDirs; // the start path each file dialog was given
    // Questions take their answers from the front; an empty list answers No.
    QList<bool> questionAnswers;
    // Each print dialog answers from the front; an empty list answers as
    // cancelled. An answer given prints into printFile, a PDF, as a print
    // dialog set to "print to file" does.
    QList<bool> printAnswers;
    QString printFile;
    int printDialogs = 0;
    // Runs while a file dialog is "open", as the operator's time in a real one.
    std::function<void()> whileOpen;

    void information(QWidget *, const QString &title, const QString &text) override
    {
        boxes.append({ QStringLiteral("information"), title, text });
    }
    void warning(QWidget *, const QString &title, const QString &text) override
    {
        boxes.append({ QStringLiteral("warning"), title, text });
    }
    void critical(QWidget *, const QString &title, const QString &text) override
    {
        boxes.append({ QStringLiteral("critical"), title, text });
    }
    bool question(QWidget *, const QString &title, const QString &text) override
    {
        boxes.append({ QStringLiteral("question"), title, text });
        return !questionAnswers.isEmpty() && questionAnswers.takeFirst();
    }
    QString saveFileName(QWidget *, const QString &caption, const QString &dir, const QString &,
        QString *selectedFilter) override
    {
        dialogCaptions.append(caption);
        dialogDirs.append(dir);
        if (whileOpen)
            whileOpen();
        const QString filter = saveFilters.isEmpty() ? QString() : saveFilters.takeFirst();
        if (selectedFilter)
            *selectedFilter = filter;
        return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
    }
    bool print(QWidget *, QPrinter *printer) override
    {
        ++printDialogs;
        if (printAnswers.isEmpty() || !printAnswers.takeFirst())
            return false;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(printFile);
        return true;
    }
    QString openFileName(QWidget *, const QString &caption, const QString &, const QString &) override
    {
        dialogCaptions.append(caption);
        return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
    }
};
