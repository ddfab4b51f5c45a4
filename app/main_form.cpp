#include "app/main_form.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>

#include "app/box_style.h"
#include "app/conditions_form.h"
#include "app/construction_form.h"
#include "app/file_dialog.h"
#include "app/frame.h"
#include "app/pattern_form.h"
#include "app/sphere_form.h"
#include "app/tradeoff_form.h"
#include "app/twips.h"
#include "app/wrapped_button.h"
#include "tuning/evaluation.h"
#include "files/design_files.h"
#include "state/command.h"
#include "tuning/commands.h"
#include "tuning/document.h"
#include "tuning/precalc_run.h"

namespace {

enum class Kind { frame, label, text, button, narrow_button };
enum class In { window, frame1, frame2 };

// The controls of the main window as designed: geometry in twips, relative
// to the window's client area or to the frame that holds them.
struct Control {
    const char* name;
    Kind kind;
    In in;
    const char* caption;  // for a text box, its initial text comes from the panel
    int left, top, width, height;
    int tab_index;        // -1: takes no focus
};

constexpr Control controls[] = {
    {"Frame1", Kind::frame, In::window, "Input Parameters", 120, 120, 4455, 3495, 0},
    {"Frame2", Kind::frame, In::window, "Results", 4680, 120, 4455, 3495, 5},
    {"Label1_6", Kind::label, In::frame1, "Frequency Mhz", 1680, 240, 1215, 255, -1},
    {"Text9", Kind::text, In::frame1, "", 1680, 480, 1215, 375, 26},
    {"Label1_11", Kind::label, In::frame1, "Wire Radius m", 3120, 240, 1215, 255, -1},
    {"Text12", Kind::text, In::frame1, "", 3120, 480, 1095, 375, 18},
    {"Command1", Kind::button, In::frame1, "Pre-calc", 120, 480, 1215, 375, 29},
    {"Command4", Kind::button, In::frame1, "Run once", 120, 960, 1215, 375, 28},
    {"Label1_7", Kind::label, In::frame1, "DE Half Length", 1680, 1200, 1815, 255, -1},
    {"Text5", Kind::text, In::frame1, "", 1680, 1440, 1935, 375, 25},
    {"Command7", Kind::button, In::frame1, "Optimize X", 120, 1440, 1215, 375, 22},
    {"Command6", Kind::narrow_button, In::frame1, "FB Ref All", 3720, 1440, 615, 495, 30},
    {"Command2", Kind::button, In::frame1, "Opt F/B", 120, 1920, 1215, 375, 21},
    {"Label1_8", Kind::label, In::frame1, "REF Half Length", 1680, 1920, 1815, 255, -1},
    {"Text6", Kind::text, In::frame1, "", 1680, 2160, 1935, 375, 24},
    {"Command8", Kind::narrow_button, In::frame1, "Gain Ref All", 3720, 2160, 615, 495, 31},
    {"Command3", Kind::button, In::frame1, "Opt F/B (dir)", 120, 2400, 1215, 375, 20},
    {"Label1_9", Kind::label, In::frame1, "Spacing", 1680, 2640, 1815, 255, -1},
    {"Text7", Kind::text, In::frame1, "", 1680, 2880, 1935, 375, 23},
    {"Command5", Kind::button, In::frame1, "Opt Gain", 120, 2880, 1215, 375, 19},
    {"Command9", Kind::narrow_button, In::frame1, "FB Dir All", 3720, 2880, 615, 495, 32},
    {"Label1_2", Kind::label, In::frame2, "Forward Gain", 240, 360, 1815, 255, -1},
    {"Text1", Kind::text, In::frame2, "", 240, 600, 1815, 375, 11},
    {"Label1_0", Kind::label, In::frame2, "Front to Back Ratio", 2400, 360, 1815, 255, -1},
    {"Text8", Kind::text, In::frame2, "", 2400, 600, 1815, 375, 7},
    {"Label1_3", Kind::label, In::frame2, "Reverse Gain", 240, 1080, 1815, 255, -1},
    {"Text2", Kind::text, In::frame2, "", 240, 1320, 1815, 375, 10},
    {"Label1_4", Kind::label, In::frame2, "Resistance", 240, 1800, 1815, 255, -1},
    {"Text3", Kind::text, In::frame2, "", 240, 2040, 1815, 375, 9},
    {"Label1_10", Kind::label, In::frame2, "Spacing WL", 2400, 1800, 1095, 255, -1},
    {"Text11", Kind::text, In::frame2, "", 2400, 2040, 1095, 375, 6},
    {"Label1_5", Kind::label, In::frame2, "Reactance", 240, 2520, 1815, 255, -1},
    {"Text4", Kind::text, In::frame2, "", 240, 2760, 1815, 375, 8},
};

// The client area below the menu bar.
constexpr int client_width = 9255;
constexpr int client_height = 3720;

} // namespace

