#pragma once

#include <QChar>
#include <QString>

// The words the pattern views write their figures in, the same in each.

// A number's minus signs as the typographic minus.
inline QString minus(QString text) { return text.replace(QLatin1Char('-'), QChar(0x2212)); }
// A gain to hundredths, as the engine prints it.
inline QString gain_text(double db) { return minus(QString::number(db, 'f', 2)) + QStringLiteral(" dBi"); }
// An angle of a cut or a sphere, whole or half degrees as it gives them.
inline QString degrees(double angle) { return minus(QString::number(angle)) + QChar(0x00B0); }
