#include "app/tradeoff_form.h"


#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <mutex>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include "app/flow_pair.h"
#include "app/views_window.h"
#include "app/zoom_plot.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "tuning/height.h"
#include "tuning/table.h"

// The rows the map's workers have given since the last flush.
struct Tradeoff_Form::Inbox {
    std::mutex mutex;
    std::vector<Map_Row> rows;
};

namespace {

constexpr double swr_bands[] = {1.5, 2, 3};
// What the SWR filter and the colours read, said under the filter's box.
const QString direct_hint = QStringLiteral("The worst SWR on a direct feed, against Z0.");
const QString matched_hint = QStringLiteral("The worst SWR through each design's hairpin; grey: > 3 or none.");
const char* const band_names[] = {"SWR \u2264 1.5", "SWR \u2264 2", "SWR \u2264 3", "SWR > 3"};
const QString direct_title = QStringLiteral("Worst-in-band gain against worst-in-band F/B");
const QString matched_title = direct_title + QStringLiteral(", coloured by the SWR through the hairpin");
const QColor band_colours[] = {QColor(0x1a, 0x96, 0x41), QColor(0x3b, 0x6f, 0xd1), QColor(0xf0, 0x9a, 0x20),
                               QColor(0xb0, 0xb0, 0xb0)};

constexpr int marker_size = 6;

// Hands a widget's mouse moves on, and its tooltip's moment (`tip` says
// whether it showed one of its own). The scatter's points are drawn as one
// image each, and Qt Charts tells no hover over such points: the window
// finds the point under the pointer itself.
class Mouse_Moves : public QObject {
public:
    Mouse_Moves(QWidget* widget, std::function<void(const QPoint&)> moved, std::function<bool(const QPoint&)> tip)
        : QObject(widget), moved_(std::move(moved)), tip_(std::move(tip))
    {
        widget->setMouseTracking(true);
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove)
            moved_(static_cast<QMouseEvent*>(event)->position().toPoint());
        else if (event->type() == QEvent::Leave)
            moved_({-1, -1});
        else if (event->type() == QEvent::ToolTip && tip_(static_cast<QHelpEvent*>(event)->pos()))
            return true;  // the design's words, not the view's help
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(const QPoint&)> moved_;
    std::function<bool(const QPoint&)> tip_;
};

// Leaves the wheel to the scrolled controls where a box under the pointer
// has not the keyboard: scrolling past a box must not change it.
class Wheel_Passes : public QObject {
public:
    explicit Wheel_Passes(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Wheel && !static_cast<QWidget*>(watched)->hasFocus()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A point of the scatter: a disc of the band's colour.
QImage marker_image(const QColor& colour)
{
    QImage image(marker_size, marker_size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, marker_size, marker_size));
    return image;
}

// A length or frequency as the box takes it: to the micrometre (or hertz),
// as the map's table shows it.
std::string typed(double value) { return cell_text(Column{"", "", Column::Decimals::at_most, 6}, value); }

QString two(double x) { return QString::fromStdString(cell_text(Column{"", "", Column::Decimals::fixed, 2}, x)); }

QString swr_words(double swr) { return QString::fromStdString(cell_text(Column{"", "", Column::Decimals::fixed, 2, 99}, swr)); }

QString figures_words(double gain, double fb, double fr, double swr)
{
    return QStringLiteral("gain %1 dBi, F/B %2 dB, F/R %3 dB, SWR %4").arg(two(gain), two(fb), two(fr), swr_words(swr));
}

QString number_text(double x) { return QString::fromStdString(show_number(x)); }

QString height_text(double metres) { return QStringLiteral("%1 m").arg(number_text(metres)); }

// A map's metal by its name where it is one of the materials.
std::string metal_words(const Map_Settings& s)
{
    if (s.conductivity == 0)
        return "perfect conductor";
    std::string name;
    try {
        name = map_world(s, s.height).material + " ";
    } catch (const Failure&) {
        // No material of the program's: its conductivity alone.
    }
    return name + "(" + show_number(s.conductivity) + " S/m)";
}

// The world a map was made in, in words: its ground and height (or
// heights), metal, Z0 and wire radius.
QString map_world_words(const Map_Settings& s)
{
    const std::string ground =
        map_ground_words(s) + (s.heights ? ", every " + show_number(s.heights->step) + " m" : std::string());
    return QStringLiteral("%1; %2; Z0 %3 ohms; wire radius %4 m")
        .arg(QString::fromStdString(ground), QString::fromStdString(metal_words(s)), number_text(s.z0),
             number_text(s.wire_radius));
}

// What of a map's world is not the one the window maps in now (`here`, or
// the conditions alone where the boxes hold no design).
QStringList world_differences(const Map_Settings& map, const std::optional<Map_Settings>& here,
                              const Conditions& conditions)
{
    QStringList out;
    const auto ground = [](Ground g) {
        return g == Ground::free_space ? QStringLiteral("free space")
                                       : QString::fromUtf8(ground_name(g).data(), static_cast<int>(ground_name(g).size())) +
                                             QStringLiteral(" ground");
    };
    if (map.ground != conditions.ground)
        out << QStringLiteral("its ground is %1 where the conditions' is %2").arg(ground(map.ground), ground(conditions.ground));
    else if (here && map.ground != Ground::free_space && !map.heights && map.height != here->height)
        out << QStringLiteral("its height is %1 where the conditions' is %2")
                   .arg(height_text(map.height), height_text(here->height));
    if (map.conductivity != material_of(conditions).conductivity)
        out << QStringLiteral("its metal is %1 where the conditions' is %2")
                   .arg(QString::fromStdString(metal_words(map)),
                        conditions.material == "perfect" ? QStringLiteral("perfect conductor")
                                                         : QString::fromStdString(conditions.material));
    if (map.z0 != conditions.z0)
        out << QStringLiteral("its Z0 is %1 ohms where the conditions' is %2")
                   .arg(number_text(map.z0), number_text(conditions.z0));
    if (telescoped_map(map) != telescoped(conditions))
        out << (telescoped(conditions) ? QStringLiteral("its elements are uniform where the conditions' are telescoped")
                                       : QStringLiteral("its elements are telescoped where the conditions' are uniform"));
    if (here && map.wire_radius != here->wire_radius)
        out << QStringLiteral("its wire radius is %1 m where the main window's is %2 m")
                   .arg(number_text(map.wire_radius), number_text(here->wire_radius));
    return out;
}

} // namespace

Tradeoff_Form::Tradeoff_Form(Document& document, QWidget* owner)
    : QWidget(owner, Qt::Window), document_(document), inbox_(std::make_shared<Inbox>())
{
    setObjectName(QStringLiteral("Tradeoff_Form"));
    setWindowTitle(QStringLiteral("Trade-offs - Halvorn"));
    choose_file = save_dialog(this);
    build();
    flush_timer_.setInterval(100);
    connect(&flush_timer_, &QTimer::timeout, this, [this] { flush(false); });
    // The program's end ends the window's work before anything else goes.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &Tradeoff_Form::stop);
    resize(1100, 760);
}

void Tradeoff_Form::build()
{
    const auto line = [this](const QString& name, int width = 60) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setMaximumWidth(width);
        fields_[name] = edit;
        return edit;
    };
    const auto triple = [&](const QString& name) {
        auto* row = new QHBoxLayout;
        for (const char* part : {"_from", "_to", "_step"})
            row->addWidget(line(name + QLatin1String(part)));
        row->addStretch();
        return row;
    };

