/*
 * Starts programs with posix_spawnp, either leaving the child to run on its own or waiting for it
 * and returning its output. Both ways build argument and environment arrays that point into the
 * caller's strings. The waiting one reads standard output to its end, then standard error, and
 * collects the exit status last.
 */
#include "support/spawn_posix.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "support/text.h"

namespace tirvel {

namespace {

// What exec takes: the texts as a list ending in null, `first` ahead of them when given (the program's name).
std::vector<char*> c_strings(const std::vector<std::string>& texts, const std::string* first = nullptr) {
    // The pointers refer to the caller's strings, which must stay alive and unchanged until the
    // spawn call has returned.
    std::vector<char*> out;
    if (first) out.push_back(const_cast<char*>(first->c_str()));
    for (const auto& t : texts) out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

Status spawn_detached(const std::string& program, const std::vector<std::string>& args, const Environment& env) {
    std::vector<char*> argv = c_strings(args, &program);
    std::vector<char*> envp = c_strings(env);
    // The child gets standard input, output and error, and none of this process's other descriptors (listening
    // sockets, the database), whether or not they were opened close-on-exec.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail(std::strerror(rc));
    // An ended child stays a zombie until it is waited for.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return {};
}

namespace {

std::string read_all(int fd) {
    std::string out;
    char buffer[4096];
    // A read of 0 is end of file, which a pipe gives only once every write end is closed, so the
    // caller closes its own copies first.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace

Result<std::string> run_captured(const std::string& program, const std::vector<std::string>& args,
                                 const Environment& env) {
    std::vector<char*> argv = c_strings(args, &program);
    std::vector<char*> envp = c_strings(env);
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return fail(std::strerror(errno));
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return fail(std::strerror(errno));
    }
    // Actions run in the order they are added: the pipe ends must be copied to 1 and 2 before
    // everything from 3 up is closed.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return fail("cannot start " + program + ": " + std::strerror(rc));
    }
    std::string printed = read_all(out[0]);  // small answers: the error pipe cannot fill meanwhile
    std::string said = read_all(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and counts as failed too. With "no display\n" on
    // standard error the message ends in "failed: no display".
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string_view why = trim_blanks(said);
        return fail(program + " failed" + (why.empty() ? std::string() : ": " + std::string(why)));
    }
    return printed;
}

}  // namespace tirvel
