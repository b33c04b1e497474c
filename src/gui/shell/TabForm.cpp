/*
 * Puts each child window into a sub-window of the main window's multi-document area and gives it a
 * button tab in the main window's tab row. TBtnPageControl is a QTabBar whose tabs carry a pointer
 * to their form as tab data; IndexOf and FormAt map between the two, and the bar measures and
 * paints its own button-like tabs. A TTabForm adds its sub-window and its tab when constructed and
 * removes the tab when destroyed. The derived window must build its controls and then call
 * ShowChild, which sizes the sub-window, places it inside the area and activates it.
 */
#include "shell/TabForm.h"

#include "shell/Icons.h"
#include "shell/MainFrm.h"
#include "shell/MdiPlacement.h"

#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <qdrawutil.h>

namespace {

// tabSizeHint and paintEvent both use these offsets, so the width measured for a tab matches where
// the icon and caption are drawn.
constexpr int kIconLeft = 4;       // the picture sits at the tab's left edge...
constexpr int kCaptionOffset = 18; // ...and the caption 18 pixels to the right of it
constexpr int kRightPadding = 10;

QFont BoldOf(const QFont& f) {
    QFont bold = f;
    bold.setBold(true);
    return bold;
}

}  // namespace

// No eliding and no expanding: each tab keeps the full width tabSizeHint gives it, and a row too
// long for the bar scrolls with buttons instead.
TBtnPageControl::TBtnPageControl(QWidget* parent) : QTabBar(parent) {
    setObjectName("BtnPageControl");
    setDrawBase(false);
    setExpanding(false);
    setUsesScrollButtons(true);
    setElideMode(Qt::ElideNone);
    setFocusPolicy(Qt::NoFocus);
    setIconSize(QSize(16, 16));
}

// Compares only the stored pointer and never dereferences it, so the destructor can still look up
// its own tab; a linear scan, with -1 when no tab holds `form`.
int TBtnPageControl::IndexOf(const QWidget* form) const {
    for (int i = 0; i < count(); ++i)
        if (tabData(i).value<void*>() == form) return i;
    return -1;
}

// An index out of range gives nullptr rather than an invalid tab data lookup.
QWidget* TBtnPageControl::FormAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return static_cast<QWidget*>(tabData(index).value<void*>());
}

// For a caption 60 pixels wide in bold the width is 4 + 18 + 60 + 10 = 92; an empty caption still
// gets at least 48 by 24.
QSize TBtnPageControl::tabSizeHint(int index) const {
    // Measured in bold, so selecting a tab never makes its caption too wide.
    const QFontMetrics fm(BoldOf(font()));
    const int w = kIconLeft + kCaptionOffset + fm.horizontalAdvance(tabText(index)) + kRightPadding;
    return QSize(std::max(w, 48), std::max(fm.height() + 10, 24));
}

// With the minimum equal to the hint, the bar never squeezes a tab below its caption's width.
QSize TBtnPageControl::minimumTabSizeHint(int index) const { return tabSizeHint(index); }

void TBtnPageControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor face = palette().color(QPalette::Button);
    // The selected tab's face is the button colour 20 brighter per channel, capped at 255: a face
    // of (240, 240, 240) gives (255, 255, 255).
    const QColor light(std::min(face.red() + 20, 255), std::min(face.green() + 20, 255),
                       std::min(face.blue() + 20, 255));
    for (int i = 0; i < count(); ++i) {
        const QRect r = tabRect(i).adjusted(1, 2, -1, -2);
        // Tabs scrolled out of the bar are skipped.
        if (!r.intersects(rect())) continue;
        const bool selected = i == currentIndex();
        // The panel is drawn sunken for the selected tab and raised for the others.
        qDrawShadePanel(&p, r, palette(), selected, 1, nullptr);
        p.fillRect(r.adjusted(1, 1, -1, -1), selected ? light : face);
        const QIcon icon = tabIcon(i);
        if (!icon.isNull()) {
            const QPixmap pm = icon.pixmap(QSize(16, 16), isTabEnabled(i) ? QIcon::Normal : QIcon::Disabled);
            p.drawPixmap(r.left() + kIconLeft, r.top() + (r.height() - 16) / 2, pm);
        }
        p.setFont(selected ? BoldOf(font()) : font());
        p.setPen(palette().color(QPalette::ButtonText));
        // The caption's box starts after the icon's column and is narrowed by the same amount, so
        // text never runs under the icon.
        const QRect text(r.left() + kIconLeft + kCaptionOffset, r.top(), r.width() - kIconLeft - kCaptionOffset,
                         r.height());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, tabText(i));
    }
}

