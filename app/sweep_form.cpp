#include "app/sweep_form.h"

#include <algorithm>
#include <tuple>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <memory>

#include <QChart>
#include <QFileDialog>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QChartView>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QTextDocumentFragment>
#include <QValueAxis>
#include <QVBoxLayout>

#include "app/export_file.h"
#include "app/export_sheet.h"
#include "app/smith_chart.h"
#include "app/zoom_plot.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "tuning/height.h"

namespace {

const QColor swr_colour(31, 119, 180);
const QColor resistance_colour(44, 160, 44);
const QColor reactance_colour(214, 39, 40);
const QColor gain_colour(31, 119, 180);
const QColor fb_colour(148, 103, 189);
const QColor marker_colour(90, 90, 90);
const QColor limit_colour(214, 39, 40);
const QColor matched_colour(255, 127, 14);
const QColor measured_colour(23, 190, 207);
const QColor fitted_colour(140, 86, 75);

// SWR above this is drawn at it: the plot clips it, and a line to infinity
// would not be drawn at all.
constexpr double swr_drawn_max = 1000;

// The charts' own margin, to which align_plots adds what the labels of a
// narrower axis leave free.
constexpr int chart_margin = 4;

// A sweep plot's least height, and the lowest one's, which has the
// frequencies and their title under it: below these Qt Charts squeezes its
// labels and cuts them to "...".
constexpr int plot_least_height = 150;
constexpr int lowest_plot_least_height = 190;

QChart* new_chart(const QString& y_title)
{
    auto* chart = new QChart();
    chart->legend()->setAlignment(Qt::AlignTop);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(chart_margin, chart_margin, chart_margin, chart_margin));
    auto* x = new QValueAxis(chart);
    auto* y = new QValueAxis(chart);
    y->setTitleText(y_title);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    return chart;
}

QValueAxis* x_axis(QChart* chart) { return static_cast<QValueAxis*>(chart->axes(Qt::Horizontal).first()); }
QValueAxis* y_axis(QChart* chart) { return static_cast<QValueAxis*>(chart->axes(Qt::Vertical).first()); }

QLineSeries* add_line(QChart* chart, const QString& name, QColor colour, qreal width, Qt::PenStyle style,
                      bool in_legend)
{
    auto* series = new QLineSeries();
    series->setName(name);
    QPen pen(colour, width, style);
    series->setPen(pen);
    chart->addSeries(series);
    series->attachAxis(x_axis(chart));
    series->attachAxis(y_axis(chart));
    for (QLegendMarker* marker : chart->legend()->markers(series))
        marker->setVisible(in_legend);
    return series;
}

// The range of the current (and previous) values, widened by a margin; the
// plot brings it to round numbers.
void fit_range(Zoom_Plot& plot, const std::optional<Sweep>& current, const std::optional<Sweep>& previous,
               std::initializer_list<double (*)(const Sweep_Point&)> values)
{
    double low = INFINITY;
    double high = -INFINITY;
    for (const auto* sweep : {&current, &previous})
        if (*sweep)
            for (const Sweep_Point& p : (*sweep)->points)
                for (const auto v : values) {
                    const double y = v(p);
                    if (std::isfinite(y)) {
                        low = std::min(low, y);
                        high = std::max(high, y);
                    }
                }
    if (!std::isfinite(low)) {
        low = 0;
        high = 1;
    }
    const double pad = std::max((high - low) * 0.05, 0.5);
    plot.set_home(Qt::Vertical, low - pad, high + pad, true);
}

// The SWR from 1, the top rounded up, at least to 3 so that 2:1 stands
// out, at most 9 where the curve is of no more use.
double swr_top(std::initializer_list<const QList<QPointF>*> curves)
{
    double top = 3;
    for (const QList<QPointF>* curve : curves)
        for (const QPointF& p : *curve)
            if (std::isfinite(p.y()))
                top = std::max(top, std::ceil(p.y()));
    return std::min(top, 9.0);
}

// The frequency axis: the band exactly, with ticks at round frequencies
// inside it, labelled and titled on the lowest plot alone.
void set_band(Zoom_Plot& plot, double start, double stop, bool labels)
{
    QValueAxis* axis = static_cast<QValueAxis*>(plot.chart()->axes(Qt::Horizontal).first());
    if (axis->labelsVisible() != labels)
        axis->setLabelsVisible(labels);
    const QString title = labels ? QStringLiteral("Frequency (MHz)") : QString();
    if (axis->titleText() != title)
        axis->setTitleText(title);
    plot.set_home(Qt::Horizontal, start, stop, false);
}

double swr_drawn(const Sweep_Point& p) { return std::min(p.swr, swr_drawn_max); }
double resistance_of(const Sweep_Point& p) { return p.resistance; }
double reactance_of(const Sweep_Point& p) { return p.reactance; }
double forward_gain_of(const Sweep_Point& p) { return p.forward_gain; }
double front_to_back_of(const Sweep_Point& p) { return p.front_to_back; }

// A curve's stretches between the points the engine could not compute.
std::vector<QList<QPointF>> segments_of(const std::optional<Sweep>& sweep, double (*value)(const Sweep_Point&))
{
    std::vector<QList<QPointF>> segments(1);
    if (sweep)
        for (const Sweep_Point& p : sweep->points) {
            const double y = value(p);
            if (std::isnan(y)) {
                if (!segments.back().isEmpty())
                    segments.emplace_back();
            } else {
                segments.back().append(QPointF(p.frequency, y));
            }
        }
    if (segments.size() > 1 && segments.back().isEmpty())
        segments.pop_back();
    return segments;
}

// The segments into a curve's first series and as many more as it needs,
// drawn with its pen and without a legend entry.
void show_segments(QChart* chart, QLineSeries* first, std::vector<QLineSeries*>& more,
                   const std::vector<QList<QPointF>>& segments)
{
    first->replace(segments.front());
    for (QLineSeries* s : more) {
        chart->removeSeries(s);
        delete s;
    }
    more.clear();
    for (std::size_t i = 1; i < segments.size(); ++i) {
        QLineSeries* s = add_line(chart, first->name(), first->pen().color(), first->pen().widthF(), first->pen().style(), false);
        s->replace(segments[i]);
        more.push_back(s);
    }
}

QString text_of(const std::string& s) { return QString::fromStdString(s); }

} // namespace

