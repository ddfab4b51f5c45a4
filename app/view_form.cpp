#include "app/view_form.h"

#include <exception>
#include <optional>
#include <string>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QComboBox>
#include <QSettings>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/views_window.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "tuning/height.h"

namespace {

QString metres(double m) { return QString::number(m, 'f', 3); }

} // namespace

View_Form::View_Form(Document& document, QString unexpected, QWidget* owner)
    : QWidget(owner, Qt::Window), document_(document), unexpected_(std::move(unexpected))
{
    job_bar_ = new QWidget(this);
    auto* row = new QHBoxLayout(job_bar_);
    row->setContentsMargins(0, 0, 0, 0);
    job_text_ = new QLabel(job_bar_);
    job_text_->setObjectName(QStringLiteral("job"));
    // A long line of progress (a tip solve's impedances) is cut at the
    // view's edge rather than widening the view.
    job_text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    progress_ = new QProgressBar(job_bar_);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setMaximumWidth(220);
    progress_->setTextVisible(false);
    stop_ = new QPushButton(QStringLiteral("Stop"), job_bar_);
    stop_->setObjectName(QStringLiteral("stop"));
    stop_->setAutoDefault(false);
    row->addWidget(job_text_, 1);
    row->addWidget(progress_);
    row->addWidget(stop_);
    // The line keeps its height while they come and go, so that a
    // recompute does not lay the plots out anew twice.
    for (QWidget* w : {static_cast<QWidget*>(progress_), static_cast<QWidget*>(stop_)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }
    progress_->hide();
    stop_->hide();
    job_line_ = new QTimer(this);
    job_line_->setSingleShot(true);
    job_line_->setInterval(job_line_delay_ms);
    connect(job_line_, &QTimer::timeout, this, [this] {
        job_text_->setText(job_words_);
        progress_->show();
        stop_->show();
    });

    stale_ = new QLabel(this);
    stale_->setObjectName(QStringLiteral("stale"));
    stale_->setWordWrap(true);
    stale_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stale_->setStyleSheet(QStringLiteral("QLabel { background: #fff1b8; color: #3a2c00; border: 1px solid #c9a227; "
                                         "padding: 4px; }"));
    stale_->hide();

    conditions_bar_ = new QWidget(this);
    auto* conditions_row = new QHBoxLayout(conditions_bar_);
    conditions_row->setContentsMargins(0, 0, 0, 0);
    conditions_line_ = new QLabel(conditions_bar_);
    conditions_line_->setObjectName(QStringLiteral("conditions"));
    conditions_line_->setWordWrap(true);
    conditions_line_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    conditions_button_ = new QPushButton(QStringLiteral("Conditions..."), conditions_bar_);
    conditions_button_->setObjectName(QStringLiteral("conditions_button"));
    conditions_button_->setAutoDefault(false);
    conditions_button_->setToolTip(QStringLiteral("Ground, height, metal, Z0 and match: one setting for every view"));
    conditions_row->addWidget(conditions_line_, 1);
    conditions_row->addWidget(conditions_button_);
    connect(conditions_button_, &QPushButton::clicked, this, &View_Form::conditions_wanted);

    // Within the view alone: views that share a window each close their own.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }

    connect(stop_, &QPushButton::clicked, this, &View_Form::stop);
    connect(&document_, &Document::changed, this, &View_Form::heard);
    // The program's end ends the view's work before anything else goes.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &View_Form::stop);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (isVisible())
            save_settings();
    });
}

Design View_Form::design() const
{
    asked_.reset();
    asked_ = document_.design();
    return *asked_;
}

void View_Form::heard(Document::Change change)
{
    switch (change) {
    case Document::Change::evaluated:
    case Document::Change::opened:
    case Document::Change::conditions:
        follow();
        break;
    case Document::Change::match:
    case Document::Change::shown:
    case Document::Change::fitted:
        if (isVisible())
            redraw(change);
        break;
    case Document::Change::edited:
        break;
    }
    check_stale();
}

QString View_Form::conditions_text() const { return conditions_line_->text(); }

void View_Form::present()
{
    const bool was_closed = !isVisible();
    if (!presented_) {
        presented_ = true;
        restore_settings();
    }
    bring_up(*this);
    if (was_closed)
        recompute();
}

void View_Form::follow()
{
    if (isVisible())
        recompute();
}

void View_Form::recompute()
{
    ++recomputes_;
    // A newer recompute supersedes the one under way: it ends, unseen.
    job_.drop();
    Job job;
    std::optional<QString> failure;
    asked_.reset();
    try {
        job = prepare();
    } catch (const Failure& e) {
        failure = QString::fromStdString(e.what());
    } catch (const std::exception& e) {
        failure = unexpected_.arg(QString::fromStdString(e.what()));
    }
    if (failure) {
        end_job_line();
        show_failure(*failure);
        drawn_.reset();
        check_stale();
        emit recomputed();
        return;
    }
    job_.start(
        std::move(job.work),
        [this](const Progress& p) {
            if (p.total > 1) {
                progress_->setRange(0, static_cast<int>(p.total));
                progress_->setValue(static_cast<int>(p.done));
            }
            if (!p.text.empty()) {
                job_words_ = QStringLiteral("Computing %1...").arg(QString::fromStdString(p.text));
                if (!job_line_->isActive())
                    job_text_->setText(job_words_);
            }
        },
        [this, done = std::move(job.done), design = asked_, conditions = document_.conditions()](
            const Background_Job::End& end) { finished(end, done, design, conditions); });

    computing_for_ = asked_;
    computing_in_ = document_.conditions();
    job_words_ = QStringLiteral("Computing...");
    progress_->setRange(0, 0);  // busy until the work counts its steps
    if (!stop_->isHidden()) {
        job_text_->setText(job_words_);  // the line of a job superseded stays
    } else {
        job_text_->clear();  // a "Stopped" of the job before
        job_line_->start();
    }
}

