#include "app/export_sheet.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QWidget>

#include "state/numbers.h"

namespace {

QString number(double x) { return QString::fromStdString(show_number(x)); }

constexpr int text_margin = 8;

// The lines' block under a plot `width` wide: its height, and its drawing.
QRect text_block(const QWidget& plot, const QStringList& lines)
{
    const QFontMetrics metrics(plot.font());
    const QRect bounds = metrics.boundingRect(QRect(0, 0, plot.width() - 2 * text_margin, 100000),
                                              Qt::TextWordWrap, lines.join(QLatin1Char('\n')));
    return QRect(text_margin, plot.height() + text_margin, plot.width() - 2 * text_margin, bounds.height());
}

QSize sheet_size(const QWidget& plot, const QStringList& lines)
{
    return QSize(plot.width(), text_block(plot, lines).bottom() + 1 + text_margin);
}

void paint_sheet(QPainter& painter, QWidget& plot, const QStringList& lines)
{
    painter.fillRect(QRect(QPoint(0, 0), sheet_size(plot, lines)), Qt::white);
    plot.render(&painter);
    painter.setPen(Qt::black);
    painter.setFont(plot.font());
    painter.drawText(text_block(plot, lines), Qt::TextWordWrap, lines.join(QLatin1Char('\n')));
}

} // namespace

QStringList design_lines(const QString& what, const std::string& file, const Design& design,
                         const Conditions& conditions)
{
    const QString of = file.empty() ? QStringLiteral("a design not saved")
                                    : QFileInfo(QString::fromStdString(file)).fileName();
    return {QStringLiteral("Halvorn, %1 of %2").arg(what, of),
            QStringLiteral("%1 MHz; half lengths driven %2 m, parasitic %3 m; spacing %4 m; wire radius %5 m")
                .arg(number(design.frequency), number(design.de_half_length), number(design.parasitic_half_length),
                     number(design.spacing), number(design.wire_radius)),
            QString::fromStdString(conditions_words(design, conditions))};
}

QByteArray png_sheet(QWidget& plot, const QStringList& lines)
{
    const qreal ratio = plot.devicePixelRatioF();
    const QSize size = sheet_size(plot, lines);
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    {
        QPainter painter(&image);
        paint_sheet(painter, plot, lines);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray svg_sheet(QWidget& plot, const QString& title, const QStringList& lines)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QSize size = sheet_size(plot, lines);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(title);
    svg.setDescription(lines.join(QLatin1Char('\n')));
    QPainter painter(&svg);
    paint_sheet(painter, plot, lines);
    painter.end();
    return bytes;
}

QString export_name(const QString& folder, const std::string& file, const QString& what, double mhz,
                    const QString& extension)
{
    QString design = QFileInfo(QString::fromStdString(file)).completeBaseName();
    if (design.isEmpty())
        design = QStringLiteral("new");
    const QString stem = design + QLatin1Char('-') + what + QLatin1Char('-') + QString::number(mhz, 'f', 3) +
                         QStringLiteral("MHz");
    const QDir dir(folder);
    QString name = stem + QLatin1Char('.') + extension;
    for (int n = 2; dir.exists(name); ++n)
        name = stem + QLatin1Char('-') + QString::number(n) + QLatin1Char('.') + extension;
    return dir.filePath(name);
}
