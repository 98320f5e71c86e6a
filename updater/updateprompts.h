#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Every modal dialog the update window opens goes through here, so a test can answer
// it without a modal loop and see what the operator was asked.
class UpdatePrompts
{
public:
    virtual ~UpdatePrompts() = default;

    // Empty when cancelled.
    virtual QString openFileName(
        QWidget *parent, const QString &caption, const QString &dir, const QString &filter);
    // The index of the chosen item, -1 when cancelled.
    virtual int chooseItem(
        QWidget *parent, const QString &title, const QString &label, const QStringList &items);
    // Yes or no; no is the default answer.
    virtual bool confirm(QWidget *parent, const QString &title, const QString &text);
};
