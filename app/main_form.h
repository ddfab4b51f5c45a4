#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include "app/about_form.h"
#include "app/document.h"
#include "app/sweep_form.h"
#include "engine/runner.h"
#include "state/common_dialog.h"
#include "state/world.h"

class Box_Style;
class Conditions_Form;
class Design_History;
struct Design_State;
class Construction_Form;
class QLabel;
class Pattern_Form;
class Sphere_Form;
class Tradeoff_Form;
class Views_Window;

// The main window: the input and result boxes bound to the core's panel,
// the command buttons and the menus, the splash timer. Its boxes are the
// editor of the design document every other window reads.
class Main_Form : public QMainWindow {
    Q_OBJECT
public:
    // The file dialog may be replaced, as tests do; by default it is Qt's.
    explicit Main_Form(std::unique_ptr<Common_Dialog> cd1 = {});
    ~Main_Form() override;

    // The start-up sequence, run once when the program starts.
    void run_start_up();

    World& world() { return w_; }
    Common_Dialog& cd1() { return *cd1_; }
    QLineEdit* box(Box box) const { return boxes_[static_cast<std::size_t>(box)]; }
    QPushButton* button(int number) const { return buttons_.at(static_cast<std::size_t>(number)); }
    const Box_Style& box_style() const { return *box_style_; }
    QAction* open_action() const { return open_; }
    QAction* save_action() const { return save_; }
    QAction* about_action() const { return about_; }
    QAction* save_as_action() const { return save_as_; }
    QMenu* recent_menu() const { return recent_; }
    QAction* quit_action() const { return quit_; }
    QAction* undo_action() const { return undo_; }
    QAction* redo_action() const { return redo_; }
    QAction* pattern_action() const { return pattern_; }
    QAction* sweep_action() const { return sweep_; }
    QAction* tradeoffs_action() const { return tradeoffs_; }
    QTimer* timer1() { return &timer1_; }
    // The About window while it is open.
    About_Form* about_form() const { return about_form_; }

    // What a command does to the design, for the views that follow it.
    enum class Follow { none, evaluated, opened };
    // Runs one command: a failure is shown in a message box, and a close
    // asked for meanwhile is carried out once it has returned. What it
    // changed is one step of the undo history called `step`, unless that is
    // empty (a save) or it runs within another step. Whether it ran to its
    // end.
    bool command(const std::function<void(World&)>& procedure, Follow follow = Follow::none,
                 const QString& step = QStringLiteral("Command"));

    // The undo history of the design: the commands, the boxes' edits once
    // committed (Enter or leaving the box), the designs put from other
    // windows, the openings and the changes of the world.
    Design_History& history() const { return *history_; }
    // Whether the design (the input boxes and its world) differs from the
    // one last saved or opened, or from the start-up design before either.
    bool unsaved() const;
    // Opens a design file as Open File does, without asking for its name:
    // Open Recent. Asks first whether to save an unsaved design.
    void open_recent(const QString& file);
    // The files last opened or saved, the latest first.
    QStringList recent_files() const;

