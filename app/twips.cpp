#include "app/twips.h"

#include <cmath>

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

namespace {

const QScreen* screen_of(const QWidget* widget)
{
    if (widget && widget->screen())
        return widget->screen();
    return QGuiApplication::primaryScreen();
}

void centre_now(QWidget* window)
{
    const QScreen* screen = screen_of(window);
    if (!screen)
        return;
    const Twips t(window);
    const QRect display = screen->geometry();
    const QSize outer = window->frameGeometry().size();
    const double left = (t.x_twips(display.width()) - t.x_twips(outer.width())) / 2;
    const double top = (t.y_twips(display.height()) - t.y_twips(outer.height())) / 2;
    window->move(display.x() + t.x_px(left), display.y() + t.y_px(top));
}

// The outer size of a window is known only once it is shown and the window
// manager has put its frame round it. Until then the centring is repeated
// whenever the outer size turns out other than the one centred; a moment
// after the window is shown, its place is the user's.
class Centring : public QObject {
public:
    explicit Centring(QWidget* window) : QObject(window), window_(window), outer_(window->frameGeometry().size())
    {
        window->installEventFilter(this);
    }

    void centre()
    {
        centre_now(window_);
        outer_ = window_->frameGeometry().size();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            shown_.start();
        if ((event->type() == QEvent::Show || event->type() == QEvent::Move) && shown_.isValid()) {
            if (shown_.elapsed() > settle_ms) {
                window_->removeEventFilter(this);
                deleteLater();
            } else if (window_->frameGeometry().size() != outer_) {
                centre();
            }
        }
        return false;
    }

private:
    static constexpr int settle_ms = 1000;
    QWidget* window_;
    QSize outer_;
    QElapsedTimer shown_;
};

} // namespace

Twips::Twips(const QWidget* on)
{
    const QScreen* screen = screen_of(on);
    x_ = (screen ? screen->logicalDotsPerInchX() : 96.0) / 1440.0;
    y_ = (screen ? screen->logicalDotsPerInchY() : 96.0) / 1440.0;
}

int Twips::x_px(double twips) const { return static_cast<int>(std::lround(twips * x_)); }
int Twips::y_px(double twips) const { return static_cast<int>(std::lround(twips * y_)); }

QRect Twips::rect(int left, int top, int width, int height) const
{
    // Each edge is rounded on its own, so that neighbours that touch in
    // twips touch in pixels.
    const int x = x_px(left);
    const int y = y_px(top);
    return QRect(x, y, x_px(left + width) - x, y_px(top + height) - y);
}

QSize Twips::size(int width, int height) const { return {x_px(width), y_px(height)}; }

void centre_on_screen(QWidget* window)
{
    Centring* centring = nullptr;
    for (QObject* child : window->children())
        if ((centring = dynamic_cast<Centring*>(child)))
            break;
    if (!centring)
        centring = new Centring(window);
    centring->centre();
}
