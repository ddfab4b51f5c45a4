#include "app/construction_form.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <numeric>

#include <QBuffer>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "state/failure.h"
#include "state/numbers.h"
#include "tuning/height.h"
#include "tuning/sweep.h"

namespace {

QString text_of(const std::string& s) { return QString::fromStdString(s); }

constexpr Length_Unit units[] = {Length_Unit::mm, Length_Unit::cm, Length_Unit::m, Length_Unit::in, Length_Unit::ft};
constexpr Element_Kind kinds[] = {Element_Kind::driven, Element_Kind::parasitic};

// The editors' columns, in a tube's order from the centre out.
enum Tube_Column { diameter_column, wall_column, exposed_column, overlap_column };

// A length in the unit to a micrometre's worth of digits, without its
// unit or trailing zeros: what an editor's cell shows and takes back.
QString length_in(double metres, Length_Unit unit)
{
    int places = 3;
    switch (unit) {
    case Length_Unit::mm:
        places = 3;
        break;
    case Length_Unit::cm:
        places = 4;
        break;
    case Length_Unit::m:
        places = 6;
        break;
    case Length_Unit::in:
        places = 5;
        break;
    case Length_Unit::ft:
        places = 6;
        break;
    }
    QString text = QString::number(from_metres(metres, unit), 'f', places);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

// A typed length: a number alone in the window's unit, or a number with its
// unit (mm, cm, m, in or ", ft or '); none for anything else.
std::optional<double> typed_length(QString text, Length_Unit unit)
{
    text = text.trimmed();
    if (text.endsWith(QLatin1Char('"')))
        text = text.chopped(1) + QStringLiteral("in");
    else if (text.endsWith(QLatin1Char('\'')))
        text = text.chopped(1) + QStringLiteral("ft");
    const std::string typed = text.toStdString();
    if (const auto x = try_strict_number(typed); x && std::isfinite(*x))
        return tube_metres(to_metres(*x, unit));
    const auto metres = read_length(typed);
    if (!metres || !std::isfinite(*metres))
        return std::nullopt;
    return tube_metres(*metres);
}

// A size as a list shows it: "22.23 mm", "0.875"".
QString size_text(double metres, Length_Unit unit)
{
    if (unit == Length_Unit::in || unit == Length_Unit::ft)
        return QStringLiteral("%1\"").arg(length_in(metres, Length_Unit::in));
    return QStringLiteral("%1 mm").arg(QString::number(metres * 1000, 'f', 2));
}

QString capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// The listed tube of that name, from the inch or the metric table.
const Tubing* tubing_named(std::span<const Tubing> table, std::string_view name)
{
    for (const Tubing& t : table)
        if (name == t.name)
            return &t;
    return nullptr;
}

} // namespace

Construction_Form::Construction_Form(Document& document, QWidget* owner)
    : View_Form(document, QStringLiteral("The cut list could not be computed: %1. Try again."), owner)
{
    setObjectName(QStringLiteral("Construction_Form"));
    setWindowTitle(QStringLiteral("Construction - Halvorn"));

    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("conductor_kind"));
    kind_->addItems({QStringLiteral("Tubing, inch sizes"), QStringLiteral("Tubing, metric sizes"),
                     QStringLiteral("Wire, AWG")});
    size_ = new QComboBox(this);
    size_->setObjectName(QStringLiteral("conductor"));
    apply_ = new QPushButton(QStringLiteral("Set Wire Radius"), this);
    apply_->setObjectName(QStringLiteral("apply"));
    unit_ = new QComboBox(this);
    unit_->setObjectName(QStringLiteral("unit"));
    for (const Length_Unit u : units)
        unit_->addItem(text_of(unit_name(u)));
    csv_ = new QPushButton(QStringLiteral("Export CSV..."), this);
    tubes_csv_ = new QPushButton(QStringLiteral("Export tubes CSV..."), this);
    tubes_csv_->setToolTip(QStringLiteral("Every tube as cut, in metres, as halvorn-batch's cut-list step writes it"));
    pdf_ = new QPushButton(QStringLiteral("Export PDF..."), this);

    auto* form = new QFormLayout();
    auto* conductor_row = new QHBoxLayout();
    conductor_row->addWidget(kind_);
    conductor_row->addWidget(size_, 1);
    conductor_row->addWidget(apply_);
    form->addRow(QStringLiteral("Element conductor"), conductor_row);
    form->addRow(QStringLiteral("Units"), unit_);

