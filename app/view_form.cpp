#include "app/view_form.h"

#include <algorithm>

#include <exception>
#include <optional>
#include <string>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QComboBox>
#include <QScreen>
#include <QSettings>
#include <QShortcut>

#include "app/placement.h"
#include "state/failure.h"
#include "state/numbers.h"

namespace {

// The views' settings, apart from any other program's: Halvorn/views.conf
// in the user's configuration folder (which tests point elsewhere).
std::unique_ptr<QSettings> view_settings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Halvorn"),
                                       QStringLiteral("views"));
}

bool same_design(const Design& a, const Design& b)
{
    // The height is the view's own choice over a ground; the boxes give it
    // by the frequency alone.
    return a.frequency == b.frequency && a.de_half_length == b.de_half_length &&
           a.parasitic_half_length == b.parasitic_half_length && a.spacing == b.spacing &&
           a.wire_radius == b.wire_radius;
}

QString metres(double m) { return QString::number(m, 'f', 3); }

// The owner's menu bar, which a view placed over the owner leaves in sight.
int menu_height(QWidget* owner)
{
    auto* window = qobject_cast<QMainWindow*>(owner);
    return window && window->menuBar() ? window->menuBar()->height() : 0;
}

} // namespace

View_Form::View_Form(Design_Source& source, QString unexpected, QWidget* owner)
    : QWidget(owner, Qt::Window), source_(source), unexpected_(std::move(unexpected))
{
    job_bar_ = new QWidget(this);
    auto* row = new QHBoxLayout(job_bar_);
    row->setContentsMargins(0, 0, 0, 0);
    job_text_ = new QLabel(job_bar_);
    job_text_->setObjectName(QStringLiteral("job"));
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

    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }

    connect(stop_, &QPushButton::clicked, this, &View_Form::stop);
    connect(&source_, &Design_Source::changed, this, &View_Form::follow);
    connect(&source_, &Design_Source::changed, this, &View_Form::check_stale);
    connect(&source_, &Design_Source::edited, this, &View_Form::check_stale);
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
    asked_ = source_.design();
    return *asked_;
}

void View_Form::present()
{
    const bool was_closed = !isVisible();
    if (!presented_) {
        presented_ = true;
        restore_settings();
    }
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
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
    if (!job.work) {
        // The view declined, saying why itself: what it shows stays, but a
        // job it superseded is over.
        end_job_line();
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
        [this, done = std::move(job.done), design = asked_](const Background_Job::End& end) {
            finished(end, done, design);
        });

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
                         const std::optional<Design>& design)
{
    end_job_line();
    if (end.kind == Background_Job::End::Kind::stopped) {
        job_text_->setText(QStringLiteral("Stopped"));
    } else if (end.kind == Background_Job::End::Kind::failed) {
        const QString what = QString::fromStdString(end.message);
        show_failure(end.unexpected ? unexpected_.arg(what) : what);
        drawn_.reset();
    } else {
        done();
        drawn_ = design;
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
        if (same_design(*drawn_, source_.design())) {
            stale_->hide();
            return;
        }
        now = QStringLiteral("the boxes now hold another design");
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

void View_Form::closeEvent(QCloseEvent* event)
{
    stop();
    save_settings();
    QWidget::closeEvent(event);
}

void View_Form::place()
{
    QWidget* owner = parentWidget();
    if (!owner || !owner->isVisible() || !owner->screen())
        return;
    // The frame the window manager adds is known only once a window shows:
    // the owner's stands for the view's.
    const QMargins frame(owner->geometry().left() - owner->frameGeometry().left(),
                         owner->geometry().top() - owner->frameGeometry().top(),
                         owner->frameGeometry().right() - owner->geometry().right(),
                         owner->frameGeometry().bottom() - owner->geometry().bottom());
    const QSize extra(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QRect screen = owner->screen()->availableGeometry();
    const QSize least = minimumSizeHint().expandedTo(minimumSize());
    QRect at = place_beside(owner->frameGeometry(), size() + extra, least + extra, screen,
                            frame.top() + menu_height(owner));
    // The window cannot be made smaller than its least size: where that is
    // larger than the place found, it moves back onto the screen.
    at.setSize((at.size() - extra).expandedTo(least) + extra);
    at.moveLeft(std::max(screen.left(), std::min(at.left(), screen.right() + 1 - at.width())));
    at.moveTop(std::max(screen.top(), std::min(at.top(), screen.bottom() + 1 - at.height())));
    move(at.topLeft());
    resize(at.size() - extra);
}

void View_Form::restore_settings()
{
    const auto settings = view_settings();
    settings->beginGroup(objectName());
    if (!restoreGeometry(settings->value(QStringLiteral("geometry")).toByteArray()))
        place();
    for (QComboBox* box : findChildren<QComboBox*>()) {
        const QVariant index = settings->value(box->objectName());
        if (!box->objectName().isEmpty() && index.isValid() && index.toInt() >= 0 && index.toInt() < box->count())
            box->setCurrentIndex(index.toInt());
    }
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        if (edit->objectName().isEmpty() || edit->isReadOnly())
            continue;
        const QString name = edit->objectName();
        connect(edit, &QLineEdit::textEdited, this, [this, name] { typed_.insert(name); });
        const QVariant typed = settings->value(name);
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
    const auto settings = view_settings();
    settings->beginGroup(objectName());
    settings->setValue(QStringLiteral("geometry"), saveGeometry());
    for (QComboBox* box : findChildren<QComboBox*>())
        if (!box->objectName().isEmpty())
            settings->setValue(box->objectName(), box->currentIndex());
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        if (typed_.contains(edit->objectName()))
            settings->setValue(edit->objectName(), edit->text());
}