    auto* settings = new QGroupBox(QStringLiteral("Map"), this);
    auto* form = new QFormLayout(settings);
    auto* band = new QHBoxLayout;
    band->addWidget(line(QStringLiteral("band_from"), 80));
    band->addWidget(new QLabel(QStringLiteral("to"), this));
    band->addWidget(line(QStringLiteral("band_to"), 80));
    band->addWidget(new QLabel(QStringLiteral("MHz"), this));
    band->addStretch();
    form->addRow(QStringLiteral("Band"), band);
    form->addRow(QStringLiteral("Frequencies"), line(QStringLiteral("frequencies")));
    types_ = new QComboBox(this);
    types_->addItems({QStringLiteral("Both"), QStringLiteral("Reflector"), QStringLiteral("Director")});
    form->addRow(QStringLiteral("Parasitic element"), types_);
    form->addRow(QStringLiteral("Spacing \u03BB (from, to, step)"), triple(QStringLiteral("spacing")));
    form->addRow(QStringLiteral("Reflector length \u03BB"), triple(QStringLiteral("reflector")));
    form->addRow(QStringLiteral("Director length \u03BB"), triple(QStringLiteral("director")));
    // One box, as halvorn-batch's --map-heights takes it: a unit typed once
    // serves the three.
    QLineEdit* heights = line(QStringLiteral("heights"), 200);
    heights->setPlaceholderText(QStringLiteral("the conditions' height"));
    form->addRow(QStringLiteral("Heights (from:to:step)"), heights);
    auto* feed = new QHBoxLayout;
    feed_ = new QComboBox(this);
    feed_->setObjectName(QStringLiteral("feed"));
    feed_->addItems({QStringLiteral("Resonant at the centre"), QStringLiteral("Best worst SWR")});
    hairpin_ = new QCheckBox(QStringLiteral("Hairpin too"), this);
    hairpin_->setObjectName(QStringLiteral("hairpin"));
    feed->addWidget(feed_);
    feed->addWidget(hairpin_);
    feed->addStretch();
    form->addRow(QStringLiteral("Driven element"), feed);
    form->addRow(QStringLiteral("Cutting error %"), line(QStringLiteral("error")));
    form->addRow(new QLabel(QStringLiteral("Wire radius: the main window's box."), this));
    // The world the map is computed in is the document's: one setting for
    // every window.
    conditions_ = new QLabel(this);
    conditions_->setObjectName(QStringLiteral("conditions"));
    conditions_->setWordWrap(true);
    // Two lines at least: the form gives a wrapped line no more height than one.
    conditions_->setMinimumHeight(2 * conditions_->fontMetrics().lineSpacing() + 2);
    conditions_button_ = new QPushButton(QStringLiteral("Conditions..."), this);
    conditions_button_->setObjectName(QStringLiteral("conditions_button"));
    auto* conditions_row = new QHBoxLayout;
    conditions_row->addWidget(conditions_, 1);
    conditions_row->addWidget(conditions_button_);
    form->addRow(conditions_row);
    connect(conditions_button_, &QPushButton::clicked, this, &Tradeoff_Form::conditions_wanted);
    const auto show_conditions = [this] {
        try {
            QString text = QStringLiteral("In: %1.").arg(QString::fromStdString(
                conditions_words(document_.design(), document_.conditions())));
            if (telescoped(document_.conditions()))
                text += QStringLiteral(" The telescoped elements run as their substitute cylinders, each tip from "
                                       "Leeson's equations alone so that the substitute is as long as the mapped "
                                       "half length; a design put into the boxes takes the driven substitute's "
                                       "radius as its Wire Radius, and its tips are then solved through the engine.");
            conditions_->setText(text);
        } catch (const Failure&) {
            conditions_->setText(QStringLiteral("In the conditions set; the boxes hold no design yet."));
        }
    };
    connect(&document_, &Document::changed, this, show_conditions);
    show_conditions();
    auto* buttons = new QHBoxLayout;
    start_ = new QPushButton(QStringLiteral("Start"), this);
    start_->setObjectName(QStringLiteral("start"));
    stop_ = new QPushButton(QStringLiteral("Stop"), this);
    stop_->setObjectName(QStringLiteral("stop"));
    stop_->setEnabled(false);
    csv_ = new QPushButton(QStringLiteral("Export CSV"), this);
    csv_->setObjectName(QStringLiteral("csv"));
    open_ = new QPushButton(QStringLiteral("Open..."), this);
    open_->setObjectName(QStringLiteral("open"));
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    buttons->addWidget(open_);
    buttons->addWidget(csv_);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setTextVisible(true);
    progress_->setRange(0, 1);
    progress_->setValue(0);
    // The map's own buttons and progress stay in sight over the map,
    // however far the settings above are scrolled.
    buttons->addWidget(progress_, 1);

    auto* filters = new QGroupBox(QStringLiteral("Show"), this);
    auto* filter_form = new QFormLayout(filters);
    auto* swr_row = new QHBoxLayout;
    swr_row->addWidget(line(QStringLiteral("swr_filter")));
    swr_of_ = new QComboBox(this);
    swr_of_->setObjectName(QStringLiteral("swr_of"));
    swr_of_->addItems({QStringLiteral("on a direct feed"), QStringLiteral("through the hairpin")});
    swr_row->addWidget(swr_of_);
    swr_row->addStretch();
    filter_form->addRow(QStringLiteral("Worst SWR at most"), swr_row);
    // The line under the box says which SWR the filter reads, or what it
    // cannot take, in its place, so that the column keeps its height.
    filter_note_ = new QLabel(direct_hint, this);
    filter_note_->setObjectName(QStringLiteral("filter_note"));
    filter_form->addRow(filter_note_);
    type_filter_ = new QComboBox(this);
    type_filter_->addItems({QStringLiteral("Both"), QStringLiteral("Reflector"), QStringLiteral("Director")});
    filter_form->addRow(QStringLiteral("Parasitic element"), type_filter_);

