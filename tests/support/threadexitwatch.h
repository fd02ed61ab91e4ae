#pragma once

// Whether a thread's OpenSSL state went with its run, before its exit handlers: a thread joined
// right before the process ends must not leave it to them, as they could free it while OpenSSL's
// own clean-up at exit frees it too. Made on the watched thread (a thread_local `ThreadExitWatch`
// touched there, after an error was raised on its queue); destroyed by the thread's exit handlers.

#include <QSemaphore>

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <atomic>

namespace ThreadExit {
// The error left on the thread's OpenSSL error queue as its exit handlers found it (0 once that
// state was freed), and a release for each watched thread that went.
inline std::atomic<unsigned long> errorAtExit { 0 };
inline QSemaphore exited;

// On the watched thread: leaves an error on its queue and watches for the thread's end.
inline void watchCurrentThread()
{
    struct Watch
    {
        ~Watch()
        {
            errorAtExit = ERR_peek_error();
            // The look made the state anew: it goes now too.
            OPENSSL_thread_stop();
            exited.release();
        }
    };
    static thread_local Watch watch;
    (void)&watch;
    ERR_raise(ERR_LIB_USER, 1);
}
} // namespace ThreadExit
