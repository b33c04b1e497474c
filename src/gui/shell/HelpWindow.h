#pragma once
// The program's manual: HTML pages in the folder "help" beside the program (or the
// installed share/olmar/help), shown in one help window with its contents, back and
// forward. Every window finds its page through one table, by its class; F1 opens the
// active window's page and each "Справка" button its own window's.
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;
class QTextBrowser;
class QToolButton;
class QUrl;

class THelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit THelpWindow(QWidget* owner);

    // Shows `page` (a file name of the manual, with an optional #anchor).
    void ShowPage(const QString& page);
    // The file name of the page on show, and its title.
    QString Page() const;
    QString PageTitle() const;

    QTextBrowser* Browser() const { return browser_; }
    QListWidget* Contents() const { return contents_; }
    QToolButton* BackBtn() const { return back_; }
    QToolButton* ForwardBtn() const { return forward_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend THelpWindow* OpenHelpAt(QWidget* from, const QString& page);
    void BelongTo(QWidget* owner);
    void SourceChanged(const QUrl& url);

    QTextBrowser* browser_;
    QListWidget* contents_;
    QLabel* title_;
    QToolButton* back_;
    QToolButton* forward_;
    bool wanted_ = false;  // open as far as the user is concerned
};

// The folder of the manual with a trailing '/'; empty when the program has none.
QString HelpFolderPath();
// The page of the window class `className`; empty when it has none of its own.
QString HelpPageOfClass(const QString& className);
// The page of `window`: its own, else the index.
QString HelpPageOf(const QWidget* window);
// The window classes with a page of their own, and every page in the order of the contents.
QStringList HelpWindowClasses();
QStringList HelpContentsPages();
// The <title> of a page file of the manual; empty when it cannot be read.
QString HelpPageTitle(const QString& page);

// Opens the help window at `page`, or at the page of `window`. A modal dialog blocks
// every window that is not its own, so the help window opened from one belongs to it
// (and goes back to the main window when the dialog closes). Null, after saying so,
// when the manual is missing.
THelpWindow* OpenHelpAt(QWidget* from, const QString& page);
THelpWindow* OpenHelp(QWidget* window);
// The window F1 speaks of when pressed in `active` (the main window's active child).
QWidget* HelpSubject(QWidget* active);
// F1 in any window of the program opens that window's page; `mainWindow` takes the
// help window over from a dialog that closes.
void InstallHelpKey(QWidget* mainWindow);