Main_Form::Main_Form(std::unique_ptr<Common_Dialog> cd1) : cd1_(std::move(cd1))
{
    if (!cd1_)
        cd1_ = std::make_unique<File_Dialog>(this);
    w_.engine = &engine_;
    w_.cd1 = cd1_.get();

    setObjectName(QStringLiteral("Main_Form"));
    QFont form_font(QStringLiteral("Microsoft Sans Serif"));
    form_font.setPointSizeF(8.25);
    setFont(form_font);

    document_ = new Document(this);
    // Another window puts a design into the boxes as the user would type it.
    connect(document_, &Document::put_requested, this,
            [this](const Box_Texts& texts, bool run, const std::optional<Conditions>& conditions) {
                type_and_run(texts, run, conditions);
            });
    connect(document_, &Document::changed, this, &Main_Form::show_world);
    remember_conditions();

    box_style_ = new Box_Style(this);
    build_controls();
    build_menus();
    bind_panel();
    // Below the boxes, outside the client area: what the results and the
    // views are computed in.
    world_line_ = new QLabel(this);
    world_line_->setObjectName(QStringLiteral("world"));
    world_line_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(world_line_, 1);
    statusBar()->setSizeGripEnabled(false);
    take_design(Document::Change::edited);
    // The window's size is that of its controls and menu bar; nothing in it
    // follows a change of size.
    adjustSize();
    setFixedSize(size());

    timer1_.setObjectName(QStringLiteral("Timer1"));
    connect(&timer1_, &QTimer::timeout, this, &Main_Form::tick);
}

Main_Form::~Main_Form()
{
    if (about_form_)
        delete about_form_.data();
}

void Main_Form::build_controls()
{
    const Twips t(this);
    auto* client = new QWidget(this);
    client->setFixedSize(t.size(client_width, client_height));
    setCentralWidget(client);

    QWidget* frame1 = nullptr;
    QWidget* frame2 = nullptr;
    std::vector<std::pair<int, QWidget*>> focus_order;
    for (const Control& c : controls) {
        QWidget* parent = c.in == In::window ? client : c.in == In::frame1 ? frame1 : frame2;
        const QString caption = QString::fromLatin1(c.caption);
        QWidget* widget = nullptr;
        switch (c.kind) {
        case Kind::frame:
            widget = new Frame(caption, parent);
            (frame1 ? frame2 : frame1) = widget;
            break;
        case Kind::label:
            widget = new QLabel(caption, parent);
            break;
        case Kind::text: {
            auto* edit = new QLineEdit(parent);
            // A box fills its own corners with the window's colour, so its
            // repaint while a search runs paints the box alone, not the
            // frame and window behind it.
            edit->setBackgroundRole(QPalette::Window);
            edit->setAutoFillBackground(true);
            edit->setStyle(box_style_);
            widget = edit;
            for (Box box : all_boxes)
                if (box_name(box) == c.name)
                    boxes_[static_cast<std::size_t>(box)] = edit;
            break;
        }
        case Kind::button:
        case Kind::narrow_button: {
            auto* button = c.kind == Kind::button ? new QPushButton(caption, parent)
                                                  : new Wrapped_Button(caption, parent);
            button->setAutoDefault(false);
            button->setDefault(false);
            buttons_[static_cast<std::size_t>(c.name[7] - '0')] = button;
            widget = button;
            break;
        }
        }
        widget->setObjectName(QString::fromLatin1(c.name));
        widget->setGeometry(t.rect(c.left, c.top, c.width, c.height));
        if (c.tab_index >= 0 && c.kind != Kind::frame)
            focus_order.emplace_back(c.tab_index, widget);
    }

    std::sort(focus_order.begin(), focus_order.end());
    for (std::size_t i = 0; i + 1 < focus_order.size(); ++i)
        setTabOrder(focus_order[i].second, focus_order[i + 1].second);

    for (const Command& c : commands())
        connect(button(c.button), &QPushButton::clicked, this, [this, &c] {
            command(c.procedure, c.evaluates ? Follow::evaluated : Follow::none);
        });
}

