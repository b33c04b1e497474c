/*
 * The add and edit dialogs for versions, files and parameters. Each constructor builds filtered
 * fields with Field, lays them out, and calls AddButtons for the OK, Отмена and Справка row.
 * Text-change signals then re-run an enable check, so OK turns on only once the required fields
 * are filled. SetEditMode, called after construction, switches to editing an existing record: it
 * fills the fields and disables the key field. OKBtnClick gathers the field texts into an edit
 * struct, runs the matching Add or Edit function against the database, and hands the result to
 * Conclude, which either accepts or reports the error and focuses the field the result names.
 */
#include "editor/DictionaryDlgs.h"

#include "shell/HelpWindow.h"
#include "admin/AdminGrid.h"
#include "shell/MessageBoxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

using namespace editor;

namespace {

// Q and S convert between the std::string of the database layer and QString; fromStdString and
// toStdString treat the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QLineEdit* e) { return e->text().toStdString(); }

// A field that takes only the characters of `pattern` (other keys are dropped).
QLineEdit* Field(QWidget* parent, const char* name, const char* pattern, int maxLength) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    // The validator is parented to the field, so it lives as long as the field. A null pattern
    // leaves the field unfiltered, and a maxLength of zero or less keeps Qt's default limit.
    if (pattern) e->setValidator(new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(pattern)), e));
    if (maxLength > 0) e->setMaxLength(maxLength);
    return e;
}

// Shows a stored name whole: the field widens to it and starts at its beginning.
void ShowWhole(QLineEdit* e, const QString& text) {
    e->setText(text);
    const QFontMetrics fm = e->fontMetrics();
    // Example: a text 300 px wide with a 7 px average character gives 300 + 14 + 12 = 326 px. The
    // width is capped at 900, and std::max keeps any larger minimum set earlier, such as the
    // 24-'W' width from the constructor.
    const int needed = fm.horizontalAdvance(text) + 2 * fm.averageCharWidth() + 12;
    e->setMinimumWidth(std::max(e->minimumWidth(), std::min(needed, 900)));
    // setText leaves the cursor at the end, which would scroll a long name so that only its tail
    // shows.
    e->setCursorPosition(0);
}

}  // namespace

// ---------------------------------------------------------------- shared

TDictionaryDlg::TDictionaryDlg(QWidget* parent, TDatabase& db) : QDialog(parent), db_(db) {}

void TDictionaryDlg::AddButtons(QVBoxLayout* layout) {
    okBtn_ = new QPushButton(QStringLiteral("OK"), this);
    okBtn_->setObjectName("OKBtn");
    okBtn_->setDefault(true);
    // OK starts disabled; each dialog's UpdateOK or UpdateEnabled turns it on when its required
    // fields hold text.
    okBtn_->setEnabled(false);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    auto* help = new QPushButton(QStringLiteral("&Справка"), this);
    // Without this, Enter pressed while Отмена or Справка has focus would click that button
    // instead of the default OK.
    cancel->setAutoDefault(false);
    help->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(okBtn_);
    row->addWidget(cancel);
    row->addWidget(help);
    layout->addSpacing(6);
    layout->addLayout(row);
    // The dialog takes its layout's size hint and cannot be resized by hand, so widening a field
    // with ShowWhole grows the whole dialog.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // OKBtnClick is virtual, so the click reaches the subclass. Nothing closes the dialog here;
    // only a successful Conclude calls accept.
    connect(okBtn_, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] { OpenHelp(this); });
}

void TDictionaryDlg::Conclude(const TDictResult& r, QWidget* focus) {
    if (!r.Ok) {
        ErrorBox(this, Q(r.Message));
        // A disabled widget, such as the key field in edit mode, cannot take focus, so the error
        // is only shown. selectAll lets the user type over the rejected text.
        if (focus && focus->isEnabled()) {
            focus->setFocus();
            if (auto* edit = qobject_cast<QLineEdit*>(focus)) edit->selectAll();
        }
        return;
    }
    // In edit mode id_ already holds the record key set by SetEditMode. Only an add takes the key
    // from the result, which VersionInternalID, FileID or ParamID then return.
    if (!editMode_) id_ = r.NewID;
    accept();
}

// ---------------------------------------------------------------- versions

