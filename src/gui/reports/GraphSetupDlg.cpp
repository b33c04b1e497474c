/*
 * Builds the chart settings dialog as five tabs over a private copy of TGraphOptions. Fonts and
 * colours are written into that copy as soon as their own dialogs close with a choice, through
 * references held by the button lambdas. Check boxes, titles, alignment and page size are copied
 * in only by accept(). The series tab shows one series at a time: ShowSeries loads its flags into
 * shared widgets, and StoreSeries writes them back before another series is shown. The caller
 * reads Options() after exec() returns Accepted.
 */
#include "reports/GraphSetupDlg.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// A 16×16 pixmap filled with one colour, used as the icon that previews a chosen colour.
QIcon Swatch(const QColor& c) {
    QPixmap p(16, 16);
    p.fill(c);
    return QIcon(p);
}

// "Шрифт" with its "Пример" sample.
QWidget* FontRow(QWidget* parent, QFont& font) {
    auto* w = new QWidget(parent);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    auto* sample = new QLabel(QStringLiteral("Пример"), w);
    sample->setFont(font);
    auto* b = new QPushButton(QStringLiteral("Шрифт"), w);
    // The lambda keeps a reference to font, so font must live as long as the button; the callers
    // pass members of the dialog's options_. A cancelled font dialog leaves both font and the
    // sample unchanged.
    QObject::connect(b, &QPushButton::clicked, w, [w, sample, &font] {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, font, w);
        if (!ok) return;
        font = f;
        sample->setFont(f);
    });
    l->addWidget(b);
    l->addWidget(sample, 1);
    return w;
}

QPushButton* ColorButton(QWidget* parent, const QString& text, QColor& color) {
    auto* b = new QPushButton(Swatch(color), text, parent);
    // Same pattern for a colour. The referenced color is overwritten only on a valid choice, and
    // the icon is then refreshed. A cancelled QColorDialog returns an invalid colour, which is
    // ignored.
    QObject::connect(b, &QPushButton::clicked, b, [b, &color] {
        const QColor c = QColorDialog::getColor(color, b);
        if (!c.isValid()) return;
        color = c;
        b->setIcon(Swatch(c));
    });
    return b;
}

}  // namespace

