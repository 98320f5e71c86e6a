/*
 * Lays its parts out left to right with Gap between them, starting a new line whenever the next
 * part would pass the width. arrange both measures and, when asked, places, so heightForWidth, the
 * minimum height and the actual layout all agree.
 */
#include "statusstrip.h"

#include <QResizeEvent>

#include <algorithm>

StatusStrip::StatusStrip(QWidget *parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Height for width lets the status bar give the strip more lines as it narrows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void StatusStrip::addPart(QWidget *part)
{
    part->setParent(this);
    parts.append(part);
    partsChanged();
}

void StatusStrip::partsChanged()
{
    const int height = arrange(width(), true);
    // The status bar takes the lines the parts need now.
    if (height != minimumHeight())
        setMinimumHeight(height);
    updateGeometry();
}

int StatusStrip::arrange(int width, bool place) const
{
    int x = 0, y = 0, line = 0;
    for (QWidget *part : parts) {
        if (part->isHidden())
            continue;
        const QSize hint = part->sizeHint();
        // x > 0 keeps an overwide first part on line one instead of wrapping before it. Example:
        // width 100, hints 60 and 60: the second starts at 76 and would end at 136, so it moves to
        // the next line.
        if (x > 0 && x + hint.width() > width) {
            x = 0;
            y += line;
            line = 0;
        }
        if (place)
            part->setGeometry(x, y, std::min(hint.width(), std::max(width, 1)), hint.height());
        x += hint.width() + Gap;
        line = std::max(line, hint.height());
    }
    return y + line;
}

QSize StatusStrip::sizeHint() const
{
    int width = 0, height = 0;
    for (QWidget *part : parts)
        if (!part->isHidden()) {
            width += part->sizeHint().width() + Gap;
            height = std::max(height, part->sizeHint().height());
        }
    return QSize(width, height);
}

QSize StatusStrip::minimumSizeHint() const
{
    // One part a line at the narrowest.
    int width = 0;
    for (QWidget *part : parts)
        if (!part->isHidden())
            width = std::max(width, part->sizeHint().width());
    return QSize(width, arrange(width, false));
}

int StatusStrip::heightForWidth(int width) const
{
    return arrange(width, false);
}

void StatusStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int height = arrange(event->size().width(), true);
    if (height != minimumHeight())
        setMinimumHeight(height);
}
