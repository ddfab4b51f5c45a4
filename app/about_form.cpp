#include "app/about_form.h"

#include <filesystem>
#include <string>

#include <QMouseEvent>

#include "app/twips.h"
#include "engine/runner.h"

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

QString About_Form::about_text(const QString& engine)
{
    return QStringLiteral("\nHalvorn\nVersion 1.1 Beta\n") + engine +
           QStringLiteral("  2 Element Yagi Optimization Tool\n") + QString(15, QLatin1Char(' ')) +
           QStringLiteral("\nWritten by\nThe Halvorn developers\nHalvorn project\n");
}

QString About_Form::engine_name()
{
    // Found as every evaluation finds it, so the window names the engine
    // that computes.
    const std::string found = Engine_Runner::find_engine();
    if (found.empty())
        return QStringLiteral("(no engine)");
    const std::string name = std::filesystem::path(found).filename().string();
    return name == "nec2++" ? QStringLiteral("NEC2++") : QString::fromStdString(name);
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
    label_->setText(about_text(engine_name()));
}
