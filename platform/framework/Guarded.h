// A dialog or pop-up menu that runs its own loop while the window it is
// parented to may go (a close, the end of a session): made on the heap and
// deleted afterwards unless that window took it along, so that no parent
// ever deletes one that lives on the stack.
#pragma once

#include <QPointer>

#include <utility>

namespace orvex::fw {

template <class T>
class Guarded {
public:
    template <class... Args>
    explicit Guarded(Args&&... args) : m_p(new T(std::forward<Args>(args)...))
    {
    }
    ~Guarded() { delete m_p.data(); }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    T* get() const { return m_p.data(); }
    T* operator->() const { return m_p.data(); }
    T& operator*() const { return *m_p; }
    // False once its parent has deleted it.
    explicit operator bool() const { return !m_p.isNull(); }

private:
    QPointer<T> m_p;
};

} // namespace orvex::fw
