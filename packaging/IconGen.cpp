// Writes the program's icon into a hicolor tree for the desktop's menus:
// OUT/<n>x<n>/apps/olmar.png, drawn by the same code that draws it in the program.
#include "shell/Icons.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: olmar-icongen OUTDIR\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");  // runs in the build, without a display
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        if (!QDir().mkpath(dir) || !ProgramIconImage(size).save(dir + QStringLiteral("/olmar.png"))) {
            std::fprintf(stderr, "olmar-icongen: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