    auto* polish_box = new QGroupBox(QStringLiteral("Polish the chosen design"), this);
    auto* polish_form = new QFormLayout(polish_box);
    goal_figure_ = new QComboBox(this);
    goal_figure_->addItems({QStringLiteral("Gain"), QStringLiteral("F/B"), QStringLiteral("F/R")});
    goal_figure_->setCurrentIndex(1);
    goal_statistic_ = new QComboBox(this);
    goal_statistic_->addItems({QStringLiteral("Worst in band"), QStringLiteral("Average in band")});
    goal_aim_ = new QComboBox(this);
    goal_aim_->addItems({QStringLiteral("Maximise"), QStringLiteral("At least the threshold")});
    polish_form->addRow(QStringLiteral("Figure"), goal_figure_);
    polish_form->addRow(QStringLiteral("Across the band"), goal_statistic_);
    polish_form->addRow(QStringLiteral("Aim"), goal_aim_);
    polish_form->addRow(QStringLiteral("Threshold dB(i)"), line(QStringLiteral("threshold")));
    polish_form->addRow(QStringLiteral("Worst SWR at most"), line(QStringLiteral("swr_ceiling")));
    auto* polish_buttons = new QHBoxLayout;
    polish_button_ = new QPushButton(QStringLiteral("Polish"), this);
    polish_button_->setObjectName(QStringLiteral("polish"));
    put_polish_ = new QPushButton(QStringLiteral("Put into the boxes"), this);
    put_polish_->setObjectName(QStringLiteral("put_polish"));
    put_polish_->setEnabled(false);
    polish_buttons->addWidget(polish_button_);
    polish_buttons->addWidget(put_polish_);
    polish_form->addRow(polish_buttons);
    polish_text_ = new QLabel(this);
    polish_text_->setObjectName(QStringLiteral("polish_text"));
    polish_text_->setWordWrap(true);
    polish_form->addRow(polish_text_);

    auto* history_box = new QGroupBox(QStringLiteral("History: designs put into the boxes"), this);
    auto* history_layout = new QVBoxLayout(history_box);
    history_list_ = new QListWidget(this);
    history_list_->setObjectName(QStringLiteral("history"));
    put_back_ = new QPushButton(QStringLiteral("Put back"), this);
    put_back_->setObjectName(QStringLiteral("put_back"));
    history_layout->addWidget(history_list_);
    history_layout->addWidget(put_back_);

    chart_ = new QChart();
    chart_->setTitle(direct_title);
    auto* x = new QValueAxis(chart_);
    auto* y = new QValueAxis(chart_);
    x->setTitleText(QStringLiteral("Worst F/B dB"));
    y->setTitleText(QStringLiteral("Worst gain dBi"));
    chart_->addAxis(x, Qt::AlignBottom);
    chart_->addAxis(y, Qt::AlignLeft);
    const auto attach = [&](QXYSeries* series) {
        chart_->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
    };
    // The front first, under the points: a series on top takes the clicks.
    front_ = new QLineSeries();
    front_->setName(QStringLiteral("Front"));
    front_->setPen(QPen(Qt::black, 1.5));
    attach(front_);
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        auto* s = new QScatterSeries();
        s->setName(QString::fromUtf8(band_names[b]));
        s->setMarkerSize(marker_size);
        s->setColor(band_colours[b]);
        s->setBorderColor(band_colours[b]);
        // Thousands of points, drawn as one image each: Qt Charts gives a
        // plain marker an item of its own, and on every change of the count
        // sets each item's brush after searching the series for its point,
        // which made each flush of a map's rows cost the square of the
        // points on the window's thread.
        s->setLightMarker(marker_image(band_colours[b]));
        s->setPointsVisible(false);
        attach(s);
        bands_[b] = s;
    }
    knife_ = new QScatterSeries();
    knife_->setName(QStringLiteral("Knife-edge"));
    knife_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    knife_->setMarkerSize(11);
    knife_->setColor(Qt::transparent);
    knife_->setBorderColor(Qt::red);
    knife_->setPen(QPen(Qt::red, 2));
    attach(knife_);
    chosen_mark_ = new QScatterSeries();
    chosen_mark_->setName(QStringLiteral("Chosen"));
    chosen_mark_->setMarkerShape(QScatterSeries::MarkerShapeStar);
    chosen_mark_->setMarkerSize(16);
    chosen_mark_->setColor(Qt::magenta);
    attach(chosen_mark_);
    for (QScatterSeries* s : {bands_[0], bands_[1], bands_[2], bands_[3], knife_}) {
        connect(s, &QScatterSeries::hovered, this,
                [this, s](const QPointF& point, bool state) { hovered(s, point, state); });
        connect(s, &QScatterSeries::clicked, this, [this, s](const QPointF& point) { clicked(s, point); });
    }
    view_ = new Zoom_Plot(chart_, this);
    view_->setObjectName(QStringLiteral("scatter"));
    view_->setRenderHint(QPainter::Antialiasing, false);
    // As narrow as its legend stays whole.
    view_->setMinimumSize(620, 400);
    new Mouse_Moves(
        view_->viewport(), [this](const QPoint& at) { hover_at(at); },
        [this](const QPoint& at) {
            if (!hovered_)
                return false;
            QToolTip::showText(view_->viewport()->mapToGlobal(at), hover_->text(), view_);
            return true;
        });
    reset_zoom_ = new QPushButton(QStringLiteral("Reset zoom"), this);
    reset_zoom_->setObjectName(QStringLiteral("reset_zoom"));
    reset_zoom_->setEnabled(false);
    connect(view_, &Zoom_Plot::zoom_changed, this, [this] { reset_zoom_->setEnabled(view_->zoomed()); });
    connect(reset_zoom_, &QPushButton::clicked, this, [this] {
        view_->reset_zoom();
        reset_zoom_->setEnabled(false);
    });

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setWordWrap(true);
    hover_ = new QLabel(QStringLiteral("Hover over a design to see it; click it to put it into the boxes."), this);
    hover_->setObjectName(QStringLiteral("hover"));
    hover_->setWordWrap(true);
    hover_->setMinimumHeight(hover_->fontMetrics().height() * 6);
    hover_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The controls scroll where the window is lower than they are; beside
    // the map where it is wide enough, else over it.
    auto* controls = new QWidget(this);
    auto* side = new QVBoxLayout(controls);
    side->setContentsMargins(0, 0, 0, 0);
    side->addWidget(settings);
    side->addWidget(filters);
    side->addWidget(polish_box);
    side->addWidget(history_box, 1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(controls);
    auto* wheel = new Wheel_Passes(scroll);
    for (QComboBox* box : controls->findChildren<QComboBox*>()) {
        box->setFocusPolicy(Qt::StrongFocus);
        box->installEventFilter(wheel);
    }
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(160);
    // One height at a time: each height has a front of its own, and the
    // colours are the SWR's. Above the scatter, which gives up the room.
    height_shown_ = new QComboBox(this);
    height_shown_->setObjectName(QStringLiteral("height_shown"));
    height_shown_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* height_row = new QHBoxLayout;
    height_row->addWidget(new QLabel(QStringLiteral("Height shown"), this));
    height_row->addWidget(height_shown_);
    height_row->addSpacing(12);
    height_row->addLayout(buttons, 1);
    auto* map = new QWidget(this);
    auto* main = new QVBoxLayout(map);
    main->setContentsMargins(0, 0, 0, 0);
    main->addLayout(height_row);
    main->addWidget(view_, 1);
    main->addWidget(hover_);
    auto* status_row = new QHBoxLayout;
    status_row->addWidget(status_, 1);
    status_row->addWidget(reset_zoom_, 0, Qt::AlignTop);
    main->addLayout(status_row);
    auto* top = new QVBoxLayout(this);
    top->addWidget(new Flow_Pair(map, scroll,
                                 controls->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width(),
                                 Flow_Pair::Side::before, 2));
    // Within the window alone: where it is a tab among others, each closes its own.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }

    connect(start_, &QPushButton::clicked, this, &Tradeoff_Form::start_map);
    connect(stop_, &QPushButton::clicked, this, &Tradeoff_Form::stop);
    connect(csv_, &QPushButton::clicked, this, &Tradeoff_Form::export_csv);
    connect(open_, &QPushButton::clicked, this, &Tradeoff_Form::open_map_file);
    choose_open = [this](const QString& title, const QString& name, const QString& filter) {
        return QFileDialog::getOpenFileName(this, title, name, filter, nullptr, QFileDialog::DontUseNativeDialog);
    };
    connect(polish_button_, &QPushButton::clicked, this, &Tradeoff_Form::start_polish);
    connect(put_polish_, &QPushButton::clicked, this, &Tradeoff_Form::put_polish);
    connect(put_back_, &QPushButton::clicked, this, [this] { put_back(history_list_->currentRow()); });
    connect(history_list_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { put_back(history_list_->row(item)); });
    connect(fields_.at(QStringLiteral("swr_filter")), &QLineEdit::textChanged, this, &Tradeoff_Form::redraw);
    connect(type_filter_, &QComboBox::currentIndexChanged, this, &Tradeoff_Form::redraw);
    connect(height_shown_, &QComboBox::currentIndexChanged, this, &Tradeoff_Form::redraw);
    connect(swr_of_, &QComboBox::currentIndexChanged, this, &Tradeoff_Form::redraw);
    note_heights({});
}

