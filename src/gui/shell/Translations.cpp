#include "shell/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QtGlobal>

#include <clocale>

QString QtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

QTranslator* InstallRussianTranslations(const QString& folder) {
    // The application object has set the C library's locale from the desktop's; on a
    // Russian desktop printf and strtod would then write and read "1,5", and the files
    // and values the core makes for other programs would change with the desktop.
    std::setlocale(LC_NUMERIC, "C");
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QLocale::setDefault(russian);
    auto* translator = new QTranslator(QCoreApplication::instance());
    // qtbase holds every text of the widgets the program uses.
    if (!translator->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        qWarning("%s", qUtf8Printable(QStringLiteral("Перевод Qt на русский язык не найден в папке %1: стандартные "
                                                     "окна Qt будут на английском языке")
                                          .arg(folder)));
        return nullptr;
    }
    return translator;
}
