/*
 * Tests Sleep::sleepFor in two modes. On the real clock it waits, or ends early on a Cancellation.
 * Under a VirtualTime, pending sleeps are held and woken as advance moves the clock forward. The
 * virtual cases check that sleeps end in order of their end times, that Clock::now reports the
 * exact wake time, and that a cancelled sleep leaves the pending list at once.
 */
#include "platform/Sleep.h"
#include "platform/VirtualTime.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace hourlet::platform;
using namespace std::chrono_literals;

class TestSleep : public QObject {
    Q_OBJECT

private slots:
    void realSleepWaitsItsDuration()
    {
        QElapsedTimer elapsed;
        elapsed.start();
        hourlet::test::waitFor(Sleep::sleepFor(30ms));
        QVERIFY(elapsed.elapsed() >= 29);
    }

    void cancellingEndsARealSleepEarly()
    {
        auto cancellation = std::make_shared<Cancellation>();
        // The cancel fires from the event loop after 10 ms, so the 60 s sleep must end long before
        // its time.
        QTimer::singleShot(10, cancellation.get(), [cancellation] { cancellation->cancel(); });
        QElapsedTimer elapsed;
        elapsed.start();
        hourlet::test::waitFor(Sleep::sleepFor(60s, cancellation));
        QVERIFY(elapsed.elapsed() < 5000);
    }

    void anAlreadyCancelledSleepReturnsAtOnce()
    {
        auto cancellation = std::make_shared<Cancellation>();
        cancellation->cancel();
        QSignalSpy spy(cancellation.get(), &Cancellation::cancelled);
        cancellation->cancel();
        QCOMPARE(spy.count(), 0); // cancelling is sticky and announced once
        auto task = Sleep::sleepFor(60s, cancellation);
        // Already cancelled, the sleep is ready before the event loop runs at all.
        QVERIFY(task.isReady());
    }

    void virtualSleepsWakeInOrderAtTheirEnds()
    {
        const QDateTime start(QDate(2025, 3, 20), QTime(10, 0));
        VirtualTime time(start);
        QList<QPair<int, QDateTime>> woken;
        auto sleeper = [&](int id, std::chrono::milliseconds d) -> QCoro::Task<> {
            auto sleeping = Sleep::sleepFor(d);
            co_await std::move(sleeping);
            woken.append({id, Clock::now()});
        };
        auto a = sleeper(1, 20s);
        auto b = sleeper(2, 5s);
        // Pending sleeps are listed by remaining seconds, shortest first, though the 20 s one was
        // armed first.
        QCOMPARE(time.pendingSleeps(), (QList<double>{5, 20}));

        time.advance(4.9);
        QVERIFY(woken.isEmpty());
        // Each sleeper wakes at its own end (5 s, 20 s), not at the end of the advance; the clock
        // ends at 4.9 + 30 = 34.9 s.
        time.advance(30);
        QCOMPARE(woken.size(), 2);
        QCOMPARE(woken[0].first, 2);
        QCOMPARE(woken[0].second, start.addSecs(5));
        QCOMPARE(woken[1].first, 1);
        QCOMPARE(woken[1].second, start.addSecs(20));
        QCOMPARE(time.now(), start.addMSecs(34900));
        QVERIFY(time.pendingSleeps().isEmpty());
    }

    void aSleepArmedByAWokenTaskWakesWithinTheSameAdvance()
    {
        const QDateTime start(QDate(2025, 3, 20), QTime(10, 0));
        QList<QDateTime> woken;
        auto chain = [&]() -> QCoro::Task<> {
            for (auto d : {5s, 10s, 20s}) {
                auto sleeping = Sleep::sleepFor(d);
                co_await std::move(sleeping);
                woken.append(Clock::now());
            }
        };
        // Made after what the chain touches: ending it wakes the last sleep, and the chain then
        // runs on into the list and the closure, which must still be there.
        VirtualTime time(start);
        auto task = chain();
        // Within 16 s, the 5 s sleep ends at 5 and arms 10 s ending at 15, which also wakes. That
        // arms 20 s ending at 35, leaving 19.
        time.advance(16);
        QCOMPARE(woken, (QList<QDateTime>{start.addSecs(5), start.addSecs(15)}));
        QCOMPARE(time.pendingSleeps(), QList<double>{19});
    }

    void aCancelledVirtualSleepEndsWithoutTimePassing()
    {
        VirtualTime time(QDateTime(QDate(2025, 3, 20), QTime(10, 0)));
        auto cancellation = std::make_shared<Cancellation>();
        bool done = false;
        auto sleeper = [&]() -> QCoro::Task<> {
            auto sleeping = Sleep::sleepFor(300s, cancellation);
            co_await std::move(sleeping);
            done = true;
        };
        auto task = sleeper();
        QCOMPARE(time.pendingSleeps().size(), 1);
        cancellation->cancel();
        QVERIFY(time.pendingSleeps().isEmpty());
        // The pending sleep is gone at once; the coroutine resumes later through the event loop,
        // which QTRY_VERIFY spins.
        QTRY_VERIFY(done);
    }
};

QTEST_MAIN(TestSleep)
#include "tst_sleep.moc"
