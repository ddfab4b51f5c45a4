#pragma once

#include <QRect>
#include <QWidget>

// Window geometry is given in twips, 1440 to the inch. It is turned into
// pixels with the screen's logical resolution, so that the windows keep their
// proportions on a screen of any density.
class Twips {
public:
    explicit Twips(const QWidget* on);
    // A rectangle given by its left, top, width and height in twips.
    QRect rect(int left, int top, int width, int height) const;
    QSize size(int width, int height) const;
    double x_twips(int px) const { return px / x_; }
    double y_twips(int px) const { return px / y_; }
    int x_px(double twips) const;
    int y_px(double twips) const;

private:
    double x_;  // pixels per twip
    double y_;
};

// Centres a window on its screen: its outer size, frame, caption and menu
// bar included, against the whole display, computed in twips with fractions.
void centre_on_screen(QWidget* window);