    table_ = new QTableWidget(0, 2, this);
    table_->setObjectName(QStringLiteral("cut_list"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Length or figure")});
    // The items as wide as they are; a long figure (the world it was
    // computed in, a telescoped element's tubes) wraps in what is left.
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table_->setWordWrap(true);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // The tubes: an editor an element, and what the tubes come to.
    auto* tubes_page = new QWidget(this);
    auto* tubes_column = new QVBoxLayout(tubes_page);
    auto* intro = new QLabel(QStringLiteral("Each element's tubes from the centre out; the last is the tip, the tube "
                                            "you slide, whose length is solved so that the telescoped antenna behaves "
                                            "as the design in the boxes. Type a length in the units above, or with "
                                            "its own (mm, cm, m, in, ft)."),
                             tubes_page);
    intro->setWordWrap(true);
    tubes_column->addWidget(intro);
    editors_[0].kind = Element_Kind::driven;
    editors_[1].kind = Element_Kind::parasitic;
    tubes_column->addWidget(make_editor(editors_[0], QStringLiteral("Driven element")), 1);
    tubes_column->addWidget(make_editor(editors_[1], QStringLiteral("Parasitic element")), 1);
    same_tubes_ = new QPushButton(QStringLiteral("Parasitic: the driven element's tubes"), tubes_page);
    same_tubes_->setObjectName(QStringLiteral("same_tubes"));
    same_tubes_->setToolTip(QStringLiteral("The parasitic element of the same tubes as the driven one; its tip is "
                                           "solved on its own"));
    editors_[1].box->layout()->addWidget(same_tubes_);
    tubes_note_ = new QLabel(tubes_page);
    tubes_note_->setObjectName(QStringLiteral("tubes_note"));
    tubes_note_->setWordWrap(true);
    tubes_note_->setStyleSheet(QStringLiteral("QLabel { color: #a0001c; }"));
    tubes_column->addWidget(tubes_note_);

    auto* cuts_page = new QWidget(this);
    auto* cuts_column = new QVBoxLayout(cuts_page);
    auto* cuts_intro = new QLabel(QStringLiteral("Every tube as cut: a centre tube whole, two pieces of each other "
                                                 "tube (one a half), each cut to its length in sight and the overlap "
                                                 "inside the tube before it."),
                                  cuts_page);
    cuts_intro->setWordWrap(true);
    cuts_column->addWidget(cuts_intro);
    tube_cuts_ = new QTableWidget(0, 10, cuts_page);
    tube_cuts_->setObjectName(QStringLiteral("tube_cuts"));
    tube_cuts_->setToolTip(QStringLiteral("Each tube as cut: its pieces, their length with the overlap, the length in "
                                          "sight, and where it ends from the element's centre"));
    tube_cuts_->verticalHeader()->hide();
    tube_cuts_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tube_cuts_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tube_cuts_->horizontalHeader()->setStretchLastSection(true);
    tube_cuts_->verticalHeader()->setDefaultSectionSize(tube_cuts_->fontMetrics().height() + 8);
    tube_cuts_->setMinimumHeight(9 * (tube_cuts_->fontMetrics().height() + 8));
    cuts_column->addWidget(tube_cuts_, 1);
    auto* mechanics_form = new QFormLayout();
    auto* boom_row = new QHBoxLayout();
    boom_ = new QCheckBox(QStringLiteral("Boom tube"), cuts_page);
    boom_->setObjectName(QStringLiteral("boom"));
    boom_->setToolTip(QStringLiteral("A boom tube of its own weight and wind area"));
    boom_diameter_ = new QLineEdit(QStringLiteral("2 in"), cuts_page);
    boom_diameter_->setObjectName(QStringLiteral("boom_diameter"));
    boom_diameter_->setToolTip(QStringLiteral("The boom's outside diameter, in the units above or with its own"));
    boom_wall_ = new QLineEdit(QStringLiteral("0.083 in"), cuts_page);
    boom_wall_->setObjectName(QStringLiteral("boom_wall"));
    boom_wall_->setToolTip(QStringLiteral("The boom's wall"));
    boom_length_ = new QLineEdit(cuts_page);
    boom_length_->setObjectName(QStringLiteral("boom_length"));
    boom_length_->setPlaceholderText(QStringLiteral("spacing + 0.3 m"));
    boom_length_->setToolTip(QStringLiteral("The boom's length; empty, the spacing and 15 cm past each element"));
    boom_row->addWidget(boom_);
    for (const auto& [label, edit] : {std::pair{QStringLiteral("diameter"), boom_diameter_},
                                      std::pair{QStringLiteral("wall"), boom_wall_},
                                      std::pair{QStringLiteral("length"), boom_length_}}) {
        boom_row->addWidget(new QLabel(label, cuts_page));
        boom_row->addWidget(edit, 1);
    }
    mechanics_form->addRow(boom_row);
    wind_speed_ = new QLineEdit(QString::number(default_wind_speed), cuts_page);
    wind_speed_->setObjectName(QStringLiteral("wind_speed"));
    wind_speed_->setToolTip(QStringLiteral("Metres a second: 40 m/s is 144 km/h, a common design wind"));
    mechanics_form->addRow(QStringLiteral("Wind speed m/s"), wind_speed_);
    cuts_column->addLayout(mechanics_form);
    mechanics_ = new QLabel(cuts_page);
    mechanics_->setObjectName(QStringLiteral("mechanics"));
    mechanics_->setWordWrap(true);
    mechanics_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cuts_column->addWidget(mechanics_);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("construction_tabs"));
    tabs_->addTab(table_, QStringLiteral("Cut list"));
    tabs_->setTabToolTip(0, QStringLiteral("Both elements, the spacing, the conductor and the match, as a builder cuts them"));
    // The tubes' pages scroll where the screen is low (1280 x 800).
    for (const auto& [page, name] : {std::pair{tubes_page, QStringLiteral("Tubes")},
                                     std::pair{cuts_page, QStringLiteral("Tubes as cut")}}) {
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(page);
        tabs_->setTabToolTip(tabs_->addTab(scroll, name),
                             page == tubes_page ? QStringLiteral("Each element's tubes from the centre out, and its substitute")
                                                : QStringLiteral("Every tube as cut, weight and wind load"));
    }

    message_ = new QLabel(this);
    message_->setWordWrap(true);
    note_ = new QLabel(this);
    note_->setWordWrap(true);
    trim_note_ = new QLabel(this);
    trim_note_->setObjectName(QStringLiteral("trim_note"));
    trim_note_->setWordWrap(true);
    trim_note_->hide();

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(csv_);
    buttons->addWidget(tubes_csv_);
    buttons->addWidget(pdf_);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(conditions_bar());
    column->addWidget(stale_bar());
    column->addWidget(tabs_, 1);
    column->addWidget(message_);
    column->addWidget(trim_note_);
    column->addLayout(buttons);
    column->addWidget(job_bar());
    column->addWidget(note_);

    fill_sizes();
    connect(kind_, &QComboBox::currentIndexChanged, this, &Construction_Form::fill_sizes);
    connect(apply_, &QPushButton::clicked, this, &Construction_Form::apply_conductor);
    connect(size_, &QComboBox::activated, this, &Construction_Form::apply_conductor);
    connect(unit_, &QComboBox::currentIndexChanged, this,
            [this](int i) { this->document().set_unit(units[std::clamp(i, 0, 4)]); });
    connect(csv_, &QPushButton::clicked, this, &Construction_Form::export_csv);
    connect(tubes_csv_, &QPushButton::clicked, this, &Construction_Form::export_tubes_csv);
    connect(pdf_, &QPushButton::clicked, this, &Construction_Form::export_pdf);
    connect(same_tubes_, &QPushButton::clicked, this, [this] {
        if (apply_tubes(Element_Kind::parasitic, this->document().conditions().driven_tubes))
            show_schedules();
    });
    for (QLineEdit* edit : {wind_speed_, boom_diameter_, boom_wall_, boom_length_})
        connect(edit, &QLineEdit::editingFinished, this, &Construction_Form::show_mechanics);
    connect(boom_, &QCheckBox::toggled, this, &Construction_Form::show_mechanics);
    // The tubes live in the conditions: wherever those change, the editors
    // show them.
    connect(&this->document(), &Document::changed, this, [this](Document::Change change) {
        // An undo puts the world back unannounced, with the boxes' edit.
        if (change != Document::Change::match)
            show_schedules();
    });
    choose_file = save_dialog(this);
    for (QPushButton* b : {csv_, tubes_csv_, pdf_})
        b->setEnabled(false);
    show_schedules();
    resize(760, 720);
}

QWidget* Construction_Form::make_editor(Tube_Editor& e, const QString& title)
{
    const QString element = e.kind == Element_Kind::driven ? QStringLiteral("driven") : QStringLiteral("parasitic");
    e.box = new QGroupBox(title, this);
    e.box->setObjectName(element + QStringLiteral("_tubes"));
    auto* column = new QVBoxLayout(e.box);
    e.telescoped = new QCheckBox(QStringLiteral("Telescoped tubes (off: one conductor of Wire Radius)"), e.box);
    e.telescoped->setObjectName(element + QStringLiteral("_telescoped"));
    e.telescoped->setToolTip(QStringLiteral("Telescoping tubes, started from the tube tables; off, a uniform element "
                                            "of Wire Radius"));
    column->addWidget(e.telescoped);
    e.table = new QTableWidget(0, 4, e.box);
    e.table->setObjectName(element + QStringLiteral("_tube_table"));
    e.table->setToolTip(QStringLiteral("The tubes from the centre out; type a length in the units above or with its "
                                       "own (mm, cm, m, in, ft)"));
    e.table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    e.table->setSelectionBehavior(QAbstractItemView::SelectRows);
    e.table->setSelectionMode(QAbstractItemView::SingleSelection);
    e.table->verticalHeader()->setDefaultSectionSize(e.table->fontMetrics().height() + 8);
    e.table->setMinimumHeight(6 * (e.table->fontMetrics().height() + 8));
    column->addWidget(e.table, 1);
    auto* row = new QHBoxLayout();
    e.tube_kind = new QComboBox(e.box);
    e.tube_kind->setObjectName(element + QStringLiteral("_tube_kind"));
    e.tube_kind->setToolTip(QStringLiteral("The tube table to add from"));
    e.tube_kind->addItems({QStringLiteral("Inch tubing"), QStringLiteral("Metric tubing")});
    e.tube_size = new QComboBox(e.box);
    e.tube_size->setObjectName(element + QStringLiteral("_tube_size"));
    e.tube_size->setToolTip(QStringLiteral("The size Add at the tip adds, with its common wall"));
    e.add = new QPushButton(QStringLiteral("Add at the tip"), e.box);
    e.add->setObjectName(element + QStringLiteral("_add_tube"));
    e.add->setToolTip(QStringLiteral("A tube of the chosen size, with its common wall, outside the tip: it becomes "
                                     "the tip"));
    e.remove = new QPushButton(QStringLiteral("Remove tube"), e.box);
    e.remove->setObjectName(element + QStringLiteral("_remove_tube"));
    e.remove->setToolTip(QStringLiteral("Removes the selected tube, else the tip; the last one leaves a uniform element"));
    row->addWidget(e.tube_kind);
    row->addWidget(e.tube_size, 1);
    row->addWidget(e.add);
    row->addWidget(e.remove);
    column->addLayout(row);
    e.substitute = new QLabel(e.box);
    e.substitute->setObjectName(element + QStringLiteral("_substitute"));
    e.substitute->setWordWrap(true);
    e.substitute->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(e.substitute);

    fill_tube_sizes(e);
    const Element_Kind kind = e.kind;
    connect(e.tube_kind, &QComboBox::currentIndexChanged, this, [this, kind] { fill_tube_sizes(editor(kind)); });
    connect(e.telescoped, &QCheckBox::clicked, this, [this, kind](bool on) { set_telescoped(editor(kind), on); });
    connect(e.add, &QPushButton::clicked, this, [this, kind] { add_tube(editor(kind)); });
    connect(e.remove, &QPushButton::clicked, this, [this, kind] { remove_tube(editor(kind)); });
    connect(e.table, &QTableWidget::itemChanged, this, [this, kind](QTableWidgetItem* item) {
        if (filling_)
            return;
        // Taken once the edit is over: taking it fills the table anew.
        QMetaObject::invokeMethod(
            this, [this, kind, row = item->row(), column = item->column()] { cell_typed(editor(kind), row, column); },
            Qt::QueuedConnection);
    });
    return e.box;
}

void Construction_Form::fill_tube_sizes(Tube_Editor& e)
{
    const QSignalBlocker blocker(e.tube_size);
    e.tube_size->clear();
    int index = 0;
    for (const Tubing& t : e.tube_kind->currentIndex() == 0 ? inch_tubing() : metric_tubing())
        e.tube_size->addItem(QStringLiteral("%1 OD, %2 mm wall").arg(QString::fromUtf8(t.name)).arg(t.wall * 1000, 0, 'f', 2),
                             index++);
    e.tube_size->setCurrentIndex(e.tube_kind->currentIndex() == 0 ? 4 : 3);  // 1/2", 12 mm: a common tip
}

void Construction_Form::show_schedules()
{
    for (Tube_Editor& e : editors_)
        show_schedule(e);
    show_substitutes();
}

void Construction_Form::show_schedule(Tube_Editor& e)
{
    const Conditions& c = document().conditions();
    e.shown = e.kind == Element_Kind::driven ? c.driven_tubes : c.parasitic_tubes;
    const Length_Unit unit = document().unit();
    const bool telescoped = !e.shown.sections.empty();
    filling_ = true;
    e.telescoped->setChecked(telescoped);
    e.table->setEnabled(telescoped);
    e.remove->setEnabled(telescoped);
    const QString u = text_of(unit_name(unit));
    e.table->setHorizontalHeaderLabels({QStringLiteral("Outside diameter %1").arg(u), QStringLiteral("Wall %1").arg(u),
                                        QStringLiteral("Exposed length %1").arg(u), QStringLiteral("Overlap %1").arg(u)});
    // The tip as solved for the design drawn, once it is.
    std::optional<double> solved_tip;
    if (telescoping_ && telescoping_->tips && drawn_design()) {
        try {
            if (solved_for(*telescoping_, document().design(), c))
                solved_tip = (e.kind == Element_Kind::driven ? telescoping_->tips->driven : telescoping_->tips->parasitic)
                                 .sections.back()
                                 .exposed_length;
        } catch (const Failure&) {
        }
    }
    const auto& sections = e.shown.sections;
    e.table->setRowCount(static_cast<int>(sections.size()));
    QStringList rows;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Tube_Section& t = sections[i];
        const bool tip = i + 1 == sections.size();
        rows << (i == 0 ? QStringLiteral("1 centre") : tip ? QStringLiteral("%1 tip").arg(i + 1) : QString::number(i + 1));
        const auto cell = [&](int column, const QString& text, bool editable, const QString& tip_text = {}) {
            auto* item = new QTableWidgetItem(text);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (!editable) {
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
            }
            if (!tip_text.isEmpty())
                item->setToolTip(tip_text);
            e.table->setItem(static_cast<int>(i), column, item);
        };
        cell(diameter_column, length_in(t.outside_diameter, unit), true);
        cell(wall_column, t.wall > 0 ? length_in(t.wall, unit) : QString(), true,
             QStringLiteral("Empty: not known (no weight)"));
        if (tip)
            cell(exposed_column, solved_tip ? length_in(*solved_tip, unit) : QStringLiteral("solved"), false,
                 QStringLiteral("The tip's length is solved through the engine so that the telescoped antenna "
                                "behaves as the design in the boxes"));
        else
            cell(exposed_column, length_in(t.exposed_length, unit), true,
                 i == 0 ? QStringLiteral("The centre tube: from the centre to its outer end, each half")
                        : QStringLiteral("In sight: from the end of the tube before it to its own end"));
        cell(overlap_column, tip ? QString() : length_in(t.overlap, unit), !tip,
             tip ? QString() : QStringLiteral("How far the next tube slides into this one"));
    }
    e.table->setVerticalHeaderLabels(rows);
    filling_ = false;
}

