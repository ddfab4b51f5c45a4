#include "app/views_window.h"

#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QSettings>
#include <QTimer>

#include "app/placement.h"

namespace {

const QString suffix = QStringLiteral(" - Halvorn");

// A tab's title: the view's without the program's name, which the window's
// caption carries. A floated view is a window of its own, titled in full.
QString tab_title(const QWidget& view)
{
    QString title = view.windowTitle();
    if (title.endsWith(suffix))
        title.chop(suffix.size());
    return title;
}

// A dock whose close button closes its view, as Escape would: the view
// stops its work and keeps its settings.
class View_Dock : public QDockWidget {
public:
    View_Dock(QWidget& view, QWidget* parent) : QDockWidget(tab_title(view), parent)
    {
        setObjectName(view.objectName() + QStringLiteral("_dock"));
        setFeatures(DockWidgetClosable | DockWidgetMovable | DockWidgetFloatable);
        setWidget(&view);
        connect(this, &QDockWidget::topLevelChanged, this, [this](bool floating) {
            setWindowTitle(floating ? widget()->windowTitle() : tab_title(*widget()));
        });
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (widget() && !widget()->isHidden() && !widget()->close()) {
            event->ignore();
            return;
        }
        QDockWidget::closeEvent(event);
    }
};

} // namespace

Views_Window::Views_Window(QWidget* owner) : QMainWindow(owner, Qt::Window)
{
    setObjectName(QStringLiteral("Views_Window"));
    setWindowTitle(QStringLiteral("Views - Halvorn"));
    setDockOptions(AllowTabbedDocks | AllowNestedDocks | AnimatedDocks);
    setTabPosition(Qt::AllDockWidgetAreas, QTabWidget::North);
    setDocumentMode(true);
    if (owner)
        owner->installEventFilter(this);
    connect(this, &QMainWindow::tabifiedDockWidgetActivated, this, [this](QDockWidget* dock) {
        show_title();
        if (dock->widget())
            dock->widget()->setFocus();
    });
}

Views_Window::~Views_Window()
{
    // What goes with the window tells it nothing more.
    disconnect(this, &QMainWindow::tabifiedDockWidgetActivated, this, nullptr);
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    for (QDockWidget* dock : docks_) {
        disconnect(dock, nullptr, this, nullptr);
        if (dock->widget())
            dock->widget()->removeEventFilter(this);
    }
    docks_.clear();
}

void Views_Window::adopt(QWidget& view)
{
    view.hide();
    auto* dock = new View_Dock(view, this);
    addDockWidget(Qt::TopDockWidgetArea, dock);
    // Every view a tab of the first one's group, wherever that stands now.
    for (QDockWidget* other : docks_)
        if (!other->isFloating() && dockWidgetArea(other) != Qt::NoDockWidgetArea) {
            tabifyDockWidget(other, dock);
            break;
        }
    dock->hide();
    docks_.append(dock);
    view.installEventFilter(this);
    connect(dock, &QDockWidget::visibilityChanged, this, [this] { show_title(); });
}

QDockWidget* Views_Window::dock_of(const QWidget& view) const
{
    for (QDockWidget* dock : docks_)
        if (dock->widget() == &view)
            return dock;
    return nullptr;
}

QList<QWidget*> Views_Window::open_views() const
{
    QList<QWidget*> open;
    for (QDockWidget* dock : docks_)
        if (!dock->isHidden() && dock->widget() && !dock->widget()->isHidden())
            open.append(dock->widget());
    return open;
}

void Views_Window::present(QWidget& view)
{
    QDockWidget* dock = dock_of(view);
    if (!dock)
        return;
    const bool opening = isHidden();
    if (opening && !placed_) {
        placed_ = true;
        restore_settings();
    }
    view.show();
    dock->show();
    if (opening) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
    }
    dock->raise();  // its tab in front
    if (dock->isFloating()) {
        dock->activateWindow();
    } else {
        raise();
        activateWindow();
    }
    show_title();
    view.setFocus();
}

