#pragma once

#include <functional>
#include <string>

#include <QString>

class QWidget;

// How a window's exports ask for a file name: (title, suggested name,
// filter), an empty answer for a cancel. Tests replace it.
using File_Chooser = std::function<QString(const QString&, const QString&, const QString&)>;

// Qt's own save dialog over `parent`, as the main window's file dialog is.
File_Chooser save_dialog(QWidget* parent);

// An export, made in memory, replaces the file through replace_whole_file,
// so a write that fails leaves the file that was there; false, with the
// reason in `error`, when it fails.
bool write_text(const std::string& text, const QString& name, QString& error);
