/*
 * Shows a translucent message panel centred over its parent. Each call to display restarts one
 * timer and shows the panel, and timerEvent hides the panel when that timer fires, so the panel
 * stays up for interval_ ms after the latest display. setMessage and setInterval only store
 * values: the message is drawn on the next paint, and a new interval applies from the next
 * display.
 */
#include "customwidget.h"

#include <QDebug>
#include <QPainter>
#include <QTimerEvent>

CustomWidget::CustomWidget(const QString &message, int interval, QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint)
    , interval_(interval)
    , message_(message)
{
    resize(300, 100);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::WindowStaysOnTopHint);
    const int w = width();
    const int h = height();
    const int pw = parent ? parent->width() : 0;
    const int ph = parent ? parent->height() : 0;
    // Centres the 300×100 panel on the parent. For a parent of 800×600 it is placed at (250, 250);
    // without a parent it is placed at (-150, -50).
    setGeometry(pw / 2 - w / 2, ph / 2 - h / 2, w, h);
}

CustomWidget::~CustomWidget()
{
    qDebug() << "~CustomWidget";
}

void CustomWidget::display()
{
    QMutexLocker locker(&mutex);
    // A superseded timer would only fire without effect; kill it so it never does.
    if (timerId > 0)
        killTimer(timerId);
    // The timer is coarse, so the hide may come a little after interval_ ms.
    timerId = startTimer(interval_, Qt::CoarseTimer);
    show();
    raise();
    repaint();
}

void CustomWidget::setMessage(const QString &message)
{
    message_ = message;
}

QString CustomWidget::message() const
{
    return message_;
}

void CustomWidget::setInterval(int interval)
{
    interval_ = interval;
}

int CustomWidget::interval() const
{
    return interval_;
}

// Only the latest timer hides the panel. Resetting timerId to 0 keeps display from killing a timer
// that is already gone.
void CustomWidget::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timerId)
        return;
    hide();
    killTimer(timerId);
    timerId = 0;
}

QFont CustomWidget::messageFont()
{
    return QFont(QStringLiteral("Arial Black"), 20, 75, false);
}

void CustomWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // An alpha of 200 leaves the grey fill partly see-through, which the translucent-background
    // attribute allows.
    painter.fillRect(rect(), QColor(128, 128, 128, 200));
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.save();
    painter.setFont(messageFont());
    painter.setPen(QColor(0, 128, 255, 255));
    painter.drawText(rect(), Qt::AlignCenter, message_);
    painter.restore();
}
