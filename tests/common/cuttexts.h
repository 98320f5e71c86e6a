#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QRegularExpression>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

// The visible buttons and labels of page whose text does not fit in them, each
// with the room it needs and the room it has.
inline QStringList cutTexts(QWidget *page)
{
    QStringList cut;
    const auto report = [&cut](QWidget *w, const QString &text, int needed, int available) {
        if (needed > available)
            cut.append(QStringLiteral("%1 \"%2\": %3 > %4")
                           .arg(w->objectName(), text, QString::number(needed), QString::number(available)));
    };
    for (QLabel *label : page->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(page) || label->text().isEmpty() || label->textFormat() == Qt::RichText
            || Qt::mightBeRichText(label->text()))
            continue;
        if (label->wordWrap()) {
            // Every word within the width, and all the lines within the height.
            for (const QString &word : label->text().split(QRegularExpression(QStringLiteral("\\s+"))))
                report(
                    label, word, label->fontMetrics().horizontalAdvance(word), label->contentsRect().width());
            report(label, label->text(), label->heightForWidth(label->width()), label->height());
            continue;
        }
        const QRect room = label->contentsRect();
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        for (const QString &line : lines)
            report(label, line, label->fontMetrics().horizontalAdvance(line), room.width());
        // Lines are a line spacing apart (which may be less than a line's height).
        const QFontMetrics metrics = label->fontMetrics();
        report(label, label->text(), metrics.height() + metrics.lineSpacing() * int(lines.size() - 1),
            room.height());
    }
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(page) || button->text().isEmpty())
            continue;
        report(button, button->text(), button->sizeHint().width(), button->width());
        report(button, button->text(), button->sizeHint().height(), button->height());
    }
    return cut;
}
