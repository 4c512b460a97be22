#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace ripwell {

// A spinning progress wheel for waits of unknown length. It turns only while it is visible and
// animations are on; otherwise it is drawn standing still.
class BusyIndicator : public QWidget {
    Q_OBJECT

public:
    enum class Size { Small, Regular };

    explicit BusyIndicator(Size size = Size::Regular, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Size m_size;
    int m_step = 0;
    int m_timer = 0;
};

// A wheel with a line of text under it, centred in the space it is given ("Searching
// MusicBrainz…").
class BusyPanel : public QWidget {
    Q_OBJECT

public:
    explicit BusyPanel(const QString &text, QWidget *parent = nullptr);

    QString text() const;

private:
    QLabel *m_label;
};

} // namespace ripwell