TGraphSetupDlg::TGraphSetupDlg(QWidget* parent, const TGraphOptions& options, bool pointsField)
    : QDialog(parent), options_(options) {
    setWindowTitle(QStringLiteral("Настройка графика"));
    setMinimumWidth(480);
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);

    // "Оси"
    auto* axes = new QWidget;
    auto* al = new QVBoxLayout(axes);
    axes_ = new QCheckBox(QStringLiteral("Показывать оси"), axes);
    axes_->setChecked(options_.AxesVisible);
    al->addWidget(axes_);
    // Builds one axis group and returns its widgets through the reference parameters; this is how
    // xVisible_/xTitle_ and yVisible_/yTitle_ get set.
    auto axisBox = [&](const QString& caption, QCheckBox*& visible, QLineEdit*& title, bool on, const QString& text, QFont& font) {
        auto* box = new QGroupBox(caption, axes);
        auto* f = new QFormLayout(box);
        visible = new QCheckBox(QStringLiteral("Видимость"), box);
        visible->setChecked(on);
        f->addRow(visible);
        title = new QLineEdit(text, box);
        f->addRow(QStringLiteral("Заголовок :"), title);
        f->addRow(FontRow(box, font));
        al->addWidget(box);
    };
    axisBox(QStringLiteral(" Ось X "), xVisible_, xTitle_, options_.XVisible, options_.XTitle, options_.XFont);
    axisBox(QStringLiteral(" Ось Y "), yVisible_, yTitle_, options_.YVisible, options_.YTitle, options_.YFont);
    al->addStretch();
    tabs->addTab(axes, QStringLiteral("Оси"));

    // "Заголовок"
    auto* head = new QWidget;
    auto* hl = new QVBoxLayout(head);
    title_ = new QPlainTextEdit(options_.Title, head);
    hl->addWidget(title_);
    hl->addWidget(FontRow(head, options_.TitleFont));
    auto* alignBox = new QGroupBox(QStringLiteral(" Выравнивание "), head);
    auto* abl = new QHBoxLayout(alignBox);
    const QString names[3] = {QStringLiteral("Влево"), QStringLiteral("По центру"), QStringLiteral("Вправо")};
    for (int i = 0; i < 3; ++i) {
        align_[i] = new QRadioButton(names[i], alignBox);
        abl->addWidget(align_[i]);
    }
    // An out-of-range stored alignment is clamped before indexing: -1 selects Влево (0) and 5
    // selects Вправо (2), so exactly one radio button starts checked.
    align_[std::clamp(options_.TitleAlignment, 0, 2)]->setChecked(true);
    hl->addWidget(alignBox);
    // The page-size spin box exists only when pointsField is true; otherwise points_ stays null,
    // and every later use checks it.
    if (pointsField) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Количество точек на странице :"), head));
        points_ = new QSpinBox(head);
        points_->setRange(0, 100000);
        points_->setSpecialValueText(QStringLiteral(" "));  // 0 reads as an empty field
        points_->setValue(options_.PointsPerPage);
        row->addWidget(points_);
        hl->addLayout(row);
    }
    tabs->addTab(head, QStringLiteral("Заголовок"));

    // "Легенда"
    auto* leg = new QWidget;
    auto* ll = new QVBoxLayout(leg);
    legend_ = new QCheckBox(QStringLiteral("Видимость"), leg);
    legend_->setChecked(options_.LegendVisible);
    ll->addWidget(legend_);
    ll->addWidget(ColorButton(leg, QStringLiteral("Цвет фона"), options_.LegendColor));
    ll->addWidget(FontRow(leg, options_.LegendFont));
    ll->addStretch();
    tabs->addTab(leg, QStringLiteral("Легенда"));

    // "Цвета"
    auto* colors = new QWidget;
    auto* cl = new QVBoxLayout(colors);
    auto* seriesLabel = new QLabel(QStringLiteral("Серии графиков : "), colors);
    series_ = new QComboBox(colors);
    for (const auto& s : options_.Series) series_->addItem(Swatch(s.Color), s.Title);
    // With zero or one series, the selector and its label are hidden; a single series is still
    // shown and edited through the widgets below.
    seriesLabel->setVisible(options_.Series.size() > 1);
    series_->setVisible(options_.Series.size() > 1);
    cl->addWidget(seriesLabel);
    cl->addWidget(series_);
    eachPoint_ = new QCheckBox(QStringLiteral("Каждая точка своего цвета"), colors);
    seriesColor_ = new QPushButton(QStringLiteral("Цвет графика"), colors);
    seriesVisible_ = new QCheckBox(QStringLiteral("Показывать"), colors);
    cl->addWidget(eachPoint_);
    cl->addWidget(seriesColor_);
    cl->addWidget(seriesVisible_);
    cl->addWidget(ColorButton(colors, QStringLiteral("Цвет фона"), options_.Background));
    cl->addStretch();
    // "Each point in its own colour" and a single series colour exclude each other, so the colour
    // button is disabled while the box is checked.
    connect(eachPoint_, &QCheckBox::toggled, this, [this](bool on) { seriesColor_->setEnabled(!on); });
    // The series colour goes straight into options_.Series, and both the combo icon and the button
    // icon are updated. With no series shown (-1), the click does nothing.
    connect(seriesColor_, &QPushButton::clicked, this, [this] {
        if (shownSeries_ < 0) return;
        auto& s = options_.Series[static_cast<std::size_t>(shownSeries_)];
        const QColor c = QColorDialog::getColor(s.Color, this);
        if (!c.isValid()) return;
        s.Color = c;
        series_->setItemIcon(shownSeries_, Swatch(c));
        seriesColor_->setIcon(Swatch(c));
    });
    // Connected only after the combo is filled, so adding items does not run this handler. When
    // another series is picked, shownSeries_ still names the old one, so StoreSeries saves its
    // check boxes first. For example, switching from 0 to 1 writes the flags into Series[0], then
    // loads Series[1].
    connect(series_, &QComboBox::currentIndexChanged, this, [this](int i) {
        StoreSeries();
        ShowSeries(i);
    });
    tabs->addTab(colors, QStringLiteral("Цвета"));

    // "Маркер"
    auto* marks = new QWidget;
    auto* ml = new QVBoxLayout(marks);
    marks_ = new QCheckBox(QStringLiteral("Видимость"), marks);
    marks_->setChecked(options_.MarksVisible);
    marksTransparent_ = new QCheckBox(QStringLiteral("Прозрачный фон"), marks);
    marksTransparent_->setChecked(options_.MarksTransparent);
    ml->addWidget(marks_);
    ml->addWidget(marksTransparent_);
    ml->addWidget(ColorButton(marks, QStringLiteral("Цвет фона"), options_.MarksColor));
    ml->addWidget(FontRow(marks, options_.MarksFont));
    ml->addStretch();
    tabs->addTab(marks, QStringLiteral("Маркер"));

    layout->addWidget(tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &TGraphSetupDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    if (points_) {
        // OK stays off while the page size is empty.
        connect(points_, &QSpinBox::valueChanged, this, [this](int v) { ok_->setEnabled(v > 0); });
        // Sets the initial state too, since valueChanged fires only on later edits; a stored
        // PointsPerPage of 0 starts with OK disabled.
        ok_->setEnabled(points_->value() > 0);
    }
    // Shows the first series, or passes -1 to disable the series widgets when there are none.
    ShowSeries(options_.Series.empty() ? -1 : 0);
}

