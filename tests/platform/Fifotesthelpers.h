#pragma once
// For the tests of readers given a named pipe: the reader must refuse it at once, without
// waiting for a writer. Should it wait, the test opens the pipe for writing after a while, so a
// failing test ends instead of hanging.
#include <QString>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

inline bool MakeFifo(const QString &path)
{
    return ::mkfifo(path.toLocal8Bit().constData(), 0600) == 0;
}

// Runs read (which reads fifo) on the calling thread (the GUI thread may drive the program) and
// expects it back without any writer, within a bound that only catches a reader waiting for one.
inline void ExpectReturnsWithoutWriter(const QString &fifo, const std::function<void()> &read)
{
    std::atomic<bool> done{false};
    std::atomic<bool> released{false};
    // Releases a reader blocked in open or read: opens the pipe for writing, then closes it (end of data).
    std::thread watchdog([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (!done) {
            released = true;
            const int fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    read();
    done = true;
    watchdog.join();
    EXPECT_FALSE(released.load()) << "the reader waited for a writer of " << fifo.toStdString();
}