TAddVersionDlg::TAddVersionDlg(QWidget* parent, TDatabase& db) : TDictionaryDlg(parent, db) {
    setObjectName("AddVersionDlg");
    setWindowTitle(QStringLiteral("Добавление версии"));
    // Digits only, at most 12 of them; the text goes on unconverted inside TVersionEdit.
    idEdit_ = Field(this, "IDEdit", "\\d*", 12);
    nameEdit_ = Field(this, "NameEdit", nullptr, 50);
    nameEdit_->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('W')) * 24);
    invisible_ = new QCheckBox(QStringLiteral("Не отображать в списке доступных версий"), this);
    invisible_->setObjectName("IsInvisible");
    auto* form = new QFormLayout;
    idLabel_ = new QLabel(QStringLiteral("Номер версии :"), this);
    form->addRow(idLabel_, idEdit_);
    form->addRow(new QLabel(QStringLiteral("Наименование версии :"), this), nameEdit_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(invisible_);
    AddButtons(layout);
    connect(idEdit_, &QLineEdit::textChanged, this, &TAddVersionDlg::UpdateOK);
    connect(nameEdit_, &QLineEdit::textChanged, this, &TAddVersionDlg::UpdateOK);
}

// Both the number and the name must be non-empty; the invisibility box never blocks OK.
void TAddVersionDlg::UpdateOK() { okBtn_->setEnabled(!idEdit_->text().isEmpty() && !nameEdit_->text().isEmpty()); }

// Two different keys are involved: id_ takes VersionInternalID, while the field shows VersionID.
// The setText calls fire textChanged, so UpdateOK enables OK for a complete row.
void TAddVersionDlg::SetEditMode(const TVersionRow& row) {
    editMode_ = true;
    id_ = row.VersionInternalID;
    setWindowTitle(QStringLiteral("Редактирование версии"));
    idEdit_->setText(QString::number(row.VersionID));
    idEdit_->setEnabled(false);
    idLabel_->setEnabled(false);
    nameEdit_->setText(Q(row.VersionName));
    invisible_->setChecked(row.IsInvisible);
}

void TAddVersionDlg::OKBtnClick() {
    // A direct call while required fields are empty does nothing.
    if (!okBtn_->isEnabled()) return;
    const TVersionEdit e{S(idEdit_), S(nameEdit_), invisible_->isChecked()};
    const TDictResult r = editMode_ ? EditVersion(db_, id_, e) : AddVersion(db_, e);
    // Only an Id error sends the cursor to the number field (disabled in edit mode); every other
    // error goes to the name.
    Conclude(r, r.Focus == TDictField::Id ? idEdit_ : nameEdit_);
}

// ---------------------------------------------------------------- files

TAddFileDlg::TAddFileDlg(QWidget* parent, TDatabase& db) : TDictionaryDlg(parent, db) {
    setObjectName("AddFileDlg");
    setWindowTitle(QStringLiteral("Добавление файла"));
    idEdit_ = Field(this, "IDEdit", "\\d*", 12);
    nameEdit_ = Field(this, "NameEdit", nullptr, 50);
    nameEdit_->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('W')) * 24);
    internalEdit_ = Field(this, "InternalIDEdit", "\\d*", 12);
    sizeEdit_ = Field(this, "SizeEdit", "\\d*", 12);
    indexBox_ = new QCheckBox(QStringLiteral("Индексирован"), this);
    readOnlyBox_ = new QCheckBox(QStringLiteral("Только чтение"), this);
    statBox_ = new QCheckBox(QStringLiteral("Статистика"), this);
    auto* form = new QFormLayout;
    idLabel_ = new QLabel(QStringLiteral("Идентификатор файла :"), this);
    form->addRow(idLabel_, idEdit_);
    form->addRow(new QLabel(QStringLiteral("Наименование файла :"), this), nameEdit_);
    form->addRow(new QLabel(QStringLiteral("Идентификатор файла в счетчике :"), this), internalEdit_);
    form->addRow(new QLabel(QStringLiteral("Размер файла (Макс. индекс) :"), this), sizeEdit_);
    auto* boxes = new QHBoxLayout;
    for (QCheckBox* b : {indexBox_, readOnlyBox_, statBox_}) boxes->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(boxes);
    AddButtons(layout);
    for (QLineEdit* e : {idEdit_, nameEdit_, internalEdit_, sizeEdit_})
        connect(e, &QLineEdit::textChanged, this, &TAddFileDlg::UpdateOK);
}

