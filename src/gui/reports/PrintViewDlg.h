#pragma once
// The print manager of the report windows, its preview "Просмотр печати" and the
// page selection "Выбор печати". A file "PDF" stands beside the installed printers,
// so printing works on a machine without any.
#include "print/PageRender.h"
#include "reports/PrintPages.h"

#include <QDialog>
#include <QWidget>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;

class TPrintClass {
public:
    TPrintDocument Document;
    TPrintSelection Selection;
    TChartPainter Chart;         // draws the chart pages (the profile window's chart)
    QString PrinterName;         // empty: PDF file
    QString PdfPath;             // PDF target; asked for when empty
    int CurrentPage = -1;

    void ClearPages();
    // Prints the selected pages; a failure is shown to the user. False when nothing
    // was printed (failure, no pages, no file chosen).
    bool Print(QWidget* parent);
    static QString PdfPrinterName() { return QStringLiteral("Файл PDF"); }
};

// The one print manager of the program.
TPrintClass& PrintManager();

// The page shown in the preview, drawn at screen resolution.
class TPagePreview : public QWidget {
public:
    TPagePreview(TPrintClass& manager, QWidget* parent) : QWidget(parent), manager_(manager) {}
    void SetPage(int index);
    const TPrintPage* Page() const;
    // Width of the drawn sheet in pixels.
    int SheetWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TPrintClass& manager_;
    int index_ = -1;
};

class TPrintViewDlg : public QDialog {
    Q_OBJECT
public:
    TPrintViewDlg(QWidget* parent, TPrintClass& manager);
    void ShowPage(int index);
    QComboBox* Printers() const { return printers_; }
    QLabel* PageLabel() const { return label_; }
    QPushButton* PrintButton() const { return print_; }
    QPushButton* SelectButton() const { return select_; }
    TPagePreview* Preview() const { return preview_; }
    QPushButton* NavButton(int i) const { return nav_[i]; }

private:
    void UpdateNavigation();
    TPrintClass& manager_;
    QComboBox* printers_;
    QLabel* label_;
    QPushButton* nav_[4];
    QPushButton* print_;
    QPushButton* select_;
    QScrollArea* scroll_;
    TPagePreview* preview_;
};

class TPrintSelectDlg : public QDialog {
    Q_OBJECT
public:
    TPrintSelectDlg(QWidget* parent, TPrintClass& manager);
    QRadioButton* Mode(int i) const { return modes_[i]; }
    QLineEdit* FromEdit() const { return from_; }
    QLineEdit* ToEdit() const { return to_; }
    QLineEdit* ListEdit() const { return list_; }
    void accept() override;

private:
    TPrintClass& manager_;
    QRadioButton* modes_[6];
    QLineEdit* from_;
    QLineEdit* to_;
    QLineEdit* list_;
};

// Builds nothing: shows `doc` in the preview and prints when the user says so.
// True when something was printed.
bool PreviewAndPrint(QWidget* parent, TPrintDocument doc, TChartPainter chart = {});