void Construction_Form::cell_typed(Tube_Editor& e, int row, int column)
{
    if (row < 0 || row >= static_cast<int>(e.shown.sections.size()) || row >= e.table->rowCount() ||
        !e.table->item(row, column))
        return;
    const QString text = e.table->item(row, column)->text();
    const Length_Unit unit = document().unit();
    Tube_Schedule schedule = e.shown;
    Tube_Section& t = schedule.sections[static_cast<std::size_t>(row)];
    const std::string what = "The " + element_words(e.kind) + "'s tube " + std::to_string(row + 1);
    std::optional<double> value;
    if (column == wall_column && text.trimmed().isEmpty())
        value = 0;  // not known
    else
        value = typed_length(text, unit);
    if (!value || *value < 0) {
        tubes_note_->setText(text_of(what + ": \"" + text.toStdString() + "\" is no length. Type a number in " +
                                     unit_name(unit) + ", or one with its unit (mm, cm, m, in, ft)."));
        return;
    }
    switch (column) {
    case diameter_column: {
        // A listed size brings its common wall, unless a wall of its own was typed.
        const double before = t.outside_diameter;
        t.outside_diameter = *value;
        if (const auto wall = common_wall(*value);
            wall && (t.wall == 0 || t.wall == tube_metres(common_wall(before).value_or(-1))))
            t.wall = tube_metres(*wall);
        break;
    }
    case wall_column:
        t.wall = *value;
        break;
    case exposed_column:
        t.exposed_length = *value;
        break;
    case overlap_column:
        t.overlap = *value;
        break;
    default:
        return;
    }
    apply_tubes(e.kind, schedule);
    show_schedules();
}

