#include "app/export_file.h"

#include <QFile>
#include <QFileDialog>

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

bool write_text(const std::string& text, const QString& name, QString& error)
{
    return save(name, error, QByteArray::fromStdString(text));
}
