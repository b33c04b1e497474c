#pragma once
// Qt's own texts in Russian: the standard dialogs (files, colours, fonts, printing),
// the buttons of message boxes, context menus of edits and the calendar.
#include <QString>

class QTranslator;

// Where the system keeps Qt's translations (Debian: qt6-translations-l10n).
QString QtTranslationsFolder();

// Installs Qt's Russian translation from `folder` into the application and makes
// Russian the default locale (month and day names, the calendar's first day). The
// locale is set even without the translation. Returns the translator, owned by the
// application, or null when it is missing: the program then runs on with Qt's
// English texts, and the log says so. Numbers of the C library (printf, strtod) stay
// in the C locale, whatever the desktop's language.
QTranslator* InstallRussianTranslations(const QString& folder = QtTranslationsFolder());