void Construction_Form::add_tube(Tube_Editor& e)
{
    const std::span<const Tubing> table = e.tube_kind->currentIndex() == 0 ? inch_tubing() : metric_tubing();
    const int index = e.tube_size->currentData().toInt();
    if (index < 0 || index >= static_cast<int>(table.size()))
        return;
    const Tubing& size = table[static_cast<std::size_t>(index)];
    Tube_Schedule schedule = e.shown;
    double exposed = 1;
    if (!schedule.sections.empty()) {
        Tube_Section& tip = schedule.sections.back();
        tip.overlap = tube_metres(default_overlap);
        exposed = tip.exposed_length / 2;
    } else {
        try {
            const Design d = document().design();
            exposed = e.kind == Element_Kind::driven ? d.de_half_length : d.parasitic_half_length;
        } catch (const Failure&) {
        }
    }
    schedule.sections.push_back({tube_metres(size.outside_diameter), tube_metres(size.wall), tube_metres(exposed), 0});
    apply_tubes(e.kind, schedule);
    show_schedules();
}

void Construction_Form::remove_tube(Tube_Editor& e)
{
    Tube_Schedule schedule = e.shown;
    if (schedule.sections.empty())
        return;
    const int row = e.table->currentRow();
    const std::size_t at = row >= 0 && row < static_cast<int>(schedule.sections.size()) ? static_cast<std::size_t>(row)
                                                                                         : schedule.sections.size() - 1;
    schedule.sections.erase(schedule.sections.begin() + static_cast<std::ptrdiff_t>(at));
    if (!schedule.sections.empty())
        schedule.sections.back().overlap = 0;
    apply_tubes(e.kind, schedule);
    show_schedules();
}

void Construction_Form::set_telescoped(Tube_Editor& e, bool on)
{
    Tube_Schedule schedule;
    if (on) {
        // A start from the tube tables: four sizes that telescope, a quarter
        // of the half length each before the tip, the tip solved.
        const bool inch = e.tube_kind->currentIndex() == 0;
        const char* names[] = {"7/8\"", "3/4\"", "5/8\"", "1/2\""};
        const char* metric_names[] = {"25 mm", "22 mm", "18 mm", "16 mm"};
        double half = 5;
        try {
            const Design d = document().design();
            half = e.kind == Element_Kind::driven ? d.de_half_length : d.parasitic_half_length;
        } catch (const Failure&) {
        }
        const double share[] = {0.24, 0.24, 0.21, 0.31};
        for (int i = 0; i < 4; ++i) {
            const Tubing* t = inch ? tubing_named(inch_tubing(), names[i]) : tubing_named(metric_tubing(), metric_names[i]);
            if (!t)
                return;
            schedule.sections.push_back({tube_metres(t->outside_diameter), tube_metres(t->wall),
                                         tube_metres(share[i] * half), i < 3 ? tube_metres(default_overlap) : 0});
        }
    }
    apply_tubes(e.kind, schedule);
    show_schedules();
}

