#include "app/file_dialog.h"

#include <QFile>
#include <QFileDialog>

QStringList name_filters(const std::string& filter)
{
    const QStringList pieces = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < pieces.size(); i += 2) {
        QString description = pieces[i];
        QString pattern = pieces[i + 1];
        // "*.*" means every file, also one without a dot in its name.
        if (pattern == QLatin1String("*.*"))
            pattern = QStringLiteral("*");
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString shown = QLatin1Char('(') + pieces[i + 1] + QLatin1Char(')');
        if (description.endsWith(shown))
            description.chop(shown.size());
        filters << description.trimmed() + QStringLiteral(" (") + pattern + QLatin1Char(')');
    }
    return filters;
}

std::optional<std::string> File_Dialog::ask(Mode mode)
{
    QFileDialog dialog(owner_);
    // Qt's own dialog behaves alike on every desktop, and asks no question
    // when a deck is saved over an existing one, unless asked to (Save As).
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !OverwritePrompt);
    if (mode == Mode::save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setWindowTitle(OverwritePrompt ? QStringLiteral("Save As") : QStringLiteral("Save File"));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setWindowTitle(QStringLiteral("Open File"));
    }
    const QStringList filters = name_filters(Filter);
    dialog.setNameFilters(filters);
    if (FilterIndex >= 1 && FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[FilterIndex - 1]);
    if (!InitDir.empty())
        dialog.setDirectory(QString::fromStdString(InitDir));
    if (!FileName.empty())
        dialog.selectFile(QString::fromStdString(FileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QFile::encodeName(dialog.selectedFiles().first()).toStdString();
}
