#include "app/conditions_form.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/placement.h"
#include "app/views_window.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "tuning/height.h"

namespace {

constexpr Ground grounds[] = {Ground::free_space, Ground::perfect, Ground::average};
constexpr Match_Choice::Kind match_kinds[] = {Match_Choice::Kind::none, Match_Choice::Kind::hairpin,
                                              Match_Choice::Kind::quarter_wave, Match_Choice::Kind::l_network};

QString text_of(const std::string& s) { return QString::fromStdString(s); }

// A length typed with or without its unit, in metres, or why not.
double length_of(const QLineEdit* box, const char* what)
{
    const std::string text = box->text().toStdString();
    const auto length = read_length(text);
    if (!length || !(*length > 0) || *length >= DBL_MAX)
        throw Failure(std::string("The ") + what + " \"" + text +
                      "\" is no length above 0. Type a number of metres, or one with its unit (m, cm, mm, ft or "
                      "in, e.g. \"6.35 mm\"), with \".\" for decimals, and press Enter.");
    return *length;
}

double number_of(const QLineEdit* box, const char* what, const char* example)
{
    const std::string text = box->text().trimmed().toStdString();
    const auto x = try_strict_number(text);
    if (!x || !std::isfinite(*x) || !(*x > 0))
        throw Failure(std::string("The ") + what + " \"" + text + "\" is no number above 0. Type one, e.g. " +
                      example + ", and press Enter.");
    return *x;
}

} // namespace

Conditions_Form::Conditions_Form(Document& document, QWidget* owner)
    : QWidget(owner, Qt::Window), document_(document)
{
    setObjectName(QStringLiteral("Conditions_Form"));
    setWindowTitle(QStringLiteral("Conditions - Halvorn"));

    ground_ = new QComboBox(this);
    ground_->setObjectName(QStringLiteral("ground"));
    ground_->addItems({QStringLiteral("Free space"), QStringLiteral("Perfect ground"), QStringLiteral("Average ground")});
    ground_->setToolTip(QStringLiteral("Average ground: relative permittivity 13, conductivity 0.005 S/m, "
                                       "by the engine's Sommerfeld-Norton method"));
    height_ = new QLineEdit(this);
    height_->setObjectName(QStringLiteral("height"));
    height_->setPlaceholderText(QStringLiteral("half a wavelength"));
    height_->setToolTip(QStringLiteral("Metres, or with the unit: \"12\", \"35 ft\". Empty: half a wavelength at "
                                       "the design frequency, as the main window's deck stands"));
    height_note_ = new QLabel(this);
    material_ = new QComboBox(this);
    material_->setObjectName(QStringLiteral("material"));
    for (const Material& m : materials()) {
        QString name = QString::fromLatin1(m.name);
        name[0] = name[0].toUpper();
        // "Aluminium (3.0e7 S/m)"
        const QString mantissa = QString::number(m.conductivity / std::pow(10.0, std::floor(std::log10(m.conductivity))), 'f', 1);
        material_->addItem(m.conductivity == 0 ? QStringLiteral("Perfect conductor")
                                               : QStringLiteral("%1 (%2e%3 S/m)")
                                                     .arg(name, mantissa)
                                                     .arg(std::floor(std::log10(m.conductivity))));
    }
    z0_ = new QLineEdit(this);
    z0_->setObjectName(QStringLiteral("z0"));
    match_ = new QComboBox(this);
    match_->setObjectName(QStringLiteral("match"));
    match_->addItems({QStringLiteral("No match"), QStringLiteral("Hairpin"), QStringLiteral("Quarter wave"),
                      QStringLiteral("L-network")});
    match_->setToolTip(QStringLiteral("The network between the feed and the line: the views' matched SWR, the cut "
                                      "list's parts and the matched Touchstone file"));
    zt_ = new QLineEdit(this);
    zt_->setObjectName(QStringLiteral("zt"));
    zt_->setToolTip(QStringLiteral("The quarter-wave line's impedance in ohms"));
    vf_ = new QLineEdit(this);
    vf_->setObjectName(QStringLiteral("vf"));
    hairpin_diameter_ = new QLineEdit(this);
    hairpin_diameter_->setObjectName(QStringLiteral("hairpin_diameter"));
    hairpin_diameter_->setToolTip(QStringLiteral("The hairpin is a shorted line of two conductors: their "
                                                 "diameter, and below their spacing centre to centre"));
    hairpin_spacing_ = new QLineEdit(this);
    hairpin_spacing_->setObjectName(QStringLiteral("hairpin_spacing"));
    tubes_ = new QLabel(this);
    tubes_->setObjectName(QStringLiteral("tubes"));
    tubes_->setWordWrap(true);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("note"));
    note_->setWordWrap(true);
    note_->setStyleSheet(QStringLiteral("QLabel { color: #a0001c; }"));

    auto* intro = new QLabel(QStringLiteral("The world every view, the map, the cut list and every export compute "
                                            "in. The main window's buttons keep free space and a perfect conductor."),
                             this);
    intro->setWordWrap(true);
    auto* form = new QFormLayout();
    form->addRow(QStringLiteral("Ground"), ground_);
    form->addRow(QStringLiteral("Height"), height_);
    form->addRow(QString(), height_note_);
    form->addRow(QStringLiteral("Metal"), material_);
    form->addRow(QStringLiteral("Z0 ohms"), z0_);
    form->addRow(QStringLiteral("Match"), match_);
    form->addRow(QStringLiteral("Quarter wave Zt"), zt_);
    form->addRow(QStringLiteral("Quarter wave VF"), vf_);
    form->addRow(QStringLiteral("Hairpin diameter"), hairpin_diameter_);
    form->addRow(QStringLiteral("Hairpin spacing"), hairpin_spacing_);
    form->addRow(QStringLiteral("Elements"), tubes_);
    auto* column = new QVBoxLayout(this);
    column->addWidget(intro);
    column->addLayout(form);
    column->addWidget(note_);
    column->addStretch(1);

    for (QComboBox* box : {ground_, material_, match_})
        connect(box, &QComboBox::activated, this, [this] { apply(); });
    for (QLineEdit* edit : {height_, z0_, zt_, vf_, hairpin_diameter_, hairpin_spacing_})
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
            if (!edit->isModified())
                return;
            // Applied, the box shows what was taken (a height in metres).
            edit->setModified(false);
            apply();
        });
    connect(&document_, &Document::changed, this, [this](Document::Change change) {
        if (change != Document::Change::match && change != Document::Change::shown &&
            change != Document::Change::fitted)
            show_conditions();
    });
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    show_conditions();
    resize(sizeHint());
}