Sweep_Form::Sweep_Form(Document& document, QWidget* owner)
    : View_Form(document, QStringLiteral("The band sweep failed: %1. Try Refresh once more."), owner)
{
    setObjectName(QStringLiteral("Sweep_Form"));
    setWindowTitle(QStringLiteral("Band sweep - Halvorn"));

    start_ = new QLineEdit(this);
    stop_ = new QLineEdit(this);
    points_ = new QLineEdit(QString::number(default_points), this);
    refresh_ = new QPushButton(QStringLiteral("Refresh"), this);
    csv_ = new QPushButton(QStringLiteral("Export CSV..."), this);
    png_ = new QPushButton(QStringLiteral("Export PNG..."), this);
    svg_ = new QPushButton(QStringLiteral("Export SVG..."), this);
    refresh_->setObjectName(QStringLiteral("refresh"));
    start_->setObjectName(QStringLiteral("start"));
    stop_->setObjectName(QStringLiteral("stop"));
    points_->setObjectName(QStringLiteral("points"));
    const std::pair<const char*, QWidget*> inputs[] = {{"Start MHz", start_}, {"Stop MHz", stop_}, {"Points", points_}};

    auto* input_row = new QHBoxLayout();
    for (const auto& [caption, edit] : inputs) {
        auto* label = new QLabel(QString::fromLatin1(caption), this);
        label->setBuddy(edit);
        // Room for the longest value a box usually holds ("14.3500",
        // "1001"), whole, in any font and scale.
        const QString longest = edit == points_ ? QStringLiteral("00000") : QStringLiteral("000.0000");
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(longest) + 14);
        edit->setMaximumWidth(std::max(90, edit->minimumWidth()));
        input_row->addWidget(label);
        input_row->addWidget(edit);
        input_row->addSpacing(8);
    }
    input_row->addWidget(refresh_);
    input_row->addStretch(1);
    // The exports and the hairpin on a row of their own, so that the
    // window can be narrow enough to leave the main window in sight.
    auto* match_row = new QHBoxLayout();
    // Tab goes along each row in turn.
    QWidget* const order[] = {start_, stop_, points_, refresh_, csv_, png_, svg_};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    figures_ = new QLabel(this);
    figures_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Long lines (through a match) wrap rather than widen the window off the screen.
    figures_->setWordWrap(true);
    note_ = new QLabel(this);
    note_->setWordWrap(true);

    plots_ = new QWidget(this);
    auto* plot_column = new QVBoxLayout(plots_);
    plot_column->setContentsMargins(0, 0, 0, 0);
    plot_column->setSpacing(0);
    const QString y_titles[] = {QStringLiteral("SWR"), QStringLiteral("ohms"),
                                QStringLiteral("dBi, dB")};
    for (int i = 0; i < 3; ++i) {
        views_[i] = new Zoom_Plot(new_chart(y_titles[i]), plots_);
        views_[i]->setObjectName(QStringLiteral("plot_%1").arg(i));
        views_[i]->setMinimumHeight(i == 2 ? lowest_plot_least_height : plot_least_height);
        connect(views_[i], &Zoom_Plot::resized, this, &Sweep_Form::align_plots);
        // The three share the band: a zoom along it on one is a zoom on all.
        connect(views_[i], &Zoom_Plot::zoom_changed, this, [this, i] {
            for (Zoom_Plot* other : views_)
                if (other != views_[i])
                    other->set_zoom(Qt::Horizontal, views_[i]->zoom(Qt::Horizontal));
            align_plots();
            show_zoom();
        });
        plot_column->addWidget(views_[i], i == 2 ? 6 : 5);
    }

    // The series stay for the window's life; a recompute replaces their
    // points, which costs far less than new series would. The faint curve of
    // the sweep before lies under the current one and has no legend entry.
    const struct {
        int chart;
        const char* name;
        QColor colour;
        double (*value)(const Sweep_Point&);
    } curves[] = {
        {0, "SWR", swr_colour, swr_drawn},
        {1, "R (ohms)", resistance_colour, resistance_of},
        {1, "X (ohms)", reactance_colour, reactance_of},
        {2, "Forward gain (dBi)", gain_colour, forward_gain_of},
        {2, "F/B (dB)", fb_colour, front_to_back_of},
    };
    for (const auto& c : curves) {
        QColor faint = c.colour;
        faint.setAlpha(70);
        const QString name = QString::fromLatin1(c.name);
        QLineSeries* before = add_line(chart(c.chart), name, faint, 1.5, Qt::SolidLine, false);
        curves_.push_back({add_line(chart(c.chart), name, c.colour, 2.5, Qt::SolidLine, true), before, c.value});
    }
    limit_ = add_line(chart(0), QStringLiteral("2:1"), limit_colour, 1.5, Qt::DashLine, true);
    for (int i = 0; i < 3; ++i)
        marks_[i] = add_line(chart(i), QString(), marker_colour, 1.5, Qt::DashLine, i == 0);
    // The SWR through the match and a measured file's join the SWR plot
    // once there is one (draw_match).
    matched_curve_ = new QLineSeries(this);
    matched_curve_->setPen(QPen(matched_colour, 2.5));
    measured_curve_ = new QLineSeries(this);
    measured_curve_->setPen(QPen(measured_colour, 2, Qt::DotLine));

    message_ = new_failure_page();
    stack_ = new QStackedWidget(this);
    tabs_ = new QTabWidget(this);
    // On a screen too low for the three plots at their least height, and
    // the lines above them, the plots scroll rather than leave the screen.
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(plots_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(240);
    tabs_->addTab(scroll, QStringLiteral("Plots"));
    smith_ = new Smith_Chart(this);
    tabs_->addTab(smith_, QStringLiteral("Smith chart"));
    build_fit_tab();
    stack_->addWidget(tabs_);
    stack_->addWidget(message_);

    auto* column = new QVBoxLayout(this);
    column->addLayout(input_row);
    column->addWidget(conditions_bar());
    column->addLayout(match_row);
    build_match_row(match_row, column);
    reset_zoom_ = new QPushButton(QStringLiteral("Reset zoom"), this);
    reset_zoom_->setObjectName(QStringLiteral("reset_zoom"));
    reset_zoom_->setAutoDefault(false);
    reset_zoom_->setEnabled(false);
    match_row->addWidget(reset_zoom_);
    match_row->addStretch(1);
    for (QPushButton* b : {csv_, png_, svg_})
        match_row->addWidget(b);
    column->addWidget(stale_bar());
    column->addWidget(figures_);
    column->addWidget(stack_, 1);
    column->addWidget(job_bar());
    column->addWidget(note_);

    for (QLineEdit* edit : {start_, stop_})
        connect(edit, &QLineEdit::textEdited, this, [this] { follow_band_ = false; });
    for (QLineEdit* edit : {start_, stop_, points_})
        connect(edit, &QLineEdit::returnPressed, this, &Sweep_Form::recompute);
    connect(refresh_, &QPushButton::clicked, this, &Sweep_Form::recompute);
    connect(csv_, &QPushButton::clicked, this, &Sweep_Form::export_csv);
    connect(png_, &QPushButton::clicked, this, &Sweep_Form::export_png);
    connect(svg_, &QPushButton::clicked, this, &Sweep_Form::export_svg);
    connect(reset_zoom_, &QPushButton::clicked, this, [this] {
        for (Zoom_Plot* plot : {views_[0], views_[1], views_[2], fit_view_})
            plot->reset_zoom();
        align_plots();
        show_zoom();
    });

    choose_file = save_dialog(this);

    show_message(QStringLiteral("No sweep yet."));
    // Room for three readable plots below the match's lines, within the screen the main window is on.
    const QRect screen = (owner ? owner->screen() : QWidget::screen())->availableGeometry();
    resize(std::min(940, screen.width() - 40), std::min(880, screen.height() - 60));
}