bool Construction_Form::apply_tubes(Element_Kind kind, const Tube_Schedule& tubes)
{
    Conditions c = document().conditions();
    (kind == Element_Kind::driven ? c.driven_tubes : c.parasitic_tubes) = tubes;
    try {
        document().set_conditions(c);
    } catch (const Failure& e) {
        tubes_note_->setText(text_of(e.what()));
        return false;
    }
    tubes_note_->clear();
    return true;
}

void Construction_Form::show_substitutes()
{
    const Conditions& c = document().conditions();
    std::optional<Design> design;
    try {
        design = document().design();
    } catch (const Failure&) {
    }
    const bool solved = telescoping_ && design && solved_for(*telescoping_, *design, c);
    for (Tube_Editor& e : editors_) {
        QString text;
        bool refused = false;
        const Tube_Schedule& tubes = e.shown;
        if (tubes.sections.empty()) {
            text = design ? QStringLiteral("Uniform: one conductor of Wire Radius, %1 across, as the boxes design it; "
                                           "nothing is corrected.")
                                .arg(size_text(2 * (e.kind == Element_Kind::driven ? design->wire_radius
                                                                                    : parasitic_radius_of(*design)),
                                               document().unit()))
                          : QStringLiteral("Uniform: one conductor of Wire Radius.");
        } else if (solved && telescoping_->tips) {
            const Tip_Solution& t = *telescoping_->tips;
            const Taper& taper = e.kind == Element_Kind::driven ? t.driven_taper : t.parasitic_taper;
            const Tube_Schedule& built = e.kind == Element_Kind::driven ? t.driven : t.parasitic;
            text = QStringLiteral("Tip solved to %1 in sight (half length %2). Substitute cylinder: half length "
                                  "%3 m, diameter %4. %5")
                       .arg(text_of(cut_length(built.sections.back().exposed_length, document().unit())),
                            text_of(cut_length(built.half_length(), document().unit())),
                            QString::number(taper.substitute.half_length, 'f', 4),
                            size_text(taper.substitute.diameter, document().unit()), text_of(taper.check.limits));
            refused = !taper.check.within_limits;
        } else if (solved && !telescoping_->failure.empty()) {
            text = QStringLiteral("Not corrected: %1").arg(text_of(telescoping_->failure));
            refused = true;
        } else if (design) {
            // Before the solve: the tubes as they stand, the tip as last set.
            try {
                const Taper taper = ::taper(tubes, design->frequency, e.kind);
                text = QStringLiteral("Before the tip is solved, with a tip of %1: substitute half length %2 m, "
                                      "diameter %3. %4")
                           .arg(text_of(cut_length(tubes.sections.back().exposed_length, document().unit())),
                                QString::number(taper.substitute.half_length, 'f', 4),
                                size_text(taper.substitute.diameter, document().unit()), text_of(taper.check.limits));
                refused = !taper.check.within_limits;
            } catch (const Failure& f) {
                text = text_of(f.what());
                refused = true;
            }
        }
        e.substitute->setText(text);
        e.substitute->setStyleSheet(refused ? QStringLiteral("QLabel { color: #a0001c; }") : QString());
    }
}

void Construction_Form::fill_sizes()
{
    const QSignalBlocker blocker(size_);
    size_->clear();
    const int kind = kind_->currentIndex();
    if (kind == 2) {
        for (int g = awg_thickest; g <= awg_thinnest; ++g)
            size_->addItem(QStringLiteral("AWG %1 (%2 mm)")
                               .arg(text_of(awg_name(g)))
                               .arg(awg_diameter(g) * 1000, 0, 'f', 3),
                           g);
        size_->setCurrentIndex(12 - awg_thickest);  // AWG 12, a common antenna wire
        return;
    }
    int index = 0;
    for (const Tubing& t : kind == 0 ? inch_tubing() : metric_tubing())
        size_->addItem(QStringLiteral("%1 OD (%2 mm)")
                           .arg(QString::fromUtf8(t.name))
                           .arg(t.outside_diameter * 1000, 0, 'f', 2),
                       index++);
}

Conductor Construction_Form::chosen_conductor() const
{
    const Conductor::Kind kinds[] = {Conductor::Kind::inch_tubing, Conductor::Kind::metric_tubing,
                                     Conductor::Kind::wire_gauge};
    return {kinds[std::clamp(kind_->currentIndex(), 0, 2)], size_->currentData().toInt()};
}

void Construction_Form::apply_conductor()
{
    const Conductor conductor = chosen_conductor();
    const double diameter = conductor_diameter(conductor);
    if (!(diameter > 0))
        return;
    document().set_conductor(conductor);
    document().put({{Box::Text12, show_number(wire_radius_of(diameter))}}, false);
    note_->setText(QStringLiteral("Wire Radius set for a %1 conductor; press Run once (or a tuning) in the main "
                                  "window to evaluate it.")
                       .arg(size_->currentText()));
    recompute();
}

View_Form::Job Construction_Form::prepare()
{
    const Design design = this->design();
    const Conditions conditions = document().conditions();
    document().want_match(design);
    struct Outcome {
        Impedance feed;
        std::shared_ptr<const Telescoping> telescoping;
    };
    auto outcome = std::make_shared<Outcome>();
    const std::shared_ptr<Telescoping_Store> tips = document().tips();
    return {[design, conditions, outcome, tips](Run_Context& context) {
                // The tips first, where the elements are telescoped: solved
                // here with this job's progress and Stop, or kept from a view.
                const Design antenna = engine_design(design, conditions, *tips, context);
                outcome->telescoping = tips->find(design, conditions);
                const Results results =
                    run_request(antenna, in_world(single_request(design.frequency), conditions), context);
                const Point& p = results.points.at(0);
                outcome->feed = {p.resistance, p.reactance};
            },
            [this, outcome] {
                feed_ = outcome->feed;
                telescoping_ = outcome->telescoping;
                show_cut();
            }};
}

void Construction_Form::redraw(Document::Change) { show_cut(); }

