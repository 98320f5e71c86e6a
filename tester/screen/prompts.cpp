/*
 * Default answers for Prompts: each method opens the matching Qt message box or dialog modally and
 * returns what the operator chose, so a test that overrides these virtual methods replaces every
 * dialog at once.
 */
#include "prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>

void Prompts::information(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

void Prompts::warning(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

void Prompts::critical(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::critical(parent, title, text, QMessageBox::Ok);
}

bool Prompts::question(QWidget *parent, const QString &title, const QString &text)
{
    // Any answer other than Yes, including closing the box, counts as No.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

QString Prompts::saveFileName(QWidget *parent, const QString &caption, const QString &dir,
    const QString &filter, QString *selectedFilter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter);
}

QString Prompts::openFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

bool Prompts::print(QWidget *parent, QPrinter *printer)
{
    // The dialog writes the operator's choices into printer, which the caller then paints on.
    QPrintDialog dialog(printer, parent);
    return dialog.exec() == QDialog::Accepted;
}
