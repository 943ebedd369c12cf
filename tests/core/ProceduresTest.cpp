/*
 * Tests the hand-over of work to the UI thread, both from the UI thread itself and from background
 * jobs. Window records each Show call and the thread it ran on. Its Job runs in the background and
 * hands two Show calls over, and Fail throws so that a failure in handed-over work can be seen
 * inside the job. Counted keeps its count in an int it does not own, so a call that reaches a
 * destroyed object would still show in the count.
 */
#include "core/shared/Procedures.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>

namespace {

class Window : public QObject {
public:
    QStringList shown;
    // Set by Show to the thread it ran on, so the tests can compare it with the application's main
    // thread.
    QThread* ranOn = nullptr;
    // Atomic because Job sets it on a background thread while the test thread polls it.
    std::atomic<bool> jobDone{false};
    QString jobText;

    void Show(QString text, int n) {
        ranOn = QThread::currentThread();
        shown << text + QString::number(n);
    }
    void Fail() { throw qrx::Error(QStringLiteral("boom")); }
    void Job() {
        jobText = QStringLiteral("first");
        SynchronizeCall(this, &Window::Show, jobText, 1);
        jobText = QStringLiteral("changed"); // the hand-over holds its own copy
        SynchronizeCall(this, &Window::Show, jobText, 2);
        jobDone = true;
    }
};

} // namespace

TEST(Procedures, HandOverOnTheUiThreadRunsAtOnce) {
    Window w;
    // Called from the UI thread itself, so the call runs before SynchronizeCall returns and shown
    // is filled at once.
    SynchronizeCall(&w, &Window::Show, QStringLiteral("a"), 1);
    EXPECT_EQ(w.shown, QStringList(QStringLiteral("a1")));
    EXPECT_EQ(w.ranOn, QCoreApplication::instance()->thread());
}

TEST(Procedures, JobHandsOverToTheUiThreadAndWaits) {
    Window w;
    RunInBackground(&w, &Window::Job, {QStringLiteral("Job"), std::chrono::seconds(5)});
    // qWaitFor keeps this thread's event loop turning, and the handed-over Show calls need that
    // loop to run here while the job waits on them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.jobDone.load(); }, 5000));
    EXPECT_EQ(w.shown, QStringList({QStringLiteral("first1"), QStringLiteral("changed2")}));
    EXPECT_EQ(w.ranOn, QCoreApplication::instance()->thread());
}

TEST(Procedures, FailureOfHandedOverWorkReachesTheJob) {
    Window w;
    std::atomic<bool> caught{false};
    qrx::JobHost::instance().start(&w, {QStringLiteral("Fails"), std::chrono::seconds(5)}, [&] {
        try {
            Synchronize(MakeSyncProcedure(&w, &Window::Fail));
        } catch (const qrx::Error& e) {
            caught = e.message() == QStringLiteral("boom");
        }
    });
    // caught is written on the job's thread, so the job has to finish before it is read.
    EXPECT_TRUE(qrx::JobHost::instance().waitForJobs(&w));
    EXPECT_TRUE(caught);
}

// Counts its calls outside itself, so that a call on a destroyed window would still be seen.
class Counted : public QObject {
public:
    explicit Counted(int* calls) : m_calls(calls) {}
    void Count() { ++*m_calls; }

private:
    int* m_calls;
};

TEST(Procedures, WorkBoundToADeletedWindowIsSkipped) {
    int calls = 0;
    // The storage outlives the window, so a call that was not skipped counts instead of touching freed memory.
    std::optional<Counted> window(std::in_place, &calls);
    // The procedure is made once and kept, so the same binding can be replayed after the window is
    // gone.
    const TThreadProcedure handOver = MakeSyncProcedure(&*window, &Counted::Count);
    Synchronize(handOver);
    ASSERT_EQ(calls, 1);
    RunInBackground(&*window, &Counted::Count, {QStringLiteral("Count"), std::chrono::seconds(5)});
    ASSERT_TRUE(qrx::JobHost::instance().waitForJobs(&*window));
    ASSERT_EQ(calls, 2);

    // Destroys the Counted but keeps the optional's storage, so calls stays at 2 only if the
    // Synchronize below skips the call.
    window.reset();
    Synchronize(handOver);
    EXPECT_EQ(calls, 2);
}