void Construction_Form::show_failure(const QString& message)
{
    cut_.reset();
    feed_.reset();
    cuts_.clear();
    // A solve that failed is kept: its reason shows beside the tubes.
    telescoping_.reset();
    try {
        telescoping_ = document().tips()->find(document().design(), document().conditions());
    } catch (const Failure&) {
    }
    table_->setRowCount(0);
    tube_cuts_->setRowCount(0);
    message_->setText(message);
    mechanics_->clear();
    trim_note_->hide();
    for (QPushButton* b : {csv_, tubes_csv_, pdf_})
        b->setEnabled(false);
    show_schedules();
}

void Construction_Form::show_cut()
{
    if (!drawn_design() || !feed_)
        return;
    const Design& design = *drawn_design();
    const Conditions& conditions = drawn_conditions();
    // The match as the document solved it for this design, once it has.
    const Match_Solution* solution = document().match_for(design);
    const Cut_Match match = solution ? cut_match_of(*solution) : Cut_Match{};
    // Telescoped elements: the lengths as built, the tubes named.
    Design built = design;
    Cut_Tubes tubes;
    if (telescoping_ && telescoping_->tips) {
        const Tip_Solution& t = *telescoping_->tips;
        built.de_half_length = t.driven.half_length();
        built.parasitic_half_length = t.parasitic.half_length();
        if (!conditions.driven_tubes.sections.empty())
            tubes.driven = t.driven;
        if (!conditions.parasitic_tubes.sections.empty())
            tubes.parasitic = t.parasitic;
    }
    cut_ = cut_list(built, document().unit(), match, feed_, conditions.z0,
                    conductor_words(document().conductor(), design.wire_radius), tubes);
    // The export says what its figures were computed in.
    cut_->rows.push_back({"Computed in", conditions_words(design, conditions), std::nullopt});
    // The conditions line says the world; this one what of the match is missing.
    QString left_out;
    if (conditions.match.kind != Match_Choice::Kind::none) {
        if (!solution)
            left_out = QStringLiteral("The match is being solved; its parts follow.");
        else if (!solution->failure.empty())
            left_out = QStringLiteral("The match is left out: ") + text_of(solution->failure);
    }
    message_->setText(left_out);
    add_trim_list();
    table_->setRowCount(static_cast<int>(cut_->rows.size()));
    for (std::size_t i = 0; i < cut_->rows.size(); ++i) {
        const Cut_Row& row = cut_->rows[i];
        table_->setItem(static_cast<int>(i), 0, new QTableWidgetItem(text_of(row.item)));
        auto* shown = new QTableWidgetItem(text_of(row.shown));
        shown->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table_->setItem(static_cast<int>(i), 1, shown);
    }
    table_->resizeRowsToContents();
    for (QPushButton* b : {csv_, pdf_})
        b->setEnabled(true);
    show_tube_cuts();
    show_schedules();
}

namespace {

// The tubes as cut in words, a row a tube: the window's table and the PDF
// both write them from the cuts.
QStringList tube_cut_headings()
{
    return {QStringLiteral("Element"),          QStringLiteral("Tube"),           QStringLiteral("Pieces"),
            QStringLiteral("Outside diameter"), QStringLiteral("Wall"),           QStringLiteral("Cut length, each"),
            QStringLiteral("Exposed length"),   QStringLiteral("Overlap"),        QStringLiteral("Centre to its end"),
            QStringLiteral("Mass")};
}

QStringList tube_cut_cells(const Tube_Cut& c, Length_Unit unit)
{
    const QString tube = c.tube == 1 ? QStringLiteral("1 centre, whole")
                         : c.tip     ? QStringLiteral("%1 tip (slide to tune)").arg(c.tube)
                                     : QString::number(c.tube);
    return {
        capitalised(text_of(element_words(c.element)).section(QLatin1Char(' '), 0, 0)),
        c.tip && c.tube == 1 ? QStringLiteral("1 whole, the tip") : tube,
        QString::number(c.pieces),
        size_text(c.outside_diameter, unit),
        c.wall > 0 ? size_text(c.wall, unit) : QStringLiteral("not known"),
        text_of(cut_length(c.cut_length, unit)),
        text_of(cut_length(c.exposed_length, unit)) + (c.pieces == 1 ? QStringLiteral(" both halves") : QString()),
        c.tip ? QString() : text_of(cut_length(c.overlap, unit)),
        text_of(cut_length(c.outer_end, unit)),
        std::isnan(c.mass) ? QString() : QStringLiteral("%1 kg").arg(c.mass, 0, 'f', 3),
    };
}

} // namespace

void Construction_Form::show_tube_cuts()
{
    cuts_.clear();
    tube_cuts_->setRowCount(0);
    tubes_csv_->setEnabled(false);
    if (!telescoping_ || !telescoping_->tips) {
        mechanics_->setText(QStringLiteral("Give an element tubes (the Tubes tab) for the tubes as cut, their weight "
                                           "and their wind load."));
        return;
    }
    const auto [driven, parasitic] = solved_tubes(*telescoping_, document().conductor());
    cuts_ = tube_cuts(driven, parasitic);
    tube_cuts_->setHorizontalHeaderLabels(tube_cut_headings());
    tube_cuts_->setRowCount(static_cast<int>(cuts_.size()));
    for (std::size_t i = 0; i < cuts_.size(); ++i) {
        const QStringList cells = tube_cut_cells(cuts_[i], document().unit());
        for (int k = 0; k < cells.size(); ++k) {
            auto* item = new QTableWidgetItem(cells[k]);
            if (k >= 2)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            tube_cuts_->setItem(static_cast<int>(i), k, item);
        }
    }
    tubes_csv_->setEnabled(true);
    show_mechanics();
}

std::optional<Boom_Tube> Construction_Form::typed_boom() const
{
    if (!boom_->isChecked())
        return std::nullopt;
    const Length_Unit unit = document().unit();
    Boom_Tube boom;
    const auto length = [&](const QLineEdit* edit, const char* what) {
        const auto x = typed_length(edit->text(), unit);
        if (!x || !(*x > 0))
            throw Failure(std::string("The boom's ") + what + " \"" + edit->text().toStdString() +
                          "\" is no length above 0. Type a number in " + unit_name(unit) +
                          ", or one with its unit (mm, cm, m, in, ft).");
        return *x;
    };
    boom.outside_diameter = length(boom_diameter_, "diameter");
    boom.wall = length(boom_wall_, "wall");
    if (boom_length_->text().trimmed().isEmpty()) {
        // The spacing, and 15 cm past each element for its clamp.
        boom.length = drawn_design() ? drawn_design()->spacing + 0.3 : 0;
    } else {
        boom.length = length(boom_length_, "length");
    }
    return boom;
}

