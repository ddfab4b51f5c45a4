#pragma once

#include <QWidget>

class QBoxLayout;

// A main widget and a side panel side by side where the width holds both
// at their least size, else the one above the other: a view that is narrow
// (a tab beside the main window on a small screen) keeps its plots readable
// with its figures or controls under or over them. Its least size is that
// of the narrow form, so that a window it lies in may be made that narrow.
class Flow_Pair : public QWidget {
public:
    enum class Side { after, before };
    // Side by side, the panel is `side_width` wide, after (right of) the
    // main widget or before it; one above the other, in the same order, as
    // wide as the main widget, as high as it asks, or where `side_share` is
    // above 0, that share of the height against the main widget's 3.
    Flow_Pair(QWidget* main, QWidget* side, int side_width, Side where = Side::after, int side_share = 0);

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The width both need side by side.
    int side_by_side_width() const;
    void turn(int width);

    QWidget* main_;
    QWidget* side_;
    int side_width_;
    int side_share_;
    QBoxLayout* layout_;
};
