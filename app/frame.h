#pragma once

#include <QGroupBox>

// A frame with its caption set into its top edge, so that the controls
// placed just below the caption stay clear of the frame's border.
class Frame : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};