QLineEdit* Tradeoff_Form::field(const QString& name) const
{
    const auto it = fields_.find(name);
    return it == fields_.end() ? nullptr : it->second;
}

void Tradeoff_Form::fill_settings(const Map_Settings& s)
{
    const auto set = [this](const char* name, double value) {
        field(QLatin1String(name))->setText(QString::fromStdString(show_number(value)));
    };
    set("band_from", s.low_mhz);
    set("band_to", s.high_mhz);
    set("frequencies", s.frequencies);
    for (const auto& [name, range] : {std::pair{"spacing", s.spacing_wl}, std::pair{"reflector", s.reflector_wl},
                                      std::pair{"director", s.director_wl}}) {
        set((std::string(name) + "_from").c_str(), range.from);
        set((std::string(name) + "_to").c_str(), range.to);
        set((std::string(name) + "_step").c_str(), range.step);
    }
    set("error", (s.knife_edges ? s.cutting_error : default_cutting_error) * 100);
    field(QStringLiteral("heights"))
        ->setText(s.heights ? QStringLiteral("%1:%2:%3").arg(number_text(s.heights->from), number_text(s.heights->to),
                                                            number_text(s.heights->step))
                            : QString());
    types_->setCurrentIndex(s.types == Map_Types::reflector ? 1 : s.types == Map_Types::director ? 2 : 0);
    feed_->setCurrentIndex(s.feed == Map_Feed::best_swr ? 1 : 0);
    hairpin_->setChecked(s.hairpin);
}

void Tradeoff_Form::present()
{
    if (!filled_) {
        try {
            Map_Settings s = default_map_settings(document_.design());
            // The hairpin's SWR too where the conditions feed the beam through one.
            s.hairpin = document_.conditions().match.kind == Match_Choice::Kind::hairpin;
            fill_settings(s);
        } catch (const Failure& e) {
            Design stand_in;  // the 20 m band, until the boxes hold a design
            stand_in.frequency = 14.15;
            fill_settings(default_map_settings(stand_in));
            say(QString::fromStdString(e.what()));
        }
        filled_ = true;
    }
    bring_up(*this);
}

Map_Settings Tradeoff_Form::read_settings() const
{
    Map_Settings s = default_map_settings(document_.design(), document_.conditions());
    const auto number = [this](const char* name, const char* what) {
        const std::string text = field(QLatin1String(name))->text().trimmed().toStdString();
        const auto x = try_strict_number(text);
        if (!x || !std::isfinite(*x))
            throw Failure(std::string("The ") + what + " \"" + text +
                          "\" is not a number. Type a number in its box and press Start again.");
        return *x;
    };
    s.low_mhz = number("band_from", "band's start");
    s.high_mhz = number("band_to", "band's end");
    const double count = number("frequencies", "count of frequencies");
    if (count != std::floor(count) || count < 2 || count > 1000)
        throw Failure("The count of frequencies is " + show_number(count) +
                      "; it must be a whole number from 2 (the band's edges). Correct it and press Start again.");
    s.frequencies = static_cast<int>(count);
    s.types = types_->currentIndex() == 1   ? Map_Types::reflector
              : types_->currentIndex() == 2 ? Map_Types::director
                                            : Map_Types::both;
    s.spacing_wl = {number("spacing_from", "spacing's start"), number("spacing_to", "spacing's end"),
                    number("spacing_step", "spacing's step")};
    s.reflector_wl = {number("reflector_from", "reflector length's start"),
                      number("reflector_to", "reflector length's end"),
                      number("reflector_step", "reflector length's step")};
    s.director_wl = {number("director_from", "director length's start"),
                     number("director_to", "director length's end"), number("director_step", "director length's step")};
    const std::string heights = field(QStringLiteral("heights"))->text().trimmed().toStdString();
    if (!heights.empty()) {
        if (s.ground == Ground::free_space)
            throw Failure("Heights are mapped over a ground, and the conditions are free space, where a design has "
                          "no height. Choose a ground in Conditions..., or empty Heights, and press Start again.");
        const std::optional<Grid_Range> range = read_heights(heights);
        if (!range)
            throw Failure("The heights \"" + heights +
                          "\" are no FROM:TO:STEP in metres or with a unit after them, as 8:20:2 or 30:60:10 ft. "
                          "Correct them, or empty Heights for the conditions' height, and press Start again.");
        s.heights = range;
    }
    s.feed = feed_->currentIndex() == 1 ? Map_Feed::best_swr : Map_Feed::resonant;
    s.hairpin = hairpin_->isChecked();
    check_map_settings(s);
    return s;
}

void Tradeoff_Form::say(const QString& text) { status_->setText(text); }

void Tradeoff_Form::start_job(const QString& what, std::function<void(Run_Context&)> work, std::function<void()> done,
                              std::function<void()> after)
{
    stop();
    job_.start(
        std::move(work),
        [this, what](const Progress& p) {
            progress_->setRange(0, static_cast<int>(std::max<long>(p.total, 1)));
            progress_->setValue(static_cast<int>(p.done));
            // The work's own words where it says which part it is at.
            say(QStringLiteral("%1: %2 of %3")
                    .arg(p.text.empty() ? what : QString::fromStdString(p.text))
                    .arg(p.done)
                    .arg(p.total));
        },
        [this, done = std::move(done), after = std::move(after)](const Background_Job::End& end) {
            stop_->setEnabled(false);
            progress_->setRange(0, 1);
            progress_->setValue(end.kind == Background_Job::End::Kind::stopped ? 0 : 1);
            if (end.kind == Background_Job::End::Kind::stopped)
                say(QStringLiteral("Stopped"));
            else if (end.kind == Background_Job::End::Kind::failed)
                say(QString::fromStdString(end.message));
            else
                done();
            if (after)
                after();
        });
    progress_->setRange(0, 0);  // busy until the work counts its steps
    say(what + QStringLiteral("..."));
    stop_->setEnabled(true);
}

