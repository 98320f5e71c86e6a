#pragma once

#include <QFont>
#include <QMutex>
#include <QString>
#include <QWidget>

// A transient message panel centred over its parent; hides itself after
// `interval` milliseconds.
class CustomWidget : public QWidget
{
    Q_OBJECT
public:
    CustomWidget(const QString &message, int interval, QWidget *parent = nullptr);
    ~CustomWidget() override;

public slots:
    void display();

public:
    Q_INVOKABLE void setMessage(const QString &message);
    Q_INVOKABLE QString message() const;
    Q_INVOKABLE void setInterval(int interval);
    Q_INVOKABLE int interval() const;
    // The font the message is drawn in.
    static QFont messageFont();

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int timerId = 0;
    int interval_;
    QString message_;
    QMutex mutex;
};
