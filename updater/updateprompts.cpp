/*
 * Shows the real modal dialogs behind UpdatePrompts, each reduced to a plain return value.
 */
#include "updateprompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

QString UpdatePrompts::openFileName(
    QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

int UpdatePrompts::chooseItem(
    QWidget *parent, const QString &title, const QString &label, const QStringList &items)
{
    bool ok = false;
    const QString item = QInputDialog::getItem(parent, title, label, items, 0, false, &ok);
    // The list cannot be edited, so the text is one of the items. A duplicated item gives its
    // first index.
    return ok ? items.indexOf(item) : -1;
}

bool UpdatePrompts::confirm(QWidget *parent, const QString &title, const QString &text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}