void Tradeoff_Form::stop() { job_.stop(); }

void Tradeoff_Form::start_map()
{
    Map_Settings s;
    try {
        s = read_settings();
    } catch (const Failure& e) {
        say(QString::fromStdString(e.what()));
        return;
    }
    // Read as strictly as the map's settings: a cutting error that is no
    // number must not run as the default one.
    const QString error_text = field(QStringLiteral("error"))->text().trimmed();
    const std::optional<double> cutting_error = try_strict_number(error_text.toStdString());
    if (!cutting_error || !(*cutting_error > 0) || !(*cutting_error < 50)) {
        say(QStringLiteral("The cutting error \"%1\" is no share of a length in per cent above 0 and below 50. "
                           "Type one in Cutting error % (0.1 is a careful builder's) and press Start again.")
                .arg(error_text));
        return;
    }
    // The map's own cutting errors, as halvorn-batch's: those of every
    // design no other beats, after the map.
    s.knife_edges = true;
    s.cutting_error = *cutting_error / 100;
    stop();
    settings_ = s;
    source_.clear();
    rows_.clear();
    robustness_.clear();
    chosen_.reset();
    {
        std::lock_guard lock(inbox_->mutex);
        inbox_->rows.clear();
    }
    heights_.clear();
    note_heights({});
    redraw();
    auto table = std::make_shared<Map_Table>();
    auto inbox = inbox_;
    start_job(
        QStringLiteral("Mapping the designs"),
        [s, table, inbox, cache = cache_](Run_Context& context) {
            Map_Hooks hooks;
            // On the workers, under the map's lock: the row is only handed on.
            hooks.on_row = [inbox](const Map_Row& row) {
                std::lock_guard lock(inbox->mutex);
                inbox->rows.push_back(row);
            };
            *table = run_map(s, context, hooks, cache.get());
        },
        [this, table] {
            {
                std::lock_guard lock(inbox_->mutex);
                inbox_->rows.clear();
            }
            rows_ = table->rows;  // the front marked, the knife edges
            robustness_ = table->cuts;
            note_heights(rows_);
            const Map_Figures& f = table->figures;
            QString text = QStringLiteral("%1 designs%2, %3 on the front, %4 engine runs in %5 s")
                               .arg(f.designs)
                               .arg(heights_.size() > 1 ? QStringLiteral(" at %1 heights").arg(heights_.size())
                                                        : QString())
                               .arg(f.front_designs)
                               .arg(f.engine_runs)
                               .arg(f.seconds, 0, 'f', 1);
            if (f.stopped) {
                text = QStringLiteral("Stopped: ") + text;
            } else if (!robustness_.empty()) {
                const long knife = std::count_if(robustness_.begin(), robustness_.end(),
                                                 [](const auto& cut) { return cut.second.knife_edge; });
                text += QStringLiteral("; cutting errors of \u00B1%1 %: %2 of the %3 designs no other beats "
                                       "knife-edge")
                            .arg(number_text(settings_.cutting_error * 100))
                            .arg(knife)
                            .arg(robustness_.size());
            }
            if (f.failed > 0)
                text += QStringLiteral(". ") + QString::fromStdString(failure_words(f));
            say(text);
            redraw();
        },
        [this] {
            flush_timer_.stop();
            flush(true);
            emit map_ended();
        });
    flush_timer_.start();
}

bool Tradeoff_Form::open_map_file()
{
    const QString file = choose_open(QStringLiteral("Open a map"), QString(),
                                     QStringLiteral("Maps of halvorn-batch (*.csv *.json);;All files (*)"));
    if (file.isEmpty())
        return false;
    open_map(file);
    return true;
}

void Tradeoff_Form::open_map(const QString& file)
{
    auto part = std::make_shared<Map_Part>();
    start_job(
        QStringLiteral("Reading %1").arg(file),
        [path = file.toStdString(), part](Run_Context& context) {
            *part = read_map_part_file(path);
            context.check();
        },
        [this, part, file] { show_part(*part, file); }, [this] { emit map_opened(); });
}

void Tradeoff_Form::show_part(const Map_Part& part, const QString& file)
{
    settings_ = part.settings;
    settings_.workers = 0;  // this machine's, for a polish
    source_ = file;
    rows_ = part.rows;
    const long front = mark_pareto(rows_);
    robustness_.clear();  // a file holds the knife edges, not their spreads
    chosen_.reset();
    heights_.clear();
    note_heights(rows_);
    fill_settings(settings_);
    QString text = QStringLiteral("Opened %1: %2 designs%3, %4 on the front")
                       .arg(QFileInfo(file).fileName())
                       .arg(rows_.size())
                       .arg(heights_.size() > 1 ? QStringLiteral(" at %1 heights").arg(heights_.size()) : QString())
                       .arg(front);
    if (part.settings.shards > 1)
        text += QStringLiteral(" (part %1 of %2 of its map: merge the parts for the whole front)")
                    .arg(part.settings.shard)
                    .arg(part.settings.shards);
    if (part.failed > 0)
        text += QStringLiteral(", %1 failed").arg(part.failed);
    text += QStringLiteral(". Mapped in %1.").arg(map_world_words(settings_));
    std::optional<Map_Settings> here;
    try {
        here = default_map_settings(document_.design(), document_.conditions());
    } catch (const Failure&) {
        // No design in the boxes: the conditions alone to compare with.
    }
    const QStringList differences = world_differences(settings_, here, document_.conditions());
    if (!differences.isEmpty())
        text += QStringLiteral(" Not the window's world: %1. A click puts a design in the world it was mapped in; "
                               "Start maps in the conditions.")
                    .arg(differences.join(QStringLiteral("; ")));
    say(text);
    redraw();
}

void Tradeoff_Form::flush(bool all)
{
    std::vector<Map_Row> fresh;
    {
        std::lock_guard lock(inbox_->mutex);
        fresh.swap(inbox_->rows);
    }
    rows_.insert(rows_.end(), fresh.begin(), fresh.end());
    note_heights(fresh);
    // A redraw costs every point shown, so the scatter is drawn again once
    // a twentieth more rows have come, or a second on: the window's thread
    // then spends a bounded share of its time on a map, however long it
    // runs, and the points still appear as they come.
    const bool due = rows_.size() >= drawn_rows_ + std::max<std::size_t>(1, drawn_rows_ / 20) ||
                     std::chrono::steady_clock::now() - drawn_at_ >= std::chrono::seconds(1);
    if (rows_.size() != drawn_rows_ && (all || due))
        redraw();
}

int Tradeoff_Form::band_of(double swr) const
{
    for (int b = 0; b < 3; ++b)
        if (swr <= swr_bands[b])
            return b;
    return 3;
}

