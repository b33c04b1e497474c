#pragma once
// The print manager of the report windows, its preview "Просмотр печати" and the
// page selection "Выбор печати". A file "PDF" stands beside the installed printers,
// so printing works on a machine without any.
#include "print/PageRender.h"
#include "reports/PrintPages.h"
#include "shell/JobContext.h"

#include <QDialog>
#include <QWidget>
#include <QString>

class QComboBox;
class QProgressBar;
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
    // Prints the selected pages as one job, with "Печать..." and Cancel between pages;
    // a failure is shown to the user. False when nothing was printed (failure, no
    // pages, no file chosen, cancelled).
    bool Print(QWidget* parent);
    // What the last Print did: pages drawn, and whether the user stopped it.
    int PrintedPages = 0;
    bool PrintCancelled = false;
    static QString PdfPrinterName() { return QStringLiteral("Файл PDF"); }
};

// "Генерация страниц печати" (and other page builds): a label, a bar and "Отмена",
// which stops the build at its next step. Shown, on top of the program, from its
// creation until it goes; the page builders report to it and ask it.
class TProgressDlg : public QDialog, public JobContext {
    Q_OBJECT
public:
    TProgressDlg(QWidget* parent, const QString& caption, const QString& text = QString());
    void SetOverall(int position, int maximum) override;
    void SetStepText(const std::string& text) override;
    void Pump() override;
    QProgressBar* Bar() const { return bar_; }
    QPushButton* CancelButton() const { return cancel_; }

protected:
    void reject() override;  // Escape cancels as the button does

private:
    QLabel* label_;
    QProgressBar* bar_;
    QPushButton* cancel_;
};

// "Печать...": the printing of the pages, with "Отмена" between pages.
class TProcessDlg : public TProgressDlg {
    Q_OBJECT
public:
    explicit TProcessDlg(QWidget* parent) : TProgressDlg(parent, QStringLiteral("Печать..."), QStringLiteral("Печать...")) {}
};

// The one print manager of the program.
TPrintClass& PrintManager();

// The page shown in the preview, drawn at screen resolution.
class TPagePreview : public QWidget {
public:
    TPagePreview(TPrintClass& manager, QWidget* parent) : QWidget(parent), manager_(manager) {}
    void SetPage(int index);
    const TPrintPage* Page() const;
    // Width of the drawn sheet in pixels, at the zoom.
    int SheetWidth() const;
    // 1.0 draws the page at its size on the screen.
    void SetZoom(double zoom);
    double Zoom() const { return zoom_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TPrintClass& manager_;
    int index_ = -1;
    double zoom_ = 1.0;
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
    QComboBox* ZoomBox() const { return zoom_; }
    // The zoom at which the page's width fills the visible area.
    double FitWidthZoom() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateNavigation();
    void ApplyZoom();
    QComboBox* zoom_;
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
