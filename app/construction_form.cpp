#include "app/construction_form.h"

#include <filesystem>
#include <memory>

#include <QBuffer>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "files/whole_file.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "tuning/height.h"
#include "tuning/sweep.h"

namespace {

QString text_of(const std::string& s) { return QString::fromStdString(s); }

constexpr Length_Unit units[] = {Length_Unit::mm, Length_Unit::cm, Length_Unit::m, Length_Unit::in, Length_Unit::ft};

// Writes `content` through the safe replace; the reason on failure.
bool replace(const QString& file, const std::string& content, QString& error)
{
    try {
        replace_whole_file(file.toStdString(), content);
        return true;
    } catch (const Failure& e) {
        error = QString::fromStdString(e.what());
        return false;
    }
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
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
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
    buttons->addWidget(pdf_);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(conditions_bar());
    column->addWidget(stale_bar());
    column->addWidget(table_, 1);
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
    connect(pdf_, &QPushButton::clicked, this, &Construction_Form::export_pdf);
    choose_file = save_dialog(this);
    for (QPushButton* b : {csv_, pdf_})
        b->setEnabled(false);
    resize(620, 640);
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
    auto feed = std::make_shared<Impedance>();
    return {[design, conditions, feed](Run_Context& context) {
                const Results results = run_request(placed(design, conditions),
                                                    in_world(single_request(design.frequency), conditions), context);
                const Point& p = results.points.at(0);
                *feed = {p.resistance, p.reactance};
            },
            [this, feed] {
                feed_ = *feed;
                show_cut();
            }};
}

void Construction_Form::redraw(Document::Change) { show_cut(); }

void Construction_Form::show_failure(const QString& message)
{
    cut_.reset();
    feed_.reset();
    table_->setRowCount(0);
    message_->setText(message);
    trim_note_->hide();
    for (QPushButton* b : {csv_, pdf_})
        b->setEnabled(false);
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
    cut_ = cut_list(design, document().unit(), match, feed_, conditions.z0,
                    conductor_words(document().conductor(), design.wire_radius));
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
    for (QPushButton* b : {csv_, pdf_})
        b->setEnabled(true);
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
                            return replace(file, cut_list_csv(*cut_), error);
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
                int y = dpi * 3 / 4;
                QFont title(QStringLiteral("Sans"), 16, QFont::Bold);
                painter.setFont(title);
                painter.drawText(left, y, QStringLiteral("Cut list: two-element Yagi at %1 MHz")
                                              .arg(text_of(show_number(drawn_design()->frequency))));
                y += dpi / 3;
                QFont body(QStringLiteral("Sans"), 10);
                painter.setFont(body);
                painter.drawText(left, y, QStringLiteral("Lengths in %1; figures in: %2")
                                              .arg(text_of(unit_name(cut_->unit)),
                                                   text_of(conditions_words(*drawn_design(), drawn_conditions()))));
                if (!message_->text().isEmpty()) {
                    y += dpi / 4;
                    painter.drawText(left, y, message_->text());
                }
                y += dpi / 3;
                const int line = painter.fontMetrics().height() * 3 / 2;
                for (std::size_t r = 0; r < cut_->rows.size(); ++r) {
                    const Cut_Row& row = cut_->rows[r];
                    if (!row.metres && row.item == "Design frequency")
                        y += line / 2;  // the figures, apart from the lengths
                    if (r == trim_from_) {
                        // The trim list under its source, apart from the rest.
                        const QRect note = painter.boundingRect(QRect(left, y, right - left, 4 * line),
                                                                Qt::TextWordWrap, trim_note_->text());
                        painter.drawText(note, Qt::TextWordWrap, trim_note_->text());
                        y += note.height() + line;
                    }
                    painter.drawText(QRect(left, y - line, right - left, line), Qt::AlignLeft | Qt::AlignVCenter,
                                     text_of(row.item));
                    painter.drawText(QRect(left, y - line, right - left, line), Qt::AlignRight | Qt::AlignVCenter,
                                     text_of(row.shown));
                    painter.drawLine(left, y, right, y);
                    y += line;
                }
                painter.end();
            }
            return replace(file, buffer.data().toStdString(), error);
        });
}
