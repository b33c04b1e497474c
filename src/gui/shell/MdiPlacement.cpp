#include "shell/MdiPlacement.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QMdiArea>
#include <QVariant>
#include <QMdiSubWindow>
#include <QTimer>
#include <algorithm>

namespace mdiplace {

namespace {

bool Fits(QPoint corner, QSize size, QSize area) {
    return corner.x() + size.width() <= area.width() && corner.y() + size.height() <= area.height();
}

// The cascade steps at which a window of `size` fits; at least the top left corner.
int FittingSteps(QSize size, QSize area, int step) {
    int n = 1;
    while (n < 1000 && Fits(QPoint(n * step, n * step), size, area)) ++n;
    return n;
}

QList<QMdiSubWindow*> Arranged(QMdiArea* mdi, QMdiArea::WindowOrder order) {
    QList<QMdiSubWindow*> list;
    for (QMdiSubWindow* sub : mdi->subWindowList(order))
        if (sub->isVisible() && !sub->isMinimized()) list << sub;
    return list;
}

// Moves the windows back inside whenever the area itself is made smaller (the main
// window resized, the tab row grown): a window is never left past the edge. A window
// the user drags past the edge stays there, with the area's scrollbars.
class TKeepInside : public QObject {
public:
    explicit TKeepInside(QMdiArea* mdi) : QObject(mdi), mdi_(mdi) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The area lays out its viewport after this filter: fit once it has.
        if (event->type() == QEvent::Resize) QTimer::singleShot(0, this, [this] { FitInside(mdi_); });
        return QObject::eventFilter(watched, event);
    }

private:
    QMdiArea* mdi_;
};

}  // namespace

QSize VisibleArea(const QMdiArea* mdi) {
    // Without the scrollbars: those a window past the edge brought go once it is inside.
    return mdi->contentsRect().size();
}

void FitInside(QMdiArea* mdi) {
    const QSize area = VisibleArea(mdi);
    // Before the area has a real size there is nothing to fit into.
    if (area.width() < kUsefulSize.width() || area.height() < kUsefulSize.height()) return;
    for (QMdiSubWindow* sub : Arranged(mdi, QMdiArea::CreationOrder)) {
        if (sub->isMaximized()) continue;
        const QRect r = sub->geometry();
        const QSize size = r.size().boundedTo(area);
        const QPoint corner(std::clamp(r.x(), 0, area.width() - size.width()),
                            std::clamp(r.y(), 0, area.height() - size.height()));
        if (QRect(corner, size) != r) sub->setGeometry(QRect(corner, size));
    }
}

void KeepWindowsInside(QMdiArea* mdi) {
    static const char* const kInstalled = "olmarKeepsWindowsInside";
    if (!mdi || mdi->property(kInstalled).toBool()) return;
    mdi->setProperty(kInstalled, true);
    mdi->installEventFilter(new TKeepInside(mdi));
}

QSize NewWindowSize(QSize want, QSize area) {
    if (!want.isValid()) want = kUsefulSize;
    return want.expandedTo(kUsefulSize).boundedTo(area).expandedTo(QSize(1, 1));
}

QPoint NewWindowPos(QSize size, QSize area, const QList<QPoint>& taken, int step) {
    step = std::max(step, 1);
    const int steps = FittingSteps(size, area, step);
    for (int k = 0; k < steps; ++k) {
        const QPoint corner(k * step, k * step);
        if (!taken.contains(corner)) return corner;
    }
    const int k = static_cast<int>(taken.size() % steps);
    return QPoint(k * step, k * step);
}

QList<QRect> Cascade(const QList<QSize>& sizes, QSize area, int step) {
    step = std::max(step, 1);
    QList<QRect> out;
    int k = 0;
    for (QSize size : sizes) {
        size = size.boundedTo(area).expandedTo(QSize(1, 1));
        if (k >= FittingSteps(size, area, step)) {
            // A window about as large as the area fits no step but the first: it gives
            // up the step's width and height rather than cover the one before, as long
            // as it stays of a useful size; any other window starts the steps over.
            const QSize shrunk = size.boundedTo(area - QSize(k * step, k * step));
            if (FittingSteps(size, area, step) == 1 && shrunk.width() >= kUsefulSize.width() &&
                shrunk.height() >= kUsefulSize.height())
                size = shrunk;
            else
                k = 0;
        }
        out << QRect(QPoint(k * step, k * step), size);
        ++k;
    }
    return out;
}

int CascadeStep(const QMdiSubWindow* sub) {
    // The title bar and the frame around the contents; a sensible step before layout.
    int step = 0;
    if (sub && sub->widget()) step = sub->height() - sub->widget()->height();
    return std::clamp(step, 20, 60);
}

void PlaceNewWindow(QMdiArea* mdi, QMdiSubWindow* sub) {
    // Before the main window is on screen the area has no size to place into; a
    // maximized window fills it anyway.
    if (!mdi || !sub || !mdi->isVisible() || sub->isMaximized()) return;
    KeepWindowsInside(mdi);
    // The new window's tab may just have grown the tab row below the area: lay the
    // main window out now, so the area has the size it is about to have.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QWidget* main = mdi->window(); main && main->layout()) main->layout()->activate();
    const QSize area = VisibleArea(mdi);
    const QSize size = NewWindowSize(sub->size(), area);
    QList<QPoint> taken;
    for (QMdiSubWindow* other : Arranged(mdi, QMdiArea::CreationOrder))
        if (other != sub) taken << other->pos();
    const QPoint corner = NewWindowPos(size, area, taken, CascadeStep(sub));
    sub->setGeometry(QRect(corner, size));
}

void CascadeWindows(QMdiArea* mdi) {
    if (!mdi) return;
    // Bottom of the stack first, so the window in front stays in front, last of all.
    const QList<QMdiSubWindow*> windows = Arranged(mdi, QMdiArea::StackingOrder);
    if (windows.isEmpty()) return;
    QList<QSize> sizes;
    for (QMdiSubWindow* sub : windows) {
        if (sub->isMaximized()) sub->showNormal();
        sizes << sub->size();
    }
    const QList<QRect> places = Cascade(sizes, VisibleArea(mdi), CascadeStep(windows.front()));
    for (qsizetype i = 0; i < windows.size(); ++i) {
        windows[i]->setGeometry(places[i]);
        windows[i]->raise();
    }
}

}  // namespace mdiplace
