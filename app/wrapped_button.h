#pragma once

#include <QPushButton>

// A push button whose caption wraps onto further lines when it is wider
// than the button, as the three narrow buttons of the main window need.
class Wrapped_Button : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};