void Tradeoff_Form::note_heights(const std::vector<Map_Row>& rows)
{
    std::vector<double> found = heights_;
    for (const Map_Row& r : rows)
        if (!std::isnan(r.height_m) && !std::binary_search(found.begin(), found.end(), r.height_m))
            found.insert(std::upper_bound(found.begin(), found.end(), r.height_m), r.height_m);
    if (found == heights_ && height_shown_->count() > 0)
        return;
    const std::optional<double> shown = shown_height();
    heights_ = std::move(found);
    // A new height joins the list; the one shown stays shown.
    const QSignalBlocker quiet(height_shown_);
    height_shown_->clear();
    for (double h : heights_)
        height_shown_->addItem(height_text(h));
    if (heights_.empty())
        height_shown_->addItem(QStringLiteral("All"));
    const auto at = shown ? std::find(heights_.begin(), heights_.end(), *shown) : heights_.end();
    height_shown_->setCurrentIndex(at == heights_.end() ? 0 : static_cast<int>(at - heights_.begin()));
    height_shown_->setEnabled(heights_.size() > 1);
}

std::optional<double> Tradeoff_Form::shown_height() const
{
    const int at = height_shown_->currentIndex();
    if (at < 0 || static_cast<std::size_t>(at) >= heights_.size())
        return std::nullopt;
    return heights_[static_cast<std::size_t>(at)];
}

bool Tradeoff_Form::matched_swr() const { return swr_of_->currentIndex() == 1 && settings_.hairpin; }

bool Tradeoff_Form::passes_type(const Map_Row& row) const
{
    const int type = type_filter_->currentIndex();
    return !((type == 1 && row.type != Element_Type::reflector) || (type == 2 && row.type != Element_Type::director));
}

std::optional<double> Tradeoff_Form::swr_ceiling(QString& note) const
{
    const QString text = field(QStringLiteral("swr_filter"))->text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<double> ceiling = try_strict_number(text.toStdString());
    if (!ceiling || !std::isfinite(*ceiling)) {
        note = QStringLiteral("\"%1\" is no SWR: all are shown. Type 1 or more.").arg(text);
        return std::nullopt;
    }
    if (*ceiling < 1)
        note = QStringLiteral("No SWR is below 1: none is shown. Type 1 or more.");
    return ceiling;
}

void Tradeoff_Form::redraw()
{
    hovered_.reset();  // the rows' places may have changed
    drawn_rows_ = rows_.size();
    drawn_at_ = std::chrono::steady_clock::now();
    QString note;
    const std::optional<double> ceiling = swr_ceiling(note);
    const bool matched = matched_swr();
    if (note.isEmpty() && swr_of_->currentIndex() == 1 && !matched)
        note = QStringLiteral("This map has no SWR through a hairpin: the direct feed's is read. Tick Hairpin too "
                              "and press Start.");
    const auto swr_of = [matched](const Map_Row& r) { return matched ? r.worst_matched_swr : r.worst_swr; };
    const std::optional<double> height = shown_height();
    long of_type = 0;  // the rows the type and height filters leave
    const auto passes = [&](const Map_Row& r) {
        if (!passes_type(r) || (height && r.height_m != *height))
            return false;
        ++of_type;
        return !ceiling || swr_of(r) <= *ceiling;
    };
    std::array<QList<QPointF>, 4> points;
    std::array<std::vector<std::size_t>, 4> indices;
    QList<QPointF> knife;
    std::vector<std::size_t> knife_rows;
    std::vector<Map_Row> shown;
    double low_x = INFINITY, high_x = -INFINITY, low_y = INFINITY, high_y = -INFINITY;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Map_Row& r = rows_[i];
        if (!passes(r) || !std::isfinite(r.worst_gain_dbi) || !std::isfinite(r.worst_front_to_back_db))
            continue;
        const QPointF p(r.worst_front_to_back_db, r.worst_gain_dbi);
        const int b = band_of(swr_of(r));
        points[static_cast<std::size_t>(b)].append(p);
        indices[static_cast<std::size_t>(b)].push_back(i);
        if (r.knife_edge == 1) {
            knife.append(p);
            knife_rows.push_back(i);
        }
        shown.push_back(r);
        low_x = std::min(low_x, p.x());
        high_x = std::max(high_x, p.x());
        low_y = std::min(low_y, p.y());
        high_y = std::max(high_y, p.y());
    }
    for (std::size_t b = 0; b < bands_.size(); ++b) {
        bands_[b]->replace(points[b]);
        series_rows_[bands_[b]] = std::move(indices[b]);
    }
    // Through a hairpin, a design no hairpin matches has no SWR: the last
    // band, as the line under the filter says.
    if (chart_->title() != (matched ? matched_title : direct_title))
        chart_->setTitle(matched ? matched_title : direct_title);
    knife_->replace(knife);
    series_rows_[knife_] = std::move(knife_rows);
    if (note.isEmpty() && ceiling && of_type > 0 && shown.empty())
        note = QStringLiteral("None of the %1 designs has a worst SWR %2up to %3.")
                   .arg(of_type)
                   .arg(matched ? QStringLiteral("through its hairpin ") : QString())
                   .arg(QString::fromStdString(show_number(*ceiling)));
    filter_problem_ = note;
    filter_note_->setText(note.isEmpty() ? (matched ? matched_hint : direct_hint) : note);
    filter_note_->setStyleSheet(note.isEmpty() ? QString() : QStringLiteral("QLabel { color: #a0001c; }"));

    // The front of what is shown, from the lowest F/B to the highest.
    mark_pareto(shown);
    QList<QPointF> front;
    for (const Map_Row& r : shown)
        if (r.pareto)
            front.append(QPointF(r.worst_front_to_back_db, r.worst_gain_dbi));
    std::sort(front.begin(), front.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    front_->replace(front);

    QList<QPointF> chosen;
    if (chosen_ && *chosen_ < rows_.size() && (!height || rows_[*chosen_].height_m == *height))
        chosen.append(QPointF(rows_[*chosen_].worst_front_to_back_db, rows_[*chosen_].worst_gain_dbi));
    chosen_mark_->replace(chosen);

    if (std::isfinite(low_x)) {
        // The plot rounds the range and fits its ticks to its size; a zoom
        // of the user's stays.
        const auto pad = [](double low, double high) { return std::max((high - low) * 0.05, 0.25); };
        view_->set_home(Qt::Horizontal, low_x - pad(low_x, high_x), high_x + pad(low_x, high_x), true);
        view_->set_home(Qt::Vertical, low_y - pad(low_y, high_y), high_y + pad(low_y, high_y), true);
    }
}

std::vector<std::size_t> Tradeoff_Form::shown_rows(const QScatterSeries* series) const
{
    const auto it = series_rows_.find(series);
    return it == series_rows_.end() ? std::vector<std::size_t>{} : it->second;
}

std::optional<std::size_t> Tradeoff_Form::row_at(const QScatterSeries* series, const QPointF& point) const
{
    // The point Qt gives back is one of the series' own: its row is the one
    // with those figures; the nearest one should it come rounded.
    const auto it = series_rows_.find(series);
    if (it == series_rows_.end() || it->second.empty())
        return std::nullopt;
    std::optional<std::size_t> best;
    double nearest = INFINITY;
    for (std::size_t i : it->second) {
        const double d = std::hypot(rows_[i].worst_front_to_back_db - point.x(), rows_[i].worst_gain_dbi - point.y());
        if (d < nearest) {
            nearest = d;
            best = i;
        }
    }
    return best;
}

