#include "app/about_form.h"

#include <QMouseEvent>

#include "app/twips.h"

namespace {

// The label closes the window when it is clicked.
class Click_Label : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            window()->close();
    }
};

} // namespace

QString About_Form::about_text()
{
    return QStringLiteral("\nHalvorn\nVersion 1.1 Beta\nNEC2++  2 Element Yagi Optimization Tool\n") +
           QString(15, QLatin1Char(' ')) +
           QStringLiteral("\nWritten by\nThe Halvorn developers\nHalvorn project\n");
}

About_Form::About_Form()
{
    setObjectName(QStringLiteral("About_Form"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("About Halvorn"));
    QFont window_font(QStringLiteral("Times New Roman"));
    window_font.setPointSizeF(14.25);
    setFont(window_font);

    const Twips t(this);
    setFixedSize(t.size(4260, 2025));

    label_ = new Click_Label(this);
    label_->setObjectName(QStringLiteral("Label1"));
    label_->setGeometry(t.rect(120, 120, 3975, 1695));
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont label_font(QStringLiteral("Microsoft Sans Serif"));
    label_font.setPointSizeF(8.25);
    label_font.setBold(true);
    label_->setFont(label_font);

    // The load steps: centred, then the text.
    centre_on_screen(this);
    label_->setText(about_text());
}
