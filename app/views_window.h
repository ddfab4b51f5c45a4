#pragma once

#include <QDockWidget>
#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QRect>

class QSettings;

// The window the views share: each view (pattern, band sweep, construction,
// trade-offs, 3-D pattern) is a tab of its own in it, titled as the view,
// which the user may float out as a window of its own (the button on its
// title bar, or a double click there) and dock again the same way. Tabs
// never cover each other nor the main window: the window takes the room
// beside the main window (see place_views), and only the user moves a
// floated view over anything.
//
// A view closed (Escape, Ctrl+W, its close button) leaves its tab; the
// window closes with its last view, and closing it closes them all.
class Views_Window : public QMainWindow {
    Q_OBJECT
public:
    // `owner` is the main window, beside which the window goes.
    explicit Views_Window(QWidget* owner);
    ~Views_Window() override;

    // Takes in a view, a window of its own until then, as a tab closed
    // until presented; the view keeps its title.
    void adopt(QWidget& view);
    // Shows the view's tab in front, and the window: placed beside the main
    // window when it opens, raised and active.
    void present(QWidget& view);
    // The dock that holds the view, if this window holds it.
    QDockWidget* dock_of(const QWidget& view) const;
    // The views whose tabs are open, in the order they were taken in.
    QList<QWidget*> open_views() const;

    // The views window's wanted width: the pattern's two plots and its
    // figures side by side.
    static constexpr int wanted_width = 1300;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape and Ctrl+W where no view has the keyboard (its tab, say):
    // the view in front closes.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QDockWidget* front() const;
    void place();
    // The main window's frame other than where the window was placed
    // beside it.
    bool owner_moved() const;
    // Once the event loop turns, as long as the few tries last.
    void place_again();
    void show_title();
    void restore_settings();
    void save_settings() const;

    QList<QDockWidget*> docks_;
    bool placed_ = false;
    // Where the main window's frame was put when the window was placed: a
    // window manager tells the frame a moment after a window shows (and
    // start-up centres the main window again then), so a place found a
    // moment before is found again once they are known.
    QRect placed_owner_;
    QElapsedTimer placed_at_;
    int placed_again_ = 0;  // a few times at most, should something else move it on
    bool place_again_ = false;  // a new place asked for, once the event loop turns
    bool placing_ = false;
};

// The views' settings, apart from any other program's: Halvorn/views.conf
// in the user's configuration folder (which tests point elsewhere). The
// views and their window keep their places and boxes there, the main window
// its recent files and the world last set.
QSettings views_settings();

// Brings a view to the front: its tab in the views window that holds it;
// a window of its own (the conditions window), shown, raised and active.
void bring_up(QWidget& view);