QString Tradeoff_Form::row_text(std::size_t i) const
{
    const Map_Row& r = rows_.at(i);
    QString text =
        QStringLiteral("%1, spacing %2 \u03BB (%3 m); half lengths: driven %4 m, %1 %5 m\n")
            .arg(QString::fromUtf8(type_name(r.type).data(), static_cast<int>(type_name(r.type).size())))
            .arg(QString::fromStdString(typed(r.spacing_wl)), QString::fromStdString(typed(r.spacing_m)),
                 QString::fromStdString(typed(r.de_half_length_m)),
                 QString::fromStdString(typed(r.parasitic_half_length_m)));
    // Over a ground: where it stands, and the angle its figures are read at.
    if (!std::isnan(r.height_m))
        text += QStringLiteral("%1 up, take-off %2\u00B0\n")
                    .arg(height_text(r.height_m))
                    .arg(QString::fromStdString(cell_text(Column{"", "", Column::Decimals::fixed, 1}, r.take_off_deg)));
    text += QStringLiteral("Worst in band: %1").arg(figures_words(r.worst_gain_dbi, r.worst_front_to_back_db,
                                                                  r.worst_front_to_rear_db, r.worst_swr));
    if (settings_.hairpin)
        text += std::isnan(r.worst_matched_swr) ? QStringLiteral("; no hairpin matches it")
                                                : QStringLiteral("; through its hairpin SWR %1").arg(swr_words(r.worst_matched_swr));
    text += QStringLiteral("\nAt %1 MHz: R %2 \u03A9, X %3 \u03A9, gain %4 dBi, F/B %5 dB")
                .arg(QString::fromStdString(typed(centre_mhz(settings_))), two(r.centre_resistance_ohm),
                     two(r.centre_reactance_ohm), two(r.centre_gain_dbi), two(r.centre_front_to_back_db));
    const QString cut = QStringLiteral("\nCut \u00B1%1 %: ").arg(number_text(settings_.cutting_error * 100));
    if (const auto it = robustness_.find(i); it != robustness_.end()) {
        const Robustness& k = it->second;
        text += cut + QStringLiteral("worst gain %1 to %2 dBi, worst F/B %3 to %4 dB%5")
                          .arg(two(k.gain_low), two(k.gain_high), two(k.front_to_back_low), two(k.front_to_back_high),
                               k.knife_edge ? QStringLiteral(" \u2014 knife-edge: F/B moves %1 dB").arg(
                                                  two(k.largest_front_to_back_change))
                                            : QString());
    } else if (!std::isnan(r.knife_edge)) {
        // From a file: the mark without its spread.
        text += cut + (r.knife_edge == 1 ? QStringLiteral("knife-edge, its F/B moves more than %1 dB")
                                         : QStringLiteral("its F/B moves %1 dB or less"))
                          .arg(number_text(knife_edge_db));
    }
    if (r.pareto)
        text += QStringLiteral("\nOn the front");
    return text;
}

void Tradeoff_Form::hovered(const QScatterSeries* series, const QPointF& point, bool state)
{
    if (!state) {
        QToolTip::hideText();
        return;
    }
    if (const auto row = row_at(series, point)) {
        hover_->setText(row_text(*row));
        QToolTip::showText(QCursor::pos(), hover_->text(), view_);
    }
}

std::optional<std::size_t> Tradeoff_Form::row_near(const QPoint& pixel) const
{
    const QRectF area = chart_->plotArea();
    const QPointF at = chart_->mapFromScene(view_->mapToScene(pixel));
    if (!area.contains(at) || !bands_[0])
        return std::nullopt;
    const auto* x = static_cast<const QValueAxis*>(chart_->axes(Qt::Horizontal).first());
    const auto* y = static_cast<const QValueAxis*>(chart_->axes(Qt::Vertical).first());
    // Within a marker's width of the pointer, in pixels: every shown row
    // once, a few operations each.
    const double per_x = (x->max() - x->min()) / area.width(), per_y = (y->max() - y->min()) / area.height();
    const QPointF value = chart_->mapToValue(at, bands_[0]);
    std::optional<std::size_t> best;
    double nearest = marker_size * marker_size;
    for (const QScatterSeries* series : bands_) {
        const auto shown = series_rows_.find(series);
        if (shown == series_rows_.end())
            continue;
        for (std::size_t i : shown->second) {
            const double dx = (rows_[i].worst_front_to_back_db - value.x()) / per_x;
            const double dy = (rows_[i].worst_gain_dbi - value.y()) / per_y;
            if (dx * dx + dy * dy <= nearest) {
                nearest = dx * dx + dy * dy;
                best = i;
            }
        }
    }
    return best;
}

void Tradeoff_Form::hover_at(const QPoint& pixel)
{
    const std::optional<std::size_t> row = pixel.x() < 0 ? std::nullopt : row_near(pixel);
    if (row == hovered_)
        return;
    hovered_ = row;
    if (!row) {
        QToolTip::hideText();
        return;
    }
    hover_->setText(row_text(*row));
    QToolTip::showText(view_->viewport()->mapToGlobal(pixel), hover_->text(), view_);
}

void Tradeoff_Form::clicked(const QScatterSeries* series, const QPointF& point)
{
    if (const auto row = row_at(series, point))
        pick(*row);
}

Box_Texts Tradeoff_Form::texts_of(const Design& d) const
{
    // The frequency first: the spacing typed after it keeps its metres.
    Box_Texts texts{{Box::Text9, typed(d.frequency)},
                    {Box::Text5, typed(d.de_half_length)},
                    {Box::Text6, typed(d.parasitic_half_length)},
                    {Box::Text7, typed(d.spacing)}};
    // A telescoped driven element ran as its substitute: the design in the
    // boxes is the uniform one of the substitute's radius, which the tips
    // then solved for it make the antenna behave as.
    if (!settings_.driven_tubes.sections.empty()) {
        try {
            const Design antenna = leeson_design(d, settings_.driven_tubes, settings_.parasitic_tubes);
            texts.emplace_back(Box::Text12, show_number(antenna.wire_radius));
        } catch (const Failure&) {
            // A design the map could not compute is none of its rows.
        }
    }
    return texts;
}

std::optional<Conditions> Tradeoff_Form::world_of(const Map_Row& row) const
{
    const Conditions& now = document_.conditions();
    Conditions c = now;
    // A map read from a file was made in its own world.
    if (!source_.isEmpty()) {
        try {
            const Conditions mapped = map_world(settings_, design_of_row(settings_, row).height);
            c.ground = mapped.ground;
            c.material = mapped.material;
            c.z0 = mapped.z0;
            c.driven_tubes = settings_.driven_tubes;  // a file's parts hold no tubes
            c.parasitic_tubes = settings_.parasitic_tubes;
        } catch (const Failure&) {
            // A metal the program does not know: the conditions' stays.
        }
    }
    // The height it was mapped at; a map made here without heights was
    // mapped at the conditions' own.
    if ((settings_.heights || !source_.isEmpty()) && !std::isnan(row.height_m) && c.ground != Ground::free_space &&
        c.height != std::optional<double>(row.height_m))
        c.height = row.height_m;
    if (c == now)
        return std::nullopt;
    return c;
}

