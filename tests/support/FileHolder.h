// A second process that holds a database until it is ended: reading it (no other connection can
// commit), or writing it (no other connection can read or write), as another run's reader or
// writer is met.
#pragma once
#include "Platform/sqlite/Sqlite.h"

#include <QString>

#include <cstdio>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class FileHolder
{
public:
    enum class Hold { Reading, Writing };

    // Returns once the other process holds the file (Holding() false when it could not).
    FileHolder(const QString &path, Hold hold)
    {
        int held[2], end[2];
        if (::pipe(held) != 0 || ::pipe(end) != 0)
            return;
        std::fflush(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(end[1]);
            char told = '0';
            try {
                Platform::Sql::Connection db(path);
                db.exec(hold == Hold::Writing ? QStringLiteral("BEGIN EXCLUSIVE") : QStringLiteral("BEGIN"));
                Platform::Sql::Statement read(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
                read.step();
                told = '1';
                if (::write(held[1], &told, 1) == 1)
                    ::read(end[0], &told, 1);   // until the holder's end closes the pipe
            } catch (...) {
                if (::write(held[1], &told, 1) != 1)
                    ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(held[1]);
        ::close(end[0]);
        m_end = end[1];
        char told = 0;
        m_holding = m_pid > 0 && ::read(held[0], &told, 1) == 1 && told == '1';
        ::close(held[0]);
    }
    ~FileHolder() { End(); }
    FileHolder(const FileHolder &) = delete;
    FileHolder &operator=(const FileHolder &) = delete;

    bool Holding() const { return m_holding; }

    // The other process lets the file go and ends.
    void End()
    {
        if (m_end >= 0)
            ::close(m_end);
        m_end = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        m_holding = false;
    }

private:
    pid_t m_pid = -1;
    int m_end = -1;
    bool m_holding = false;
};