QChart* Sweep_Form::chart(int index) const { return views_[index]->chart(); }

QString Sweep_Form::message() const { return stack_->currentWidget() == message_ ? message_text_ : QString(); }

View_Form::Job Sweep_Form::prepare()
{
    if (hairpin_pending_)
        return prepare_hairpin();
    note_->clear();  // it told of an export of the sweep before
    const Design design = this->design();
    if (follow_band_) {
        const Sweep_Settings band = default_settings(design.frequency);
        start_->setText(text_of(show_number(band.start_mhz)));
        stop_->setText(text_of(show_number(band.stop_mhz)));
    }
    const Conditions conditions = document().conditions();
    const Sweep_Settings settings = in_world(read_settings(start_->text().toStdString(), stop_->text().toStdString(),
                                                           points_->text().toStdString(), show_number(conditions.z0)),
                                             conditions);
    // The match is the document's, solved beside the sweep.
    document().want_match(design);
    auto sweep = std::make_shared<Sweep>();
    Job job{[design, settings, conditions, sweep, tips = document().tips()](Run_Context& context) {
                *sweep = sweep_in_world(design, settings, conditions, *tips, context);
            },
            [this, sweep, mhz = design.frequency] {
                if (current_)
                    previous_ = std::move(current_);
                current_ = std::move(*sweep);
                design_mhz_ = mhz;
                draw();
            }};
    return fit_pending_ ? with_fit(std::move(job), design, conditions) : job;
}

void Sweep_Form::align_plots()
{
    // Each chart lays out its own axis labels; the widest labels on either
    // side set where every plot begins and ends, so that the frequency axes
    // line up. A chart laid out now tells what its labels take beside its
    // margins.
    if (!views_[2])
        return;  // still being built
    qreal left[3];
    qreal right[3];
    for (int i = 0; i < 3; ++i) {
        QChart* c = chart(i);
        c->layout()->activate();
        left[i] = c->plotArea().left() - c->margins().left();
        right[i] = c->size().width() - c->plotArea().right() - c->margins().right();
    }
    const qreal widest_left = *std::max_element(left, left + 3);
    const qreal widest_right = *std::max_element(right, right + 3);
    for (int i = 0; i < 3; ++i) {
        const QMargins wanted(chart_margin + static_cast<int>(std::lround(widest_left - left[i])), chart_margin,
                              chart_margin + static_cast<int>(std::lround(widest_right - right[i])), chart_margin);
        if (chart(i)->margins() != wanted) {
            chart(i)->setMargins(wanted);
            chart(i)->layout()->activate();
            views_[i]->fit_ticks();  // for the plot's new width
        }
    }
}

void Sweep_Form::show_zoom()
{
    bool zoomed = false;
    for (const Zoom_Plot* plot : {views_[0], views_[1], views_[2], fit_view_})
        zoomed = zoomed || plot->zoomed();
    reset_zoom_->setEnabled(zoomed);
}

void Sweep_Form::show_message(const QString& text)
{
    message_text_ = text;
    message_->setText(QStringLiteral("<b>No band sweep</b><br><br>") + text.toHtmlEscaped());
    stack_->setCurrentWidget(message_);
    figure_lines_.clear();
    figures_->clear();
    for (QPushButton* b : {csv_, png_, svg_, s1p_bare_, s1p_matched_})
        if (b)
            b->setEnabled(false);
}

void Sweep_Form::draw()
{
    const Sweep& now = *current_;
    // Another band is another plot: what was zoomed into is gone.
    if (!previous_ || previous_->settings.start_mhz != now.settings.start_mhz ||
        previous_->settings.stop_mhz != now.settings.stop_mhz)
        for (Zoom_Plot* plot : views_)
            plot->reset_zoom();
    for (int i = 0; i < 3; ++i)
        set_band(*views_[i], now.settings.start_mhz, now.settings.stop_mhz, i == 2);
    QList<QPointF> swr;
    for (const auto* s : {&current_, &previous_})
        if (*s)
            for (const Sweep_Point& p : (*s)->points)
                swr.append(QPointF(p.frequency, p.swr));
    views_[0]->set_home(Qt::Vertical, 1, swr_top({&swr}), false, 1);
    fit_range(*views_[1], current_, previous_, {resistance_of, reactance_of});
    fit_range(*views_[2], current_, previous_, {forward_gain_of, front_to_back_of});

    curves_[3].now->setName(now.forward_phi == 0 ? QStringLiteral("Forward gain (dBi), toward the director")
                                                 : QStringLiteral("Forward gain (dBi), past the driven element"));
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        Curve& c = curves_[i];
        QChart* on = chart(i == 0 ? 0 : i < 3 ? 1 : 2);
        show_segments(on, c.now, c.more_now, segments_of(current_, c.value));
        show_segments(on, c.before, c.more_before, segments_of(previous_, c.value));
    }
    curves_.front().now->setName(QStringLiteral("SWR (Z0 %1 ohms)").arg(text_of(show_number(now.settings.z0))));
    limit_->replace({QPointF(now.settings.start_mhz, 2), QPointF(now.settings.stop_mhz, 2)});
    for (int i = 0; i < 3; ++i) {
        // Across the plot however far it is zoomed out.
        const QValueAxis* y = y_axis(chart(i));
        const double reach = 100 * (y->max() - y->min());
        marks_[i]->replace({QPointF(design_mhz_, y->min() - reach), QPointF(design_mhz_, y->max() + reach)});
    }
    marks_[0]->setName(QStringLiteral("Design %1 MHz").arg(text_of(show_number(design_mhz_))));

    QStringList lines;
    for (const std::string& line : figure_lines(now.figures))
        lines << text_of(line);
    // One line a part: the ground, the forward direction, the points not computed.
    for (const std::string& part : sweep_condition_parts(now))
        lines << text_of(part).left(1).toUpper() + text_of(part).mid(1);
    if (previous_)
        lines << QStringLiteral("Faint: the sweep before the last recompute.");
    figure_lines_ = lines;  // shown by draw_match, with the matched lines
    align_plots();
    stack_->setCurrentWidget(tabs_);
    for (QPushButton* b : {csv_, png_, svg_})
        b->setEnabled(true);
    show_zoom();
    draw_match();
}

