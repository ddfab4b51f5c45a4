#include "engine/runner.h"

#include <filesystem>
#include <system_error>

#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "engine/deck.h"
#include "engine/report.h"
#include "state/failure.h"
#include "state/numbers.h"
#include "state/world.h"

namespace {

// A short blocking wait between readings: the engine ends while we sleep,
// yet the boxes follow the evaluation as it goes.
constexpr int poll_ms = 1;
// How much of what the engine said on its error output a message quotes.
constexpr int quoted_lines = 3;

std::string first_lines(const QByteArray& text)
{
    std::string out;
    int lines = 0;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (!out.empty())
            out += " / ";
        out += trimmed.left(200).toStdString();
        if (++lines == quoted_lines)
            break;
    }
    return out;
}

} // namespace

Engine_Runner::Engine_Runner(std::chrono::milliseconds limit) : limit_(limit) {}

Engine_Runner::~Engine_Runner()
{
    if (process_ && process_->state() != QProcess::NotRunning)
        stop();
}

std::string Engine_Runner::find_engine()
{
    const QString on_path = QStandardPaths::findExecutable(QStringLiteral("nec2++"));
    if (!on_path.isEmpty())
        return on_path.toStdString();
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    const auto beside = self.parent_path() / "nec2++";
    if (::access(beside.c_str(), X_OK) == 0)
        return beside.string();
    return {};
}

void Engine_Runner::start()
{
    ++starts_;
    const std::string program = find_engine();
    if (program.empty())
        throw Failure("The NEC-2 engine could not be started: the program \"nec2++\" was found neither on the "
                      "search path nor beside Halvorn. Install the NEC-2 engine (the Debian package nec2c) and "
                      "Halvorn's nec2++ adapter, for example by running Halvorn's set-up script, then try again.");
    process_ = std::make_unique<QProcess>();
    process_->setStandardInputFile(QProcess::nullDevice());
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->start(QString::fromStdString(program), {QStringLiteral("-i"), QStringLiteral("i.txt"),
                                                      QStringLiteral("-o"), QStringLiteral("o.txt")});
    if (!process_->waitForStarted(static_cast<int>(limit_.count()))) {
        const std::string reason = process_->errorString().toStdString();
        process_.reset();
        throw Failure("The NEC-2 engine could not be started (" + program + "): " + reason +
                      ". Check that it is installed and can be run, then try again.");
    }
    started_ = std::chrono::steady_clock::now();
}

bool Engine_Runner::ended() const { return !process_ || process_->state() == QProcess::NotRunning; }

std::chrono::milliseconds Engine_Runner::elapsed() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
}

void Engine_Runner::pause()
{
    if (process_->waitForFinished(poll_ms) || process_->state() == QProcess::NotRunning)
        return;
    if (elapsed() < limit_)
        return;
    stop();
    throw Failure("The NEC-2 engine did not finish within " + show_number(limit_.count() / 1000.0) +
                  " seconds and was stopped. The design may be too large for it; check the dimensions and "
                  "try again.");
}

void Engine_Runner::fail_without_report()
{
    std::string how;
    if (process_->exitStatus() == QProcess::CrashExit)
        how = "stopped abnormally";
    else
        how = "ended with exit status " + std::to_string(process_->exitCode());
    std::string message = "The NEC-2 engine " + how + " without writing a report that Halvorn can read.";
    const std::string said = first_lines(process_->readAllStandardError());
    if (!said.empty())
        message += " It said: " + said + ".";
    message += " Check the design's dimensions (a wire radius of 0, for example, cannot be computed) and try again.";
    throw Failure(message);
}

void Engine_Runner::finish()
{
    if (!process_ || process_->state() == QProcess::NotRunning)
        return;
    const auto left = limit_ - elapsed();
    if (left.count() <= 0 || !process_->waitForFinished(static_cast<int>(left.count())))
        stop();
}

void Engine_Runner::stop()
{
    // A polite stop first lets the adapter take its temporary report away.
    process_->terminate();
    if (!process_->waitForFinished(1000)) {
        process_->kill();
        process_->waitForFinished(1000);
    }
}

void get_output_data(World& w)
{
    Engine_Runner& engine = *w.engine;
    engine.finish();

    // A failed deletion (as a rule: no report yet) is let pass once, and so
    // is a failed start after a deletion; the next failure escapes.
    bool caught = !QFile::remove(QStringLiteral("o.txt"));
    try {
        engine.start();
    } catch (const Failure&) {
        if (caught)
            throw;
        caught = true;
        engine.start();
    }

    w.ws.ff = 0;
    for (;;) {
        const bool ended = engine.ended();
        w.panel.repaint();
        readvalues(w, ended);
        if (w.ws.ff == Work_Value(1))
            return;
        if (ended)
            engine.fail_without_report();
        engine.pause();
    }
}

void evaluate(World& w)
{
    write_input_file(w);
    get_output_data(w);
}
