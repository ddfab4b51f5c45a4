#pragma once

#include <QLabel>
#include <QWidget>

// The About window, also the splash window of the first 1.5 seconds.
class About_Form : public QWidget {
    Q_OBJECT
public:
    About_Form();
    QLabel* label() const { return label_; }

    // The text of its label: name, version, the description naming the
    // engine that runs the designs, and credits.
    static QString about_text(const QString& engine = QStringLiteral("NEC2++"));
    // That engine as the description names it: "NEC2++" when a nec2++ is on
    // the search path, else "nec2c" when Debian's nec2c is, else "(no
    // engine)" (the first command's message then says what to install).
    static QString engine_name();

private:
    QLabel* label_;
};