void Main_Form::build_menus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("File"));
    open_ = file->addAction(QStringLiteral("Open File"));
    open_->setObjectName(QStringLiteral("open"));
    save_ = file->addAction(QStringLiteral("Save File"));
    save_->setObjectName(QStringLiteral("save"));
    connect(open_, &QAction::triggered, this, [this] {
        command(
            [this](World& w) {
                files::open(w);
                // A deck that carries its world brings it back; one
                // without leaves the conditions as they are.
                if (const auto world = world_of_opened(w)) {
                    document_->set_conditions(world->conditions, false);
                    document_->set_conductor(world->conductor);
                }
            },
            Follow::opened);
    });
    connect(save_, &QAction::triggered, this, [this] {
        command([this](World& w) {
            files::save(w, world_lines(document_->conditions(), document_->conductor()));
        });
    });
    QMenu* view = menuBar()->addMenu(QStringLiteral("View"));
    view->setObjectName(QStringLiteral("View"));
    pattern_ = view->addAction(QStringLiteral("Pattern"));
    pattern_->setObjectName(QStringLiteral("pattern"));
    connect(pattern_, &QAction::triggered, this, &Main_Form::show_pattern);
    sweep_ = view->addAction(QStringLiteral("Band sweep"));
    sweep_->setObjectName(QStringLiteral("sweep"));
    connect(sweep_, &QAction::triggered, this, &Main_Form::show_sweep);
    construction_ = view->addAction(QStringLiteral("Construction"));
    construction_->setObjectName(QStringLiteral("construction"));
    connect(construction_, &QAction::triggered, this, &Main_Form::show_construction);
    tradeoffs_ = view->addAction(QStringLiteral("Trade-offs"));
    tradeoffs_->setObjectName(QStringLiteral("tradeoffs"));
    connect(tradeoffs_, &QAction::triggered, this, &Main_Form::show_tradeoffs);
    sphere_ = view->addAction(QStringLiteral("3-D pattern"));
    sphere_->setObjectName(QStringLiteral("sphere"));
    connect(sphere_, &QAction::triggered, this, &Main_Form::show_sphere);
    conditions_ = view->addAction(QStringLiteral("Conditions..."));
    conditions_->setObjectName(QStringLiteral("conditions"));
    conditions_->setToolTip(QStringLiteral("Ground, height, metal, Z0 and match of every view"));
    connect(conditions_, &QAction::triggered, this, &Main_Form::show_conditions);
    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("Help"));
    about_ = help->addAction(QStringLiteral("About"));
    connect(about_, &QAction::triggered, this, &Main_Form::show_about);
}

void Main_Form::bind_panel()
{
    Panel& panel = w_.panel;
    for (Box b : all_boxes) {
        QLineEdit* edit = box(b);
        edit->setText(QString::fromStdString(panel.text(b)));
        // What the user types runs the box's change rule at once.
        connect(edit, &QLineEdit::textEdited, this, [this, b](const QString& text) {
            w_.panel.set_text(b, text.toStdString());
            show_text(b);  // what the panel kept: a paste's first line only
        });
    }
    panel.on_text_changed = [this](Box b) {
        // While a command runs, a box takes its new text when it is painted.
        if (w_.panel.busy()) {
            // Whoever ran the command, its last state is shown once it is over.
            if (std::none_of(unshown_.begin(), unshown_.end(), [](bool unshown) { return unshown; }))
                QTimer::singleShot(0, this, [this] { paint_changes(true); });
            unshown_[static_cast<std::size_t>(b)] = true;
        } else {
            show_text(b);
            // Typed, or set between commands: the document holds the boxes'
            // design; a command's own changes are taken once it is over.
            take_design(Document::Change::edited);
        }
    };
    panel.on_repaint = [this] { paint_changes(false); };
    panel.on_caption_changed = [this] { setWindowTitle(QString::fromStdString(w_.panel.caption())); };
    panel.on_failure = [this](const std::string& message) {
        paint_changes(true);  // the state the failure left, behind its message
        show_failure(message);
    };
    setWindowTitle(QString::fromStdString(panel.caption()));
}

