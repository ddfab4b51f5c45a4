#pragma once

#include <vector>

#include <QPixmap>
#include <QProxyStyle>

// The style of the main window's boxes. While a command runs, nothing of a
// box but its text changes, yet the style strokes the box's antialiased frame
// anew at every repaint, at more cost than the text; so for the command's
// length a box's panel is drawn once per size and state and then copied.
class Box_Style : public QProxyStyle {
public:
    explicit Box_Style(QObject* parent);

    // Keeps panels from now on; false drops them and draws as the style does.
    void keep_panels(bool keep);
    int panels_kept() const { return static_cast<int>(panels_.size()); }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    // What a panel's drawing depends on.
    struct Look {
        int width, height;
        unsigned state;
        qint64 palette;
        QRgb background;
        qreal ratio;
        int line_width, mid_line_width;
        unsigned features;
        int direction;
        bool operator==(const Look&) const = default;
    };
    bool keep_ = false;
    // A dozen boxes at most: a list is searched faster than a key is built.
    mutable std::vector<std::pair<Look, QPixmap>> panels_;
};