void TAddFileDlg::UpdateOK() {
    okBtn_->setEnabled(!idEdit_->text().isEmpty() && !nameEdit_->text().isEmpty() &&
                       !internalEdit_->text().isEmpty() && !sizeEdit_->text().isEmpty());
}

void TAddFileDlg::SetEditMode(const TFileRow& row) {
    editMode_ = true;
    id_ = row.FileID;
    // The box alone can only say ticked or not, so the exact stored value is kept and passed to
    // StatResetFromBox together with the box state.
    storedStat_ = row.StatReset;
    setWindowTitle(QStringLiteral("Редактирование файла"));
    idEdit_->setText(QString::number(row.FileID));
    idEdit_->setEnabled(false);
    idLabel_->setEnabled(false);
    // A few seeded names are longer than a new one may be: shown whole, kept whole.
    nameEdit_->setMaxLength(std::max(nameEdit_->maxLength(), static_cast<int>(Q(row.FileName).size())));
    ShowWhole(nameEdit_, Q(row.FileName));
    internalEdit_->setText(QString::number(row.FileInternalID));
    sizeEdit_->setText(QString::number(row.FileSize));
    indexBox_->setChecked(row.FileIndex);
    readOnlyBox_->setChecked(row.ReadOnly);
    // A load-profile ring (2) shows ticked and keeps its 2 unless the box is cleared.
    statBox_->setChecked(row.StatReset != 0);
    // Only the value 2 gets a tooltip; other non-zero values just show ticked.
    if (row.StatReset == 2) statBox_->setToolTip(QStringLiteral("Кольцевой график нагрузки (2)"));
}

void TAddFileDlg::OKBtnClick() {
    if (!okBtn_->isEnabled()) return;
    const TFileEdit e{S(idEdit_),         S(nameEdit_),          S(internalEdit_),
                      S(sizeEdit_),       indexBox_->isChecked(), readOnlyBox_->isChecked(),
                      StatResetFromBox(storedStat_, statBox_->isChecked())};
    const TDictResult r = editMode_ ? EditFile(db_, id_, e) : AddFile(db_, e);
    // Errors tagged with any other field fall back to the name field.
    Conclude(r, r.Focus == TDictField::Id           ? idEdit_
                : r.Focus == TDictField::InternalId ? internalEdit_
                : r.Focus == TDictField::Size       ? sizeEdit_
                                                    : nameEdit_);
}

// ---------------------------------------------------------------- parameters

