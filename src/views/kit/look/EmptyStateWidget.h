#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QHBoxLayout;

namespace ripwell {

// The panel shown where content is missing: a large symbol, a bold title, a description in the
// secondary colour and optional buttons, centred in the space it is given. Title and description
// are plain text (a description may be a service's error message).
class EmptyStateWidget : public QWidget {
    Q_OBJECT

public:
    explicit EmptyStateWidget(QWidget *parent = nullptr);
    EmptyStateWidget(const QString &symbol, const QString &title, const QString &description,
                     QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    QString symbol() const { return m_symbol; }
    void setTitle(const QString &title);
    QString title() const;
    void setDescription(const QString &description);
    QString description() const;

    // Adds a button under the description; `onClicked` runs when it is pressed.
    QPushButton *addButton(const QString &text, std::function<void()> onClicked);
    void clearButtons();

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateSymbol();
    void updateColors();

    QString m_symbol;
    QLabel *m_symbolLabel;
    QLabel *m_title;
    QLabel *m_description;
    QWidget *m_buttonRow;
    QHBoxLayout *m_buttons;
};

} // namespace ripwell
