#pragma once

#include <QLabel>
#include <QWidget>

// The About window, also the splash window of the first 1.5 seconds.
class About_Form : public QWidget {
    Q_OBJECT
public:
    About_Form();
    QLabel* label() const { return label_; }

    // The text of its label: name, version, description and credits.
    static QString about_text();

private:
    QLabel* label_;
};
