// The start-up window as the start of a large office drives it: the database check
// names every meter's table in turn, and the window must keep up without painting
// itself once per meter.
#include "GuiTestSupport.h"

#include "shell/SplashScreenFrm.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

using namespace guitest;

namespace {

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    int Paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++Paints;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

class SplashScreenTest : public QObject {
    Q_OBJECT

private slots:
    // A step after a quiet while is painted at once; ten thousand steps in a row (the
    // check of an office of ten thousand meters) are painted a few times a second, and
    // the last of them is what the window shows once it gets to paint.
    void everyStepIsShownWithoutAPaintPerMeter() {
        TSplashScreenFrm splash;
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        Idle(100);
        PaintCounter counter;
        splash.installEventFilter(&counter);

        splash.ShowStep(QStringLiteral("Подключение к БД..."));
        QVERIFY(counter.Paints >= 1);
        QCOMPARE(splash.StepText(), QStringLiteral("Подключение к БД..."));

        const int meters = 10000;
        QElapsedTimer clock;
        clock.start();
        for (int id = 1; id <= meters; ++id)
            splash.ShowStep(QStringLiteral("Индексирование таблицы Values%1").arg(id));
        const qint64 spent = clock.elapsed();
        // About one paint per 40 ms of steps, and the turning wheel's: nowhere near
        // one per meter.
        QVERIFY2(counter.Paints <= 10 + spent / 20,
                 qPrintable(QStringLiteral("%1 paints in %2 ms").arg(counter.Paints).arg(spent)));
        QCOMPARE(splash.StepText(), QStringLiteral("Индексирование таблицы Values%1").arg(meters));
        int before = counter.Paints;
        Idle(100);
        QVERIFY(counter.Paints > before);  // the last step is painted when the loop runs
        Screenshot(&splash, QStringLiteral("SplashScreen.png"));

        // A step of another kind right after a burst is painted at once: the window must
        // not name the last table while the main window is being made.
        splash.ShowStep(QStringLiteral("Индексирование таблицы Values1"));
        splash.ShowStep(QStringLiteral("Индексирование таблицы Values2"));
        before = counter.Paints;
        splash.ShowStep(QStringLiteral("Загрузка программы..."));
        QVERIFY(counter.Paints > before);
        QCOMPARE(splash.StepText(), QStringLiteral("Загрузка программы..."));
        splash.removeEventFilter(&counter);
    }
};

QTEST_MAIN(SplashScreenTest)
#include "SplashScreenTest.moc"
