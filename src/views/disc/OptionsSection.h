#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QVBoxLayout;

namespace ripwell {

// The title above a group of options: subheadline, semibold, in the secondary colour.
class OptionsHeader : public QLabel {
    Q_OBJECT

public:
    explicit OptionsHeader(const QString &title, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateColor();
};

// One group of the options panel: a header and rows, each a label on the leading side and its
// control or value on the trailing side. Sections never collapse. A footer note may follow the
// rows (the panel's "MP3 Tags" and "Ripping" sections have one).
class OptionsSection : public QWidget {
    Q_OBJECT

public:
    explicit OptionsSection(const QString &title, QWidget *parent = nullptr);

    QString title() const;

    // Adds a labelled row; the label becomes the control's accessible name when it has none.
    // Returns the label.
    QLabel *addRow(const QString &label, QWidget *field);
    // Adds a row that spans the whole width (a slider with its captions, a note).
    void addWideRow(QWidget *widget);
    // A note in the caption font and the secondary colour, as a row of its own.
    QLabel *addNote(const QString &text);
    // The note under the section's rows.
    QLabel *setFooter(const QString &text);

    QFormLayout *form() const { return m_form; }

    // A caption-sized secondary-colour label, shared by notes and footers.
    static QLabel *makeNote(const QString &text, QWidget *parent);
    // A pop-up as wide as its longest item where the panel has room, narrower (its text elided)
    // where it hasn't.
    // Its whole choice is then its tooltip, and what a screen reader reads as its value.
    static QComboBox *makeCombo(QWidget *parent);
    // A check box whose text shortens with "…" where the panel has no room for it, whole as its
    // tooltip and accessible name.
    static QCheckBox *makeToggle(const QString &text, QWidget *parent);

private:
    OptionsHeader *m_header;
    QWidget *m_box;
    QFormLayout *m_form;
    QVBoxLayout *m_layout;
    QLabel *m_footer = nullptr;
};

} // namespace ripwell