double Construction_Form::typed_wind_speed() const
{
    const auto x = try_strict_number(wind_speed_->text().trimmed().toStdString());
    if (!x || !std::isfinite(*x) || *x < 0)
        throw Failure("The wind speed \"" + wind_speed_->text().toStdString() +
                      "\" is no speed. Type it in metres a second, 0 or above (40 is 144 km/h).");
    return *x;
}

void Construction_Form::show_mechanics()
{
    if (cuts_.empty() || !telescoping_ || !telescoping_->tips)
        return;
    try {
        const auto [driven, parasitic] = solved_tubes(*telescoping_, document().conductor());
        const std::optional<Boom_Tube> boom = typed_boom();
        const Build_Mechanics shown = build_mechanics(driven, parasitic, boom, typed_wind_speed());
        const Mechanics& m = shown.mechanics;
        QString weight;
        if (shown.weight_unknown.empty())
            weight = QStringLiteral("Weight, aluminium at 2.70 g/cm\u00B3: driven element %1 kg, parasitic element "
                                    "%2 kg%3; %4 kg in all.")
                         .arg(m.driven_mass, 0, 'f', 3)
                         .arg(m.parasitic_mass, 0, 'f', 3)
                         .arg(boom ? QStringLiteral(", boom %1 kg").arg(m.boom_mass, 0, 'f', 3) : QString())
                         .arg(m.mass, 0, 'f', 3);
        else
            weight = QStringLiteral("Weight not known: %1").arg(text_of(shown.weight_unknown));
        mechanics_->setText(
            weight +
            QStringLiteral("\nWind area, outside diameter times length in sight, broadside: %1 m\u00B2 (elements %2%3).")
                .arg(m.wind_area, 0, 'f', 4)
                .arg(m.element_area, 0, 'f', 4)
                .arg(boom ? QStringLiteral(", boom %1").arg(m.boom_area, 0, 'f', 4) : QString()) +
            QStringLiteral("\nWind load at %1 m/s: %2 N, \u00BD \u03C1 v\u00B2 C_d A with \u03C1 %3 kg/m\u00B3 (air at "
                           "sea level, 15 \u00B0C) and C_d %4 (a long round tube across the wind).")
                .arg(text_of(show_number(m.wind_speed)))
                .arg(m.wind_load, 0, 'f', 1)
                .arg(text_of(show_number(m.air_density)))
                .arg(text_of(show_number(m.drag_coefficient))));
    } catch (const Failure& e) {
        mechanics_->setText(text_of(e.what()));
    }
}

void Construction_Form::add_trim_list()
{
    trim_from_ = cut_->rows.size();
    const World_Fit* fit = document().last_fit();
    QString note;
    if (fit && fit_belongs_to(*fit, *drawn_design(), drawn_conditions())) {
        const std::vector<Cut_Row> rows = trim_rows(fit->fit, document().unit());
        cut_->rows.insert(cut_->rows.end(), rows.begin(), rows.end());
        const QString name = text_of(fit->measurement_name);
        note = rows.empty() ? QStringLiteral("No trim list: the fit of %1 does not explain the measurement (%2).")
                                  .arg(name, text_of(fit_verdict(fit->fit)))
                            : QStringLiteral("Trim list from the fit of %1 (χ²/dof %2): below 0, cut that "
                                             "much off each end; above 0, add it.")
                                  .arg(name)
                                  .arg(fit->fit.chi2_per_dof, 0, 'f', 2);
    } else if (fit) {
        note = QStringLiteral("No trim list: the last fit (of %1) is of another design or world. Fit the "
                              "measurement again in the band sweep window.")
                   .arg(text_of(fit->measurement_name));
    }
    trim_note_->setText(note);
    trim_note_->setVisible(!note.isEmpty());
}

bool Construction_Form::write_export(const QString& caption, const QString& name, const QString& filter,
                                     const std::function<bool(const QString&, QString&)>& write)
{
    if (!cut_)
        return false;
    const QString suggested = QString::fromStdString((std::filesystem::current_path() / name.toStdString()).string());
    const QString file = choose_file(caption, suggested, filter);
    if (file.isEmpty())
        return false;
    QString error;
    const bool done = write(file, error);
    note_->setText(done ? QStringLiteral("Wrote %1.").arg(file) : QStringLiteral("Could not write %1: %2").arg(file, error));
    return done;
}

bool Construction_Form::export_csv()
{
    return write_export(QStringLiteral("Export cut list"), QStringLiteral("cut-list.csv"),
                        QStringLiteral("CSV files (*.csv)"), [this](const QString& file, QString& error) {
                            return write_text(cut_list_csv(*cut_), file, error);
                        });
}

bool Construction_Form::export_tubes_csv()
{
    if (cuts_.empty())
        return false;
    return write_export(QStringLiteral("Export the tubes as cut"), QStringLiteral("cut-list-tubes.csv"),
                        QStringLiteral("CSV files (*.csv)"), [this](const QString& file, QString& error) {
                            return write_text(tube_cut_csv(cuts_), file, error);
                        });
}