void Main_Form::run_start_up()
{
    cd1_->InitDir = std::filesystem::current_path().string();
    cd1_->CancelError = true;
    hide();
    show_about();
    timer1_.setInterval(1500);
    timer1_.start();
    centre_on_screen(this);
    box(Box::Text11)->setFocus();
    command(start_up);
}

void Main_Form::tick()
{
    // The splash is over: from now on the program ends with its last window.
    qApp->setQuitOnLastWindowClosed(true);
    show();
    if (about_form_)
        about_form_->close();
    timer1_.stop();
}

void Main_Form::show_about()
{
    // A closed About window is on its way out; a new one is loaded.
    if (!about_form_ || !about_form_->isVisible())
        about_form_ = new About_Form();
    about_form_->show();
    about_form_->raise();
    about_form_->activateWindow();
}

void Main_Form::watch(QWidget* window)
{
    // Every view's Conditions button opens the one conditions window.
    if (auto* view = qobject_cast<View_Form*>(window))
        connect(view, &View_Form::conditions_wanted, this, &Main_Form::show_conditions);
    else if (auto* tradeoffs = qobject_cast<Tradeoff_Form*>(window))
        connect(tradeoffs, &Tradeoff_Form::conditions_wanted, this, &Main_Form::show_conditions);
}

void Main_Form::show_pattern()
{
    if (!pattern_form_) {
        pattern_form_ = new Pattern_Form(*document_, this);
        watch(pattern_form_);
    }
    pattern_form_->present();
}

void Main_Form::show_sweep()
{
    if (!sweep_form_) {
        sweep_form_ = new Sweep_Form(*document_, this);
        watch(sweep_form_);
    }
    sweep_form_->present();
}

void Main_Form::show_construction()
{
    if (!construction_form_) {
        construction_form_ = new Construction_Form(*document_, this);
        watch(construction_form_);
    }
    construction_form_->present();
}

void Main_Form::show_tradeoffs()
{
    if (!tradeoff_form_) {
        tradeoff_form_ = new Tradeoff_Form(*document_, this);
        watch(tradeoff_form_);
    }
    tradeoff_form_->present();
}

void Main_Form::show_sphere()
{
    if (!sphere_form_) {
        sphere_form_ = new Sphere_Form(*document_, this);
        watch(sphere_form_);
    }
    sphere_form_->present();
}

void Main_Form::show_conditions()
{
    if (!conditions_form_)
        conditions_form_ = new Conditions_Form(*document_, this);
    conditions_form_->present();
}

void Main_Form::type_and_run(const Box_Texts& texts, bool run, const std::optional<Conditions>& conditions)
{
    // As typing would: each box's change rule runs on its new text.
    for (const auto& [b, text] : texts) {
        w_.panel.set_text(b, text);
        show_text(b);
    }
    // Before the run, unannounced: its evaluation tells the views of both.
    if (conditions) {
        try {
            document_->set_conditions(*conditions, !run);
        } catch (const Failure& e) {
            show_failure(e.what());
        }
    }
    if (run)
        command(run_once, Follow::evaluated);
}

void Main_Form::remember_conditions()
{
    // The world last set, kept as a saved deck keeps it, beside the views'
    // settings: a builder's mast and ground hold from one run to the next.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Halvorn"), QStringLiteral("views"));
    std::vector<std::string> lines;
    for (const QString& line : settings.value(QStringLiteral("Conditions/world")).toStringList())
        lines.push_back(line.toStdString());
    try {
        if (const auto world = world_of_deck(lines)) {
            document_->set_conditions(world->conditions, false);
            document_->set_conductor(world->conductor);
        }
    } catch (const Failure&) {
        // Settings that cannot be read are as none.
    }
    remembered_ = settings.value(QStringLiteral("Conditions/world")).toStringList();
    connect(document_, &Document::changed, this, [this] {
        QStringList lines;
        for (const std::string& line : world_lines(document_->conditions(), document_->conductor()))
            lines << QString::fromStdString(line);
        if (lines == remembered_)
            return;
        remembered_ = lines;
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Halvorn"), QStringLiteral("views"))
            .setValue(QStringLiteral("Conditions/world"), lines);
    });
}

void Main_Form::take_design(Document::Change how)
{
    document_->set_file(w_.ws.necfilename.shown());
    try {
        document_->set_design(design_of_boxes(w_.panel), how);
    } catch (const Failure& e) {
        document_->set_no_design(e.what(), how);
    }
}

QString Main_Form::world_text() const { return world_line_->toolTip(); }

