#include "app/view_form.h"

#include <exception>
#include <optional>
#include <string>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "state/failure.h"

// One job under way: its context, which the pool thread shares, what it
// came to, and the watcher that tells the window's thread of its end.
struct View_Form::Running {
    struct Outcome {
        bool stopped = false;
        std::optional<std::string> failure;
        bool unexpected = false;  // no Failure of the core
    };
    std::shared_ptr<Run_Context> context;
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    std::function<void()> done;
    QFutureWatcher<void> watcher;

    // The stop is seen within milliseconds, even while an engine runs.
    void end()
    {
        context->stop();
        watcher.waitForFinished();
    }
};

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
    progress_->hide();
    stop_->hide();

    connect(stop_, &QPushButton::clicked, this, &View_Form::stop);
    connect(&source_, &Design_Source::changed, this, &View_Form::follow);
    // The program's end ends the view's work before anything else goes.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &View_Form::stop);
}

View_Form::~View_Form()
{
    if (running_)
        running_->end();
}

void View_Form::present()
{
    const bool was_closed = !isVisible();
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
    if (running_) {
        running_->end();
        running_.reset();
    }
    Job job;
    std::optional<QString> failure;
    try {
        job = prepare();
    } catch (const Failure& e) {
        failure = QString::fromStdString(e.what());
    } catch (const std::exception& e) {
        failure = unexpected_.arg(QString::fromStdString(e.what()));
    }
    if (failure) {
        job_text_->clear();
        progress_->hide();
        stop_->hide();
        show_failure(*failure);
        emit recomputed();
        return;
    }
    if (!job.work) {
        // The view declined, saying why itself: what it shows stays.
        emit recomputed();
        return;
    }

    auto running = std::make_unique<Running>();
    Running* r = running.get();
    r->done = std::move(job.done);
    // Progress comes on the pool thread; the watcher, which lives as long as
    // the job, carries it over to the window's thread.
    r->context = std::make_shared<Run_Context>([this, r](const Progress& p) {
        QMetaObject::invokeMethod(&r->watcher, [this, p] {
            if (p.total > 1) {
                progress_->setRange(0, static_cast<int>(p.total));
                progress_->setValue(static_cast<int>(p.done));
            }
            if (!p.text.empty())
                job_text_->setText(QStringLiteral("Computing %1...").arg(QString::fromStdString(p.text)));
        }, Qt::QueuedConnection);
    });
    connect(&r->watcher, &QFutureWatcherBase::finished, this, [this, r] { finished(r); });
    r->watcher.setFuture(QtConcurrent::run([context = r->context, outcome = r->outcome, work = std::move(job.work)] {
        try {
            context->check();  // stopped before it began
            work(*context);
        } catch (const Stopped&) {
            outcome->stopped = true;
        } catch (const Failure& e) {
            outcome->failure = e.what();
        } catch (const std::exception& e) {
            outcome->failure = e.what();
            outcome->unexpected = true;
        }
    }));
    running_ = std::move(running);

    job_text_->setText(QStringLiteral("Computing..."));
    progress_->setRange(0, 0);  // busy until the work counts its steps
    progress_->show();
    stop_->show();
}

void View_Form::stop()
{
    if (!running_)
        return;
    running_->end();
    finished(running_.get());
}

void View_Form::finished(Running* job)
{
    if (job != running_.get())
        return;  // superseded, or told already
    const std::unique_ptr<Running> ended = std::move(running_);
    progress_->hide();
    stop_->hide();
    job_text_->clear();
    if (ended->outcome->stopped)
        job_text_->setText(QStringLiteral("Stopped"));
    else if (ended->outcome->failure)
    {
        const QString what = QString::fromStdString(*ended->outcome->failure);
        show_failure(ended->outcome->unexpected ? unexpected_.arg(what) : what);
    }
    else
        ended->done();
    emit recomputed();
}

void View_Form::closeEvent(QCloseEvent* event)
{
    stop();
    QWidget::closeEvent(event);
}
