// A private X server for the tests that need a real window: Xvfb started on
// the first free display number from 57 up (the server's own lock decides
// between test processes started at the same time) and stopped again by the
// process that started it. Without Xvfb on the machine the tests skip.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

class PrivateXServer {
public:
    ~PrivateXServer() { Stop(); }

    // Starts the server once; true when it runs. The display name is then ":N".
    bool Start() {
        if (pid_ > 0) return true;
        if (access("/usr/bin/Xvfb", X_OK) != 0) return false;
        for (int number = 57; number < 120; ++number) {
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            struct stat info;
            if (stat(socket.c_str(), &info) == 0 || stat(lock.c_str(), &info) == 0) continue;
            // GCC 12 reads the standard library's insertion of a literal in front of a
            // temporary string as a copy past its end or onto itself; the string grows to
            // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
            std::string display = ":" + std::to_string(number);
#pragma GCC diagnostic pop
            const char* argv[] = {"Xvfb", display.c_str(), "-screen", "0", "2048x1536x24", "-nolisten", "tcp",
                                  "-noreset", nullptr};
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            int spawned = posix_spawn(&pid, "/usr/bin/Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
            posix_spawn_file_actions_destroy(&actions);
            if (spawned != 0) return false;
            // Running once its socket exists; ended early when another server won the number.
            for (int wait = 0; wait < 200; ++wait) {
                if (waitpid(pid, nullptr, WNOHANG) == pid) {
                    pid = 0;
                    break;
                }
                // The number is ours only when the lock names our server: a
                // server started at the same moment by another test may own it.
                if (stat(socket.c_str(), &info) == 0 && LockOwner(lock) == pid) {
                    pid_ = pid;
                    display_ = display;
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
        return false;
    }

    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

    const std::string& Display() const { return display_; }

    // The process id written into an X server's lock file, or -1.
    static pid_t LockOwner(const std::string& lock) {
        std::ifstream in(lock);
        long owner = -1;
        if (!(in >> owner)) return -1;
        return static_cast<pid_t>(owner);
    }

private:
    pid_t pid_ = 0;
    std::string display_;
};

inline PrivateXServer& TestXServer() {
    static PrivateXServer server;
    return server;
}