void Main_Form::show_world()
{
    if (!world_line_)
        return;  // still being built
    QString views;
    try {
        views = QString::fromStdString(conditions_words(document_->design(), document_->conditions()));
    } catch (const Failure&) {
        views = QString::fromStdString(conditions_words(Design{}, document_->conditions()));
    }
    const QString results = QStringLiteral("Results: %1, as the buttons compute.")
                                .arg(QString::fromUtf8(commands_world.data(), static_cast<int>(commands_world.size())));
    const QString shown = QStringLiteral("Views: %1.").arg(views);
    // Two lines within the window's fixed width; the whole in the tooltip.
    const int width = centralWidget()->width() - 8;
    const QFontMetrics metrics = world_line_->fontMetrics();
    world_line_->setText(metrics.elidedText(results, Qt::ElideRight, width) + QLatin1Char('\n') +
                         metrics.elidedText(shown, Qt::ElideRight, width));
    world_line_->setToolTip(results + QLatin1Char('\n') + shown);
}

void Main_Form::show_text(Box b)
{
    const QString text = QString::fromStdString(w_.panel.text(b));
    if (box(b)->text() != text)
        box(b)->setText(text);
}

// A whole-window repaint costs a round trip to the display for every
// control, and an evaluation sets more texts, more often, than a person
// can see. So while a command runs, at most once a repaint period, the
// boxes whose text changed since the last paint take their new text and
// only they are painted (Qt has marked them for an update, and the update
// request carries no input); the rest follows when the command is over.
void Main_Form::paint_changes(bool now)
{
    const auto clock_now = std::chrono::steady_clock::now();
    if (!now && clock_now - last_paint_ < repaint_period)
        return;
    last_paint_ = clock_now;
    for (Box b : all_boxes) {
        auto& unshown = unshown_[static_cast<std::size_t>(b)];
        if (unshown)
            show_text(b);
        unshown = false;
    }
    QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
}

void Main_Form::command(const std::function<void(World&)>& procedure, Follow follow)
{
    // The window takes no input while a command runs: the cursor says so.
    if (running_++ == 0) {
        show_busy(true);
        box_style_->keep_panels(true);
    }
    const bool done = run_command(w_.panel, [&] { procedure(w_); });
    paint_changes(true);
    // A search stopped part way has still moved the design, and a view whose
    // own run fails says so itself; an open that failed changed nothing new.
    // Pre-calc, for one, sets the boxes without an evaluation.
    take_design(follow == Follow::evaluated              ? Document::Change::evaluated
                : follow == Follow::opened && done       ? Document::Change::opened
                                                         : Document::Change::edited);
    if (--running_ > 0)
        return;
    box_style_->keep_panels(false);
    show_busy(false);
    if (close_pending_) {
        close_pending_ = false;
        close();
    }
}

void Main_Form::show_busy(bool busy)
{
    if (busy == busy_cursor_)
        return;
    busy_cursor_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void Main_Form::show_failure(const std::string& message)
{
    show_busy(false);  // the command is over; only its message is left
    // Modal to no window: Qt drops a window manager's close for a window
    // that a modal box blocks, and a close asked for during the command is
    // read only once the box is up. So the window is not blocked; it holds
    // off its own input until OK, and closeEvent keeps the close for the
    // command's end.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Halvorn"), QString::fromStdString(message),
                    QMessageBox::Ok);
    box.setWindowModality(Qt::WindowModal);
    box.show();  // sized now; placed over the window as a child box would be
    if (isVisible())
        box.move(frameGeometry().center() - box.frameGeometry().center() + box.pos());
    failure_box_ = &box;
    qApp->installEventFilter(this);
    box.exec();
    qApp->removeEventFilter(this);
    failure_box_ = nullptr;
}

bool Main_Form::eventFilter(QObject* watched, QEvent* event)
{
    if (!failure_box_ || !watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != this)
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;  // dropped, as a modal box's block drops it
    default:
        return QMainWindow::eventFilter(watched, event);
    }
}

void Main_Form::closeEvent(QCloseEvent* event)
{
    // Never in the middle of a command or its message: the close waits for
    // its end.
    if (running_ > 0 || w_.panel.busy()) {
        close_pending_ = true;
        event->ignore();
        return;
    }
    event->accept();
    // The trade-offs window's work ends with the main window.
    if (tradeoff_form_)
        tradeoff_form_->close();
}