bool Sweep_Form::write_export(const QString& caption, const QString& extension, const QString& filter,
                              const std::function<bool(const QString&, QString&)>& write, const QString& what)
{
    if (!current_ || !message().isEmpty())
        return false;
    const QString suggested = export_name(QString::fromStdString(std::filesystem::current_path().string()),
                                          design_file(), what, design_mhz_, extension);
    const QString file = choose_file(caption, suggested, filter);
    if (file.isEmpty())
        return false;
    QString error;
    const bool done = write(file, error);
    note_->setText(done ? QStringLiteral("Wrote %1.").arg(file)
                        : QStringLiteral("Could not write %1 (%2). Choose a folder you may write to, and a name "
                                         "that is not a folder.")
                              .arg(file, error));
    return done;
}

QStringList Sweep_Form::export_lines() const
{
    QStringList lines = design_lines(QStringLiteral("band sweep"), design_file(), *drawn_design(), drawn_conditions());
    lines << figure_lines_;
    return lines;
}

bool Sweep_Form::export_csv()
{
    return write_export(QStringLiteral("Export CSV"), QStringLiteral("csv"), QStringLiteral("CSV files (*.csv)"),
                        [this](const QString& file, QString& error) {
                            Table table = sweep_table(current_->points);
                            if (match_.index() != 0)
                                add_matched_column(table, matched_points_);
                            add_design_columns(table, *drawn_design(), drawn_conditions());
                            return write_text(table_csv(table), file, error);
                        });
}

// The image's bytes go through the file write of any export.
bool Sweep_Form::export_png()
{
    return write_export(QStringLiteral("Export PNG"), QStringLiteral("png"), QStringLiteral("PNG images (*.png)"),
                        [this](const QString& file, QString& error) {
                            return write_text(png_sheet(*plots_, export_lines()).toStdString(), file, error);
                        });
}

bool Sweep_Form::export_svg()
{
    return write_export(QStringLiteral("Export SVG"), QStringLiteral("svg"), QStringLiteral("SVG images (*.svg)"),
                        [this](const QString& file, QString& error) {
                            return write_text(svg_sheet(*plots_, windowTitle(), export_lines()).toStdString(), file,
                                              error);
                        });
}

// ---- The match, the Smith chart and Touchstone files ----

namespace {

// The network a choice asks for, in words.
std::string match_name_of(Match_Choice::Kind kind)
{
    switch (kind) {
    case Match_Choice::Kind::hairpin:
        return "hairpin";
    case Match_Choice::Kind::quarter_wave:
        return "quarter-wave line";
    case Match_Choice::Kind::l_network:
        return "L-network";
    case Match_Choice::Kind::none:
        break;
    }
    return "match";
}

void show_in_legend(QChart* chart, QLineSeries* series, bool shown)
{
    if (shown && series->chart() != chart) {
        chart->addSeries(series);
        series->attachAxis(x_axis(chart));
        series->attachAxis(y_axis(chart));
    }
    for (QLegendMarker* marker : chart->legend()->markers(series))
        marker->setVisible(shown);
}

QString part_words(const Lumped_Part& part)
{
    switch (part.kind) {
    case Lumped_Part::Kind::inductor:
        return QStringLiteral("%1 nH").arg(part.value, 0, 'f', 1);
    case Lumped_Part::Kind::capacitor:
        return QStringLiteral("%1 pF").arg(part.value, 0, 'f', 1);
    case Lumped_Part::Kind::none:
        break;
    }
    return QStringLiteral("none");
}

// The match and its parts in words, for the figures and the legend.
QString match_words(const Match& match)
{
    if (const auto* h = std::get_if<Hairpin>(&match))
        return QStringLiteral("hairpin, %1 nH").arg(h->inductance_nh, 0, 'f', 1);
    if (const auto* q = std::get_if<Quarter_Wave>(&match))
        return QStringLiteral("quarter wave, Zt %1 ohms, VF %2, %3 m long")
            .arg(text_of(show_number(q->zt)), text_of(show_number(q->vf)))
            .arg(quarter_wave_length(*q), 0, 'f', 3);
    if (const auto* l = std::get_if<L_Network>(&match))
        return QStringLiteral("L-network, series %1, shunt %2 across the %3")
            .arg(part_words(l->series), part_words(l->shunt),
                 l->layout == L_Network::Layout::shunt_at_load ? QStringLiteral("feed") : QStringLiteral("line"));
    return QStringLiteral("no match");
}


std::vector<Smith_Chart::Point> locus_of(const std::vector<Sweep_Point>& points)
{
    std::vector<Smith_Chart::Point> locus;
    for (const Sweep_Point& p : points)
        locus.push_back({p.frequency, {p.resistance, p.reactance}});
    return locus;
}

// The SWR against z0 of each gamma read against the measurement's own z0,
// as the measured curve on the SWR plot is drawn.
QList<QPointF> swr_curve(const Measurement& m, const std::vector<std::complex<double>>& gammas, double z0)
{
    QList<QPointF> curve;
    for (std::size_t i = 0; i < gammas.size() && i < m.points.size(); ++i) {
        const double s = swr_of(impedance_of(gammas[i], m.z0), z0);
        if (!std::isnan(s))
            curve.append(QPointF(m.points[i].mhz, std::min(s, swr_drawn_max)));
    }
    return curve;
}

// The measurement's own curve.
QList<QPointF> swr_curve(const Measurement& m, double z0)
{
    std::vector<std::complex<double>> gammas;
    for (const Measured_Point& p : m.points)
        gammas.push_back(p.gamma);
    return swr_curve(m, gammas, z0);
}

} // namespace

