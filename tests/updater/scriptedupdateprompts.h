#pragma once

#include "updateprompts.h"

#include <QList>
#include <QStringList>

#include <functional>

// Answers the update window's dialogs from a script and records what was asked.
class ScriptedUpdatePrompts : public UpdatePrompts
{
public:
    QStringList openAnswers; // an empty list answers as a cancelled dialog
    QList<int> itemAnswers; // -1, or none left: cancelled
    QList<bool> confirmAnswers; // none left: no
    QStringList asked; // caption or title of every dialog, in order
    QStringList openArguments; // dir and filter of the last file dialog
    QStringList offeredItems; // of the last choice

    QString openFileName(
        QWidget *, const QString &caption, const QString &dir, const QString &filter) override
    {
        asked.append(caption);
        openArguments = QStringList { dir, filter };
        return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
    }
    int chooseItem(QWidget *, const QString &title, const QString &, const QStringList &items) override
    {
        asked.append(title);
        offeredItems = items;
        return itemAnswers.isEmpty() ? -1 : itemAnswers.takeFirst();
    }
    bool confirm(QWidget *, const QString &title, const QString &) override
    {
        asked.append(title);
        return !confirmAnswers.isEmpty() && confirmAnswers.takeFirst();
    }
};
