#pragma once

#include <QApplication>
#include <QCursor>

// The busy cursor for as long as the object lives, restored on every way out.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// The normal cursor for as long as the object lives, also under a busy one
// (a question asked in the middle of a long call).
class TNormalCursor {
public:
    TNormalCursor() { QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor)); }
    ~TNormalCursor() { QApplication::restoreOverrideCursor(); }
    TNormalCursor(const TNormalCursor&) = delete;
    TNormalCursor& operator=(const TNormalCursor&) = delete;
};
