#include "core/shared/Procedures.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QtTest/QTest>
#include <atomic>
#include <gtest/gtest.h>

namespace {

class Window : public QObject {
public:
    QStringList shown;
    QThread* ranOn = nullptr;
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
    SynchronizeCall(&w, &Window::Show, QStringLiteral("a"), 1);
    EXPECT_EQ(w.shown, QStringList(QStringLiteral("a1")));
    EXPECT_EQ(w.ranOn, QCoreApplication::instance()->thread());
}

TEST(Procedures, JobHandsOverToTheUiThreadAndWaits) {
    Window w;
    RunInBackground(&w, &Window::Job);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.jobDone.load(); }, 5000));
    EXPECT_EQ(w.shown, QStringList({QStringLiteral("first1"), QStringLiteral("changed2")}));
    EXPECT_EQ(w.ranOn, QCoreApplication::instance()->thread());
}

TEST(Procedures, FailureOfHandedOverWorkReachesTheJob) {
    Window w;
    std::atomic<bool> caught{false};
    qrx::startDetachedJob([&] {
        try {
            Synchronize(MakeSyncProcedure(&w, &Window::Fail));
        } catch (const qrx::Error& e) {
            caught = e.message() == QStringLiteral("boom");
        }
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return caught.load(); }, 5000));
}

TEST(Procedures, WorkBoundToADeletedWindowIsSkipped) {
    auto w = std::make_unique<Window>();
    const TThreadProcedure proc = MakeSyncProcedure(w.get(), &Window::Show, QStringLiteral("x"), 1);
    w.reset();
    Synchronize(proc); // must not touch the freed window
    SUCCEED();
}