void Sweep_Form::build_match_row(QBoxLayout* row, QBoxLayout* column)
{
    hairpin_ = new QPushButton(QStringLiteral("Hairpin match"), this);
    hairpin_->setObjectName(QStringLiteral("hairpin"));
    hairpin_->setToolTip(QStringLiteral("Shorten the driven element for a hairpin match to Z0 in the conditions' "
                                        "world, type its length into DE Half Length and Run once; the match "
                                        "becomes the hairpin"));
    s1p_bare_ = new QPushButton(QStringLiteral("Export S1P..."), this);
    s1p_matched_ = new QPushButton(QStringLiteral("Export matched S1P..."), this);
    s1p_import_ = new QPushButton(QStringLiteral("Import S1P..."), this);
    row->addWidget(hairpin_);
    // The Touchstone files beside the tabs, where they take no height.
    auto* files = new QWidget(this);
    auto* files_row = new QHBoxLayout(files);
    files_row->setContentsMargins(0, 0, 0, 2);
    for (QPushButton* b : {s1p_bare_, s1p_matched_, s1p_import_})
        files_row->addWidget(b);
    tabs_->setCornerWidget(files, Qt::TopRightCorner);
    for (QPushButton* b : {s1p_bare_, s1p_matched_})
        b->setEnabled(false);
    match_note_ = new QLabel(this);
    match_note_->setObjectName(QStringLiteral("match_note"));
    match_note_->setWordWrap(true);
    hairpin_report_ = new QLabel(this);
    hairpin_report_->setObjectName(QStringLiteral("hairpin_report"));
    hairpin_report_->setWordWrap(true);
    hairpin_report_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(match_note_);
    column->addWidget(hairpin_report_);
    match_note_->hide();
    hairpin_report_->hide();

    connect(hairpin_, &QPushButton::clicked, this, &Sweep_Form::tune_hairpin_match);
    connect(s1p_bare_, &QPushButton::clicked, this, [this] { export_touchstone(false); });
    connect(s1p_matched_, &QPushButton::clicked, this, [this] { export_touchstone(true); });
    connect(s1p_import_, &QPushButton::clicked, this, &Sweep_Form::import_touchstone);
    choose_open = [this](const QString& title, const QString& name, const QString& filter) {
        return QFileDialog::getOpenFileName(this, title, name, filter, nullptr, QFileDialog::DontUseNativeDialog);
    };
}