void Conditions_Form::present()
{
    if (!placed_) {
        placed_ = true;
        // Clear of the main window and of the views, where the screen has room.
        const QWidget* views = parentWidget() ? parentWidget()->findChild<QWidget*>(QStringLiteral("Views_Window"), Qt::FindDirectChildrenOnly) : nullptr;
        place_clear_of(*this, {views});
    }
    bring_up(*this);
}

void Conditions_Form::enable_inputs()
{
    height_->setEnabled(ground_->currentIndex() != 0);  // free space has no height
    const bool quarter = match_->currentIndex() == 2;
    zt_->setEnabled(quarter);
    vf_->setEnabled(quarter);
    hairpin_diameter_->setEnabled(match_->currentIndex() == 1);
    hairpin_spacing_->setEnabled(match_->currentIndex() == 1);
}

void Conditions_Form::show_conditions()
{
    const Conditions& c = document_.conditions();
    const auto at = [](auto& list, auto value) {
        return static_cast<int>(std::find(std::begin(list), std::end(list), value) - std::begin(list));
    };
    {
        const QSignalBlocker a(ground_), b(material_), d(match_);
        ground_->setCurrentIndex(at(grounds, c.ground));
        match_->setCurrentIndex(at(match_kinds, c.match.kind));
        for (std::size_t i = 0; i < materials().size(); ++i)
            if (c.material == materials()[i].name)
                material_->setCurrentIndex(static_cast<int>(i));
    }
    // A box being typed into keeps what is typed.
    const auto set = [](QLineEdit* edit, const QString& text) {
        if (!edit->hasFocus() || !edit->isModified())
            edit->setText(text);
    };
    set(height_, c.height ? text_of(show_number(*c.height)) : QString());
    set(z0_, text_of(show_number(c.z0)));
    const Match_Choice line = c.match.kind == Match_Choice::Kind::quarter_wave ? c.match : Match_Choice{{}, 37.5, 0.66};
    set(zt_, text_of(show_number(line.zt)));
    set(vf_, text_of(show_number(line.vf)));
    set(hairpin_diameter_, QStringLiteral("%1 mm").arg(text_of(show_number(c.hairpin_diameter * 1000))));
    set(hairpin_spacing_, QStringLiteral("%1 mm").arg(text_of(show_number(c.hairpin_spacing * 1000))));
    tubes_->setText(QStringLiteral("Driven %1, parasitic %2 (the tubes are set in View > Construction)")
                        .arg(text_of(schedule_words(c.driven_tubes)), text_of(schedule_words(c.parasitic_tubes))));
    try {
        const Design design = document_.design();
        height_note_->setText(c.height ? QString()
                                       : QStringLiteral("%1 m at %2 MHz")
                                             .arg(height_in(design, c), 0, 'f', 3)
                                             .arg(text_of(show_number(design.frequency))));
    } catch (const Failure&) {
        height_note_->clear();
    }
    enable_inputs();
}

bool Conditions_Form::apply()
{
    enable_inputs();
    Conditions c = document_.conditions();
    try {
        c.ground = grounds[std::clamp(ground_->currentIndex(), 0, 2)];
        if (height_->text().trimmed().isEmpty())
            c.height.reset();
        else if (c.ground != Ground::free_space)
            c.height = length_of(height_, "height (Height)");
        c.material = materials()[static_cast<std::size_t>(
                                     std::clamp(material_->currentIndex(), 0, static_cast<int>(materials().size()) - 1))]
                         .name;
        c.z0 = number_of(z0_, "reference impedance (Z0 ohms)", "50");
        c.match = {};
        c.match.kind = match_kinds[std::clamp(match_->currentIndex(), 0, 3)];
        if (c.match.kind == Match_Choice::Kind::quarter_wave) {
            c.match.zt = number_of(zt_, "quarter-wave line's impedance (Zt ohms)", "37.5");
            c.match.vf = number_of(vf_, "velocity factor (VF)", "0.66");
        }
        c.hairpin_diameter = length_of(hairpin_diameter_, "hairpin conductors' diameter");
        c.hairpin_spacing = length_of(hairpin_spacing_, "hairpin conductors' spacing");
        document_.set_conditions(c);
    } catch (const Failure& e) {
        note_->setText(text_of(e.what()));
        return false;
    }
    note_->clear();
    return true;
}