// A right-button release over a tab first selects that tab, then asks for its menu; releases
// elsewhere or with other buttons keep the normal tab bar behaviour.
void TBtnPageControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        const int index = tabAt(event->position().toPoint());
        if (index >= 0) {
            setCurrentIndex(index);
            emit TabContextMenu(index, event->globalPosition().toPoint());
            event->accept();
            return;
        }
    }
    QTabBar::mouseReleaseEvent(event);
}

// The form's tab stores a pointer to this form; without an icon the generic window picture is used
// for both the tab and the sub-window.
TTabForm::TTabForm(TMainFrm* mainFrm, const QIcon& tabIcon) : QWidget(nullptr), main_(mainFrm) {
    tabs_ = main_->PageControl();
    sub_ = main_->MdiArea()->addSubWindow(this);
    // Closing the sub-window deletes it and, with it, the form inside, whose destructor then
    // removes the tab.
    sub_->setAttribute(Qt::WA_DeleteOnClose);
    const QIcon icon = tabIcon.isNull() ? WindowIcon(TWindowIcon::Window) : tabIcon;
    sub_->setWindowIcon(icon);
    setWindowIcon(icon);
    // The tab starts without a caption; SetTitle fills it in.
    const int index = tabs_->addTab(icon, QString());
    tabs_->setTabData(index, QVariant::fromValue(static_cast<void*>(this)));
    tabs_->setCurrentIndex(index);
}

TTabForm::~TTabForm() {
    // The tab bar is held by a guarded pointer, so a bar already destroyed is skipped.
    if (tabs_) {
        const int index = tabs_->IndexOf(this);
        if (index >= 0) tabs_->removeTab(index);
    }
}

// Counts characters, not UTF-16 units: a thirteen-character title becomes its first eight
// characters plus "...", while a title of eight characters or fewer comes back unchanged.
QString TTabForm::TabCaptionFor(const QString& title) {
    // Eight characters, not eight UTF-16 units: never split a surrogate pair.
    int units = 0;
    int chars = 0;
    while (units < title.size() && chars < 8) {
        units += (title.at(units).isHighSurrogate() && units + 1 < title.size()) ? 2 : 1;
        ++chars;
    }
    return units < title.size() ? title.left(units) + QStringLiteral("...") : title;
}

void TTabForm::SetTitle(const QString& title) {
    title_ = title;
    setWindowTitle(title);
    if (tabs_) {
        const int index = tabs_->IndexOf(this);
        if (index >= 0) {
            tabs_->setTabText(index, TabCaptionFor(title));
            // The caption may be cut short, so the hint carries the whole title.
            tabs_->setTabToolTip(index, title);
        }
    }
}

void TTabForm::ShowChild() {
    if (!sub_) return;
    // The sub-window was made before the derived window had its controls: size it
    // now to the size the window asked for, or to what its controls need.
    const QSize want = testAttribute(Qt::WA_Resized) ? size() : sizeHint();
    sub_->show();
    // Shown and laid out first, so the frame around the form has its real size: a sub-window of
    // 1258 by 551 around a 1250 by 520 form gives a border of 8 by 31, and a negative difference
    // counts as zero.
    if (QLayout* frame = sub_->layout()) frame->activate();
    const QSize border = sub_->size() - size();
    if (want.isValid()) sub_->resize(want + border.expandedTo(QSize(0, 0)));
    // Qt puts a new window right of the last one, past the edge: keep it inside.
    mdiplace::PlaceNewWindow(main_->MdiArea(), sub_);
    BringToFront();
}

void TTabForm::BringToFront() {
    if (!sub_) return;
    sub_->raise();
    main_->MdiArea()->setActiveSubWindow(sub_);
}

int TTabForm::TabIndex() const { return tabs_ ? tabs_->IndexOf(this) : -1; }
