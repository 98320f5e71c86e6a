#pragma once

#include <QList>
#include <QWidget>

// The parts of the status bar side by side, wrapped onto another line where
// the window is too narrow for them all, so that no part is cut off.
class StatusStrip : public QWidget
{
    Q_OBJECT
public:
    explicit StatusStrip(QWidget *parent = nullptr);

    void addPart(QWidget *part);
    // A part's text or visibility changed: lay the parts out again.
    void partsChanged();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Places the visible parts within width (when place is set); returns the height they take.
    int arrange(int width, bool place) const;

    QList<QWidget *> parts;
    static constexpr int Gap = 16;
};