// One step of the undo history each, undone to the design (and world) before it.
void Tradeoff_Form::put(const Box_Texts& texts, const std::optional<Conditions>& conditions, const QString& step)
{
    document_.put(texts, true, conditions, step);
}

void Tradeoff_Form::remember(const QString& source, const Design& design, const Band_Figures* f, const Map_Row* row,
                             const std::optional<Conditions>& conditions)
{
    History_Entry entry;
    entry.texts = texts_of(design);
    entry.conditions = conditions;
    const QString figures =
        row ? figures_words(row->worst_gain_dbi, row->worst_front_to_back_db, row->worst_front_to_rear_db,
                            row->worst_swr)
            : figures_words(f->worst_gain, f->worst_front_to_back, f->worst_front_to_rear, f->worst_swr);
    entry.what = QStringLiteral("%1 %2: worst %3 (%4 MHz, DE %5, REF %6, spacing %7 m%8)")
                     .arg(history_.size() + 1)
                     .arg(source, figures)
                     .arg(QString::fromStdString(entry.texts[0].second), QString::fromStdString(entry.texts[1].second),
                          QString::fromStdString(entry.texts[2].second), QString::fromStdString(entry.texts[3].second),
                          conditions && conditions->height && conditions->ground != Ground::free_space
                              ? QStringLiteral(", %1 up").arg(height_text(*conditions->height))
                              : QString());
    history_.push_back(entry);
    history_list_->addItem(entry.what);
    history_list_->setCurrentRow(static_cast<int>(history_.size()) - 1);
}

void Tradeoff_Form::pick(std::size_t i)
{
    if (i >= rows_.size())
        return;
    chosen_ = i;
    const Map_Row row = rows_[i];
    const Design design = design_of_row(settings_, row);
    const std::optional<Conditions> world = world_of(row);
    remember(QString::fromUtf8(type_name(row.type).data(), static_cast<int>(type_name(row.type).size())), design,
             nullptr, &row, world);
    hover_->setText(row_text(i));
    redraw();
    put(texts_of(design), world, QStringLiteral("Map click"));
}

void Tradeoff_Form::put_back(int entry)
{
    if (entry < 0 || entry >= static_cast<int>(history_.size()))
        return;
    const History_Entry& e = history_[static_cast<std::size_t>(entry)];
    put(e.texts, e.conditions, QStringLiteral("Put back"));
}

Polish_Settings Tradeoff_Form::read_polish() const
{
    Polish_Settings p;
    p.band = settings_;
    p.type = rows_.at(*chosen_).type;
    Polish_Goal goal;
    goal.figure = goal_figure_->currentIndex() == 0   ? Band_Figure::gain
                  : goal_figure_->currentIndex() == 1 ? Band_Figure::front_to_back
                                                      : Band_Figure::front_to_rear;
    goal.statistic = goal_statistic_->currentIndex() == 0 ? Band_Statistic::worst : Band_Statistic::average;
    const auto number = [this](const char* name) {
        const std::string text = field(QLatin1String(name))->text().trimmed().toStdString();
        if (text.empty())
            return std::optional<double>();
        const auto x = try_strict_number(text);
        if (!x || !std::isfinite(*x))
            throw Failure("The polish's value \"" + text + "\" is not a number. Correct it and press Polish again.");
        return x;
    };
    if (goal_aim_->currentIndex() == 1) {
        goal.threshold = number("threshold");
        if (!goal.threshold)
            throw Failure("A threshold to reach needs its value. Type it and press Polish again.");
    }
    p.goals = {goal};
    p.swr_ceiling = number("swr_ceiling");
    check_polish_settings(p);
    return p;
}

void Tradeoff_Form::start_polish()
{
    if (!chosen_ || *chosen_ >= rows_.size()) {
        say(QStringLiteral("Click a design of the map first: the polish starts from it."));
        return;
    }
    Polish_Settings p;
    try {
        p = read_polish();
    } catch (const Failure& e) {
        say(QString::fromStdString(e.what()));
        return;
    }
    const Design start = design_of_row(settings_, rows_[*chosen_]);
    polish_band_ = settings_;
    polish_world_ = world_of(rows_[*chosen_]);
    // The best so far, which a stop keeps.
    auto result = std::make_shared<std::optional<Polish_Result>>();
    start_job(
        QStringLiteral("Polishing"),
        [start, p, result](Run_Context& context) { *result = polish(start, p, context); },
        [this, result] {
            if (!*result)
                return;
            polish_ = *result;
            const Polish_Result& r = *polish_;
            const Band_Figures& s = r.start_figures;
            const Band_Figures& b = r.best_figures;
            polish_text_->setText(
                QStringLiteral("%1score %2 \u2192 %3 in %4 runs.\nStart: worst %5\nBest: worst %6\nDE %7 m, "
                               "REF %8 m, spacing %9 m")
                    .arg(r.stopped ? QStringLiteral("Stopped, the best so far: ") : QString())
                    .arg(r.start_score, 0, 'f', 2)
                    .arg(r.best_score, 0, 'f', 2)
                    .arg(r.engine_runs)
                    .arg(figures_words(s.worst_gain, s.worst_front_to_back, s.worst_front_to_rear, s.worst_swr),
                         figures_words(b.worst_gain, b.worst_front_to_back, b.worst_front_to_rear, b.worst_swr),
                         QString::fromStdString(typed(r.best.de_half_length)),
                         QString::fromStdString(typed(r.best.parasitic_half_length)),
                         QString::fromStdString(typed(r.best.spacing))));
            put_polish_->setEnabled(true);
            say(r.stopped ? QStringLiteral("Stopped") : QStringLiteral("Polished"));
        },
        [this] { emit polish_ended(); });
}

void Tradeoff_Form::put_polish()
{
    if (!polish_)
        return;
    Design best = polish_->best;
    best.frequency = centre_mhz(polish_band_);
    remember(QStringLiteral("polish"), best, &polish_->best_figures, nullptr, polish_world_);
    put(texts_of(best), polish_world_, QStringLiteral("Put the polish"));
}

bool Tradeoff_Form::export_csv()
{
    const QString name =
        choose_file(QStringLiteral("Export the map as CSV"), QStringLiteral("tradeoffs.csv"),
                    QStringLiteral("CSV files (*.csv)"));
    if (name.isEmpty())
        return false;
    QString error;
    if (!write_text(table_csv(map_table(rows_)), name, error)) {
        say(error);
        return false;
    }
    say(QStringLiteral("%1 designs written to %2").arg(rows_.size()).arg(name));
    return true;
}

void Tradeoff_Form::closeEvent(QCloseEvent* event)
{
    stop();
    QWidget::closeEvent(event);
}