bool Construction_Form::export_pdf()
{
    return write_export(
        QStringLiteral("Export cut list"), QStringLiteral("cut-list.pdf"), QStringLiteral("PDF files (*.pdf)"),
        [this](const QString& file, QString& error) {
            // Drawn into memory first, so that the file is replaced whole.
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            {
                QPdfWriter pdf(&buffer);
                pdf.setPageSize(QPageSize(QPageSize::A4));
                pdf.setResolution(300);
                pdf.setTitle(QStringLiteral("Cut list - Halvorn"));
                pdf.setCreator(QStringLiteral("Halvorn"));
                QPainter painter;
                if (!painter.begin(&pdf)) {
                    error = QStringLiteral("the PDF could not be drawn");
                    return false;
                }
                const int dpi = pdf.resolution();
                const int left = dpi * 3 / 4;
                const int right = pdf.width() - dpi * 3 / 4;
                const int top = dpi * 3 / 4;
                const int bottom = pdf.height() - dpi * 3 / 4;
                int y = top;
                QFont title(QStringLiteral("Sans"), 16, QFont::Bold);
                painter.setFont(title);
                painter.drawText(left, y, QStringLiteral("Cut list: two-element Yagi at %1 MHz")
                                              .arg(text_of(show_number(drawn_design()->frequency))));
                y += dpi / 3;
                QFont body(QStringLiteral("Sans"), 10);
                painter.setFont(body);
                const auto paragraph = [&](const QString& text) {
                    const QRect room(left, y, right - left, bottom - y);
                    const QRect used = painter.boundingRect(room, Qt::TextWordWrap, text);
                    painter.drawText(room, Qt::TextWordWrap, text);
                    y += used.height() + dpi / 12;
                };
                paragraph(QStringLiteral("Lengths in %1; figures in: %2")
                              .arg(text_of(unit_name(cut_->unit)),
                                   text_of(conditions_words(*drawn_design(), drawn_conditions()))));
                if (!message_->text().isEmpty())
                    paragraph(message_->text());
                y += dpi / 12;
                const int line = painter.fontMetrics().height() * 3 / 2;
                const auto room_for = [&](int height) {
                    if (y + height > bottom) {
                        pdf.newPage();
                        y = top + line;
                    }
                };
                y += line;
                for (std::size_t r = 0; r < cut_->rows.size(); ++r) {
                    const Cut_Row& row = cut_->rows[r];
                    if (!row.metres && row.item == "Design frequency")
                        y += line / 2;  // the figures, apart from the lengths
                    if (r == trim_from_) {
                        // The trim list under its source, apart from the rest.
                        const QRect note = painter.boundingRect(QRect(left, y, right - left, 4 * line),
                                                                Qt::TextWordWrap, trim_note_->text());
                        room_for(note.height() + line);
                        painter.drawText(note, Qt::TextWordWrap, trim_note_->text());
                        y += note.height() + line;
                    }
                    // A value too long to stand beside its item goes on a line of its own.
                    const QString item = text_of(row.item), shown = text_of(row.shown);
                    const QFontMetrics metrics = painter.fontMetrics();
                    const bool apart =
                        metrics.horizontalAdvance(item) + metrics.horizontalAdvance(shown) + dpi / 6 > right - left;
                    // Wrapped where it is longer than the line itself.
                    const int below = apart ? painter.boundingRect(QRect(left, 0, right - left, 10 * line),
                                                                   Qt::TextWordWrap | Qt::AlignRight, shown)
                                                  .height()
                                            : 0;
                    room_for(line + below);
                    painter.drawText(QRect(left, y - line, right - left, line), Qt::AlignLeft | Qt::AlignVCenter, item);
                    if (apart) {
                        painter.drawText(QRect(left, y, right - left, below), Qt::TextWordWrap | Qt::AlignRight, shown);
                        y += below + line / 4;
                    } else {
                        painter.drawText(QRect(left, y - line, right - left, line), Qt::AlignRight | Qt::AlignVCenter,
                                         shown);
                    }
                    painter.drawLine(left, y, right, y);
                    y += line;
                }
                if (!cuts_.empty()) {
                    // The tubes as cut, as the window's table shows them.
                    y += line / 2;
                    room_for(3 * line);
                    QFont heading = body;
                    heading.setBold(true);
                    painter.setFont(heading);
                    painter.drawText(left, y, QStringLiteral("The tubes as cut, from each element's centre out"));
                    y += line;
                    // Each column as wide as its widest cell, the heading
                    // on two lines where it must; a font small enough that
                    // every column fits across the page.
                    const QStringList headings = tube_cut_headings();
                    std::vector<QStringList> cells;
                    for (const Tube_Cut& c : cuts_)
                        cells.push_back(tube_cut_cells(c, document().unit()));
                    const int columns = static_cast<int>(headings.size());
                    const int pad = dpi / 20;
                    QFont small(QStringLiteral("Sans"), 8);
                    std::vector<int> widths;
                    for (double points = 8; points >= 5; points -= 0.5) {
                        small.setPointSizeF(points);
                        const QFontMetrics metrics(small, &pdf);
                        QFont bold = small;
                        bold.setBold(true);
                        const QFontMetrics bold_metrics(bold, &pdf);
                        widths.assign(static_cast<std::size_t>(columns), 0);
                        for (int k = 0; k < columns; ++k) {
                            // A heading on at most two lines: its longest word, or half of it.
                            const QString& heading = headings[k];
                            widths[k] = bold_metrics.horizontalAdvance(heading) * 6 / 10;
                            for (const QString& word : heading.split(QLatin1Char(' ')))
                                widths[k] = std::max(widths[k], bold_metrics.horizontalAdvance(word));
                            for (const QStringList& row : cells)
                                widths[k] = std::max(widths[k], metrics.horizontalAdvance(row[k]));
                            widths[k] += 2 * pad;
                        }
                        if (std::accumulate(widths.begin(), widths.end(), 0) <= right - left)
                            break;
                    }
                    const int spare = (right - left) - std::accumulate(widths.begin(), widths.end(), 0);
                    if (spare > 0)
                        widths[1] += spare;  // the tube's name takes what is left
                    painter.setFont(small);
                    const int row_height = painter.fontMetrics().height() * 3 / 2;
                    const auto draw_row = [&](const std::function<QString(int)>& cell, bool heading) {
                        const int height = heading ? 2 * row_height : row_height;
                        room_for(height);
                        QFont f = small;
                        f.setBold(heading);
                        painter.setFont(f);
                        int x = left;
                        for (int k = 0; k < columns; ++k) {
                            painter.drawText(QRect(x + pad, y - height, widths[k] - 2 * pad, height),
                                             (k >= 2 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignBottom |
                                                 (heading ? Qt::TextWordWrap : 0),
                                             cell(k));
                            x += widths[k];
                        }
                        painter.drawLine(left, y + row_height / 6, right, y + row_height / 6);
                        y += row_height;
                    };
                    y += 2 * row_height;
                    draw_row([&](int k) { return headings[k]; }, true);
                    for (const QStringList& row : cells)
                        draw_row([&](int k) { return row[k]; }, false);
                    painter.setFont(body);
                    y += line / 2;
                    room_for(4 * line);
                    for (const Tube_Editor& e : editors_)
                        if (!e.shown.sections.empty())
                            paragraph(QStringLiteral("%1: %2").arg(e.box->title(), e.substitute->text()));
                    paragraph(mechanics_->text());
                }
                painter.end();
            }
            return write_text(buffer.data().toStdString(), file, error);
        });
}
