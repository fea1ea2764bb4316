#pragma once

// What a forked child wrote to its pipe, read once the parent has closed the
// write end, and the child reaped (tests that run a step in a namespace of
// the child's own).

#include <QByteArray>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

inline QByteArray childAnswer(int pipeFds[2], pid_t child)
{
    ::close(pipeFds[1]);
    QByteArray answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, int(n));
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    return answer;
}
