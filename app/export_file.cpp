#include "app/export_file.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QPainter>
#include <QSvgGenerator>
#include <QWidget>

#include "files/whole_file.h"
#include "state/failure.h"

namespace {

// Not QSaveFile, which on this Qt gives the name to a cut or empty file
// when a write fails: the export is made in memory first and then goes
// through the same safe replace as a saved design, which keeps the old file
// on any failure and names the cause.
bool save(const QString& name, QString& error, const QByteArray& content)
{
    try {
        replace_whole_file(QFile::encodeName(name).toStdString(),
                           std::string_view(content.constData(), static_cast<std::size_t>(content.size())));
        return true;
    } catch (const Failure& failure) {
        error = QString::fromStdString(failure.what());
        return false;
    }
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
    QByteArray content;
    QBuffer buffer(&content);
    if (!buffer.open(QIODevice::WriteOnly) || !widget.grab().save(&buffer, "PNG")) {
        error = QStringLiteral("The image could not be made.");
        return false;
    }
    return save(name, error, content);
}

bool write_svg(QWidget& widget, const QString& name, const QString& title, const QString& description,
               QString& error)
{
    QByteArray content;
    QBuffer buffer(&content);
    buffer.open(QIODevice::WriteOnly);
    {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(widget.size());
        svg.setViewBox(QRect(QPoint(0, 0), widget.size()));
        svg.setTitle(title);
        svg.setDescription(description);
        QPainter painter;
        if (!painter.begin(&svg)) {
            error = QStringLiteral("The image could not be made.");
            return false;
        }
        widget.render(&painter);
        if (!painter.end()) {
            error = QStringLiteral("The image could not be made.");
            return false;
        }
    }
    return save(name, error, content);
}

bool write_text(const std::string& text, const QString& name, QString& error)
{
    return save(name, error, QByteArray::fromStdString(text));
}