TAddParamDlg::TAddParamDlg(QWidget* parent, TDatabase& db, bool builtInAdministrator)
    : TDictionaryDlg(parent, db), admin_(builtInAdministrator) {
    setObjectName("AddParamDlg");
    setWindowTitle(QStringLiteral("Добавление параметра"));
    idEdit_ = Field(this, "IDEdit", "\\d*", 12);
    nameEdit_ = Field(this, "NameEdit", nullptr, static_cast<int>(kDictParamNameMax));
    nameEdit_->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('W')) * 24);
    typeCombo_ = new QComboBox(this);
    typeCombo_->setObjectName("TypeComboBox");
    fileCombo_ = new QComboBox(this);
    fileCombo_->setObjectName("FileComboBox");
    // On a database error the dialog still opens with whatever items were added. An empty type or
    // file list keeps OK off, because nothing can be selected.
    try {
        TStatement t = db.Prepare("SELECT ParamType, ParamTypeName FROM ParamTypes ORDER BY ParamType");
        while (t.Step()) typeCombo_->addItem(Q(t.Text(1)), t.Int(0));
        for (const TFileRow& f : ListFiles(db)) fileCombo_->addItem(Q(f.FileName), f.FileID);
    } catch (const TDatabaseError& e) {
        ErrorBox(this, QString::fromUtf8(e.what()));
    }
    // Nothing is preselected, so the user must choose a type and a file before OK can enable. No
    // handler is connected yet, so these changes run nothing.
    typeCombo_->setCurrentIndex(-1);
    fileCombo_->setCurrentIndex(-1);
    offsetEdit_ = Field(this, "OffsetEdit", "\\d*", 12);
    sizeEdit_ = Field(this, "SizeEdit", "\\d*", 12);
    indexBox_ = new QCheckBox(QStringLiteral("Индексирован"), this);
    indexBox_->setObjectName("IndexBox");
    indexEdit_ = Field(this, "IndexEdit", "\\d*", 12);
    minIndexEdit_ = Field(this, "MinIndexEdit", "\\d*", 12);
    maxIndexEdit_ = Field(this, "MaxIndexEdit", "\\d*", 12);
    daysEdit_ = Field(this, "DaysEdit", "\\d*", 12);
    // At most two hex digits, one byte.
    maskEdit_ = Field(this, "MaskEdit", "[0-9A-Fa-f]*", 2);
    // The pattern allows a minus sign anywhere; the text is passed on as typed.
    minEdit_ = Field(this, "MinEdit", "[-0-9]*", 12);
    maxEdit_ = Field(this, "MaxEdit", "[-0-9]*", 12);
    readOnlyBox_ = new QCheckBox(QStringLiteral("Только чтение"), this);
    defaultEdit_ = Field(this, "DefaultEdit", nullptr, static_cast<int>(kDictDefaultMax));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Идентификатор параметра :"), idEdit_);
    form->addRow(QStringLiteral("Наименование параметра :"), nameEdit_);
    form->addRow(QStringLiteral("Тип параметра :"), typeCombo_);
    form->addRow(QStringLiteral("Имя файла :"), fileCombo_);
    form->addRow(QStringLiteral("Смещение в файле :"), offsetEdit_);
    form->addRow(QStringLiteral("Размер в файле :"), sizeEdit_);
    form->addRow(QString(), indexBox_);
    form->addRow(QStringLiteral("Индекс параметра :"), indexEdit_);
    form->addRow(QStringLiteral("Минимальный индекс :"), minIndexEdit_);
    form->addRow(QStringLiteral("Максимальный индекс :"), maxIndexEdit_);
    form->addRow(QStringLiteral("Число дней для сохранения :"), daysEdit_);
    form->addRow(QStringLiteral("Битовая маска (HEX) :"), maskEdit_);
    form->addRow(QStringLiteral("Минимальное значение :"), minEdit_);
    form->addRow(QStringLiteral("Максимальное значение :"), maxEdit_);
    form->addRow(QString(), readOnlyBox_);
    form->addRow(QStringLiteral("Значение по умолчанию :"), defaultEdit_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    AddButtons(layout);

    // The connections are made only after AddButtons created okBtn_, because UpdateEnabled
    // dereferences it.
    for (QLineEdit* e : {idEdit_, nameEdit_, offsetEdit_, sizeEdit_})
        connect(e, &QLineEdit::textChanged, this, &TAddParamDlg::UpdateEnabled);
    connect(typeCombo_, &QComboBox::currentIndexChanged, this, &TAddParamDlg::UpdateEnabled);
    connect(fileCombo_, &QComboBox::currentIndexChanged, this, &TAddParamDlg::UpdateEnabled);
    connect(indexBox_, &QCheckBox::toggled, this, &TAddParamDlg::UpdateEnabled);
    // With no type, no file and the index box clear, this leaves OK and the index, mask and
    // min/max fields disabled.
    UpdateEnabled();
}

std::optional<std::int32_t> TAddParamDlg::SelectedType() const {
    // An index of -1 (nothing chosen, or an empty list) gives nullopt. Otherwise the item data
    // holds the ParamType or FileID stored by the constructor.
    if (typeCombo_->currentIndex() < 0) return std::nullopt;
    return typeCombo_->currentData().toInt();
}
std::optional<std::int32_t> TAddParamDlg::SelectedFile() const {
    if (fileCombo_->currentIndex() < 0) return std::nullopt;
    return fileCombo_->currentData().toInt();
}

void TAddParamDlg::UpdateEnabled() {
    const auto type = SelectedType();
    // Everything is editable while adding, or for the built-in administrator. defaultEdit_ appears
    // in none of these lists, so it stays enabled for everyone, including a non-administrator
    // editing a record.
    const bool all = admin_ || !editMode_;
    for (QWidget* w : std::initializer_list<QWidget*>{idEdit_, nameEdit_, typeCombo_, fileCombo_, offsetEdit_,
                                                      sizeEdit_, indexBox_, daysEdit_, readOnlyBox_})
        w->setEnabled(all);
    // The key can be typed only when adding, even by the administrator.
    idEdit_->setEnabled(all && !editMode_);
    for (QLineEdit* e : {indexEdit_, minIndexEdit_, maxIndexEdit_}) e->setEnabled(all && indexBox_->isChecked());
    maskEdit_->setEnabled(all && type && TypeHasMask(*type));
    // Comparing the optional with 1 is false when no type is chosen, so min and max are enabled
    // only for type 1.
    minEdit_->setEnabled(all && type == 1);
    maxEdit_->setEnabled(all && type == 1);
    // OK ignores admin_. In edit mode the disabled fields still hold the record's text, so a
    // non-administrator can confirm after changing only the default value.
    okBtn_->setEnabled(!idEdit_->text().isEmpty() && !nameEdit_->text().isEmpty() && type && SelectedFile() &&
                       !offsetEdit_->text().isEmpty() && !sizeEdit_->text().isEmpty());
}

