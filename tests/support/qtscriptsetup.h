#pragma once
// Sanitizer builds only: Qt Script sets up its threading support once per
// process, when the first QScriptEngine is made, and its garbage collector
// once, at the first collection; it never frees those few blocks. The test and fuzz executables make that first engine themselves,
// at start and with leak checking paused, so that no suppression is needed
// that would also match a leak of ours made inside a script native
// function. Needs the application object first (Qt Script asks for it).
#include <QScriptEngine>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORKWIN_LEAK_CHECKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TORKWIN_LEAK_CHECKS 1
#endif

#if defined(TORKWIN_LEAK_CHECKS)
#include <sanitizer/lsan_interface.h>
#endif

inline void setUpQtScriptUnchecked()
{
#if defined(TORKWIN_LEAK_CHECKS)
    __lsan_disable();
    {
        QScriptEngine first;
        first.collectGarbage();
    }
    __lsan_enable();
#endif
}