// A line that takes room only while it says something.
void Sweep_Form::say(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

void Sweep_Form::redraw(Document::Change change)
{
    const bool drawn = current_ && message().isEmpty();
    if ((change == Document::Change::match || change == Document::Change::fitted) && drawn)
        draw();  // the fitted model's locus too
    else if (change == Document::Change::fitted || change == Document::Change::shown)
        show_fit();
}

void Sweep_Form::tune_hairpin_match()
{
    fit_pending_.reset();
    hairpin_pending_ = true;
    recompute();
}

View_Form::Job Sweep_Form::prepare_hairpin()
{
    hairpin_pending_ = false;
    const Design design = this->design();
    Conditions conditions = document().conditions();
    conditions.match.kind = Match_Choice::Kind::hairpin;
    say(hairpin_report_, QStringLiteral("Tuning for a hairpin match..."));
    struct Outcome {
        std::optional<Hairpin_Tuning> tuning;
        std::string failure;
    };
    auto outcome = std::make_shared<Outcome>();
    return {[design, conditions, outcome](Run_Context& context) {
                try {
                    outcome->tuning = tune_hairpin(design, conditions, context);
                } catch (const Stopped&) {
                    throw;
                } catch (const Failure& e) {
                    outcome->failure = e.what();
                }
            },
            [this, outcome, conditions] {
                if (!outcome->tuning) {
                    tuned_for_.reset();
                    say(hairpin_report_, QStringLiteral("The hairpin match failed: %1")
                                             .arg(QString::fromStdString(outcome->failure)));
                    return;
                }
                const Hairpin_Tuning& t = *outcome->tuning;
                const double mhz = t.design.frequency;
                const Length_Unit unit = document().unit();
                const Hairpin_Line h = hairpin_line(t.hairpin, mhz, conditions.hairpin_diameter, conditions.hairpin_spacing);
                const QString line = QStringLiteral("; line of two %1 at %2 (%3 ohms), %4 to the short")
                                         .arg(text_of(diameter_words(conditions.hairpin_diameter)),
                                              text_of(cut_length(conditions.hairpin_spacing, unit)))
                                         .arg(h.line_impedance, 0, 'f', 0)
                                         .arg(text_of(cut_length(h.length, unit)));
                say(hairpin_report_,
                    QStringLiteral("Hairpin match at %1 MHz to %2 ohms, %3: DE Half Length %4 m (%5 tip to tip), "
                                   "feed %6, %7 nH (+j%8 ohms), SWR %9 (%10 runs)%11.")
                        .arg(text_of(show_number(mhz)), text_of(show_number(conditions.z0)),
                             text_of(ground_words(conditions.ground, height_in(t.design, conditions))),
                             QString::number(t.design.de_half_length, 'f', 4),
                             text_of(cut_length(2 * t.design.de_half_length, unit)), impedance_text(t.feed))
                        .arg(t.hairpin.inductance_nh, 0, 'f', 1)
                        .arg(t.reactance, 0, 'f', 2)
                        .arg(text_of(swr_text(t.matched_swr)))
                        .arg(t.runs)
                        .arg(line + (telescoped(conditions)
                                         ? QStringLiteral("; tuned as uniform elements of Wire Radius, the telescoped "
                                                          "ones follow through their tips and the match is solved "
                                                          "for them")
                                         : QString())));
                tuned_for_ = t.design;
                // The tuned design's match is known: the views find it
                // solved, and the Run once below recomputes each once. The
                // telescoped antenna's is solved for it instead.
                if (!telescoped(conditions))
                    document().offer_match(solution_of(t, conditions));
                document().put({{Box::Text5, show_number(t.design.de_half_length)}}, true, conditions,
                               QStringLiteral("Hairpin match"));
            }};
}

void Sweep_Form::draw_match()
{
    const Sweep& now = *current_;
    const double z0 = now.settings.z0;
    // The match is the document's, as solved for the design drawn; one
    // still being solved is drawn once it comes.
    match_ = Match{};
    QString note;
    if (drawn_design()) {
        if (const Match_Solution* solution = document().match_for(*drawn_design())) {
            match_ = solution->match;
            note = QString::fromStdString(solution->failure);
        } else if (drawn_conditions().match.kind != Match_Choice::Kind::none) {
            note = QStringLiteral("Solving the %1 for this design...")
                       .arg(text_of(match_name_of(drawn_conditions().match.kind)));
        }
    }
    say(match_note_, note);
    // A tuning's report belongs to the design it tuned.
    if (tuned_for_ && drawn_design() && !same_for_engine(*tuned_for_, *drawn_design())) {
        tuned_for_.reset();
        say(hairpin_report_, {});
    }
    const bool matched = match_.index() != 0;
    matched_points_ = matched ? points_through_match(now.points, match_, z0) : std::vector<Sweep_Point>{};
    QList<QPointF> curve;
    for (const Sweep_Point& p : matched_points_)
        if (!std::isnan(p.swr))
            curve.append(QPointF(p.frequency, std::min(p.swr, swr_drawn_max)));
    matched_curve_->replace(curve);
    matched_curve_->setName(QStringLiteral("SWR through the %1").arg(text_of(match_name(match_))));
    show_in_legend(chart(0), matched_curve_, matched);

    std::vector<Smith_Chart::Locus> loci;
    loci.push_back({QStringLiteral("Bare"), swr_colour, locus_of(now.points)});
    if (matched)
        loci.push_back({QStringLiteral("Through the %1").arg(text_of(match_name(match_))), matched_colour,
                        locus_of(matched_points_)});
    QList<QPointF> measured;
    if (measured_) {
        Smith_Chart::Locus locus{QStringLiteral("Measured (%1)").arg(measured_name_), measured_colour, {}, false,
                                 Qt::DotLine};
        for (const Measured_Point& p : measurement_->points)
            locus.points.push_back({p.mhz, impedance_of(p.gamma, measurement_->z0)});
        loci.push_back(std::move(locus));
        measured = swr_curve(*measurement_, z0);
    }
    if (fit_current()) {
        const World_Fit& f = *document().last_fit();
        Smith_Chart::Locus locus{QStringLiteral("Fitted model"), fitted_colour, {}, false};
        for (std::size_t i = 0; i < f.fit.model.size(); ++i)
            locus.points.push_back(
                {f.measurement.points[i].mhz, impedance_of(f.fit.model[i], f.measurement.z0)});
        loci.push_back(std::move(locus));
    }
    measured_curve_->replace(measured);
    measured_curve_->setName(QStringLiteral("Measured (%1)").arg(measured_name_));
    show_in_legend(chart(0), measured_curve_, measured_.has_value());
    smith_->set_loci(std::move(loci), z0, design_mhz_);

    if (matched) {
        // One line, beside the bare figures: the plots keep their room.
        QStringList parts;
        for (const std::string& line : swr_figure_lines(sweep_figures(matched_points_)))
            parts << text_of(line);  // a match changes no gain
        figure_lines_ << QStringLiteral("Through the %1: %2").arg(match_words(match_), parts.join(QStringLiteral("; ")));
    }
    if (measured_)
        for (const std::string& line : measured_notes(*measured_, now.settings.start_mhz, now.settings.stop_mhz))
            figure_lines_ << text_of(line) + QLatin1Char('.');
    figures_->setText(figure_lines_.join(QLatin1Char('\n')));
    s1p_bare_->setEnabled(true);
    s1p_matched_->setEnabled(matched);
    show_fit();
}

bool Sweep_Form::export_touchstone(bool matched)
{
    if (!current_ || (matched && match_.index() == 0))
        return false;
    const Sweep& now = *current_;
    const std::string comment =
        "Halvorn band sweep at " + show_number(design_mhz_) + " MHz, " +
        (matched ? "through the " + match_words(match_).toStdString() : std::string("no match")) + "; " +
        sweep_conditions(now);
    const std::string text =
        write_touchstone(impedances_of(matched ? matched_points_ : now.points), now.settings.z0, comment);
    return write_export(
        QStringLiteral("Export Touchstone"), QStringLiteral("s1p"), QStringLiteral("Touchstone files (*.s1p)"),
        [text](const QString& file, QString& error) { return write_text(text, file, error); },
        matched ? QStringLiteral("sweep-matched") : QStringLiteral("sweep"));
}

bool Sweep_Form::import_touchstone()
{
    const QString file = choose_open(QStringLiteral("Import Touchstone"),
                                     QString::fromStdString(std::filesystem::current_path().string()),
                                     QStringLiteral("Touchstone files (*.s1p *.S1P);;All files (*)"));
    if (file.isEmpty())
        return false;
    read_touchstone(file);
    return true;
}

void Sweep_Form::read_touchstone(const QString& file)
{
    note_->setText(QStringLiteral("Reading %1...").arg(file));
    auto read = std::make_shared<std::optional<Touchstone>>();
    import_job_.start(
        [path = file.toStdString(), read](Run_Context& context) { *read = read_touchstone_file(path, context); },
        {},
        [this, file, read](const Background_Job::End& end) {
            if (end.kind == Background_Job::End::Kind::failed) {
                note_->setText(QString::fromStdString(end.message));
            } else if (*read) {
                measured_ = std::move(*read);
                measurement_ = measurement_of(measured_->z0, measured_->points);
                measured_name_ = QFileInfo(file).fileName();
                note_->setText(QStringLiteral("Read %1 points from %2, against %3 ohms. The Fit tab fits the model to it.")
                                   .arg(measured_->points.size())
                                   .arg(file, text_of(show_number(measured_->z0))));
                fit_failure_.clear();
                if (current_ && message().isEmpty())
                    draw();
                else
                    show_fit();
            }
            emit touchstone_read();
        });
}

// ---- The fit of a measurement ----

namespace {

// What the Fit box offers, in its order.
const Fit_Choice fit_choices[] = {{false, false}, {true, false}, {false, true}, {true, true}};

QString html_lines(const std::vector<std::string>& lines)
{
    QStringList out;
    for (const std::string& line : lines)
        out << QString::fromStdString(line).toHtmlEscaped();
    return out.join(QStringLiteral("<br>"));
}

} // namespace

void Sweep_Form::build_fit_tab()
{
    fit_tab_ = new QWidget(this);
    fit_tab_->setObjectName(QStringLiteral("fit_tab"));
    fit_choice_ = new QComboBox(fit_tab_);
    fit_choice_->setObjectName(QStringLiteral("fit_choice"));
    fit_choice_->addItems({QStringLiteral("Both lengths"), QStringLiteral("Lengths and spacing"),
                           QStringLiteral("Lengths and height"), QStringLiteral("Lengths, spacing and height")});
    fit_choice_->setToolTip(QStringLiteral("What the fit may move: both half lengths always, the spacing and the "
                                           "height when chosen; never the wire radius, which the measurement "
                                           "cannot tell from the length"));
    noise_ = new QLineEdit(text_of(show_number(default_noise)), fit_tab_);
    noise_->setObjectName(QStringLiteral("fit_noise"));
    noise_->setToolTip(QStringLiteral("The analyser's noise: the standard deviation of the real and of the "
                                      "imaginary part of each reflection coefficient"));
    noise_->setMaximumWidth(noise_->fontMetrics().horizontalAdvance(QStringLiteral("0.00000")) + 14);
    feed_line_ = new QLineEdit(fit_tab_);
    feed_line_->setObjectName(QStringLiteral("fit_feed_line"));
    feed_line_->setPlaceholderText(QStringLiteral("none, or 50:0.66:12.5"));
    feed_line_->setToolTip(QStringLiteral("A coax between the analyser and the feed point, taken out before the "
                                          "fit: its impedance in ohms, velocity factor and length (metres, or "
                                          "with its unit: 40 ft)"));
    fit_ = new QPushButton(QStringLiteral("Fit"), fit_tab_);
    fit_->setObjectName(QStringLiteral("fit"));
    fit_->setAutoDefault(false);
    fit_->setToolTip(QStringLiteral("Fit the model of the antenna as built to the imported measurement, through "
                                    "the engine, in the conditions' world"));
    fit_->setEnabled(false);

    // Two rows: in one, the feed line's box would be squeezed to nothing
    // beside the main window on a small screen.
    auto* inputs = new QVBoxLayout();
    auto* choices = new QHBoxLayout();
    auto* line_row = new QHBoxLayout();
    inputs->addLayout(choices);
    inputs->addLayout(line_row);
    const std::tuple<QString, QWidget*, QHBoxLayout*> labelled[] = {
        {QStringLiteral("Fit"), fit_choice_, choices},
        {QStringLiteral("Noise \u03C3|\u0393|"), noise_, choices},
        {QStringLiteral("Feed line Z0:VF:length"), feed_line_, line_row}};
    for (const auto& [caption, widget, row] : labelled) {
        auto* label = new QLabel(caption, fit_tab_);
        label->setBuddy(widget);
        row->addWidget(label);
        row->addWidget(widget, widget == feed_line_ ? 1 : 0);
        row->addSpacing(6);
    }
    choices->addStretch(1);
    line_row->addWidget(fit_);

    // What the builder asks first, then the list, then the figures behind it.
    const auto report = [this](const char* name) {
        auto* label = new QLabel(fit_tab_);
        label->setObjectName(QString::fromLatin1(name));
        label->setWordWrap(true);
        label->setTextFormat(Qt::RichText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        return label;
    };
    fit_report_ = report("fit_report");
    fit_details_ = report("fit_details");

    trim_table_ = new QTableWidget(0, 2, fit_tab_);
    trim_table_->setObjectName(QStringLiteral("trim_list"));
    trim_table_->setHorizontalHeaderLabels({QStringLiteral("Trim list"), QStringLiteral("Change or figure")});
    trim_table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    trim_table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    trim_table_->verticalHeader()->hide();
    trim_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trim_table_->verticalHeader()->setDefaultSectionSize(trim_table_->fontMetrics().height() + 6);
    trim_table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    trim_table_->hide();

    QChart* chart = new_chart(QStringLiteral("SWR"));
    fit_measured_ = add_line(chart, QStringLiteral("Measured"), measured_colour, 2, Qt::DotLine, true);
    fitted_ = add_line(chart, QStringLiteral("Fitted model"), fitted_colour, 2.5, Qt::SolidLine, true);
    fit_view_ = new Zoom_Plot(chart, fit_tab_);
    fit_view_->setObjectName(QStringLiteral("fit_plot"));
    connect(fit_view_, &Zoom_Plot::zoom_changed, this, &Sweep_Form::show_zoom);
    // Below this Qt Charts cuts the axis labels to "...".
    fit_view_->setMinimumSize(300, 220);

    auto* left = new QVBoxLayout();
    left->addWidget(fit_report_);
    left->addWidget(trim_table_);
    left->addWidget(fit_details_);
    left->addStretch(1);
    auto* body = new QHBoxLayout();
    body->addLayout(left, 5);
    body->addWidget(fit_view_, 4, Qt::AlignTop);
    // The whole tab scrolls on a screen too low for it, as the plots do.
    auto* inside = new QWidget(fit_tab_);
    auto* column = new QVBoxLayout(inside);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(inputs);
    column->addLayout(body, 1);
    auto* scroll = new QScrollArea(fit_tab_);
    scroll->setWidget(inside);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* tab = new QVBoxLayout(fit_tab_);
    tab->setContentsMargins(4, 4, 4, 4);
    tab->addWidget(scroll);
    tabs_->addTab(fit_tab_, QStringLiteral("Fit"));

    connect(fit_, &QPushButton::clicked, this, &Sweep_Form::fit_measurement);
    for (QLineEdit* edit : {noise_, feed_line_})
        connect(edit, &QLineEdit::returnPressed, this, &Sweep_Form::fit_measurement);
    show_fit();
}

void Sweep_Form::fit_measurement()
{
    if (!measured_) {
        fit_failure_ = QStringLiteral("Import S1P a measurement of the antenna as built first, then press Fit.");
        show_fit();
        return;
    }
    Fit_Settings settings;
    settings.choice = fit_choices[std::clamp(fit_choice_->currentIndex(), 0, 3)];
    try {
        const std::string noise = noise_->text().trimmed().toStdString();
        const std::optional<double> sigma = try_strict_number(noise);
        if (!sigma)
            throw Failure("The noise \"" + noise +
                          "\" is no number. Give the analyser's noise on the reflection coefficient, as 0.005.");
        settings.noise = *sigma;
        const std::string line = feed_line_->text().trimmed().toStdString();
        if (!line.empty())
            settings.feed_line = read_feed_line(line);
    } catch (const Failure& e) {
        fit_failure_ = QStringLiteral("No fit: %1").arg(QString::fromStdString(e.what()));
        show_fit();
        return;
    }
    fit_failure_.clear();
    hairpin_pending_ = false;
    fit_pending_ = settings;
    recompute();
}

View_Form::Job Sweep_Form::with_fit(Job sweep, const Design& design, const Conditions& conditions)
{
    const Fit_Settings settings = *fit_pending_;
    fit_pending_.reset();
    const Measurement measurement = *measurement_;
    struct Outcome {
        std::optional<World_Fit> fit;
        std::string failure;
    };
    auto outcome = std::make_shared<Outcome>();
    fit_failure_.clear();
    fit_report_->setText(QStringLiteral("Fitting the model to %1...").arg(measured_name_.toHtmlEscaped()));
    fit_details_->clear();
    return {[work = std::move(sweep.work), design, conditions, measurement, settings, outcome,
             name = measured_name_.toStdString(), tips = document().tips()](Run_Context& context) {
                work(context);
                try {
                    outcome->fit = fit_in_world(design, conditions, *tips, measurement, settings, context, name);
                } catch (const Stopped&) {
                    throw;
                } catch (const Failure& e) {
                    outcome->failure = e.what();
                }
            },
            [this, done = std::move(sweep.done), outcome] {
                done();
                if (outcome->fit) {
                    document().keep_fit(std::move(*outcome->fit));  // shown as it is told
                } else {
                    fit_failure_ = QStringLiteral("The fit failed: %1").arg(QString::fromStdString(outcome->failure));
                    show_fit();
                }
            }};
}

QString Sweep_Form::fit_text() const
{
    return QTextDocumentFragment::fromHtml(fit_report_->text() + QStringLiteral("<br>") + fit_details_->text())
        .toPlainText();
}

bool Sweep_Form::fit_current() const
{
    const World_Fit* f = document().last_fit();
    return f && drawn_design() && measured_ && fit_belongs_to(*f, *drawn_design(), drawn_conditions()) &&
           f->measurement == *measurement_;
}

void Sweep_Form::show_fit()
{
    if (!fit_)
        return;  // still being built
    fit_->setEnabled(measured_.has_value());
    const World_Fit* f = document().last_fit();
    const bool current = fit_current();
    QString text;
    QString details;
    if (!fit_failure_.isEmpty())
        text = fit_failure_.toHtmlEscaped() + QStringLiteral("<br><br>");
    if (!f) {
        if (fit_failure_.isEmpty())
            text += measured_ ? QStringLiteral("Press Fit to fit the model of the antenna as built to %1.")
                                    .arg(measured_name_.toHtmlEscaped())
                              : QStringLiteral("Import S1P a measurement of the antenna as built (a sweep a little "
                                               "wider than the band), then press Fit: the fit through the engine "
                                               "gives both element lengths as built and what to cut off or add.");
    } else {
        const Fit& fit = f->fit;
        if (!current)
            text += QStringLiteral("<span style=\"background:#fff1b8\"><b>Out of date.</b> This fit is of another "
                                   "design, world or measurement than the sweep shows: no trim list. Press Fit "
                                   "again.</span><br>");
        const QString line = f->settings.feed_line ? QStringLiteral("through %1 ohm coax, VF %2, %3 m,")
                                                         .arg(text_of(show_number(f->settings.feed_line->z0)),
                                                              text_of(show_number(f->settings.feed_line->velocity_factor)),
                                                              text_of(show_number(f->settings.feed_line->length)))
                                                   : QStringLiteral("at the feed point");
        text += QStringLiteral("<b>Fit of %1</b>, %2 frequencies measured %3 against %4 ohms, in: %5.<br>")
                    .arg(QString::fromStdString(f->measurement_name).toHtmlEscaped())
                    .arg(f->measurement.points.size())
                    .arg(line, text_of(show_number(f->measurement.z0)),
                         text_of(conditions_words(f->design, f->conditions)).toHtmlEscaped());
        text += QStringLiteral("<b>%1</b>").arg(QString::fromStdString(fit_verdict(fit)).toHtmlEscaped());
        if (!fit.trim && fit.advice.size() > 1)
            text += QStringLiteral("<ul style=\"margin-top:0px; margin-bottom:0px\"><li>%1</li></ul>")
                        .arg(html_lines({fit.advice.begin() + 1, fit.advice.end()})
                                 .replace(QStringLiteral("<br>"), QStringLiteral("</li><li>")));
        else if (fit.trim && current)
            text += QStringLiteral(" To reach the design, at each end of each element (below 0: cut that much "
                                   "off; above 0: add it):");
        details = html_lines(fit_honesty_lines(fit));
    }
    fit_report_->setText(text);
    fit_details_->setText(details);
    fit_details_->setVisible(!details.isEmpty());

    // The trim list and the fitted curve only of a fit that holds.
    const std::vector<Cut_Row> rows = f && current ? trim_rows(f->fit, document().unit()) : std::vector<Cut_Row>{};
    trim_table_->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* item = new QTableWidgetItem(text_of(rows[i].item));
        // Whole where a narrow window cuts it.
        item->setToolTip(item->text());
        trim_table_->setItem(static_cast<int>(i), 0, item);
        auto* shown = new QTableWidgetItem(text_of(rows[i].shown));
        shown->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (rows[i].metres)
            shown->setFont([&] {
                QFont bold = shown->font();
                bold.setBold(true);
                return bold;
            }());
        trim_table_->setItem(static_cast<int>(i), 1, shown);
    }
    // As high as its rows: the list is short, and whole it needs no scrolling.
    int height = trim_table_->horizontalHeader()->sizeHint().height() + 2 * trim_table_->frameWidth();
    for (int r = 0; r < trim_table_->rowCount(); ++r)
        height += trim_table_->rowHeight(r);
    trim_table_->setFixedHeight(height);
    trim_table_->setVisible(!rows.empty());

    const double z0 = current_ ? current_->settings.z0 : document().conditions().z0;
    QList<QPointF> measured;
    QList<QPointF> fitted;
    if (measured_) {
        measured = swr_curve(*measurement_, z0);
        if (f && current)
            fitted = swr_curve(f->measurement, f->fit.model, z0);
    }
    fit_measured_->replace(measured);
    fit_measured_->setName(measured_ ? QStringLiteral("Measured (%1)").arg(measured_name_) : QStringLiteral("Measured"));
    fitted_->replace(fitted);
    fitted_->setName(f && f->settings.feed_line ? QStringLiteral("Fitted model, through the feed line")
                                                : QStringLiteral("Fitted model"));
    if (!measured.isEmpty()) {
        const double low = measured.front().x();
        const double high = measured.back().x();
        if (high > low)
            set_band(*fit_view_, low, high, true);
        // As the SWR plot.
        fit_view_->set_home(Qt::Vertical, 1, swr_top({&measured, &fitted}), false, 1);
    }
}
