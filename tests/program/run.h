// Runs the built program as a user would and captures what it says.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

struct runresult {
    int status;  // exit status, or -1 when the program did not exit normally
    std::string out;
};

// A started program: its pid and the read end of its standard output.
struct started {
    pid_t pid;
    int out;
};

// Starts program with args in directory cwd. inchild runs in the child just
// before the program starts (to set its environment, drop privileges or
// limit memory).
inline started startprogram(const std::string &program, const std::vector<std::string> &args,
                            const std::string &cwd, const std::function<void()> &inchild)
{
    int pipefd[2];
    if (pipe(pipefd) < 0)
        abort();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        close(pipefd[1]);
        if (chdir(cwd.c_str()) < 0)
            _exit(126);
        if (inchild)
            inchild();
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipefd[1]);
    return {pid, pipefd[0]};
}

// What a program wrote on its standard output, until it closed it.
inline std::string readall(int fd)
{
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, size_t(n));
    close(fd);
    return out;
}

// Runs program with args in directory cwd and waits for it; inchild as
// for startprogram.
inline runresult runprogram(const std::string &program, const std::vector<std::string> &args,
                            const std::string &cwd = ".", const std::function<void()> &inchild = {})
{
    started p = startprogram(program, args, cwd, inchild);
    runresult r{-1, readall(p.out)};
    int status;
    waitpid(p.pid, &status, 0);
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

// The player built with these tests.
inline runresult runquortun(const std::vector<std::string> &args, const std::string &cwd = ".",
                            const std::function<void()> &inchild = {})
{
    return runprogram(QUORTUN, args, cwd, inchild);
}

// The song tool built with these tests; inchild as for startprogram.
inline runresult runsongtool(const std::vector<std::string> &args, const std::string &cwd = ".",
                             const std::function<void()> &inchild = {})
{
    return runprogram(SONGTOOL, args, cwd, inchild);
}

// The song tool with its standard error joined to its standard output, so
// that every line it says is seen, in order. more runs in the child after
// that; program is the tool, or a copy of it where a test needs one.
inline runresult songtoolsaying(const std::vector<std::string> &args, const std::string &cwd,
                                const std::function<void()> &more = {}, const std::string &program = SONGTOOL)
{
    return runprogram(program, args, cwd, [&] {
        dup2(1, 2);
        if (more)
            more();
    });
}

// The names in directory dir.
inline std::set<std::string> namesin(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Whether process pid has a file open in dir other than a song: the file a
// recording is being written into, with a name or still without one.
inline bool writesin(pid_t pid, const std::string &dir)
{
    std::error_code e;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto &fd : std::filesystem::directory_iterator(fds, e)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), e).string();
        if (target.rfind(dir + "/", 0) == 0 && target.find(".sng") == std::string::npos)
            return true;
    }
    return false;
}

// A fresh directory that everyone may enter, removed at the end.
struct tempdir {
    std::filesystem::path path;
    tempdir()
    {
        std::string t = (std::filesystem::temp_directory_path() / "quortunXXXXXX").string();
        path = mkdtemp(t.data());
        chmod(path.c_str(), 0755);
    }
    ~tempdir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string &name) const { return (path / name).string(); }
};

inline void writefile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                               std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> readfile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
