#include "shell/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QtGlobal>

QString QtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

QTranslator* InstallRussianTranslations(const QString& folder) {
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
