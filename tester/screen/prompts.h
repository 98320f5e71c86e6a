#pragma once

#include <QString>

class QPrinter;
class QWidget;

// Every modal box and file dialog the pages show goes through here, so a test
// can answer them and read what the operator would have been told.
class Prompts
{
public:
    virtual ~Prompts() = default;

    virtual void information(QWidget *parent, const QString &title, const QString &text);
    virtual void warning(QWidget *parent, const QString &title, const QString &text);
    virtual void critical(QWidget *parent, const QString &title, const QString &text);
    // A yes/no question; true when the operator answers Yes. No is the default
    // button, so a stray Enter keeps things as they are.
    virtual bool question(QWidget *parent, const QString &title, const QString &text);

    // An empty text when the operator cancels. selectedFilter, when given,
    // receives the filter the operator chose.
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
        const QString &filter, QString *selectedFilter = nullptr);
    virtual QString openFileName(
        QWidget *parent, const QString &caption, const QString &dir, const QString &filter);
    // The system's print dialog for printer; true when the operator chose to print.
    virtual bool print(QWidget *parent, QPrinter *printer);
};