void View_Form::end_job_line()
{
    job_line_->stop();
    progress_->hide();
    stop_->hide();
    job_text_->clear();
}

void View_Form::stop() { job_.stop(); }

void View_Form::finished(const Background_Job::End& end, const std::function<void()>& done,
                         const std::optional<Design>& design, const Conditions& conditions)
{
    end_job_line();
    if (end.kind == Background_Job::End::Kind::stopped) {
        job_text_->setText(QStringLiteral("Stopped"));
    } else if (end.kind == Background_Job::End::Kind::failed) {
        const QString what = QString::fromStdString(end.message);
        show_failure(end.unexpected ? unexpected_.arg(what) : what);
        drawn_.reset();
    } else {
        drawn_ = design;
        drawn_conditions_ = conditions;
        if (design)
            conditions_line_->setText(QStringLiteral("Computed in: %1.")
                                          .arg(QString::fromStdString(conditions_words(*design, conditions))));
        done();
    }
    check_stale();
    emit recomputed();
}

void View_Form::check_stale()
{
    if (!drawn_) {
        stale_->hide();  // nothing drawn: the view's own line says why
        return;
    }
    QString now;
    try {
        // A recompute of what the boxes hold is under way: nothing to say yet.
        if (job_.running() && computing_for_ && same_for_engine(*computing_for_, document_.design()) &&
            computing_in_ == document_.conditions()) {
            stale_->hide();
            return;
        }
        const bool same = same_for_engine(*drawn_, document_.design());
        if (same && drawn_conditions_ == document_.conditions()) {
            stale_->hide();
            return;
        }
        now = same ? QStringLiteral("the conditions have changed") : QStringLiteral("the boxes now hold another design");
    } catch (const std::exception&) {
        now = QStringLiteral("the boxes now hold no design that can be computed");
    }
    const Design& d = *drawn_;
    stale_->setText(QStringLiteral("<b>Out of date.</b> Shows %1 MHz, half lengths %2/%3 m, spacing %4 m; %5. "
                                   "Press Refresh to show the boxes' design.")
                        .arg(QString::fromStdString(show_number(d.frequency)), metres(d.de_half_length),
                             metres(d.parasitic_half_length), metres(d.spacing), now));
    stale_->show();
}

QLabel* View_Form::new_failure_page()
{
    auto* page = new QLabel();
    page->setObjectName(QStringLiteral("message"));
    page->setWordWrap(true);
    page->setAlignment(Qt::AlignCenter);
    page->setMargin(24);
    return page;
}

QLabel* View_Form::new_status_line()
{
    auto* line = new QLabel();
    line->setObjectName(QStringLiteral("status"));
    line->setWordWrap(true);
    return line;
}

View_Form::Drawing_Page View_Form::lay_out_drawing(QWidget* drawing, QSize wanted)
{
    auto* layout = new QVBoxLayout(this);
    auto* controls = new QHBoxLayout();
    auto* refresh = new QPushButton(QStringLiteral("Refresh"));
    refresh->setObjectName(QStringLiteral("refresh"));
    controls->addWidget(conditions_bar(), 1);
    controls->addWidget(refresh);
    layout->addLayout(controls);
    layout->addWidget(stale_bar());

    auto* pages = new QStackedWidget();
    pages->addWidget(drawing);
    QLabel* message = new_failure_page();
    pages->addWidget(message);
    layout->addWidget(pages, 1);

    layout->addWidget(job_bar());
    QLabel* status = new_status_line();
    layout->addWidget(status);

    resize(screen() ? wanted.boundedTo(screen()->availableGeometry().size() - QSize(16, 48)) : wanted);
    connect(refresh, &QPushButton::clicked, this, &View_Form::recompute);
    return {refresh, pages, message, status};
}

void View_Form::Drawing_Page::show_drawing() const
{
    message->clear();
    pages->setCurrentIndex(0);
}

void View_Form::Drawing_Page::show_instead(const QString& text) const
{
    message->setText(text);
    pages->setCurrentIndex(1);
}

void View_Form::check_placed(const Design& design, const Conditions& conditions)
{
    check_height(placed(design, conditions), conditions.ground,
                 "Give a height above it in Conditions and press Refresh.");
}

void View_Form::closeEvent(QCloseEvent* event)
{
    stop();
    save_settings();
    QWidget::closeEvent(event);
}

void View_Form::restore_settings()
{
    QSettings settings = views_settings();
    settings.beginGroup(objectName());
    for (QComboBox* box : findChildren<QComboBox*>()) {
        const QVariant index = settings.value(box->objectName());
        if (!box->objectName().isEmpty() && index.isValid() && index.toInt() >= 0 && index.toInt() < box->count())
            box->setCurrentIndex(index.toInt());
    }
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        if (edit->objectName().isEmpty() || edit->isReadOnly())
            continue;
        const QString name = edit->objectName();
        connect(edit, &QLineEdit::textEdited, this, [this, name] { typed_.insert(name); });
        const QVariant typed = settings.value(name);
        if (typed.isValid()) {
            // As though typed again: the view stops following the design there.
            edit->setText(typed.toString());
            emit edit->textEdited(edit->text());
        }
    }
}

void View_Form::save_settings() const
{
    if (!presented_)
        return;
    QSettings settings = views_settings();
    settings.beginGroup(objectName());
    for (QComboBox* box : findChildren<QComboBox*>())
        if (!box->objectName().isEmpty())
            settings.setValue(box->objectName(), box->currentIndex());
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        if (typed_.contains(edit->objectName()))
            settings.setValue(edit->objectName(), edit->text());
}