void TAddParamDlg::SetEditMode(const TParamRow& row) {
    editMode_ = true;
    id_ = row.ParamID;
    setWindowTitle(QStringLiteral("Редактирование параметра"));
    const TParamEdit e = ParamEditFromRow(row);
    idEdit_->setText(Q(e.IdText));
    ShowWhole(nameEdit_, Q(e.Name));
    // findData returns -1 if the row's type or file is not in the list. That leaves nothing
    // selected and OK off.
    typeCombo_->setCurrentIndex(typeCombo_->findData(row.ParamType));
    fileCombo_->setCurrentIndex(fileCombo_->findData(row.FileID));
    offsetEdit_->setText(Q(e.OffsetText));
    sizeEdit_->setText(Q(e.SizeText));
    indexBox_->setChecked(e.Indexed);
    indexEdit_->setText(Q(e.IndexText));
    minIndexEdit_->setText(Q(e.MinIndexText));
    maxIndexEdit_->setText(Q(e.MaxIndexText));
    daysEdit_->setText(Q(e.MaxDaySaveText));
    maskEdit_->setText(Q(e.MaskText));
    minEdit_->setText(Q(e.MinText));
    maxEdit_->setText(Q(e.MaxText));
    readOnlyBox_->setChecked(e.ReadOnly);
    defaultEdit_->setText(Q(e.DefaultText));
    // This re-runs the check with editMode_ now set. setChecked fires no signal when the state is
    // unchanged, so this call makes the final state certain.
    UpdateEnabled();
}

QWidget* TAddParamDlg::FieldOf(TDictField field) const {
    switch (field) {
        case TDictField::Id: return idEdit_;
        case TDictField::Name: return nameEdit_;
        case TDictField::Type: return typeCombo_;
        case TDictField::File: return fileCombo_;
        case TDictField::Offset: return offsetEdit_;
        case TDictField::Size: return sizeEdit_;
        case TDictField::Index: return indexEdit_;
        case TDictField::MinIndex: return minIndexEdit_;
        case TDictField::MaxIndex: return maxIndexEdit_;
        case TDictField::Days: return daysEdit_;
        case TDictField::Mask: return maskEdit_;
        case TDictField::Minimum: return minEdit_;
        case TDictField::Maximum: return maxEdit_;
        // Any other tag, including Default, focuses the default-value field.
        default: return defaultEdit_;
    }
}

void TAddParamDlg::OKBtnClick() {
    if (!okBtn_->isEnabled()) return;
    TParamEdit e;
    e.IdText = S(idEdit_);
    e.Name = S(nameEdit_);
    e.Type = SelectedType();
    e.FileID = SelectedFile();
    e.OffsetText = S(offsetEdit_);
    e.SizeText = S(sizeEdit_);
    e.Indexed = indexBox_->isChecked();
    // The index, mask and min/max texts are gathered even while their fields are disabled; the
    // statement functions receive them along with Indexed and Type.
    e.IndexText = S(indexEdit_);
    e.MinIndexText = S(minIndexEdit_);
    e.MaxIndexText = S(maxIndexEdit_);
    e.MaxDaySaveText = S(daysEdit_);
    e.MaskText = S(maskEdit_);
    e.MinText = S(minEdit_);
    e.MaxText = S(maxEdit_);
    e.ReadOnly = readOnlyBox_->isChecked();
    e.DefaultText = S(defaultEdit_);
    // admin_ goes only to EditParam; adding takes no such flag.
    const TDictResult r = editMode_ ? EditParam(db_, id_, e, admin_) : AddParam(db_, e);
    Conclude(r, FieldOf(r.Focus));
}