void TGraphSetupDlg::ShowSeries(int index) {
    shownSeries_ = index;
    // any is false for -1 or for an index past the end. The per-series widgets are then disabled
    // and keep whatever they last displayed.
    const bool any = index >= 0 && index < static_cast<int>(options_.Series.size());
    eachPoint_->setEnabled(any);
    seriesVisible_->setEnabled(any);
    if (!any) {
        seriesColor_->setEnabled(false);
        return;
    }
    const auto& s = options_.Series[static_cast<std::size_t>(index)];
    eachPoint_->setChecked(s.EachPointOwnColor);
    seriesColor_->setEnabled(!s.EachPointOwnColor);
    seriesColor_->setIcon(Swatch(s.Color));
    seriesVisible_->setChecked(s.Visible);
}

void TGraphSetupDlg::StoreSeries() {
    // Uses the same bounds as ShowSeries, so a dialog with no series stores nothing. The colour is
    // not stored here because the colour button already wrote it.
    if (shownSeries_ < 0 || shownSeries_ >= static_cast<int>(options_.Series.size())) return;
    auto& s = options_.Series[static_cast<std::size_t>(shownSeries_)];
    s.EachPointOwnColor = eachPoint_->isChecked();
    s.Visible = seriesVisible_->isChecked();
}

void TGraphSetupDlg::accept() {
    // Refuses a zero page size even when accept() is reached without the OK button, leaving the
    // dialog open.
    if (points_ && points_->value() <= 0) return;
    // Saves the series currently on screen; series visited earlier were saved when the combo
    // switched away from them.
    StoreSeries();
    options_.AxesVisible = axes_->isChecked();
    options_.XVisible = xVisible_->isChecked();
    options_.YVisible = yVisible_->isChecked();
    options_.XTitle = xTitle_->text();
    options_.YTitle = yTitle_->text();
    options_.Title = title_->toPlainText();
    // The three radio buttons share one group box and are auto-exclusive, so one index is found;
    // for example, По центру gives TitleAlignment 1.
    for (int i = 0; i < 3; ++i)
        if (align_[i]->isChecked()) options_.TitleAlignment = i;
    if (points_) options_.PointsPerPage = points_->value();
    options_.LegendVisible = legend_->isChecked();
    options_.MarksVisible = marks_->isChecked();
    options_.MarksTransparent = marksTransparent_->isChecked();
    // Closes with Accepted only after options_ is complete.
    QDialog::accept();
}
