#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "engine/link.h"
#include "tuning/document.h"

class QWidget;

// What an export says it shows: "<what> of <file>" (or of a new design),
// then the design's frequency, half lengths, spacing and radius, then the
// world it was computed in.
QStringList design_lines(const QString& what, const std::string& file, const Design& design,
                         const Conditions& conditions);

// A plot with lines of text beneath it, as PNG bytes (at the screen's
// pixel ratio) or as SVG, where the text stays text.
QByteArray png_sheet(QWidget& plot, const QStringList& lines);
QByteArray svg_sheet(QWidget& plot, const QString& title, const QStringList& lines);

// The name an export suggests in `folder`: the design's file name without
// its extension (or "new"), what it shows and the frequency, e.g.
// "ten-metre-azimuth-28.500MHz.png"; with "-2", "-3"... before the
// extension while a file of that name is there.
QString export_name(const QString& folder, const std::string& file, const QString& what, double mhz,
                    const QString& extension);
