#include "app/main_form.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QUndoStack>

#include "app/box_style.h"
#include "app/conditions_form.h"
#include "app/construction_form.h"
#include "app/design_history.h"
#include "app/file_dialog.h"
#include "app/frame.h"
#include "app/help.h"
#include "app/pattern_form.h"
#include "app/sphere_form.h"
#include "app/tradeoff_form.h"
#include "app/twips.h"
#include "app/views_window.h"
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

// What each command varies and keeps, and the engine runs it makes on the
// start-up design (as halvorn-batch counts them; other designs take more or
// fewer). The buttons compute in free space with perfect conductors.
constexpr std::pair<int, const char*> command_help[] = {
    {1, "Pre-calc: types starting dimensions for the frequency into DE Half Length, REF Half Length (a "
        "reflector) and Spacing; keeps the frequency and the wire radius. No engine run."},
    {4, "Run once: evaluates the design as the boxes show it and fills the results; changes no dimension. "
        "One engine run."},
    {7, "Optimize X: varies DE Half Length until the feed's reactance crosses zero (it ends just on the "
        "positive side); keeps REF Half Length, the spacing and the frequency. About 30 engine runs."},
    {2, "Opt F/B: varies the parasitic half length as a reflector, from 1.2 times DE Half Length, for the "
        "best front-to-back ratio; keeps DE Half Length, the spacing and the frequency. About 27 engine runs."},
    {5, "Opt Gain: varies the parasitic half length as a reflector, from 1.2 times DE Half Length, for the "
        "best forward gain; keeps DE Half Length, the spacing and the frequency. About 29 engine runs."},
    {3, "Opt F/B (dir): varies the parasitic half length as a director, from DE Half Length divided by 1.2, "
        "for the best front-to-back ratio toward the director; keeps DE Half Length, the spacing and the "
        "frequency. About 31 engine runs."},
    {6, "FB Ref All: Optimize X, Opt F/B, then Optimize X again: varies both half lengths for a reflector's "
        "best front-to-back ratio with the reactance tuned out; keeps the spacing and the frequency. About 87 "
        "engine runs."},
    {8, "Gain Ref All: Optimize X, Opt Gain, then Optimize X again: varies both half lengths for a "
        "reflector's best forward gain with the reactance tuned out; keeps the spacing and the frequency. "
        "About 94 engine runs."},
    {9, "FB Dir All: Optimize X, Opt F/B (dir), then Optimize X again: varies both half lengths for a "
        "director's best front-to-back ratio with the reactance tuned out; keeps the spacing and the "
        "frequency. About 97 engine runs."},
};

// The label of each box, for the steps that edit it.
const char* label_of(Box box)
{
    switch (box) {
    case Box::Text1: return "Forward Gain";
    case Box::Text2: return "Reverse Gain";
    case Box::Text3: return "Resistance";
    case Box::Text4: return "Reactance";
    case Box::Text5: return "DE Half Length";
    case Box::Text6: return "REF Half Length";
    case Box::Text7: return "Spacing";
    case Box::Text8: return "Front to Back Ratio";
    case Box::Text9: return "Frequency Mhz";
    case Box::Text11: return "Spacing WL";
    case Box::Text12: return "Wire Radius m";
    }
    return "";
}

// CD1 answered with a file already chosen: Open Recent goes through Open
// File as it is, with this in CD1's place.
class Chosen_File : public Common_Dialog {
public:
    explicit Chosen_File(std::string file) : file_(std::move(file)) {}

protected:
    std::optional<std::string> ask(Mode) override { return file_; }

private:
    std::string file_;
};

void copy_properties(const Common_Dialog& from, Common_Dialog& to)
{
    to.FileName = from.FileName;
    to.FileTitle = from.FileTitle;
    to.Filter = from.Filter;
    to.FilterIndex = from.FilterIndex;
    to.InitDir = from.InitDir;
    to.CancelError = from.CancelError;
    to.OverwritePrompt = from.OverwritePrompt;
}

constexpr int most_recent = 8;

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
            [this](const Box_Texts& texts, bool run, const std::optional<Conditions>& conditions,
                   const QString& step) { type_and_run(texts, run, conditions, step); });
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
    build_history();
    // The window's size is that of its controls and menu bar; nothing in it
    // follows a change of size.
    adjustSize();
    setFixedSize(size());

    timer1_.setObjectName(QStringLiteral("Timer1"));
    connect(&timer1_, &QTimer::timeout, this, &Main_Form::tick);
}

