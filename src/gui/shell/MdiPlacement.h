#pragma once
// Where child windows go in the main window's multi-document area. A window placed
// past the area's edge hides behind a scrollbar, and one shrunk to its smallest
// size shows nothing useful: every rule here keeps windows inside at their size.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

class QMdiArea;
class QMdiSubWindow;

namespace mdiplace {

// Below this a list or a report shows too little to work with.
inline constexpr QSize kUsefulSize{480, 320};

// The size of a new window: what it asks for, at least the useful size, and never
// more than the area.
QSize NewWindowSize(QSize want, QSize area);

// The corner of a new window of `size`: the first step of the cascade (`step` down
// and right each) that keeps the window inside `area` and whose corner no window in
// `taken` holds; when all are held, the steps are used over again in turn.
QPoint NewWindowPos(QSize size, QSize area, const QList<QPoint>& taken, int step);

// Cascade: each window keeps its size (within the area) and goes one step down and
// right of the one before; the steps start over at the top left when a window would
// otherwise pass the edge. A window as large as the area gives up a step instead.
QList<QRect> Cascade(const QList<QSize>& sizes, QSize area, int step);

// The step of the cascade: the title bar and frame of `sub`.
int CascadeStep(const QMdiSubWindow* sub);

// The size of the area that windows are kept within.
QSize VisibleArea(const QMdiArea* mdi);

// Puts the newly shown `sub` of `mdi` inside the visible area at a useful size,
// clear of the corners of the other windows.
void PlaceNewWindow(QMdiArea* mdi, QMdiSubWindow* sub);

// Moves (and, when larger than the area, shrinks) the windows of `mdi` that pass
// the edge of its visible area back inside.
void FitInside(QMdiArea* mdi);
// From now on `mdi` fits its windows inside whenever its visible area changes size.
void KeepWindowsInside(QMdiArea* mdi);

// Arranges the visible windows of `mdi` in a cascade, keeping their sizes.
void CascadeWindows(QMdiArea* mdi);

}  // namespace mdiplace