void Views_Window::place()
{
    if (parentWidget())
        placed_at_.start();
    placing_ = true;
    placed_owner_ = place_views_beside_owner(*this, wanted_width).owner;
    placing_ = false;
    // Moved on meanwhile (start-up's centring, which follows the frame).
    if (parentWidget() && !placed_owner_.isNull() && owner_moved())
        place_again();
}

bool Views_Window::owner_moved() const
{
    // The main window has a fixed size: a frame told or changed moves its
    // frame's corner or sizes it.
    return parentWidget()->frameGeometry() != placed_owner_;
}

void Views_Window::place_again()
{
    if (placed_again_ >= 3 || place_again_)
        return;
    place_again_ = true;
    QTimer::singleShot(0, this, [this] {
        place_again_ = false;
        ++placed_again_;
        if (isVisible())
            place();
    });
}

QDockWidget* Views_Window::front() const
{
    // A tab behind another lies outside the window.
    for (QDockWidget* dock : docks_)
        if (dock->widget() && !dock->isFloating() && !dock->isHidden() && rect().intersects(dock->geometry()))
            return dock;
    return nullptr;
}

void Views_Window::show_title()
{
    // The caption is the view's in front: what a task bar shows.
    const QDockWidget* dock = front();
    setWindowTitle(dock ? dock->widget()->windowTitle() : QStringLiteral("Views - Halvorn"));
}

void Views_Window::keyPressEvent(QKeyEvent* event)
{
    const QKeySequence keys(event->keyCombination());
    if (keys == QKeySequence(Qt::Key_Escape) || keys == QKeySequence(Qt::CTRL | Qt::Key_W)) {
        if (QDockWidget* dock = front()) {
            dock->widget()->close();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

bool Views_Window::eventFilter(QObject* watched, QEvent* event)
{
    // The main window's frame known at last, or the main window centred
    // again by start-up, a moment after the place was found: found again,
    // once what moved it is done.
    constexpr int settle_ms = 1500;
    if (watched == parentWidget() && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        placed_at_.isValid() && !placing_) {
        if (placed_at_.elapsed() > settle_ms) {
            placed_at_.invalidate();
        } else if (owner_moved()) {
            place_again();
        }
    }
    // A view hidden is closed: its tab goes, and the window with the last.
    if (event->type() == QEvent::HideToParent) {
        auto* view = static_cast<QWidget*>(watched);
        if (QDockWidget* dock = dock_of(*view); dock && view->isHidden()) {
            dock->hide();
            if (open_views().isEmpty() && isVisible()) {
                save_settings();
                hide();
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void Views_Window::closeEvent(QCloseEvent* event)
{
    save_settings();
    for (QWidget* view : open_views())
        if (!view->close()) {
            event->ignore();
            return;
        }
    QMainWindow::closeEvent(event);
}

void Views_Window::restore_settings()
{
    QSettings s = views_settings();
    s.beginGroup(objectName());
    // A place kept from before that would cover the main window, which
    // start-up centres anew, is found again.
    if (!restoreGeometry(s.value(QStringLiteral("geometry")).toByteArray()) ||
        (parentWidget() && frameGeometry().intersects(parentWidget()->frameGeometry())))
        place();
}

void Views_Window::save_settings() const
{
    if (!placed_)
        return;
    QSettings s = views_settings();
    s.beginGroup(objectName());
    s.setValue(QStringLiteral("geometry"), saveGeometry());
}

QSettings views_settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Halvorn"), QStringLiteral("views"));
}

void bring_up(QWidget& view)
{
    if (auto* dock = qobject_cast<QDockWidget*>(view.parentWidget()))
        if (auto* host = qobject_cast<Views_Window*>(dock->parentWidget())) {
            host->present(view);
            return;
        }
    view.setWindowState(view.windowState() & ~Qt::WindowMinimized);
    view.show();
    view.raise();
    view.activateWindow();
}
