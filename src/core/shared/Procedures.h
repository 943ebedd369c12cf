#pragma once

// Procedure objects: the body of every background job and the carriers of user-interface work that jobs hand
// over. Each holds a member function bound to its window and the argument values, copied in at construction.
// The window is held through a QPointer when it is a QObject, so work bound to a window that was closed
// meanwhile is skipped instead of touching freed memory.

#include "platform/Jobs.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>

template <class Obj> class BoundObject {
public:
    explicit BoundObject(Obj* obj) : m_obj(obj) {}
    Obj* get() const { return m_obj; }

private:
    Obj* m_obj;
};

template <class Obj>
requires std::is_base_of_v<QObject, Obj>
class BoundObject<Obj> {
public:
    explicit BoundObject(Obj* obj) : m_obj(obj) {}
    Obj* get() const { return m_obj.data(); }

private:
    QPointer<Obj> m_obj;
};

// A member function with bound argument values; Invoke calls it with them.
template <class Obj, class... Args> class BoundProcedure {
public:
    using Method = void (Obj::*)(Args...);

    BoundProcedure(Obj* obj, Method method, std::decay_t<Args>... args)
        : m_args(std::move(args)...), m_obj(obj), m_method(method) {}

    void Invoke() const {
        Obj* obj = m_obj.get();
        if (!obj)
            return;
        std::apply([&](const auto&... a) { (obj->*m_method)(a...); }, m_args);
    }

private:
    std::tuple<std::decay_t<Args>...> m_args;
    BoundObject<Obj> m_obj;
    Method m_method;
};

template <class Obj> using TMyAnonymousProcedure = BoundProcedure<Obj>;
template <class Obj> using TMySyncProcedure = BoundProcedure<Obj>;
template <class Obj, class A1> using TMySyncProcedure1 = BoundProcedure<Obj, A1>;
template <class Obj, class A1, class A2> using TMySyncProcedure2 = BoundProcedure<Obj, A1, A2>;
template <class Obj, class A1, class A2, class A3> using TMySyncProcedure3 = BoundProcedure<Obj, A1, A2, A3>;
template <class Obj, class A1, class A2, class A3, class A4, class A5, class A6>
using TMySyncProcedure6 = BoundProcedure<Obj, A1, A2, A3, A4, A5, A6>;

// The procedure reference a hand-over takes: it holds the one reference to its object.
using TThreadProcedure = std::function<void()>;

template <class Obj, class... Args>
TThreadProcedure MakeSyncProcedure(Obj* obj, void (Obj::*method)(Args...), std::decay_t<Args>... args) {
    auto proc = std::make_shared<const BoundProcedure<Obj, Args...>>(obj, method, std::move(args)...);
    return [proc] { proc->Invoke(); };
}

// Runs the work on the user-interface thread and waits for it (at once when already there).
inline void Synchronize(const TThreadProcedure& work) {
    qrx::runOnUiThread(work);
}

// Hands a bound member function with its values over to the user-interface thread and waits.
template <class Obj, class... Args>
void SynchronizeCall(Obj* obj, void (Obj::*method)(Args...), std::decay_t<Args>... args) {
    Synchronize(MakeSyncProcedure(obj, method, std::move(args)...));
}

// The one way the program starts background work: a job of the program's job host, owned by owner (whose jobs a
// window waits for or tells to stop; may be null); the starter goes on at once. The job holds what it works on.
inline void RunInBackground(const void* owner, qrx::JobSpec spec, std::function<void()> job) {
    qrx::JobHost::instance().start(owner, std::move(spec), std::move(job));
}

// Starts obj->job() in the background, owned by obj. The job is skipped when obj, a QObject, is gone before it
// begins.
template <class Obj> void RunInBackground(Obj* obj, void (Obj::*job)(), qrx::JobSpec spec) {
    auto proc = std::make_shared<const TMyAnonymousProcedure<Obj>>(obj, job);
    RunInBackground(static_cast<const void*>(obj), std::move(spec), [proc] { proc->Invoke(); });
}

// Deletes a window whose jobs work on its members once the last of them has ended: at once when none runs, or
// else it is hidden and taken out of its owner's hands (so deleting the owner cannot take it away under a job)
// until then. Call it on the user-interface thread.
template <class Window> void DeleteWhenJobsEnd(Window* window) {
    if (!window)
        return;
    if (qrx::JobHost::instance().running(window) == 0) {
        delete window;
        return;
    }
    window->hide();
    window->setParent(nullptr);
    qrx::JobHost::instance().whenIdle(window, [guard = QPointer<Window>(window)] {
        if (guard)
            guard->deleteLater();
    });
}