    // Shows the About window, creating it when it is closed.
    void show_about();
    // Shows the pattern window, created on first use, or raises it.
    void show_pattern();
    Pattern_Form* pattern_form() const { return pattern_form_; }
    // Shows the band sweep window, or raises it; one for the main window's life.
    void show_sweep();
    Sweep_Form* sweep_form() const { return sweep_form_; }
    // Shows the construction window, created on first use, or raises it.
    void show_construction();
    Construction_Form* construction_form() const { return construction_form_; }
    QAction* construction_action() const { return construction_; }
    // Shows the trade-offs window, created on first use, or raises it; it
    // lives as long as the main window, so its history does.
    void show_tradeoffs();
    Tradeoff_Form* tradeoff_form() const { return tradeoff_form_; }
    // Shows the 3-D pattern window, created on first use, or raises it.
    void show_sphere();
    Sphere_Form* sphere_form() const { return sphere_form_; }
    QAction* sphere_action() const { return sphere_; }
    // The window whose tabs hold the views, made with the first.
    Views_Window& views();
    Views_Window* views_window() const { return views_; }
    // Shows the conditions window, created on first use, or raises it.
    void show_conditions();
    Conditions_Form* conditions_form() const { return conditions_form_; }
    QAction* conditions_action() const { return conditions_; }
    // Types the texts into their boxes, in order, as the user would, takes
    // the conditions if given, then, if asked, runs Run once: a design put
    // from another window.
    // It is one step of the undo history, called `step`; without a name, by
    // the boxes it edits.
    void type_and_run(const Box_Texts& texts, bool run = true,
                      const std::optional<Conditions>& conditions = std::nullopt, const QString& step = {});
    // The design document, whose design the boxes hold.
    Document& document() const { return *document_; }
    // What the line under the boxes says: the world of the results and of
    // the views.
    QString world_text() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_controls();
    void build_menus();
    void bind_panel();
    void tick();
    void show_text(Box b);
    void paint_changes(bool now);
    void show_failure(const std::string& message);
    void show_busy(bool busy);
    // The boxes' design into the document, as `how` changed it.
    void take_design(Document::Change how);
    void show_world();
    void remember_conditions();
    void watch(QWidget* window);
    void build_history();
    Design_State state() const;
    void restore(const Design_State& state);
    // The boxes' edits not yet committed, as a step of their own, and the
    // words for them (empty when no box changed).
    void commit_typing();
    QString typing_words() const;
    void world_changed(Document::Change change);
    void undo_or_redo(bool undo);
    // Open File, or Open Recent of `file`, after the question whether to save.
    void open_design(const std::optional<std::string>& file);
    // Save File, or Save As asking before it replaces a file; whether saved.
    bool save_design(bool ask_before_replacing);
    // Asks whether to save an unsaved design before `then` (closing Halvorn,
    // opening another design); false when the user keeps it after all.
    bool may_replace_design(const QString& then);
    void remember_file();
    void fill_recent();
    struct Saved_Design {
        std::array<std::string, 5> inputs;
        Conditions conditions;
        Conductor conductor;
        bool operator==(const Saved_Design&) const = default;
    };
    Saved_Design saved_form() const;

    Engine_Runner engine_;
    World w_;
    std::unique_ptr<Common_Dialog> cd1_;
    std::array<QLineEdit*, 11> boxes_{};
    std::array<QPushButton*, 10> buttons_{};  // Command1 to Command9; entry 0 unused
    QAction* open_ = nullptr;
    QAction* save_ = nullptr;
    QAction* about_ = nullptr;
    QAction* save_as_ = nullptr;
    QMenu* recent_ = nullptr;
    QAction* quit_ = nullptr;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
    Design_History* history_ = nullptr;
    int stepping_ = 0;                 // steps under way, nested
    bool prompting_ = false;           // while the question to save is open
    Saved_Design saved_;               // the design as last saved or opened
    QAction* pattern_ = nullptr;
    QAction* sweep_ = nullptr;
    QAction* tradeoffs_ = nullptr;
    QTimer timer1_;
    QPointer<About_Form> about_form_;
    Document* document_ = nullptr;
    QLabel* world_line_ = nullptr;
    QStringList remembered_;  // the conditions as the settings hold them
    QAction* conditions_ = nullptr;
    Conditions_Form* conditions_form_ = nullptr;  // a child: it goes with the main window
    Pattern_Form* pattern_form_ = nullptr;  // a child: it goes with the main window
    QPointer<Sweep_Form> sweep_form_;
    QAction* construction_ = nullptr;
    Construction_Form* construction_form_ = nullptr;  // a child: it goes with the main window
    Tradeoff_Form* tradeoff_form_ = nullptr;  // a child: it goes with the main window
    QAction* sphere_ = nullptr;
    Sphere_Form* sphere_form_ = nullptr;  // a child: it goes with the main window
    Views_Window* views_ = nullptr;       // a child window: it goes with the main window
    bool close_pending_ = false;
    std::array<bool, 11> unshown_{};  // boxes whose new text is not shown yet
    std::chrono::steady_clock::time_point last_paint_{};
    int running_ = 0;             // commands under way, their messages included
    QPointer<QMessageBox> failure_box_;  // while a failure's message is open
    bool busy_cursor_ = false;
    Box_Style* box_style_ = nullptr;  // the boxes' style, which keeps panels while a command runs
};
