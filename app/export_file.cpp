#include "app/export_file.h"

#include <QFileDialog>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QWidget>

namespace {

// Opens `file`, lets `write` fill it and commits it; the reason on failure.
bool save(const QString& name, QString& error, const std::function<bool(QSaveFile&)>& write)
{
    QSaveFile file(name);
    if (file.open(QIODevice::WriteOnly) && write(file) && file.commit())
        return true;
    error = file.errorString();
    return false;
}

} // namespace

File_Chooser save_dialog(QWidget* parent)
{
    return [parent](const QString& title, const QString& name, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, title, name, filter, nullptr, QFileDialog::DontUseNativeDialog);
    };
}

bool write_png(QWidget& widget, const QString& name, QString& error)
{
    return save(name, error, [&](QSaveFile& file) { return widget.grab().save(&file, "PNG"); });
}

bool write_svg(QWidget& widget, const QString& name, const QString& title, const QString& description,
               QString& error)
{
    return save(name, error, [&](QSaveFile& file) {
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(widget.size());
        svg.setViewBox(QRect(QPoint(0, 0), widget.size()));
        svg.setTitle(title);
        svg.setDescription(description);
        QPainter painter;
        if (!painter.begin(&svg))
            return false;
        widget.render(&painter);
        return painter.end();
    });
}

bool write_text(const std::string& text, const QString& name, QString& error)
{
    return save(name, error, [&](QSaveFile& file) {
        return file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
    });
}
