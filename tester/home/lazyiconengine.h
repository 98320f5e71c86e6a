#pragma once

#include <QIcon>
#include <QIconEngine>
#include <QSize>
#include <QString>

// An icon that decodes its picture file the first time it is drawn. A list of
// a thousand templates then fills without decoding a thousand pictures the
// operator does not see yet; laying the list out reads only image headers.
class LazyIconEngine : public QIconEngine
{
public:
    explicit LazyIconEngine(const QString &fileName);

    static QIcon icon(const QString &fileName) { return QIcon(new LazyIconEngine(fileName)); }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QString key() const override;
    void virtual_hook(int id, void *data) override;

private:
    const QIcon &loaded();
    QSize pictureSize();

    QString fileName;
    QIcon picture;
    bool decoded = false;
    QSize headerSize;
    bool headerRead = false;
};