Main_Form::~Main_Form()
{
    // What goes with the window tells it nothing more (a box that loses the
    // focus as it goes would commit its typing).
    disconnect(document_, nullptr, this, nullptr);
    disconnect(&history_->stack(), nullptr, this, nullptr);
    for (QLineEdit* edit : boxes_)
        disconnect(edit, nullptr, this, nullptr);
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
            command(c.procedure, c.evaluates ? Follow::evaluated : Follow::none,
                    QString::fromUtf8(c.caption.data(), static_cast<int>(c.caption.size())));
        });
    // As a paragraph, so that a long one wraps instead of crossing the screen.
    for (const auto& [number, help] : command_help)
        button(number)->setToolTip(QStringLiteral("<p>%1</p>").arg(QString::fromUtf8(help).toHtmlEscaped()));
}

void Main_Form::build_menus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("File"));
    open_ = file->addAction(QStringLiteral("Open File"));
    open_->setObjectName(QStringLiteral("open"));
    open_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    save_ = file->addAction(QStringLiteral("Save File"));
    save_->setObjectName(QStringLiteral("save"));
    save_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // New items after the two of old. Save File asks for the file each
    // time; Save As asks too, and asks before it replaces one.
    save_as_ = file->addAction(QStringLiteral("Save As..."));
    save_as_->setObjectName(QStringLiteral("save_as"));
    save_as_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    recent_ = file->addMenu(QStringLiteral("Open Recent"));
    recent_->setObjectName(QStringLiteral("recent"));
    file->addSeparator();
    quit_ = file->addAction(QStringLiteral("Quit"));
    quit_->setObjectName(QStringLiteral("quit"));
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit_->setShortcutContext(Qt::ApplicationShortcut);
    connect(open_, &QAction::triggered, this, [this] { open_design(std::nullopt); });
    connect(save_, &QAction::triggered, this, [this] { save_design(false); });
    connect(save_as_, &QAction::triggered, this, [this] { save_design(true); });
    connect(recent_, &QMenu::aboutToShow, this, &Main_Form::fill_recent);
    // The program ends with the main window.
    connect(quit_, &QAction::triggered, this, &QWidget::close);
    fill_recent();

    // Edit before View and Help, where every desktop program has it.
    QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("Edit"));
    undo_ = edit->addAction(QStringLiteral("Undo"));
    undo_->setObjectName(QStringLiteral("undo"));
    redo_ = edit->addAction(QStringLiteral("Redo"));
    redo_->setObjectName(QStringLiteral("redo"));
    // From every window of the program; a text box that holds the focus
    // takes these keys for its own text undo first.
    undo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redo_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    for (QAction* a : {undo_, redo_}) {
        a->setShortcutContext(Qt::ApplicationShortcut);
        a->setEnabled(false);
    }
    connect(undo_, &QAction::triggered, this, [this] { undo_or_redo(true); });
    connect(redo_, &QAction::triggered, this, [this] { undo_or_redo(false); });
    // Ctrl+Y redoes too. A text box takes no Ctrl+Y on this desktop, so it
    // is given the box's own redo there.
    auto* ctrl_y = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), this, nullptr, nullptr, Qt::ApplicationShortcut);
    connect(ctrl_y, &QShortcut::activated, this, [this] {
        if (auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
            box->redo();
        else if (redo_->isEnabled())
            undo_or_redo(false);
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
        // Enter or leaving the box commits what was typed: a step.
        connect(edit, &QLineEdit::editingFinished, this, [this] {
            if (stepping_ == 0 && running_ == 0)
                commit_typing();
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
            // design; a command's own changes are taken once it is over, a
            // state put back once it is whole.
            if (!history_ || !history_->restoring())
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
    command(start_up, Follow::none, QString());
    // The history starts at the start-up design, which counts as saved.
    history_->reset();
    saved_ = saved_form();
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

Views_Window& Main_Form::views()
{
    if (!views_)
        views_ = new Views_Window(this);
    return *views_;
}

void Main_Form::watch(QWidget* window)
{
    add_help(*window);
    views().adopt(*window);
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
    if (!conditions_form_) {
        conditions_form_ = new Conditions_Form(*document_, this);
        add_help(*conditions_form_);
    }
    conditions_form_->present();
}

void Main_Form::type_and_run(const Box_Texts& texts, bool run, const std::optional<Conditions>& conditions,
                             const QString& step)
{
    const bool own_step = stepping_ == 0 && running_ == 0;
    if (own_step)
        commit_typing();
    ++stepping_;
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
    --stepping_;
    if (!own_step)
        return;
    QString words = step;
    if (words.isEmpty())
        words = run                                                      ? QStringLiteral("Put a design")
                : history_->current().conductor != document_->conductor() ? QStringLiteral("Choose the conductor")
                                                                          : typing_words();
    history_->commit(words.isEmpty() ? QStringLiteral("Put a design") : words);
}

void Main_Form::remember_conditions()
{
    // The world last set, kept as a saved deck keeps it, beside the views'
    // settings: a builder's mast and ground hold from one run to the next.
    const QStringList kept = views_settings().value(QStringLiteral("Conditions/world")).toStringList();
    std::vector<std::string> lines;
    for (const QString& line : kept)
        lines.push_back(line.toStdString());
    try {
        if (const auto world = world_of_deck(lines)) {
            document_->set_conditions(world->conditions, false);
            document_->set_conductor(world->conductor);
        }
    } catch (const Failure&) {
        // Settings that cannot be read are as none.
    }
    remembered_ = kept;
    connect(document_, &Document::changed, this, [this] {
        QStringList lines;
        for (const std::string& line : world_lines(document_->conditions(), document_->conductor()))
            lines << QString::fromStdString(line);
        if (lines == remembered_)
            return;
        remembered_ = lines;
        views_settings().setValue(QStringLiteral("Conditions/world"), lines);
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

bool Main_Form::command(const std::function<void(World&)>& procedure, Follow follow, const QString& step)
{
    const bool own_step = !step.isEmpty() && stepping_ == 0 && running_ == 0;
    if (own_step)
        commit_typing();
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
        return done;
    box_style_->keep_panels(false);
    show_busy(false);
    if (own_step)
        history_->commit(step);
    if (close_pending_) {
        close_pending_ = false;
        close();
    }
    return done;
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
    // A second close while the question to save is open waits for its answer.
    if (prompting_) {
        event->ignore();
        return;
    }
    commit_typing();
    if (!may_replace_design(QStringLiteral("closing Halvorn"))) {
        event->ignore();
        return;
    }
    event->accept();
    // The trade-offs window's work ends with the main window.
    if (tradeoff_form_)
        tradeoff_form_->close();
    // And the program: an About window left open does not keep it running,
    // nor does a splash under way (Quit from the About window).
    if (timer1_.isActive()) {
        timer1_.stop();
        qApp->setQuitOnLastWindowClosed(true);
    }
    if (about_form_)
        about_form_->close();
}

void Main_Form::build_history()
{
    history_ = new Design_History([this] { return state(); }, [this](const Design_State& s) { restore(s); }, this);
    QUndoStack& stack = history_->stack();
    const auto update = [this, &stack] {
        undo_->setEnabled(stack.canUndo());
        redo_->setEnabled(stack.canRedo());
        undo_->setText(stack.canUndo() ? QStringLiteral("Undo %1").arg(stack.undoText()) : QStringLiteral("Undo"));
        redo_->setText(stack.canRedo() ? QStringLiteral("Redo %1").arg(stack.redoText()) : QStringLiteral("Redo"));
    };
    connect(&stack, &QUndoStack::indexChanged, this, update);
    update();
    connect(document_, &Document::changed, this, &Main_Form::world_changed);
}

Design_State Main_Form::state() const
{
    Design_State s;
    s.ws = w_.ws;
    s.deck_lines = w_.deck_lines;
    for (Box b : all_boxes)
        s.texts[static_cast<std::size_t>(b)] = w_.panel.text(b);
    s.caption = w_.panel.caption();
    s.conditions = document_->conditions();
    s.conductor = document_->conductor();
    s.match = document_->value().match;
    return s;
}

void Main_Form::restore(const Design_State& s)
{
    // As typed: each box's change rule runs. They touch the frequency and
    // Spacing WL alone, and both are put back after them.
    const auto text = [&s](Box b) { return s.texts[static_cast<std::size_t>(b)]; };
    for (Box b : all_boxes)
        if (b != Box::Text11)
            w_.panel.set_text(b, text(b));
    w_.panel.set_text(Box::Text11, text(Box::Text11));
    w_.ws = s.ws;
    w_.deck_lines = s.deck_lines;
    w_.panel.set_caption(s.caption);
    try {
        document_->set_conditions(s.conditions, false);
    } catch (const Failure&) {
        // They were in use when the state was kept; nothing else can be.
    }
    document_->set_conductor(s.conductor);
    if (s.match)
        document_->offer_match(*s.match);
    // No evaluation: the results are those the engine gave for this design
    // then, and the views say they show another design until Refresh.
    take_design(Document::Change::edited);
}

QString Main_Form::typing_words() const
{
    const Design_State& last = history_->current();
    QStringList edited;
    // The inputs first: Spacing WL follows Spacing and the frequency.
    for (Box b : {Box::Text9, Box::Text12, Box::Text5, Box::Text6, Box::Text7, Box::Text1, Box::Text2, Box::Text3,
                  Box::Text4, Box::Text8, Box::Text11})
        if (last.texts[static_cast<std::size_t>(b)] != w_.panel.text(b))
            edited << QString::fromLatin1(label_of(b));
    if (edited.size() == 2 && edited[1] == QLatin1String("Spacing WL"))
        edited.removeLast();
    if (edited.isEmpty())
        return {};
    return edited.size() == 1 ? QStringLiteral("Edit %1").arg(edited.first()) : QStringLiteral("Edit the boxes");
}

void Main_Form::commit_typing()
{
    // The boxes alone: a world set just before belongs to the step that
    // follows it (a conductor and its radius).
    const QString words = typing_words();
    if (!words.isEmpty())
        history_->commit(words);
}

void Main_Form::world_changed(Document::Change change)
{
    if (change == Document::Change::match) {
        history_->keep_match(document_->value().match);
        return;
    }
    if ((change != Document::Change::conditions && change != Document::Change::shown) || history_->restoring() ||
        stepping_ > 0 || running_ > 0)
        return;
    // A window may set the world and the boxes together (a conductor and
    // its radius): one step, once its handler is done.
    QTimer::singleShot(0, this, [this] {
        if (stepping_ > 0 || running_ > 0)
            return;
        const Design_State& last = history_->current();
        if (last.conditions != document_->conditions())
            history_->commit(QStringLiteral("Change the conditions"));
        else if (last.conductor != document_->conductor())
            history_->commit(QStringLiteral("Choose the conductor"));
    });
}

void Main_Form::undo_or_redo(bool undo)
{
    if (running_ > 0 || stepping_ > 0 || w_.panel.busy())
        return;
    commit_typing();
    if (undo)
        history_->stack().undo();
    else
        history_->stack().redo();
}

Main_Form::Saved_Design Main_Form::saved_form() const
{
    return {{w_.panel.text(Box::Text9), w_.panel.text(Box::Text12), w_.panel.text(Box::Text5),
             w_.panel.text(Box::Text6), w_.panel.text(Box::Text7)},
            document_->conditions(),
            document_->conductor()};
}

bool Main_Form::unsaved() const { return !(saved_form() == saved_); }

bool Main_Form::may_replace_design(const QString& then)
{
    if (!unsaved())
        return true;
    const QString file = QFileInfo(QFile::decodeName(QByteArray::fromStdString(w_.ws.necfilename.shown()))).fileName();
    const QString what = file.isEmpty() ? QStringLiteral("The design has changed and has not been saved.")
                                        : QStringLiteral("The design has changed since %1 was last saved or opened.")
                                              .arg(file);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Halvorn"),
                    QStringLiteral("%1 Save it before %2?").arg(what, then),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("save_prompt"));
    box.setInformativeText(QStringLiteral("Save... asks for the file as Save File does. Don't Save gives up the "
                                          "changes; Cancel keeps the design as it is."));
    box.button(QMessageBox::Save)->setText(QStringLiteral("Save..."));
    box.button(QMessageBox::Discard)->setText(QStringLiteral("Don't Save"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    prompting_ = true;
    const int result = box.exec();
    prompting_ = false;
    // Accepted without a button (as a script may): the default, Save.
    QAbstractButton* clicked = box.clickedButton();
    const QMessageBox::StandardButton answer = clicked                     ? box.standardButton(clicked)
                                               : result == QDialog::Accepted ? QMessageBox::Save
                                                                             : QMessageBox::Cancel;
    if (answer == QMessageBox::Discard)
        return true;
    return answer == QMessageBox::Save && save_design(false);
}

void Main_Form::open_design(const std::optional<std::string>& file)
{
    if (running_ > 0 || w_.panel.busy())
        return;
    commit_typing();
    if (!may_replace_design(QStringLiteral("opening another design")))
        return;
    const auto open = [this](World& w) {
        files::open(w);
        // A deck that carries its world brings it back; one without
        // leaves the conditions as they are.
        if (const auto world = world_of_opened(w)) {
            document_->set_conditions(world->conditions, false);
            document_->set_conductor(world->conductor);
        }
    };
    bool done = false;
    if (!file) {
        done = command(open, Follow::opened, QStringLiteral("Open File"));
    } else {
        Chosen_File chosen(*file);
        copy_properties(*cd1_, chosen);
        w_.cd1 = &chosen;
        done = command(open, Follow::opened, QStringLiteral("Open File"));
        w_.cd1 = cd1_.get();
        copy_properties(chosen, *cd1_);
        if (!done && !QFileInfo::exists(QFile::decodeName(QByteArray::fromStdString(*file)))) {
            // Gone: the message said so, and the list no longer offers it.
            QStringList files = recent_files();
            files.removeAll(QFile::decodeName(QByteArray::fromStdString(*file)));
            views_settings().setValue(QStringLiteral("Files/recent"), files);
            fill_recent();
        }
    }
    if (done) {
        saved_ = saved_form();
        remember_file();
    }
}

bool Main_Form::save_design(bool ask_before_replacing)
{
    if (running_ > 0 || w_.panel.busy())
        return false;
    commit_typing();
    cd1_->OverwritePrompt = ask_before_replacing;
    const bool done = command(
        [this](World& w) { files::save(w, world_lines(document_->conditions(), document_->conductor())); },
        Follow::none, QString());
    cd1_->OverwritePrompt = false;
    // A save is no step: it wrote its values in their saved form and named
    // its file, and the state now stands for the last one kept.
    history_->restamp();
    if (done) {
        saved_ = saved_form();
        remember_file();
    }
    return done;
}

QStringList Main_Form::recent_files() const
{
    return views_settings().value(QStringLiteral("Files/recent")).toStringList();
}

void Main_Form::open_recent(const QString& file) { open_design(QFile::encodeName(file).toStdString()); }

void Main_Form::remember_file()
{
    const QString file = QFile::decodeName(QByteArray::fromStdString(w_.ws.necfilename.shown()));
    if (file.isEmpty())
        return;
    QStringList files = recent_files();
    files.removeAll(file);
    files.prepend(file);
    while (files.size() > most_recent)
        files.removeLast();
    views_settings().setValue(QStringLiteral("Files/recent"), files);
    fill_recent();
}

void Main_Form::fill_recent()
{
    // Later: one of them may be the action being triggered now.
    for (QAction* a : recent_->actions()) {
        recent_->removeAction(a);
        a->deleteLater();
    }
    const QStringList files = recent_files();
    for (const QString& file : files) {
        const QFileInfo info(file);
        QString text = QStringLiteral("%1  (%2)").arg(info.fileName(), info.absolutePath());
        QAction* a = recent_->addAction(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
        a->setToolTip(file);
        connect(a, &QAction::triggered, this, [this, file] { open_recent(file); });
    }
    if (files.isEmpty())
        recent_->addAction(QStringLiteral("No design opened or saved yet"))->setEnabled(false);
    recent_->addSeparator();
    QAction* clear = recent_->addAction(QStringLiteral("Clear the list"));
    clear->setEnabled(!files.isEmpty());
    connect(clear, &QAction::triggered, this, [this] {
        views_settings().remove(QStringLiteral("Files/recent"));
        fill_recent();
    });
}
