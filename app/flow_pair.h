#pragma once

#include <QWidget>

class QBoxLayout;

// Two widgets side by side where the width holds both at their least size,
// else the second below the first: a view that is narrow (a tab beside the
// main window on a small screen) keeps its plots readable and puts its
// figures under them. Its least size is that of the narrow form, so that a
// window it lies in may be made that narrow.
class Flow_Pair : public QWidget {
public:
    // Side by side, the second is `side_width` wide; below, as wide as the first.
    Flow_Pair(QWidget* first, QWidget* second, int side_width, QWidget* parent = nullptr);

    bool side_by_side() const;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The width both need side by side.
    int side_by_side_width() const;
    void turn(int width);

    QWidget* first_;
    QWidget* second_;
    int side_width_;
    QBoxLayout* layout_;
};
